#pragma once

#include "middleware/client/lobby/LobbyStatsRecords.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace middleware::client::lobby {

// A board the schema names, created by the rules when the store lacks it.
struct LobbySchemaBoard {
    std::string m_Name;
    LobbyBoardSort m_Sort = LobbyBoardSort::Descending;
    LobbyBoardDisplay m_Display = LobbyBoardDisplay::Numeric;

    friend bool operator==(const LobbySchemaBoard&, const LobbySchemaBoard&) = default;
};

// What a game may keep on the lobby service: its statistics, achievements
// and fixed boards. Read from a text file of one entry a line:
//
//   stat NAME
//   achievement NAME
//   board NAME ascending|descending numeric
//   monthly NAME ascending|descending numeric
//
// A monthly board is one board a month, "NAME_YEAR_MONTH" (UTC, the month
// 0..11, the year from kFirstMonthlyYear, neither with leading zeros), made
// by a game's first find-or-create of that name; no other board may be made
// by a game.
// A board's name may hold spaces (the sort and display are the last two
// words). Blank lines and lines starting with '#' are skipped. Names are
// 1..128 bytes without control characters, each named once per kind.
class LobbyStatsSchema {
public:
    // The schema of the text; empty with "NAME:LINE: fault" in error, naming
    // the first malformed line.
    static std::optional<LobbyStatsSchema> Parse(std::string_view text, std::string_view fileName,
                                                 std::string& error);
    // The schema of the file; empty with the file and the fault in error.
    static std::optional<LobbyStatsSchema> Load(const std::filesystem::path& path, std::string& error);

    bool HasStat(std::string_view name) const;
    bool HasAchievement(std::string_view name) const;
    // The schema's board of that name, or nullptr.
    const LobbySchemaBoard* FindBoard(std::string_view name) const;
    // Whether `name` is a monthly board's name of a month up to `lastYear`.
    bool IsMonthlyBoard(std::string_view name, int lastYear) const;
    static constexpr int kFirstMonthlyYear = 2000;

    // In file order.
    const std::vector<std::string>& GetStats() const noexcept { return m_Stats; }
    const std::vector<std::string>& GetAchievements() const noexcept { return m_Achievements; }
    const std::vector<LobbySchemaBoard>& GetBoards() const noexcept { return m_Boards; }
    const std::vector<LobbySchemaBoard>& GetMonthlyBoards() const noexcept { return m_MonthlyBoards; }

    // The schema file's name in a data folder.
    static constexpr const char* kFileName = "online/schema.txt";

private:
    std::vector<std::string> m_Stats;
    std::vector<std::string> m_Achievements;
    std::vector<LobbySchemaBoard> m_Boards;
    std::vector<LobbySchemaBoard> m_MonthlyBoards;
    std::set<std::string, std::less<>> m_StatNames;
    std::set<std::string, std::less<>> m_AchievementNames;
};

} // namespace middleware::client::lobby
