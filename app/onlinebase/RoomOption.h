#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace application {

// A room's options: the request of a room creation or search, the option of
// the current room and the first part of every room search result. The
// scripts exchange it as a table (keys in the comments). A record of
// matching type kMatchingTypeNone stands for no room; the menus read it so.
struct RoomOption {
    static constexpr std::int32_t kMatchingTypeRank = 0;     // "ranked"
    static constexpr std::int32_t kMatchingTypePlayer = 1;   // "standard"
    static constexpr std::int32_t kMatchingTypePrivate = 2;  // "private", invite only
    static constexpr std::int32_t kMatchingTypeNone = 3;
    // Option values meaning "any".
    static constexpr std::int32_t kRoundTimeAny = 4;
    static constexpr std::int32_t kPlayerLevelAny = 2;
    static constexpr std::int32_t kNetLevelAny = 4;
    static constexpr std::int32_t kVsModeAny = 2;
    static constexpr std::int32_t kCharacterModeAny = 2;
    static constexpr std::int32_t kPeopleAny = 8;
    // Search results carry this protocol version.
    static constexpr std::int32_t kListedVersion = 100;

    // Reads the local player's name (UTF-8) for a room without a given name.
    using LocalPlayerNameReader = std::function<std::string()>;

    std::string m_RoomName;                            // room_name
    std::int32_t m_MatchingType = kMatchingTypeNone;   // room_type
    // 0 to 3 choose 45, 60, 75 and 99 seconds; 4 (any) plays 60.
    std::int32_t m_RoundTime = kRoundTimeAny;          // round_time
    std::int32_t m_PlayerLevel = kPlayerLevelAny;      // player_level, 0 to 1
    std::int32_t m_NetLevel = kNetLevelAny;            // net_level, ping class 0 to 3
    std::int32_t m_VoiceChat = 2;                      // voice
    std::int32_t m_BattleComplete = 1;                 // battle_complete
    std::int32_t m_Region = 1;                         // region
    bool m_FlgFriendsOnly = false;                     // set for matching type 2
    std::int32_t m_Version = 0;
    std::int32_t m_VsMode = kVsModeAny;                // vs_mode
    std::int32_t m_CharacterMode = kCharacterModeAny;  // chara_mode
    // 0 to 7 for rooms of 2 to 9 players.
    std::int32_t m_PeopleCapacity = kPeopleAny;        // people
    // Members of a listed room.
    std::int32_t m_PeopleNumber = 0;

    // Every field to its default; the given matching type, and the name
    // when there is one.
    void Init(std::int32_t matchingType, const std::optional<std::string>& name = std::nullopt);
    // The given name; without one the local player's name.
    void SetName(const std::optional<std::string>& name, const LocalPlayerNameReader& localPlayerName);
    // The name and every value of another record.
    void CopyFrom(const RoomOption& other);

    static int GetRoundTimeSeconds(std::int32_t option) noexcept;
    int GetRoundTimeSeconds() const noexcept { return GetRoundTimeSeconds(m_RoundTime); }
    // The people option as players (0 to 7 -> 2 to 9); 0 for "any" and any
    // other value.
    int GetCapacity() const noexcept;

    bool operator==(const RoomOption&) const = default;
};

} // namespace application
