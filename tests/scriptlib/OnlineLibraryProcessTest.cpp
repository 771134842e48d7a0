// tarn_lobby with the game's statistics schema on SQLite and two programs
// (tarn_recorded_keys: the program with player 1's keyboard reading the
// recorded computer match) on SDL's offscreen and dummy drivers, each with a
// user folder of its own, on a copy of the bundled data with the fixture
// script online_ranked over it. The first program finds no ranked room and
// creates one; the second, started once the room is there, finds and joins
// it. Their scripts take the ranked match through the Online table to its
// end: both see the same rounds and winner, the rollback sessions never
// disagree on a confirmed frame, and the service keeps both players'
// entries and a finished ranked game in each one's statistics. Both then
// upload their replay, read the monthly board through the ranking browse
// (and its screen's movie) as the service orders it, and the joiner plays
// the creator's replay, downloaded from the creator's row, back in scene
// mode 9 with the rounds the match had.

#include "ChildProcess.h"
#include "UnreadPixels.h"

#include "app/online/services/SteamLeaderboardDetails.h"
#include "middleware/client/ClientIdentity.h"
#include "middleware/client/lobby/store/LobbyStoreFactory.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/PipedChildProcess.h"
#include "tarn_test/RecordedWords.h"
#include "tarn_test/TemporaryFolder.h"
#include "tarn_test/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tarn_program_test::ChildProcess;
using tarn_test::TemporaryFolder;

constexpr const char* kPrefix = "online-ranked: ";
// The service's clock: 15 December 2026, 12:00 UTC, so that the month's
// board has a known name.
constexpr std::uint32_t kServerTime = 1797336000;
// Generous bounds for a loaded machine: a program's boot to its room, and
// the whole ranked match, the board and the replay's playback to the
// program's end (minutes alone, and up to twenty-four beside the whole
// sanitizer suite, whose programs all draw on the software renderer).
constexpr auto kRoomBound = 180s;
constexpr auto kMatchBound = 2400s;
// The synchronised frames of the demo match's words that the players play.
constexpr std::size_t kFoughtFrames = 1500;

// The fixture's lines of a program's debug log, without their prefix.
std::vector<std::string> FixtureLines(const std::string& errors)
{
    std::vector<std::string> lines;
    std::istringstream text(errors);
    std::string line;
    while (std::getline(text, line)) {
        const std::size_t at = line.find(kPrefix);
        if (at != std::string::npos) lines.push_back(line.substr(at + std::string(kPrefix).size()));
    }
    return lines;
}

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& start)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
}

std::vector<std::string> LinesStarting(const std::vector<std::string>& lines, const std::string& start)
{
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [&](const std::string& line) { return line.starts_with(start); });
    return found;
}

// A program's fixture lines, one per line, for a failure's message.
std::string Said(const std::string& name, const std::vector<std::string>& lines)
{
    std::string text = name + " said:\n";
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

// The lines of the ranking browse's views, in their order.
std::vector<std::string> RankingLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found), [](const std::string& line) {
        return line.starts_with("board ") || line.starts_with("scrolled") || line.starts_with("friends ") ||
               line.starts_with("mine ");
    });
    return found;
}

// A row of the board as the service ranks it.
struct BoardRow {
    std::string m_Name;
    std::int32_t m_Score = 0;
};

// What the fixture says of the monthly board for the player `own`: the
// board with both rows, a scroll that stays at the top, the friends filter
// (only the player's own row: nobody has friends) and the board again
// around the player's own row.
std::vector<std::string> ExpectedRankingLines(const std::vector<BoardRow>& board, const std::string& own)
{
    std::vector<std::string> lines;
    int mine = -1;
    for (std::size_t i = 0; i < board.size(); ++i) {
        if (board[i].m_Name == own) mine = static_cast<int>(i);
    }
    const std::string size = std::to_string(board.size());
    const auto window = [&](const std::string& view) {
        lines.push_back(view + " position=0 range=" + size + " rows=" + size + " mine=" + std::to_string(mine) +
                        " error=0");
        for (std::size_t i = 0; i < board.size(); ++i) {
            lines.push_back(view + " row " + std::to_string(i) + " rank " + std::to_string(i + 1) + " name " +
                            board[i].m_Name + " replay true");
        }
    };
    const auto screen = [&](const std::string& view, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            lines.push_back(view + " screen row " + std::to_string(i - from) + " rank " + std::to_string(i + 1) +
                            " name " + board[i].m_Name + " score " + std::to_string(board[i].m_Score) + " mine " +
                            (board[i].m_Name == own ? "true" : "false"));
        }
    };
    window("board");
    screen("board", 0, board.size());
    lines.push_back("scrolled to 0");
    window("scrolled");
    screen("scrolled", 0, board.size());
    lines.push_back("friends filter true");
    lines.push_back("friends position=0 range=1 rows=1 mine=0 error=0");
    const auto index = static_cast<std::size_t>(mine);
    lines.push_back("friends row 0 rank " + std::to_string(mine + 1) + " name " + own + " replay true");
    screen("friends", index, index + 1);
    lines.push_back("friends filter false");
    window("mine");
    screen("mine", 0, board.size());
    return lines;
}

