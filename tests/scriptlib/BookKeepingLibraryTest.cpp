/*
 * Drives the BookKeeping script library against the program's single statistics object and
 * compares the texts that scripts get back. Counts and times go in through direct calls, Lua
 * chunks or battle profile changes, and come out through Lua getters or the object's own
 * accessors. The timing tests use a fake clock that goes forward only when a test advances it, so
 * durations are exact. The statistics and the battle profile are shared across tests, so fixtures
 * and tests put them back.
 */
#include "app/scriptlib/BookKeepingLibrary.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TarnPlayerTestSupport.h"
#include "TarnTestSupport.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/save/BookKeeping.h"
#include "app/save/CoinIndicatorEnvironment.h"
#include "app/scriptlib/MainLuaLibraries.h"
#include "app/scriptlib/SystemCoinIndicatorEnvironment.h"

namespace application {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

// Microseconds: the helpers below scale seconds by 1,000,000 before adding them.
std::uint64_t g_Now = 0;
std::uint64_t FakeClock() { return g_Now; }

// The main state with the host's BookKeeping library over the program's
// statistics, emptied and put on a clock the test sets.
class BookKeepingLibraryTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    BookKeepingLibraryTest()
    {
        // The library is looked up in the host's own table, so the tests go through the same
        // registration function as the program.
        for (const MainLuaLibrary& library : GetMainLuaLibraries()) {
            if (std::string(library.m_Name) == "BookKeeping") library.m_Register(Main(), *m_Host);
        }
        g_Now = 1'000'000;
        Books().SetClock(&FakeClock);
        // The counters and the game log are emptied by separate calls, because an earlier test in
        // the same process may have filled either.
        Books().Reset();
        Books().ClearLog();
    }
    // The singleton outlives the fixture, so it must not keep the fake clock.
    ~BookKeepingLibraryTest() override { Books().SetClock(nullptr); }

    static BookKeeping& Books() { return BookKeeping::GetInstance(); }

    void Expect(const Cases& cases)
    {
        // Chunks run in order against the same statistics, so a later row sees what earlier rows
        // changed. A failing row prints its chunk and does not stop the rest.
        for (const auto& [chunk, expected] : cases) EXPECT_EQ(RunLua(chunk), expected) << chunk;
    }

    // Runs the chunk after advancing the clock by seconds.
    void At(double seconds, const std::string& chunk)
    {
        g_Now += static_cast<std::uint64_t>(seconds * 1'000'000);
        // A chunk that returns nothing reads "nil"; a raised error comes back as text and fails
        // here.
        EXPECT_EQ(RunLua(chunk), "nil") << chunk;
    }
};

TEST_F(BookKeepingLibraryTest, HostRegistersItsFortyFunctionsAfterPlayer)
{
    std::vector<std::string> names;
    for (const MainLuaLibrary& library : GetMainLuaLibraries()) names.emplace_back(library.m_Name);
    const auto found = std::find(names.begin(), names.end(), "BookKeeping");
    ASSERT_NE(found, names.end());
    EXPECT_EQ(*(found - 1), "Player");

    const char* const functions[] = {
        "GetCoinIn", "GetPlayCount1P", "GetPlayCount2P", "SetContinue", "GetContinue1P", "GetContinue2P",
        "SetService", "GetService", "SetTimeUp", "GetHumanTimeUp", "GetCpuTimeUp", "SetEndRound",
        "GetHumanEndRound", "GetCpuEndRound", "GetDateYYMMDD", "GetDateYYMM", "GetUsedAvatarAndColor", "StartTime",
        "EndTime", "GetAveragePlayTime", "GetPlayTime", "GetVsHumanTime", "GetOperatingTime", "GetIdleTime",
        "GetHumanBattleTime", "GetCpuBattleTime", "GetCharacterSelectTime", "GetOrderSelectTime", "GetActiveRates",
        "GetHumanBattleOpening", "GetCpuBattleOpening", "GetRoundEnd", "GetIntrudePossibleHuman",
        "GetIntrudePossibleCpu", "GetFromIntrudeToBeginBattle", "StartLogTime", "EndLogTime", "GetLogTime",
        "Delete", "DeleteLog",
    };
    ASSERT_EQ(std::size(functions), 40u);
    for (const char* name : functions) {
        EXPECT_EQ(RunLua(std::string("return type(BookKeeping.") + name + ")"), "function") << name;
    }
    // Counting the table's entries catches a function that is registered but not listed above,
    // which the loop would miss.
    EXPECT_EQ(RunLua("local n = 0 for _ in pairs(BookKeeping) do n = n + 1 end return n"), "40");
}

