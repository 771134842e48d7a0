/*
 * Spells the key strings under which a player's statistics are stored. Fixed names are constants;
 * names that vary by weekday or character are built by appending a decimal number to a prefix. The
 * builders accept any number, so checking a character with HasCharacterKeys is left to the caller.
 */
#pragma once

#include <string>

namespace application::user_statistic_keys {

// The names of the user statistics the game keeps on the statistics service.
inline constexpr const char* kMatchHistory = "matchHistory";
inline constexpr const char* kQuitCount = "RQM";
inline constexpr const char* kLastQuitCheck = "lastRQCheck";
inline constexpr const char* kPlayerSkill = "playerSkill";
inline constexpr const char* kPlayerLevel = "playerLevel";
inline constexpr const char* kPlayerRank = "playerRank";
inline constexpr const char* kPlayerRankPoints = "playerRankPoints";
inline constexpr const char* kRankedWins = "rankedWins";
inline constexpr const char* kRankedLosses = "rankedLosses";
inline constexpr const char* kPlayerWins = "playerWins";
inline constexpr const char* kPlayerLosses = "playerLosses";
inline constexpr const char* kPlayerMatchesFinished = "playerMatchesFinished";
inline constexpr const char* kRankedMatchesStarted = "rankedMatchesStarted";
inline constexpr const char* kRankedMatchesFinished = "rankedMatchesFinished";
inline constexpr const char* kConsecutiveWins = "consecutiveWins";
inline constexpr const char* kCurrentConsecutiveWins = "currentConsWins";

// Characters 0 to 37 but 25 and 26 have statistics of their own.
inline constexpr int kCharacterKeyCount = 38;
// Accepts 36 of the 38 numbers: 24 and 27 pass, while -1, 25, 26 and 38 do not.
constexpr bool HasCharacterKeys(int character) noexcept
{
    return character >= 0 && character < kCharacterKeyCount && character != 25 && character != 26;
}

// Weekday 3 gives "RQCount_3"; the number is neither padded nor range-checked.
inline std::string QuitCountOfWeekday(int weekday) { return "RQCount_" + std::to_string(weekday); }
inline std::string CharacterUsed(int character) { return "charUsed" + std::to_string(character); }
inline std::string CharacterSkill(int character) { return "charSkill" + std::to_string(character); }

} // namespace application::user_statistic_keys
