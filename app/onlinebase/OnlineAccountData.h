#pragma once

#include <array>
#include <cstdint>

#include "app/onlinebase/OnlinePlayRecord.h"

namespace application {

// The account's online data: the play record, one record per character
// (points and action counters, counter 0 the use count) and the quit count
// with its per-weekday counters. The user statistics load and store it; the
// end of every online game books into it.
struct OnlineAccountData {
    static constexpr int kCharacterCount = OnlineGameResult::kCharacterCount;
    static constexpr int kWeekdayCount = 7;
    // The user statistics holding the quit count, the quits counted per
    // weekday (0 Sunday to 6) and the time of the last quit check.
    static constexpr const char* kStatQuitCount = "RQM";
    static constexpr std::array<const char*, kWeekdayCount> kStatQuitCountByWeekday = {
        "RQCount_0", "RQCount_1", "RQCount_2", "RQCount_3", "RQCount_4", "RQCount_5", "RQCount_6",
    };
    static constexpr const char* kStatLastQuitCheck = "lastRQCheck";

    OnlinePlayRecord m_PlayRecord;
    std::array<OnlinePlayAvatarPoint, kCharacterCount> m_Characters{};
    // Online games started and not yet finished; also the entry stake's
    // multiplier.
    std::int32_t m_QuitCount = 0;
    std::array<std::int32_t, kWeekdayCount> m_QuitCountByWeekday{};
    // Server time (seconds since 1970) of the last quit-count update.
    std::uint32_t m_LastQuitCheck = 0;

    // Fresh data: a fresh play record with the owner's team, everything else
    // zero.
    void Init(const OnlinePlayRecord::TeamCharacters& team) noexcept;
    // The character record of an ID; null outside 0 to 37.
    OnlinePlayAvatarPoint* FindCharacter(std::int64_t character) noexcept;
    const OnlinePlayAvatarPoint* FindCharacter(std::int64_t character) const noexcept;
    // The character with the most points (the first on ties).
    int FindBestCharacter() const noexcept;
    // Puts the best character's points (within 32 bits) and ID into the
    // play record.
    void UpdateBestCharacter() noexcept;
};

} // namespace application