// Period and offset both default to 1: the month ring, one month back.
TEST_F(BookKeepingLibraryTest, CountersReadTodayAndThisMonthAsCountTexts)
{
    // Index 0 is side 1, so these two plays show in GetPlayCount1P and leave GetPlayCount2P at 0.
    Books().AddPlayCount(0);
    Books().AddPlayCount(0);
    // The expected readings fit four counters placed at first argument * 2 + second: the 3 coins
    // sit at index 1 and the 4 at index 3. Reading index 5 wraps to 1, 5.9 is first cut to 5, and
    // -1 wraps to 3.
    Books().AddCoinIn(0, 1, 3);
    Books().AddCoinIn(1, 1, 4);
    Books().AddCharacterUse(5, 2);
    // Rows that set something add to earlier ones, so their order matters. SetContinue without an
    // argument counts for side 2, SetService without one adds 1 (1 + 4 = 5), and SetTimeUp without
    // one counts for the CPU. An offset of 28 goes once around the day ring and reads today again,
    // the text '0' passes as a number, and 0.9 is cut to 0. Delete comes last because it empties
    // the counters.
    Expect({
        {"return BookKeeping.GetPlayCount1P(0, 0)", "2\n"},
        {"return BookKeeping.GetPlayCount1P(0, 1)", "0\n"},
        {"return BookKeeping.GetPlayCount1P(1, 0)", "2\n"},
        {"return BookKeeping.GetPlayCount1P()", "0\n"},
        {"return BookKeeping.GetPlayCount1P(2, 0)", "0\n"},
        {"return BookKeeping.GetPlayCount1P(0, 28)", "2\n"},
        {"return BookKeeping.GetPlayCount1P('0', 0.9)", "2\n"},
        {"return BookKeeping.GetPlayCount2P(0, 0)", "0\n"},
        {"return BookKeeping.GetCoinIn(0, 0, 1)", "3\n"},
        {"return BookKeeping.GetCoinIn(0, 0, 5)", "3\n"},
        {"return BookKeeping.GetCoinIn(0, 0, 5.9)", "3\n"},
        {"return BookKeeping.GetCoinIn(0, 0, -1)", "4\n"},
        {"return BookKeeping.GetCoinIn(0, 0)", "0\n"},
        {"BookKeeping.SetContinue() BookKeeping.SetContinue(0) BookKeeping.SetContinue(0) "
         "return BookKeeping.GetContinue1P(0, 0) .. BookKeeping.GetContinue2P(0, 0)",
         "2\n1\n"},
        {"BookKeeping.SetService() BookKeeping.SetService(4) return BookKeeping.GetService(1, 0)", "5\n"},
        {"BookKeeping.SetTimeUp() BookKeeping.SetTimeUp(0) BookKeeping.SetTimeUp(1) "
         "return BookKeeping.GetHumanTimeUp(0, 0) .. BookKeeping.GetCpuTimeUp(0, 0)",
         "1\n2\n"},
        // Indexes outside their tables count and read nothing.
        {"BookKeeping.SetTimeUp(2) BookKeeping.SetContinue(-1) BookKeeping.SetEndRound(0, 6) "
         "BookKeeping.SetEndRound(2, 1) return BookKeeping.GetCpuTimeUp(0, 0)",
         "2\n"},
        {"return BookKeeping.GetUsedAvatarAndColor(5, 2)", "1"},
        {"return BookKeeping.GetUsedAvatarAndColor()", "0"},
        {"return BookKeeping.GetUsedAvatarAndColor(38, 2)", "0"},
        {"return BookKeeping.GetUsedAvatarAndColor(5, 10)", "0"},
        {"return BookKeeping.GetDateYYMMDD() .. ' ' .. BookKeeping.GetDateYYMM()", "XX/XX/XX XX/XX"},
        {"BookKeeping.Delete() return BookKeeping.GetPlayCount1P(0, 0)", "0\n"},
    });
}