// What the playback of a match whose rounds ended as `rounds` ("round N
// ..." lines) says of its round results: the winner and loser of every
// round but the last (a round without a winner leaves side 0's count as it
// was, so it reads as won by side 0), nothing for the last.
std::vector<std::string> ExpectedRoundResults(const std::vector<std::string>& rounds)
{
    std::vector<std::string> results;
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        const std::string round = std::to_string(i + 1);
        if (i + 1 == rounds.size()) {
            results.push_back("replay result round " + round + " nil nil final true");
        } else if (rounds[i].find(" winner 1 ") != std::string::npos) {
            results.push_back("replay result round " + round + " 1 0 final false");
        } else {
            results.push_back("replay result round " + round + " 0 1 final false");
        }
    }
    return results;
}

// The "frame hash" lines of a hash file, by frame.
std::map<int, std::string> ReadHashes(const std::filesystem::path& path)
{
    std::map<int, std::string> hashes;
    std::ifstream file(path);
    int frame = 0;
    std::string hash;
    while (file >> frame >> hash) hashes[frame] = hash;
    return hashes;
}

// A copy of the bundled data whose game script is kept as
// "script/demo_main.lua" under the fixture's, which runs it.
std::filesystem::path MakeFixtureData(const std::filesystem::path& data)
{
    using std::filesystem::copy_options;
    std::filesystem::copy(TARN_BUNDLED_DATA, data, copy_options::recursive);
    std::filesystem::rename(data / "script" / "main.lua", data / "script" / "demo_main.lua");
    std::filesystem::copy(TARN_ONLINE_FIXTURE, data, copy_options::recursive | copy_options::overwrite_existing);
    return data;
}

// The demo match's words up to the frame before `frames`, as a recording
// in `folder`; empty when the bundled one cannot be read. From there no key
// is held: the fighters stand until the round's clock runs out.
std::filesystem::path WriteWordsBefore(const std::filesystem::path& folder, std::size_t frames)
{
    std::string error;
    const auto words = tarn_test::recorded_words::Read(TARN_DEMO_WORDS, error);
    if (!words) {
        ADD_FAILURE() << error;
        return {};
    }
    const std::size_t count = std::min(frames, words->size());
    const std::vector<tarn_test::recorded_words::Frame> fought(words->begin(),
                                                                    words->begin() + static_cast<std::ptrdiff_t>(count));
    const std::filesystem::path path = folder / "words.txt";
    std::ofstream file(path);
    file << tarn_test::recorded_words::Format(fought, "The demo match's first " + std::to_string(count) + " frames.");
    return file ? path : std::filesystem::path();
}

class Player {
public:
    Player(const std::filesystem::path& folder, std::string name, int side)
        : m_Folder(folder / name), m_Name(std::move(name)), m_Side(side)
    {
        std::filesystem::create_directories(m_Folder / "home");
    }

