// tarn_lobby on SQLite and three programs (tarn_recorded_keys: the program
// with player 1's keyboard reading the recorded computer match) on SDL's
// offscreen and dummy drivers, each with a user folder of its own, on a
// copy of the bundled data with the fixture script online_lobby over it.
// The fixture plays each program's part by its player's name: Alice
// creates a player-match lobby of four with her offer notices off, Chiara
// joins and her offer to Alice is declined, Bruno joins and accepts
// Alice's offer, and the two start a lobby match and connect its session.
// In the "meet" case they end it once both are ready; in the "play" case
// they play it and a rematch of the same teams, which Chiara watches. Then
// all leave. Each program's lobby screen receiver writes the lobby
// builder's events into its log.

#include "ChildProcess.h"
#include "UnreadPixels.h"

#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/PipedChildProcess.h"
#include "tarn_test/TemporaryFolder.h"
#include "tarn_test/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tarn_program_test::ChildProcess;
using tarn_test::TemporaryFolder;

constexpr const char* kStepPrefix = "online-lobby: ";
constexpr const char* kEventPrefix = "lobby-event ";
// Generous bounds for a loaded machine: a program's boot to its lobby
// step, and the lobby's whole run (two matches and the watched one) to the
// programs' end (about eleven minutes beside the whole sanitizer suite,
// eighteen at the most seen).
constexpr auto kStepBound = 240s;
constexpr auto kRunBound = 2400s;

// The lines of a program's debug log that follow `prefix`, without it.
std::vector<std::string> LinesAfter(const std::string& log, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream text(log);
    std::string line;
    while (std::getline(text, line)) {
        const std::size_t at = line.find(prefix);
        if (at != std::string::npos) lines.push_back(line.substr(at + prefix.size()));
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
    for (const std::string& line : lines) {
        if (line.starts_with(start)) found.push_back(line.substr(start.size()));
    }
    return found;
}

// Where `line` first stands in `lines` at or after `from`; lines.size()
// when it does not.
std::size_t FindFrom(const std::vector<std::string>& lines, const std::string& line, std::size_t from)
{
    const auto found = std::find(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())),
                                 lines.end(), line);
    return static_cast<std::size_t>(found - lines.begin());
}

// A copy of the bundled data whose game script is kept as
// "script/demo_main.lua" under the fixture's, which runs it, and which
// plays `lobbyCase`.
void MakeFixtureData(const std::filesystem::path& data, const std::string& lobbyCase)
{
    using std::filesystem::copy_options;
    std::filesystem::copy(TARN_BUNDLED_DATA, data, copy_options::recursive);
    std::filesystem::rename(data / "script" / "main.lua", data / "script" / "demo_main.lua");
    std::filesystem::copy(TARN_LOBBY_FIXTURE, data, copy_options::recursive | copy_options::overwrite_existing);
    std::ofstream(data / "script" / "online_lobby_case.lua") << "LOBBY_CASE = \"" << lobbyCase << "\"\n";
}

class Member {
public:
    Member(const std::filesystem::path& folder, std::string name, int side)
        : m_Folder(folder / name), m_Name(std::move(name)), m_Side(side)
    {
        std::filesystem::create_directories(m_Folder / "home");
    }

    bool Start(const std::filesystem::path& data, const std::string& service,
               const std::vector<std::string>& switches = {})
    {
        ChildProcess::Environment environment = {
            {"TARN_DATA", data.string()},
            {"TARN_HOME", (m_Folder / "home").string()},
            {"TARN_LOBBY_SERVICE", service},
            {"TARN_PLAYER_NAME", m_Name},
            {"TARN_TEST_WORDS", TARN_DEMO_WORDS},
            {"TARN_TEST_WORDS_SIDE", std::to_string(m_Side)},
            {"SDL_VIDEODRIVER", "offscreen"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"TARN_LOG", "all"},
            // The GL driver keeps memory until exit.
            {"ASAN_OPTIONS", "detect_leaks=0"},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt}};
        tarn_program_test::SkipPixelWork(environment);
        std::vector<std::string> arguments = {TARN_RECORDED_KEYS, "-v"};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        return m_Process.Start(arguments, environment, m_Folder);
    }

    std::vector<std::string> Steps() const { return LinesAfter(m_Process.ReadErrors(), kStepPrefix); }
    std::vector<std::string> Events() const { return LinesAfter(m_Process.ReadErrors(), kEventPrefix); }

    // Waits until the fixture said a line starting with `start`, or failed.
    bool WaitForStep(const std::string& start)
    {
        tarn_test::WaitFor(
            [&] {
                const std::vector<std::string> steps = Steps();
                return HasLineStarting(steps, start) || HasLineStarting(steps, "failed") || !m_Process.IsRunning();
            },
            kStepBound, [] { std::this_thread::sleep_for(50ms); });
        return HasLineStarting(Steps(), start);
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
    std::string Output() const { return m_Process.ReadOutput(); }
    bool IsRunning() { return m_Process.IsRunning(); }
    void Kill() { m_Process.Kill(); }

    // The last lines of the debug log, for a failure's message.
    std::string Tail() const
    {
        const std::string errors = Errors();
        constexpr std::size_t kTail = 6000;
        return "\n" + m_Name + ":\n" + (errors.size() > kTail ? errors.substr(errors.size() - kTail) : errors);
    }

private:
    std::filesystem::path m_Folder;
    std::string m_Name;
    int m_Side;
    ChildProcess m_Process;
};