TEST_F(BookKeepingLibraryTest, RoundEndTextsKeepTheirSpacing)
{
    // The human text covers rounds 3 to 5 and the CPU text rounds 1 to 5. Humans ended once in
    // round 3, never in 4 and twice in 5; their end in round 1 does not appear. SetEndRound
    // without arguments counts for the CPU in round 1, which gives its leading 1.
    RunLua("BookKeeping.SetEndRound(0, 3) BookKeeping.SetEndRound(0, 5) BookKeeping.SetEndRound(0, 5) "
           "BookKeeping.SetEndRound(0, 1) BookKeeping.SetEndRound() BookKeeping.SetEndRound(1, 3) "
           "BookKeeping.SetEndRound(1, 5)");
    Expect({
        {"return BookKeeping.GetHumanEndRound(0, 0)", "1,  0,  2\n"},
        {"return BookKeeping.GetCpuEndRound(0, 0)", "1,  0, 1,  0,  1\n"},
        {"return BookKeeping.GetCpuEndRound()", "0,  0, 0,  0,  0\n"},
    });
}

// Side 1 plays 60.5 s, side 2 30.5 s of it: 30.5 s together. Exact
// seconds read one less (91 s of play reads 90).
TEST_F(BookKeepingLibraryTest, TimeTextsSumAndAverageTheTimers)
{
    // With no timer finished yet, the average and the rate must still give zero texts although
    // there is nothing to divide by.
    Expect({
        {"return BookKeeping.GetPlayTime(0, 0)", "00:00:00\n"},
        {"return BookKeeping.GetAveragePlayTime(0, 0)", "00:00:00\n"},
        {"return BookKeeping.GetActiveRates(0, 0)", "0%"},
    });
    // The timers end on half seconds to stay off exact whole seconds, where the text would read
    // one less.
    At(0, "BookKeeping.StartTime('operating') BookKeeping.StartTime('play1P')");
    At(10, "BookKeeping.StartTime('play2P')");
    At(30.5, "BookKeeping.EndTime('play2P')");
    // Side 1 has now played 60.5 s, as long as operating has run, and side 2 played from 10 s to
    // 40.5 s.
    At(20, "BookKeeping.EndTime('play1P') BookKeeping.EndTime('operating') BookKeeping.StartTime('idle')");
    At(60.5, "BookKeeping.EndTime('idle')");
    // Play time is 60.5 + 30.5 = 91 s; over two finished timers that averages 45.5 s and reads 45.
    // Time against a human is the overlap of the two play timers, with no timer started for it by
    // name. The active rate is operating over operating plus idle: 60.5 / 121 = 50%.
    Expect({
        {"return BookKeeping.GetVsHumanTime(0, 0)", "00:00:30\n"},
        {"return BookKeeping.GetPlayTime(0, 0)", "00:01:30\n"},
        {"return BookKeeping.GetAveragePlayTime(0, 0)", "00:00:45\n"},
        {"return BookKeeping.GetOperatingTime(0, 0)", "00:01:00\n"},
        {"return BookKeeping.GetIdleTime(1, 0)", "00:01:00\n"},
        {"return BookKeeping.GetActiveRates(0, 0)", "50%"},
        {"return BookKeeping.GetVsHumanTime()", "00:00:00\n"},
    });
    // Averages divide by the count; the two sides' intrusion timers go
    // together; hours take more digits.
    At(0, "BookKeeping.StartTime('vsCpu')");
    // This fight of 10.5 s and the next of 20.5 s average 15.5 s, which reads 15.
    At(10.5, "BookKeeping.EndTime('vsCpu') BookKeeping.StartTime('vsCpu')");
    At(20.5, "BookKeeping.EndTime('vsCpu') BookKeeping.StartTime('intrudePossible1PCpu')");
    // The 7.5 s of side 1 and the 3.5 s of side 2 pool to 11 s over two timers, so the average of
    // 5.5 s reads 5.
    At(7.5, "BookKeeping.EndTime('intrudePossible1PCpu') BookKeeping.StartTime('intrudePossible2PCpu')");
    At(3.5, "BookKeeping.EndTime('intrudePossible2PCpu') BookKeeping.StartTime('roundEnd')");
    // 360000 s are exactly 100 hours, so the hours field has to widen to three digits instead of
    // wrapping.
    At(360000.5, "BookKeeping.EndTime('roundEnd')");
    Expect({
        {"return BookKeeping.GetCpuBattleTime(0, 0)", "00:00:15\n"},
        {"return BookKeeping.GetHumanBattleTime(0, 0)", "00:00:00\n"},
        {"return BookKeeping.GetIntrudePossibleCpu(0, 0)", "00:00:05\n"},
        {"return BookKeeping.GetRoundEnd(0, 0)", "100:00:00\n"},
        {"return BookKeeping.GetRoundEnd(5, 0)", "00:00:00\n"},
    });
}