    bool Start(const std::filesystem::path& data, const std::string& service, const std::filesystem::path& words)
    {
        ChildProcess::Environment environment = {
            {"TARN_DATA", data.string()},
            {"TARN_HOME", (m_Folder / "home").string()},
            {"TARN_LOBBY_SERVICE", service},
            {"TARN_PLAYER_NAME", m_Name},
            {"TARN_TEST_WORDS", words.string()},
            {"TARN_TEST_WORDS_SIDE", std::to_string(m_Side)},
            {"TARN_TEST_HASHES", HashPath().string()},
            {"SDL_VIDEODRIVER", "offscreen"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"TARN_LOG", "all"},
            // The GL driver keeps memory until exit.
            {"ASAN_OPTIONS", "detect_leaks=0"},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt}};
        tarn_program_test::SkipPixelWork(environment);
        // No movies: the boot movie would only delay the title.
        return m_Process.Start({TARN_RECORDED_KEYS, "-v"}, environment, m_Folder);
    }

    std::vector<std::string> Lines() const { return FixtureLines(m_Process.ReadErrors()); }

    // Waits until the fixture said a line starting with `start`, or failed.
    bool WaitForLine(const std::string& start, std::chrono::milliseconds bound)
    {
        tarn_test::WaitFor(
            [&] {
                const std::vector<std::string> lines = Lines();
                return HasLineStarting(lines, start) || HasLineStarting(lines, "failed") || !m_Process.IsRunning();
            },
            bound, [] { std::this_thread::sleep_for(50ms); });
        return HasLineStarting(Lines(), start);
    }

    // The exit code once the program ended within the bound.
    std::optional<int> WaitExit(std::chrono::milliseconds bound)
    {
        const std::optional<int> status = m_Process.Wait(bound);
        if (!status) {
            m_Process.Kill();
            return std::nullopt;
        }
        if (!WIFEXITED(*status)) return std::nullopt;
        return WEXITSTATUS(*status);
    }

    std::string Errors() const { return m_Process.ReadErrors(); }
    std::filesystem::path HashPath() const { return m_Folder / "hashes.txt"; }
    const std::string& Name() const { return m_Name; }

    // The last lines of the debug log, for a failure's message.
    std::string Tail() const
    {
        const std::string errors = Errors();
        constexpr std::size_t kTail = 6000;
        return m_Name + ":\n" + (errors.size() > kTail ? errors.substr(errors.size() - kTail) : errors);
    }

private:
    std::filesystem::path m_Folder;
    std::string m_Name;
    int m_Side;
    ChildProcess m_Process;
};

class OnlineLibraryProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Folder.Path().empty());
        MakeFixtureData(m_Folder.Path() / "data");
        m_Lobby.emplace(std::vector<std::string>{
            TARN_LOBBY, "--listen", "127.0.0.1:0", "--database", DatabaseAddress(), "--schema", TARN_ONLINE_SCHEMA,
            "--server-time", std::to_string(kServerTime)});
        const std::optional<std::string> line = m_Lobby->ReadLineStartingWith("listening on ", 30s);
        ASSERT_TRUE(line) << "tarn_lobby did not start";
        m_Address = line->substr(std::string("listening on ").size());
    }

    std::string DatabaseAddress() const { return "sqlite:" + (m_Folder.Path() / "lobby.sqlite3").string(); }

    // Stops the service, so that its database can be read.
    void StopLobby()
    {
        m_Lobby->Signal(SIGTERM);
        EXPECT_EQ(m_Lobby->Wait(60s), 0);
    }

    TemporaryFolder m_Folder;
    std::optional<tarn_test::PipedChildProcess> m_Lobby;
    std::string m_Address;
};

