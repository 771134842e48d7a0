#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "app/online/match/SelectData.h"
#include "app/replay/ReplayRecord.h"

namespace application {

// The data a host streams to a watcher of its lobby match, one record per
// message type (56 to 61), each carried from offset 40 of its message
// (after the 36-byte header, the repeated type and two reserved bytes).
// Little-endian; floats are IEEE 754 single precision.
namespace watch_game_data {

inline constexpr std::size_t kDataOffset = 40;

// Frames travel in chunks of at most this many.
inline constexpr int kChunkFrames = 20;
// Select-scene frames say which scene they belong to.
inline constexpr std::uint8_t kSceneCharaSelect = 2;
inline constexpr std::uint8_t kSceneOrderSelect = 4;
// Entries of the teams and of the select-member table: side x 3 + position.
inline constexpr int kEntryCount = ReplayRecord::kSideCount * ReplayRecord::kTeamSize;

} // namespace watch_game_data

// Type 56: the stage and both teams as the replay record holds them
// (652 bytes: stage id 4 characters, then 6 members of 108 bytes).
struct WatchStartData {
    static constexpr std::size_t kSize = 652;
    static constexpr std::size_t kMessageSize = 692;

    std::array<char, ReplayRecord::kStageIdSize> m_StageId{};
    std::array<ReplayRecord::TeamEntry, watch_game_data::kEntryCount> m_Teams{};

    // Nothing for fewer than kSize bytes.
    static std::optional<WatchStartData> Read(std::span<const std::uint8_t> bytes);
    // False (nothing written) when the room is shorter than kSize.
    bool Write(std::span<std::uint8_t> bytes) const;
    bool operator==(const WatchStartData&) const = default;
};

// Type 57: a round's header and its index (44 bytes, eleven 32-bit words:
// health x 2, round index, member count x 2, skill stock x 2, skill power
// x 2, CC gauge ratio x 2).
struct WatchRoundData {
    static constexpr std::size_t kSize = 44;
    static constexpr std::size_t kMessageSize = 84;

    // 0-based.
    std::int32_t m_RoundIndex = 0;
    ReplayRecord::RoundHeader m_Header;

    static std::optional<WatchRoundData> Read(std::span<const std::uint8_t> bytes);
    bool Write(std::span<std::uint8_t> bytes) const;
    bool operator==(const WatchRoundData&) const = default;
};

// Type 58: up to 20 frames of both players' words and flags (208 bytes:
// words side 0 at 0, side 1 at 80, flag bytes at 160 and 180, start frame
// at 200, count byte at 204).
struct WatchFrameData {
    static constexpr std::size_t kSize = 208;
    static constexpr std::size_t kMessageSize = 248;

    std::array<std::array<std::uint32_t, watch_game_data::kChunkFrames>, ReplayRecord::kSideCount> m_Words{};
    std::array<std::array<std::uint8_t, watch_game_data::kChunkFrames>, ReplayRecord::kSideCount> m_Flags{};
    std::int32_t m_StartFrame = 0;
    std::uint8_t m_Count = 0;

    // Read as received: ranges are the receiver's to check.
    static std::optional<WatchFrameData> Read(std::span<const std::uint8_t> bytes);
    bool Write(std::span<std::uint8_t> bytes) const;
    bool operator==(const WatchFrameData&) const = default;
};

// Type 61: up to 20 words of both sides of a select scene (168 bytes:
// words side 0 at 0, side 1 at 80, start frame at 160, count byte at 164,
// scene byte at 165).
struct WatchSelectSceneFrames {
    static constexpr std::size_t kSize = 168;
    static constexpr std::size_t kMessageSize = 208;

    std::array<std::array<std::uint32_t, watch_game_data::kChunkFrames>, ReplayRecord::kSideCount> m_Words{};
    std::int32_t m_StartFrame = 0;
    std::uint8_t m_Count = 0;
    std::uint8_t m_Scene = 0;

    static std::optional<WatchSelectSceneFrames> Read(std::span<const std::uint8_t> bytes);
    bool Write(std::span<std::uint8_t> bytes) const;
    bool operator==(const WatchSelectSceneFrames&) const = default;
};

// Type 59: both sides' teams and custom colours and the match's random
// seed (6096 bytes: side 0 at 0, side 1 at 3046, seed at 6092).
struct WatchCharaSelectAdvanceData {
    static constexpr std::size_t kSize = 6096;
    static constexpr std::size_t kMessageSize = 6136;
    static constexpr std::size_t kSeedOffset = 6092;
    static_assert(kSeedOffset == 2 * SelectData::kSize);

    std::array<SelectData, ReplayRecord::kSideCount> m_Sides{};
    std::uint32_t m_RandomSeed = 0;

    static std::optional<WatchCharaSelectAdvanceData> Read(std::span<const std::uint8_t> bytes);
    bool Write(std::span<std::uint8_t> bytes) const;
    bool operator==(const WatchCharaSelectAdvanceData&) const = default;
};

// Type 60: the six chosen members of the order select (56 bytes: avatar
// ids at 0, colour variations at 24, alternative bytes at 48).
struct WatchOrderSelectAdvanceData {
    static constexpr std::size_t kSize = 56;
    static constexpr std::size_t kMessageSize = 96;

    std::array<std::int32_t, watch_game_data::kEntryCount> m_AvatarIds{};
    std::array<std::int32_t, watch_game_data::kEntryCount> m_ColorVariations{};
    std::array<std::uint8_t, watch_game_data::kEntryCount> m_Alternative{};

    static std::optional<WatchOrderSelectAdvanceData> Read(std::span<const std::uint8_t> bytes);
    bool Write(std::span<std::uint8_t> bytes) const;
    bool operator==(const WatchOrderSelectAdvanceData&) const = default;
};

// One member chosen in a select scene, as host and watcher keep it.
struct WatchSelectMember {
    // -1: not chosen yet.
    std::int32_t m_AvatarId = -1;
    std::int32_t m_ColorVariation = 0;
    std::uint8_t m_ColorDataIndex = 0;
    std::uint8_t m_Alternative = 0;
    bool operator==(const WatchSelectMember&) const = default;
};

// The six select members (side x 3 + position) under their own lock.
struct WatchSelectMemberTable {
    void Reset()
    {
        std::lock_guard lock(m_Mutex);
        m_Entries.fill(WatchSelectMember{});
    }

    std::recursive_mutex m_Mutex;
    std::array<WatchSelectMember, watch_game_data::kEntryCount> m_Entries{}; // under m_Mutex
};

} // namespace application