// Unknown names do nothing; a number is a name as its text; anything else
// raises, as does an integer argument that is not a number.
TEST_F(BookKeepingLibraryTest, NamesAndNumbersAreCheckedOnlyForTheirType)
{
    At(0, "BookKeeping.StartTime('idle') BookKeeping.StartTime('nope') BookKeeping.StartTime(3)");
    // 'Idle' does not match 'idle', so the timer started above goes on running and its count stays
    // 0 until the matching end further down.
    At(2.5, "BookKeeping.EndTime('Idle') BookKeeping.EndTime(3) BookKeeping.StartLogTime(0, 'nope')");
    EXPECT_EQ(Books().GetTimeCount(0, 0, BookKeeping::kTimeIdle), 0u);
    const Cases raising = {
        {"BookKeeping.EndTime({})", "string expected, got table"},
        {"BookKeeping.EndTime(true)", "string expected, got boolean"},
        {"BookKeeping.StartTime()", "string expected, got no value"},
        {"BookKeeping.StartLogTime(0, {})", "string expected, got table"},
        {"BookKeeping.GetLogTime(false)", "string expected, got boolean"},
        {"BookKeeping.GetPlayCount1P('x')", "number expected, got string"},
        {"BookKeeping.SetTimeUp({})", "number expected, got table"},
        {"BookKeeping.StartLogTime({}, 'playTime')", "number expected, got table"},
    };
    for (const auto& [chunk, message] : raising) {
        const std::string result = RunLua(chunk);
        EXPECT_NE(result.find("error: "), std::string::npos) << chunk;
        EXPECT_NE(result.find(message), std::string::npos) << chunk << ": " << result;
    }
    // The timer has survived the ignored names and the raised errors, so this end finishes it and
    // counts one.
    At(0, "BookKeeping.EndTime('idle')");
    EXPECT_EQ(Books().GetTimeCount(0, 0, BookKeeping::kTimeIdle), 1u);
}

// Three games of side 1: fights of 3 and 8 s, one of 5 s, none. Statistics
// take only the games that hold the kind.
TEST_F(BookKeepingLibraryTest, LogTimesSummariseTheGamesThatHoldTheKind)
{
    // A nil side is taken as 0, which the matching end below passes. A playTime pair brackets one
    // game, and the fightTime pairs inside it belong to that game.
    At(0, "BookKeeping.StartLogTime(nil, 'playTime') BookKeeping.StartLogTime(0, 'fightTime')");
    At(3.5, "BookKeeping.EndLogTime(0, 'fightTime') BookKeeping.StartLogTime(0, 'fightTime')");
    At(8.5, "BookKeeping.EndLogTime(0, 'fightTime')");
    // The first game ends at 3.5 + 8.5 + 10 = 22 s, and the next starts at the same instant.
    At(10, "BookKeeping.EndLogTime(0, 'playTime') BookKeeping.StartLogTime(0, 'playTime')");
    At(0, "BookKeeping.StartLogTime(0, 'fightTime')");
    At(5.5, "BookKeeping.EndLogTime(0, 'fightTime')");
    // The second game lasted 5.5 + 30 = 35.5 s, kept as 35. The third, on the other side, holds no
    // fight.
    At(30, "BookKeeping.EndLogTime(0, 'playTime') BookKeeping.StartLogTime(1, 'playTime')");
    At(2, "BookKeeping.EndLogTime(1, 'playTime')");
    // The second argument picks the statistic: 1 the longest, 2 the shortest, none the average,
    // and 7 reads like 2. Fights average (3 + 8 + 5) / 3, which reads 5. The game without a fight
    // is left out, or the shortest would be 0. A known kind with no entries gives a zero time,
    // while an unknown name gives an empty text.
    Expect({
        {"return BookKeeping.GetLogTime('fightTime', 2)", "00:00:03\n"},
        {"return BookKeeping.GetLogTime('fightTime', 7)", "00:00:03\n"},
        {"return BookKeeping.GetLogTime('fightTime', 1)", "00:00:08\n"},
        {"return BookKeeping.GetLogTime('fightTime')", "00:00:05\n"},
        // Game lengths 22, 35 and 1 s (whole seconds truncated).
        {"return BookKeeping.GetLogTime('playTime')", "00:00:19\n"},
        {"return BookKeeping.GetLogTime('playTime', 1)", "00:00:35\n"},
        {"return BookKeeping.GetLogTime('playTime', 2)", "00:00:01\n"},
        {"return BookKeeping.GetLogTime('roundEnd', 1)", "00:00:00\n"},
        {"return BookKeeping.GetLogTime('nope')", ""},
        {"return BookKeeping.GetLogTime(5)", ""},
        {"BookKeeping.DeleteLog() return BookKeeping.GetLogTime('fightTime', 1)", "00:00:00\n"},
    });
}