TEST_F(OnlineLibraryProcessTest, TwoProgramsPlayARankedMatchFromTheirScripts)
{
    const std::filesystem::path data = m_Folder.Path() / "data";
    Player alice(m_Folder.Path(), "Alice", 0);
    Player bruno(m_Folder.Path(), "Bruno", 1);
    // The first round is fought with the recorded words up to well before
    // their knock-out and is decided, by a knock-out or on the clock by
    // health, at the same frame on both sides; the second, with no key held,
    // is a draw.
    const std::filesystem::path words = WriteWordsBefore(m_Folder.Path(), kFoughtFrames);
    ASSERT_FALSE(words.empty());

    // Alice finds no room and creates one; Bruno starts once it is there.
    ASSERT_TRUE(alice.Start(data, m_Address, words));
    ASSERT_TRUE(alice.WaitForLine("created ", kRoomBound)) << alice.Tail();
    ASSERT_TRUE(bruno.Start(data, m_Address, words));
    const std::optional<int> aliceExit = alice.WaitExit(kMatchBound);
    const std::optional<int> brunoExit = bruno.WaitExit(kMatchBound);
    EXPECT_EQ(aliceExit, 0) << alice.Tail();
    EXPECT_EQ(brunoExit, 0) << bruno.Tail();

    const std::vector<std::string> a = alice.Lines();
    const std::vector<std::string> b = bruno.Lines();
    for (const auto* lines : {&a, &b}) {
        EXPECT_FALSE(HasLineStarting(*lines, "failed")) << alice.Tail() << bruno.Tail();
        EXPECT_TRUE(HasLineStarting(*lines, "done")) << alice.Tail() << bruno.Tail();
    }

    // The quick search: nothing for the creator, its room for the joiner.
    EXPECT_TRUE(HasLineStarting(a, "quick search rooms=0"));
    EXPECT_TRUE(HasLineStarting(a, "created error=none in-room=true"));
    EXPECT_TRUE(HasLineStarting(b, "quick search rooms=1"));
    EXPECT_TRUE(HasLineStarting(b, "joined error=none in-room=true"));
    EXPECT_TRUE(HasLineStarting(a, "session connected host=true ranked=true"));
    EXPECT_TRUE(HasLineStarting(b, "session connected host=false ranked=true"));
    for (const auto* lines : {&a, &b}) {
        EXPECT_TRUE(HasLineStarting(*lines, "account online error=none"));
        EXPECT_TRUE(HasLineStarting(*lines, "member info exchanged members=2"));
        EXPECT_TRUE(HasLineStarting(*lines, "game player data exchanged"));
        EXPECT_TRUE(HasLineStarting(*lines, "game sync running"));
        EXPECT_TRUE(HasLineStarting(*lines, "scene mode online true"));
        EXPECT_TRUE(HasLineStarting(*lines, "game ended in-game=false"));
        // The room is left without an error.
        EXPECT_TRUE(HasLineStarting(*lines, "left error=none in-room=false"));
    }

    // Both played the same match.
    const std::vector<std::string> aRounds = LinesStarting(a, "round ");
    EXPECT_FALSE(aRounds.empty());
    EXPECT_EQ(aRounds, LinesStarting(b, "round "));
    const std::vector<std::string> aWinner = LinesStarting(a, "match winner ");
    ASSERT_EQ(aWinner.size(), 1U);
    EXPECT_EQ(aWinner, LinesStarting(b, "match winner "));
    ASSERT_EQ(aRounds.size(), 2U);
    const bool decidedRound = aRounds[0].rfind("round 1 time-over winner ", 0) == 0 ||
                              aRounds[0].rfind("round 1 ko winner ", 0) == 0;
    EXPECT_TRUE(decidedRound) << aRounds[0];
    EXPECT_EQ(aRounds[0].find("winner none"), std::string::npos) << "the fought round is decided by health";
    EXPECT_EQ(aRounds[1], "round 2 time-over winner none seconds 0");
    EXPECT_NE(aWinner[0].rfind("match winner none", 0), 0U);

    // No confirmed frame was simulated differently, and both hashed the
    // same frames alike.
    EXPECT_EQ(alice.Errors().find("state mismatch"), std::string::npos);
    EXPECT_EQ(bruno.Errors().find("state mismatch"), std::string::npos);
    const std::map<int, std::string> aHashes = ReadHashes(alice.HashPath());
    const std::map<int, std::string> bHashes = ReadHashes(bruno.HashPath());
    int compared = 0;
    for (const auto& [frame, hash] : aHashes) {
        const auto other = bHashes.find(frame);
        if (other == bHashes.end()) continue;
        EXPECT_EQ(hash, other->second) << "frame " << frame;
        ++compared;
    }
    // The round call alone takes a second.
    EXPECT_GT(compared, 600);

    // The service keeps both players on the ranked boards and a finished
    // ranked game in each one's statistics.
    StopLobby();
    std::string error;
    const auto accounts = middleware::client::lobby::OpenLobbyStore(DatabaseAddress(), error);
    ASSERT_TRUE(accounts) << error;
    std::map<std::string, std::uint64_t> users;
    for (const auto& account : accounts->ListAccounts()) {
        users[account.m_PersonaName] = accounts->GetUserId(account.m_AccountNumber);
    }
    ASSERT_EQ(users.count("Alice"), 1U);
    ASSERT_EQ(users.count("Bruno"), 1U);
    const auto stats = middleware::client::lobby::OpenStatsStore(DatabaseAddress(), error);
    ASSERT_TRUE(stats) << error;
    const std::vector<std::string> boards = {
        "Player Rank", "Total Wins", application::SteamLeaderboardDetails::FormatMonthlyName(kServerTime)};
    for (const std::string& name : boards) {
        std::optional<middleware::client::lobby::LobbyBoard> board;
        ASSERT_TRUE(stats->FindBoard(name, board));
        ASSERT_TRUE(board) << name;
        for (const char* player : {"Alice", "Bruno"}) {
            std::optional<middleware::client::lobby::LobbyStoredEntry> entry;
            EXPECT_TRUE(stats->FindEntry(board->m_Handle, users[player], entry));
            EXPECT_TRUE(entry) << player << " on " << name;
        }
    }
    for (const char* player : {"Alice", "Bruno"}) {
        middleware::client::lobby::LobbyUserStats userStats;
        ASSERT_TRUE(stats->ReadUserStats(users[player], userStats));
        std::map<std::string, std::int32_t> values;
        for (const auto& stat : userStats.m_Stats) values[stat.m_Name] = stat.m_Value;
        EXPECT_EQ(values["rankedMatchesStarted"], 1) << player;
        EXPECT_EQ(values["rankedMatchesFinished"], 1) << player;
        EXPECT_EQ(values["rankedWins"] + values["rankedLosses"], 1) << player;
    }

    // Both uploaded their replay and read the monthly board as the service
    // ranks it, each replay attached to its player's row.
    std::map<std::uint64_t, std::string> names;
    for (const auto& [name, user] : users) names[user] = name;
    std::optional<middleware::client::lobby::LobbyBoard> monthly;
    ASSERT_TRUE(stats->FindBoard(boards[2], monthly));
    ASSERT_TRUE(monthly);
    std::vector<middleware::client::lobby::LobbyStoredEntry> entries;
    ASSERT_TRUE(stats->ListEntries(monthly->m_Handle, 0, 10, entries));
    std::vector<BoardRow> board;
    for (const auto& entry : entries) {
        board.push_back({names[entry.m_User], entry.m_Score});
        EXPECT_TRUE(middleware::client::lobby::IsSharedFileHandle(entry.m_File)) << names[entry.m_User];
    }
    ASSERT_EQ(board.size(), 2U);
    // The match's winner (side 1 is the joiner's) holds the month's one win.
    const std::string winner = aWinner[0].starts_with("match winner 1") ? "Bruno" : "Alice";
    EXPECT_EQ(board[0].m_Name, winner) << Said("Alice", a) << Said("Bruno", b);
    EXPECT_EQ(board[0].m_Score, 1);
    EXPECT_EQ(board[1].m_Score, 0);
    for (const auto& [lines, name] : {std::pair{&a, "Alice"}, std::pair{&b, "Bruno"}}) {
        EXPECT_TRUE(HasLineStarting(*lines, "replay uploaded entry=true state=5")) << name;
        EXPECT_TRUE(HasLineStarting(*lines, "ranking screen shown")) << name;
        EXPECT_EQ(RankingLines(*lines), ExpectedRankingLines(board, name)) << name;
    }

    // The joiner took the creator's replay from the creator's row and played
    // it back in scene mode 9: the rounds ended as they did in the match,
    // and the record's round results said how the playback went on.
    EXPECT_FALSE(HasLineStarting(a, "replay of "));
    EXPECT_TRUE(HasLineStarting(b, "replay of Alice"));
    EXPECT_TRUE(HasLineStarting(b, "replay download state=2 error=0"));
    EXPECT_TRUE(HasLineStarting(b, "replay taken fail=false single=true round time 45 browse state=0"));
    EXPECT_TRUE(HasLineStarting(b, "scene mode replay true stage ST01"));
    std::vector<std::string> played;
    for (const std::string& line : LinesStarting(b, "replay round ")) played.push_back(line.substr(7));
    EXPECT_EQ(played, aRounds);
    EXPECT_EQ(LinesStarting(b, "replay result round "), ExpectedRoundResults(aRounds));
    ASSERT_EQ(LinesStarting(b, "replay winner ").size(), 1U);
    EXPECT_EQ(LinesStarting(b, "replay winner ")[0].substr(14), aWinner[0].substr(aWinner[0].rfind(' ') + 1));
}

} // namespace