// What the three programs said and showed.
struct LobbyRun {
    std::vector<std::string> m_Alice;
    std::vector<std::string> m_Bruno;
    std::vector<std::string> m_Chiara;
    // The events Chiara's lobby screen received.
    std::vector<std::string> m_ChiaraEvents;
    std::string m_Tails;
    bool m_FlgMismatch = false;
};

class OnlineLobbyProcessTest : public ::testing::Test {
protected:
    void StartLobby()
    {
        ASSERT_FALSE(m_Folder.Path().empty());
        m_Lobby.emplace(std::vector<std::string>{TARN_LOBBY, "--listen", "127.0.0.1:0", "--database",
                                                 "sqlite:" + (m_Folder.Path() / "lobby.sqlite3").string(),
                                                 "--schema", TARN_ONLINE_SCHEMA});
        const std::optional<std::string> line = m_Lobby->ReadLineStartingWith("listening on ", 30s);
        ASSERT_TRUE(line) << "tarn_lobby did not start";
        m_Address = line->substr(std::string("listening on ").size());
    }

    // The three programs' run of `lobbyCase` to their ends. Alice creates
    // the lobby; Chiara joins and is declined before Bruno comes, so that
    // Alice has no offer of her own open then. Alice plays side 0 of the
    // recording and Bruno, whom she offers the match, side 1.
    void Run(const std::string& lobbyCase, LobbyRun& run)
    {
        ASSERT_NO_FATAL_FAILURE(StartLobby());
        const std::filesystem::path data = m_Folder.Path() / "data";
        MakeFixtureData(data, lobbyCase);
        Member alice(m_Folder.Path(), "Alice", 0);
        Member bruno(m_Folder.Path(), "Bruno", 1);
        Member chiara(m_Folder.Path(), "Chiara", 0);
        ASSERT_TRUE(alice.Start(data, m_Address));
        ASSERT_TRUE(alice.WaitForStep("offer notices off")) << alice.Tail();
        ASSERT_TRUE(chiara.Start(data, m_Address));
        ASSERT_TRUE(chiara.WaitForStep("offer to 1 answer ")) << alice.Tail() << chiara.Tail();
        ASSERT_TRUE(bruno.Start(data, m_Address));
        const std::optional<int> aliceExit = alice.WaitExit(kRunBound);
        const std::optional<int> brunoExit = bruno.WaitExit(kRunBound);
        const std::optional<int> chiaraExit = chiara.WaitExit(kRunBound);
        run.m_Tails = alice.Tail() + bruno.Tail() + chiara.Tail();
        EXPECT_EQ(aliceExit, 0) << run.m_Tails;
        EXPECT_EQ(brunoExit, 0) << run.m_Tails;
        EXPECT_EQ(chiaraExit, 0) << run.m_Tails;
        run.m_Alice = alice.Steps();
        run.m_Bruno = bruno.Steps();
        run.m_Chiara = chiara.Steps();
        run.m_ChiaraEvents = chiara.Events();
        run.m_FlgMismatch = alice.Errors().find("state mismatch") != std::string::npos ||
                            bruno.Errors().find("state mismatch") != std::string::npos;
    }

