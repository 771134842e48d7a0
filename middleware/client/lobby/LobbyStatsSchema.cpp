/*
 * Turns the line-based schema text into a LobbyStatsSchema and answers name lookups on it. Load
 * checks the file's size, reads it whole and hands the text to Parse, which fills a local schema
 * line by line and returns it only when no line was refused, so a caller never gets a partly read
 * one. Statistic and achievement names go both into a vector, which keeps file order, and into a
 * set, which finds duplicates and serves the lookups. Boards are kept in vectors alone and
 * searched linearly.
 */
#include "middleware/client/lobby/LobbyStatsSchema.h"

#include <charconv>

#include <fstream>
#include <sstream>

namespace middleware::client::lobby {

namespace {

// A schema file is small; a larger one is not ours.
constexpr std::uintmax_t kMaxSchemaFileBytes = 1 << 20;

bool IsStorableName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxStatsNameBytes) return false;
    for (const char c : name) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
        // control characters, refusing UTF-8 names.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// Splits off the last space-separated word of text.
std::string_view TakeLastWord(std::string_view& text)
{
    const std::size_t space = text.rfind(' ');
    if (space == std::string_view::npos) {
        // With no space left the whole text is the word and the rest becomes empty. For "board
        // numeric" the display takes "numeric", the sort comes out empty and the line is refused.
        const std::string_view word = text;
        text = {};
        return word;
    }
    const std::string_view word = text.substr(space + 1);
    text = text.substr(0, space);
    return word;
}

} // namespace

std::optional<LobbyStatsSchema> LobbyStatsSchema::Parse(std::string_view text, std::string_view fileName,
                                                        std::string& error)
{
    LobbyStatsSchema schema;
    std::set<std::string, std::less<>> boardNames;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Lines ending in CR LF keep their '\r' after the split at '\n'; left in place it would
        // become part of the last word.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;

        const auto fail = [&](const std::string& fault) {
            error = std::string(fileName) + ":" + std::to_string(lineNumber) + ": " + fault;
            return std::nullopt;
        };
        const std::size_t space = line.find(' ');
        const std::string_view kind = line.substr(0, space);
        std::string_view rest = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
        if (kind == "stat" || kind == "achievement") {
            // The name is everything after the first space, so it may hold spaces itself. A line
            // with the kind alone leaves it empty, which is refused here.
            if (!IsStorableName(rest)) return fail("a " + std::string(kind) + " name of 1..128 bytes is expected");
            const bool isStat = kind == "stat";
            auto& names = isStat ? schema.m_StatNames : schema.m_AchievementNames;
            if (!names.emplace(rest).second) return fail(std::string(kind) + " \"" + std::string(rest) + "\" twice");
            (isStat ? schema.m_Stats : schema.m_Achievements).emplace_back(rest);
            // Checked after the entry is added, so a schema with exactly the limit still passes.
            if (schema.m_Stats.size() > kMaxSchemaStats || schema.m_Achievements.size() > kMaxSchemaAchievements) {
                return fail("more than " + std::to_string(kMaxSchemaStats) + " " + std::string(kind) + "s");
            }
        } else if (kind == "board" || kind == "monthly") {
            // The words come off the end, display before sort; what remains is the name, spaces
            // included. "Best Lap ascending numeric" leaves "Best Lap".
            const std::string_view display = TakeLastWord(rest);
            const std::string_view sort = TakeLastWord(rest);
            if (sort != "ascending" && sort != "descending") return fail("ascending or descending is expected");
            if (display != "numeric") return fail("the display numeric is expected");
            if (!IsStorableName(rest)) return fail("a board name of 1..128 bytes is expected");
            // One set serves both kinds, so a board and a monthly board cannot share a name.
            if (!boardNames.emplace(rest).second) return fail("board \"" + std::string(rest) + "\" twice");
            (kind == "board" ? schema.m_Boards : schema.m_MonthlyBoards)
                .push_back({std::string(rest),
                            sort == "ascending" ? LobbyBoardSort::Ascending : LobbyBoardSort::Descending,
                            LobbyBoardDisplay::Numeric});
            if (schema.m_Boards.size() + schema.m_MonthlyBoards.size() > kMaxSchemaBoards) {
                return fail("more than " + std::to_string(kMaxSchemaBoards) + " boards");
            }
        } else {
            return fail("stat, achievement, board or monthly is expected");
        }
    }
    return schema;
}

std::optional<LobbyStatsSchema> LobbyStatsSchema::Load(const std::filesystem::path& path, std::string& error)
{
    // The error_code overload reports a missing file through code instead of throwing.
    std::error_code code;
    const std::uintmax_t size = std::filesystem::file_size(path, code);
    if (code) {
        error = path.string() + ": cannot read the schema (" + code.message() + ")";
        return std::nullopt;
    }
    if (size > kMaxSchemaFileBytes) {
        error = path.string() + ": the schema is above " + std::to_string(kMaxSchemaFileBytes) + " bytes";
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    // Tests the file stream, not contents: inserting an empty file sets the fail bit on contents
    // alone, so an empty file still parses, to an empty schema.
    if (!file) {
        error = path.string() + ": cannot read the schema";
        return std::nullopt;
    }
    return Parse(contents.str(), path.string(), error);
}

bool LobbyStatsSchema::HasStat(std::string_view name) const { return m_StatNames.contains(name); }

bool LobbyStatsSchema::HasAchievement(std::string_view name) const { return m_AchievementNames.contains(name); }

const LobbySchemaBoard* LobbyStatsSchema::FindBoard(std::string_view name) const
{
    for (const LobbySchemaBoard& board : m_Boards) {
        if (board.m_Name == name) return &board;
    }
    return nullptr;
}

bool LobbyStatsSchema::IsMonthlyBoard(std::string_view name, int lastYear) const
{
    // NAME_YEAR_MONTH, each number as to_string writes it.
    const auto takeNumber = [&name](int& value) {
        const std::size_t underscore = name.rfind('_');
        if (underscore == std::string_view::npos) return false;
        const std::string_view digits = name.substr(underscore + 1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // Writing the value back and comparing refuses other spellings of a number: "03" reads as
        // 3, which is written "3". Each month thus has just one accepted name.
        if (error != std::errc{} || end != digits.data() + digits.size() || std::to_string(value) != digits) {
            return false;
        }
        name = name.substr(0, underscore);
        return true;
    };
    int month = 0;
    int year = 0;
    // The month stands last and is taken first. "Laps_2024_0" gives month 0, then year 2024, and
    // leaves "Laps" to look up among the monthly boards.
    if (!takeNumber(month) || !takeNumber(year)) return false;
    if (month < 0 || month > 11 || year < kFirstMonthlyYear || year > lastYear) return false;
    for (const LobbySchemaBoard& board : m_MonthlyBoards) {
        if (board.m_Name == name) return true;
    }
    return false;
}

} // namespace middleware::client::lobby