// The battle profile's game-state changes time the sides' play through the
// program's environment.
TEST_F(BookKeepingLibraryTest, BattleStateChangesTimeThePlay)
{
    BattleProfile& profile = BattleProfile::GetInstance();
    // Moves the clock before changing the state, so seconds is the time spent in the state being
    // left.
    const auto state = [&profile](int side, int value, double seconds) {
        g_Now += static_cast<std::uint64_t>(seconds * 1'000'000);
        profile.SetGameState(side, value);
    };
    const auto total = [](int kind) { return Books().GetTotalTime(0, 0, kind); };
    const auto count = [](int kind) { return Books().GetTimeCount(0, 0, kind); };
    constexpr int kReady = BattleProfile::kGameStateReady;
    constexpr int kPlaying = BattleProfile::kGameStatePlaying;
    // Written directly and not through SetGameState, so that setting up the starting point times
    // nothing.
    profile.m_PlayerState[0].game_state = profile.m_PlayerState[1].game_state = kReady;

    state(0, kPlaying, 0);
    state(0, kReady, 30.5);
    EXPECT_EQ(total(BookKeeping::kTimePlay1P), 30'500'000u);
    EXPECT_EQ(total(BookKeeping::kTimeOperating), 30'500'000u);
    EXPECT_EQ(Books().GetLogWriteIndex(), 1u);
    // The log keeps whole seconds, so 30.5 s is stored as 30, while the totals above keep
    // microseconds.
    EXPECT_EQ(Books().GetLogEntry(0).Get(BookKeeping::kLogPlayTime, 0), 30u);

    // Both sides overlap: operating runs from the first start to the last
    // end.
    state(0, kPlaying, 1);
    // Side 1 plays 20 s and side 2 plays 30 s, 10 s of them together, so operating gains 40 s and
    // not 50.
    state(1, kPlaying, 10);
    state(0, kReady, 10);
    state(1, kReady, 20);
    EXPECT_EQ(total(BookKeeping::kTimeOperating), 30'500'000u + 40'000'000u);
    EXPECT_EQ(count(BookKeeping::kTimeOperating), 2u);
    EXPECT_EQ(total(BookKeeping::kTimePlay2P), 30'000'000u);

    // A continue closes the game so far and starts timing anew, dropping
    // the intrusion timers.
    RunLua("BookKeeping.StartTime('intrudePossible1PCpu')");
    state(0, kPlaying, 1);
    state(0, BattleProfile::kGameStateContinue, 5);
    state(0, kPlaying, 5);
    // The first two games gave two counts; the 5 s before the continue are the third, and the play
    // resumed after it becomes the fourth.
    EXPECT_EQ(count(BookKeeping::kTimePlay1P), 3u);
    state(0, kReady, 3);
    EXPECT_EQ(count(BookKeeping::kTimePlay1P), 4u);
    EXPECT_EQ(count(BookKeeping::kTimeIntrudePossible1PCpu), 0u);
    // One entry from the first game, two from the overlapping pair and two from the game split by
    // the continue make 5.
    EXPECT_EQ(Books().GetLogWriteIndex(), 5u);

    // In the system menu the end of a game is not timed.
    RunLua("TARN = {IsSystemMenu = true}");
    state(1, kPlaying, 1);
    state(1, kReady, 4);
    // Still only side 2's play from the overlapping pair, and the log gains no entry either.
    EXPECT_EQ(count(BookKeeping::kTimePlay2P), 1u);
    EXPECT_EQ(Books().GetLogWriteIndex(), 5u);
    RunLua("TARN = nil");
    profile.m_PlayerState[1].game_state = kReady;
}