    // What both cases show: the lobby, the offers and the lobby match's
    // pair on Chiara's screen, in and out of the match.
    static void ExpectTheLobby(const LobbyRun& run)
    {
        const std::vector<std::string>& a = run.m_Alice;
        const std::vector<std::string>& b = run.m_Bruno;
        const std::vector<std::string>& c = run.m_Chiara;
        const std::string& tails = run.m_Tails;
        for (const auto* steps : {&a, &b, &c}) {
            EXPECT_FALSE(HasLineStarting(*steps, "failed")) << tails;
            EXPECT_TRUE(HasLineStarting(*steps, "done")) << tails;
            EXPECT_TRUE(HasLineStarting(*steps, "left error=none in-room=false")) << tails;
        }

        // A lobby of four, owned by its creator, with single battles.
        EXPECT_TRUE(HasLineStarting(a, "created error=none in-room=true me=1 host=1 capacity=4 single=true")) << tails;
        EXPECT_TRUE(HasLineStarting(c, "joined error=none in-room=true me=2 host=1 capacity=4")) << tails;
        EXPECT_TRUE(HasLineStarting(b, "joined error=none in-room=true me=3 host=1 capacity=4")) << tails;

        // Alice's notices are off: Chiara's offer is declined. Bruno and
        // Alice see each other's details; he accepts her offer.
        EXPECT_TRUE(HasLineStarting(c, "offer to 1 answer 2")) << tails;
        EXPECT_TRUE(HasLineStarting(b, "detail of 1 answer 1")) << tails;
        EXPECT_TRUE(HasLineStarting(a, "detail of 3 answer 1")) << tails;
        EXPECT_TRUE(HasLineStarting(b, "offered by 1")) << tails;
        EXPECT_TRUE(HasLineStarting(a, "offer to 3 answer 1")) << tails;
        // The offer's cool time: none before it, two minutes after.
        EXPECT_TRUE(HasLineStarting(a, "cool time before 0")) << tails;
        const std::vector<std::string> coolTime = LinesStarting(a, "cool time after ");
        ASSERT_EQ(coolTime.size(), 1U) << tails;
        EXPECT_GE(std::stoi(coolTime[0]), 110) << tails;

        // Both started the lobby match (pair 0: members 1 and 3), connected
        // its session and exchanged their game player data, and ended it.
        for (const auto* steps : {&a, &b}) {
            EXPECT_TRUE(HasLineStarting(*steps, "lobby start error=none")) << tails;
            EXPECT_TRUE(HasLineStarting(*steps, "paired match=0 players=1,3")) << tails;
            EXPECT_TRUE(HasLineStarting(*steps, "game player data exchanged")) << tails;
            EXPECT_TRUE(HasLineStarting(*steps, "lobby end error=none")) << tails;
            EXPECT_TRUE(HasLineStarting(*steps, "back in the lobby state=3")) << tails;
        }
        EXPECT_TRUE(HasLineStarting(a, "session connected host=true")) << tails;
        EXPECT_TRUE(HasLineStarting(b, "session connected host=false")) << tails;

        // Chiara's lobby screen shows Alice and Bruno in lobby match 1
        // ("RED"), each the other's opponent, and then back in the lobby
        // (state 0).
        const std::vector<std::string>& events = run.m_ChiaraEvents;
        const std::size_t aliceInMatch = FindFrom(events, "eventSetOnlineStatus 1 2 3 RED", 0);
        const std::size_t brunoInMatch = FindFrom(events, "eventSetOnlineStatus 3 2 1 RED", 0);
        ASSERT_LT(aliceInMatch, events.size()) << tails;
        ASSERT_LT(brunoInMatch, events.size()) << tails;
        EXPECT_LT(FindFrom(events, "eventSetOnlineStatus 1 0 0 NONE", aliceInMatch), events.size()) << tails;
        EXPECT_LT(FindFrom(events, "eventSetOnlineStatus 3 0 0 NONE", brunoInMatch), events.size()) << tails;
        EXPECT_TRUE(HasLineStarting(c, "members 1 and 3 back in the lobby")) << tails;
    }

    // A failed case keeps each program's debug log (NAME/stderr.txt) in
    // the test's temporary folder.
    void TearDown() override
    {
        if (!HasFailure() || m_Folder.Path().empty()) return;
        const std::filesystem::path kept = std::filesystem::path(::testing::TempDir()) / "online-lobby-logs";
        std::error_code error;
        for (const char* name : {"Alice", "Bruno", "Chiara"}) {
            std::filesystem::create_directories(kept / name, error);
            std::filesystem::copy(m_Folder.Path() / name / "stderr.txt", kept / name / "stderr.txt",
                                  std::filesystem::copy_options::overwrite_existing, error);
        }
        std::cerr << "debug logs kept in " << kept << "\n";
    }

    TemporaryFolder m_Folder;
    std::optional<tarn_test::PipedChildProcess> m_Lobby;
    std::string m_Address;
};

// The fixture has no part for a fourth player: its script says so as a
// failed step and the program ends with a non-zero exit code, so that a run
// by hand or by a test cannot pass a failure as a finished run.
TEST_F(OnlineLobbyProcessTest, AFailedStepEndsTheProgramWithExitCodeOne)
{
    ASSERT_NO_FATAL_FAILURE(StartLobby());
    const std::filesystem::path data = m_Folder.Path() / "data";
    MakeFixtureData(data, "meet");
    Member dora(m_Folder.Path(), "Dora", 0);
    ASSERT_TRUE(dora.Start(data, m_Address));
    const std::optional<int> exit = dora.WaitExit(kStepBound);
    EXPECT_EQ(exit, 1) << dora.Tail();
    EXPECT_EQ(LinesStarting(dora.Steps(), "failed "), std::vector<std::string>{"part for Dora"}) << dora.Tail();
    EXPECT_TRUE(dora.Output().ends_with("exit ok!\n")) << "not through the ordered stop" << dora.Tail();
}

// "+connect_lobby" naming a lobby the service does not have: once signed in
// the program asks for it and says in one line that it was not found (the
// same text shows on screen).
TEST_F(OnlineLobbyProcessTest, ACommandLineLobbyThatDoesNotExistIsSaidToBeNotFound)
{
    ASSERT_NO_FATAL_FAILURE(StartLobby());
    constexpr const char* kMissingLobby = "109775241021923456";
    Member eve(m_Folder.Path(), "Eve", 0);
    ASSERT_TRUE(eve.Start(TARN_BUNDLED_DATA, m_Address, {"+connect_lobby", kMissingLobby}));
    const std::string line = std::string("> SteamFriendInvite: lobby ") + kMissingLobby + " was not found\n";
    tarn_test::WaitFor([&] { return eve.Errors().find(line) != std::string::npos || !eve.IsRunning(); }, kStepBound,
                       [] { std::this_thread::sleep_for(50ms); });
    const std::string errors = eve.Errors();
    EXPECT_NE(errors.find(line), std::string::npos) << eve.Tail();
    EXPECT_EQ(errors.find(line), errors.rfind(line)) << "said once" << eve.Tail();
    eve.Kill();
}

TEST_F(OnlineLobbyProcessTest, ThreeMembersMeetInALobbyAndTwoStartAndEndALobbyMatch)
{
    LobbyRun run;
    ASSERT_NO_FATAL_FAILURE(Run("meet", run));
    ExpectTheLobby(run);
    // The agreed readiness began the lobby match's game on both sides.
    EXPECT_TRUE(HasLineStarting(run.m_Alice, "game ready in-game=true")) << run.m_Tails;
    EXPECT_TRUE(HasLineStarting(run.m_Bruno, "game ready in-game=true")) << run.m_Tails;
    EXPECT_FALSE(HasLineStarting(run.m_Chiara, "watch ")) << run.m_Tails;
}

// Chiara learns that Alice's first game is booked from the answers to her
// detail requests (a member's record reaches the whole lobby only when its
// lobby match starts or ends), asks to watch her and plays the rematch back.
TEST_F(OnlineLobbyProcessTest, TwoMembersPlayALobbyMatchAndItsRematchWhichTheThirdWatches)
{
    LobbyRun run;
    ASSERT_NO_FATAL_FAILURE(Run("play", run));
    ExpectTheLobby(run);
    const std::vector<std::string>& a = run.m_Alice;
    const std::vector<std::string>& b = run.m_Bruno;
    const std::vector<std::string>& c = run.m_Chiara;
    const std::string& tails = run.m_Tails;

    // Both played and booked the match and chose the rematch of the same
    // teams, which they played and booked as well.
    for (const auto* steps : {&a, &b}) {
        EXPECT_TRUE(HasLineStarting(*steps, "first booked in-game=false")) << tails;
        EXPECT_TRUE(HasLineStarting(*steps, "rematch start type 0")) << tails;
        EXPECT_TRUE(HasLineStarting(*steps, "rematch booked in-game=false")) << tails;
    }

    // Chiara watched the rematch: her lobby screen showed Alice's first
    // game before she asked, her offer to watch was taken, the watched match
    // started, its live delay was shown, and she saw the rounds both players
    // played.
    EXPECT_TRUE(HasLineStarting(c, "first match booked")) << tails;
    EXPECT_TRUE(HasLineStarting(run.m_ChiaraEvents, "eventSetWinLoseCount 1 0 1")) << tails;
    EXPECT_TRUE(HasLineStarting(c, "watch answer 1")) << tails;
    EXPECT_TRUE(HasLineStarting(c, "watch game start")) << tails;
    EXPECT_TRUE(HasLineStarting(run.m_ChiaraEvents, "eventSetLiveDelay ")) << tails;
    const std::vector<std::string> rounds = LinesStarting(a, "rematch round ");
    ASSERT_FALSE(rounds.empty()) << tails;
    EXPECT_EQ(LinesStarting(b, "rematch round "), rounds) << tails;
    EXPECT_EQ(LinesStarting(c, "watched round "), rounds) << tails;
    const std::vector<std::string> winner = LinesStarting(a, "rematch winner ");
    ASSERT_EQ(winner.size(), 1U) << tails;
    EXPECT_EQ(LinesStarting(b, "rematch winner "), winner) << tails;
    EXPECT_EQ(LinesStarting(c, "watched winner "), winner) << tails;
    EXPECT_NE(winner[0].rfind("none", 0), 0U) << "the recorded match ends in a knock-out";
    // No confirmed frame of either match was simulated differently.
    EXPECT_FALSE(run.m_FlgMismatch) << tails;
}

} // namespace