// A playing side's choice at character select is counted today and this
// month, unless the script marked it random or the colour is a custom one.
TEST_F(BookKeepingLibraryTest, CharacterChoicesAreCountedThroughTheProgram)
{
    BattleProfile& profile = BattleProfile::GetInstance();
    profile.m_PlayerState[0].game_state = BattleProfile::kGameStatePlaying;
    const auto choose = [&profile](int character, int colour) {
        profile.TeamDisband(0);
        profile.TeamAppendMember(0, character, colour, false, false);
    };
    choose(12, 4);
    // The flag is read from the script's global TARN table, so it must be cleared again before the
    // next choice, or that one would be skipped for the wrong reason.
    RunLua("TARN = {IsRandomSelectedCharacter = true}");
    choose(13, 2);
    RunLua("TARN = nil");
    choose(14, 11);
    for (const int period : {BookKeeping::kPeriodDay, BookKeeping::kPeriodMonth}) {
        const BookKeepingSlot& today = *Books().FindSlot(period, 0);
        EXPECT_EQ(today.m_CharacterUse[12][4], 1u);
        EXPECT_EQ(today.m_CharacterUse[13][2], 0u);
        // Summing the whole table shows that the one count above is the only one, which also
        // covers character 14 with its custom colour.
        std::uint32_t all = 0;
        for (const auto& colours : today.m_CharacterUse) {
            for (const std::uint32_t count : colours) all += count;
        }
        EXPECT_EQ(all, 1u);
    }
    EXPECT_EQ(RunLua("return BookKeeping.GetUsedAvatarAndColor(12, 4)"), "1");
    // The profile is a singleton, so the team and the game state are put back for later tests.
    profile.TeamDisband(0);
    profile.m_PlayerState[0].game_state = BattleProfile::kGameStateReady;
}

// The game starts that the main library makes on the program's coin
// indicator count the plays that the operator's screen reads.
class BookKeepingGameStartTest : public ::testing::Test, protected tarn_test::PlayerFunctionsFixture {
protected:
    BookKeepingGameStartTest()
    {
        for (const MainLuaLibrary& library : GetMainLuaLibraries()) {
            if (std::string(library.m_Name) == "BookKeeping") library.m_Register(Main(), *m_Host);
        }
        // Game starts reach the statistics through this environment. It is a global hook, so the
        // destructor uninstalls it and resets both singletons to keep these starts out of later
        // tests.
        CoinIndicatorEnvironment::Install(&GetSystemCoinIndicatorEnvironment());
        BattleProfile::GetInstance().Reset();
        BookKeeping::GetInstance().Reset();
    }
    ~BookKeepingGameStartTest() override
    {
        CoinIndicatorEnvironment::Install(nullptr);
        BattleProfile::GetInstance().Reset();
        BookKeeping::GetInstance().Reset();
    }
};

TEST_F(BookKeepingGameStartTest, TwoAutomaticStartsOnSideOneReadTwoToday)
{
    BattleProfile& profile = BattleProfile::GetInstance();
    // Two credits, enough for one per start.
    Node().SetCreditCount(0, 2);
    for (int start = 0; start < 2; ++start) {
        Frame();
        RunLua("TARN.AutoGameStart()");
        ASSERT_EQ(profile.m_PlayerState[0].game_state, BattleProfile::kGameStatePlaying) << start;
        // Puts the side back to ready, since a side that is already playing would not be started
        // again.
        profile.SetGameState(0, BattleProfile::kGameStateReady);
    }
    EXPECT_EQ(RunLua("return BookKeeping.GetPlayCount1P(0, 0)"), "2\n");
    EXPECT_EQ(RunLua("return BookKeeping.GetPlayCount1P(0, 1)"), "0\n");
    EXPECT_EQ(RunLua("return BookKeeping.GetPlayCount1P(1, 0)"), "2\n");
    EXPECT_EQ(RunLua("return BookKeeping.GetPlayCount2P(0, 0)"), "0\n");
    // A negative offset counts back around the ring: day slot 27 and
    // month slot 11 are not today's.
    EXPECT_EQ(RunLua("return BookKeeping.GetPlayCount1P(0, -1)"), "0\n");
    EXPECT_EQ(RunLua("return BookKeeping.GetPlayCount1P(1, -1)"), "0\n");
    // Going back 28 days is a full turn of the day ring and lands on today again.
    EXPECT_EQ(RunLua("return BookKeeping.GetPlayCount1P(0, -28)"), "2\n");
}

} // namespace
} // namespace application
