// The bundled game's versus match, end to end on the headless harness: two
// fake devices give the users of slots 0 and 1, their words are set before
// every frame, and the game script runs the match as a player sees it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/anim/AnimDelegateBase.h"
#include "app/anim/AnimObj.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/save/BookKeeping.h"
#include "app/save/OwnerSetting.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/ChildProcess.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/RecordingUiReceiver.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using tarn_test::RunInChildProcess;

using tarn_test::HeadlessHarness;
using namespace tarn_test::raw_device_bits;

// The kicker's heavy kick and the brawler's heavy punch reach this far
// between the two origins.
constexpr float kKickReach = 140.0f;
constexpr float kPunchReach = 140.0f;
// Frames from one heavy kick to the next: the kick is over by then.
constexpr int kKickInterval = 30;

// What player 2's device does in a frame.
enum class Plan {
    kStand,
    // Walks in and kicks over and over.
    kAttack,
    // Walks in and kicks until player 1 is hurt, then stands.
    kOneHit,
};

// What one run of the match saw, by the harness's frame count.
struct MatchRecord {
    std::vector<int> m_KnockOutFrames;
    int m_TimeOverFrame = -1;
    // Round 2: the input frames in which its clock went down, and the
    // "eventAdvanceTime" events it sent.
    int m_ClockFrames = 0;
    int m_ClockEvents = 0;
    int m_Side0Health = 0;
    int m_Side1Health = 0;
    bool m_FlgSide1Joined = false;
    bool m_FlgResultsThenTitle = false;
    std::vector<std::string> m_UiEvents;
    // The bookkeeping of the finished match: rounds ended by a knock-out
    // and by the time of a match between players, the time-up texts, and
    // the matches timed against a player and against the computer.
    std::uint32_t m_HumanKnockOuts = 0;
    std::uint32_t m_HumanTimeOvers = 0;
    bool m_FlgOneHumanTimeUp = false;
    std::uint32_t m_VsHumanMatches = 0;
    std::uint32_t m_VsCpuMatches = 0;
};

// The bundled game on the harness with the two fake devices as its users;
// player 1 never touches its device.
class DemoMatch {
public:
    DemoMatch()
    {
        EXPECT_TRUE(m_Harness.BootScriptHostWithin(60));
        tarn_test::MakeFakeDevicesTheUsers(*m_Node);
    }

    // Steps one frame with player 2's device doing what the plan says
    // (player 1's does what m_Player1Plan says).
    void Step(Plan plan)
    {
        m_Node->SetButtons(0, Player1Word());
        m_Node->SetButtons(1, Player2Word(plan));
        m_Node->Update();
        const std::int32_t clock = BattleProfile::GetInstance().m_RoundTimeCount;
        m_Harness.StepFrame();
        ++m_Frame;
        if (m_FlgCountClock && BattleProfile::GetInstance().m_RoundTimeCount < clock) ++m_ClockFrames;
    }
    // Steps until a debug-log line holds the text; false after `frames`.
    bool StepUntilLogged(const std::string& text, int frames, Plan plan = Plan::kStand)
    {
        for (int i = 0; i < frames && !m_Log.Contains(text); ++i) Step(plan);
        return m_Log.Contains(text);
    }
    // The game script's own lines and its errors, for failure messages.
    std::string GetScriptLog() const
    {
        std::string text;
        for (const std::string& line : m_Log.GetLines()) {
            if (line.find("lua") != std::string::npos) text += line + "\n";
        }
        return text;
    }
    // Steps until the log holds the text `times` times; false after `frames`.
    bool StepUntilLoggedTimes(const std::string& text, int times, int frames)
    {
        for (int i = 0; i < frames && CountLogged(text) < times; ++i) Step(Plan::kStand);
        return CountLogged(text) >= times;
    }
    // Steps until the game answers the expression true; false after
    // `frames`.
    bool StepUntilAsked(const std::string& expression, int frames)
    {
        for (int i = 0; i < frames && !HeadlessHarness::AskGame(expression); ++i) Step(Plan::kStand);
        return HeadlessHarness::AskGame(expression);
    }
    int CountLogged(const std::string& text) const
    {
        int count = 0;
        for (const std::string& line : m_Log.GetLines()) count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    int CountUiEvents(const std::string& name) const
    {
        int count = 0;
        for (const auto& event : m_Ui.m_Events) count += event.m_Name == name ? 1 : 0;
        return count;
    }
    // Starts the match in the mode as the mode select does ("vs_player":
    // the second device plays side 1) and steps until its battle scene
    // runs.
    bool StartMatch(const std::string& mode)
    {
        if (!m_Harness.StartBundledBattleWithin(300, mode)) return false;
        for (int i = 0; i < 300 && !HeadlessHarness::AskGame("SceneConfig.battle_scene.IsRunning()"); ++i) {
            Step(Plan::kStand);
        }
        return HeadlessHarness::AskGame("SceneConfig.battle_scene.IsRunning()");
    }
    const tarn_test::RecordingUiReceiver& GetUi() const { return m_Ui; }
    int GetFrame() const { return m_Frame; }

    bool m_FlgCountClock = false;
    int m_ClockFrames = 0;
    // Player 1 walks in and lands a heavy punch (never a kick: a kick key
    // of the primary user is the menus' cancel as well).
    bool m_FlgPlayer1Attacks = false;

private:
    static AnimObj& Body(int side) { return *BattlerNode::GetCurrent()->GetPlayer(side).anim_list->GetFirst(); }

    std::uint32_t Player2Word(Plan plan)
    {
        if (plan == Plan::kStand || !BattlerNode::GetCurrent() || PlayerPort::GetInstance().IsOperationLocked()) {
            return 0;
        }
        const PlayerHealth& hurt = PlayerPort::GetInstance().GetPlayer(0).m_health;
        if (plan == Plan::kOneHit && hurt.m_health < hurt.m_FullHealth) return 0;
        const float distance = Body(1).m_Position.GetX() - Body(0).m_Position.GetX();
        if (distance > kKickReach) return kRawLeft;
        // One frame pressed, then released until the next kick.
        return (m_Frame % kKickInterval) == 0 ? kRawHeavyKick : 0;
    }

    std::uint32_t Player1Word() const
    {
        if (!m_FlgPlayer1Attacks || !BattlerNode::GetCurrent() || PlayerPort::GetInstance().IsOperationLocked()) {
            return 0;
        }
        const float distance = Body(1).m_Position.GetX() - Body(0).m_Position.GetX();
        if (distance > kPunchReach) return kRawRight;
        return (m_Frame % kKickInterval) == 0 ? kRawHeavyPunch : 0;
    }

    tarn_test::ScopedTarnHome m_Home;
    tarn_test::CapturingLog m_Log;
    tarn_test::RecordingUiReceiver m_Ui;
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    HeadlessHarness m_Harness{TARN_DATA_DIR};
    int m_Frame = 0;
};

// Player 2 plays side 1 (the match against a second player), knocks out
// player 1, who stands still, in round 1; in round 2 it lands one kick and
// nobody attacks again until the time runs out; then the result screen
// shows and the title follows.
MatchRecord PlayMatch()
{
    MatchRecord record;
    DemoMatch match;
    // Not the default 60, so that the clock below shows the script took the
    // owner's setting.
    OwnerSetting::GetInstance().AssignBattleRoundTime(45);
    if (!match.StartMatch("vs_player")) {
        ADD_FAILURE() << "the match's battle scene runs\n" << match.GetScriptLog();
        return record;
    }
    record.m_FlgSide1Joined = HeadlessHarness::AskGame("Battle.GameState(1) == 'playing'");

    if (!match.StepUntilLogged("lua:round 1: KO, side 1 wins", 4000, Plan::kAttack)) {
        ADD_FAILURE() << "round 1 ends by a knock-out of player 1\n" << match.GetScriptLog();
        return record;
    }
    record.m_KnockOutFrames.push_back(match.GetFrame());

    if (!match.StepUntilLogged("lua:round 2 starts", 600)) {
        ADD_FAILURE() << "round 2 begins\n" << match.GetScriptLog();
        return record;
    }
    const int advanceEventsBefore = match.CountUiEvents("eventAdvanceTime");
    match.m_FlgCountClock = true;
    if (!match.StepUntilLogged("lua:round 2: time over, side 1 wins", 4000, Plan::kOneHit)) {
        ADD_FAILURE() << "round 2 ends on time for player 2\n" << match.GetScriptLog();
        return record;
    }
    match.m_FlgCountClock = false;
    record.m_TimeOverFrame = match.GetFrame();
    record.m_ClockFrames = match.m_ClockFrames;
    record.m_ClockEvents = match.CountUiEvents("eventAdvanceTime") - advanceEventsBefore;
    record.m_Side0Health = PlayerPort::GetInstance().GetPlayer(0).m_health.m_health;
    record.m_Side1Health = PlayerPort::GetInstance().GetPlayer(1).m_health.m_health;

    EXPECT_TRUE(match.StepUntilLogged("lua:match to side 1, 2-0", 600));
    const BookKeeping& books = BookKeeping::GetInstance();
    record.m_HumanKnockOuts = books.GetEndRoundCount(BookKeeping::kPeriodDay, 0, 0, 1);
    record.m_HumanTimeOvers = books.GetEndRoundCount(BookKeeping::kPeriodDay, 0, 0, 3);
    record.m_FlgOneHumanTimeUp =
        HeadlessHarness::AskGame("BookKeeping.GetHumanTimeUp(0, 0) .. BookKeeping.GetCpuTimeUp(0, 0) == '1\\n0\\n'");
    record.m_VsHumanMatches = books.GetTimeCount(BookKeeping::kPeriodMonth, 0, BookKeeping::kTimeVsHuman);
    record.m_VsCpuMatches = books.GetTimeCount(BookKeeping::kPeriodMonth, 0, BookKeeping::kTimeVsCpu);
    record.m_FlgResultsThenTitle =
        match.StepUntilAsked("SceneConfig.result_scene.IsRunning()", 600) && match.StepUntilAsked("TARN.IsSceneMode('title')", 1200);
    record.m_UiEvents = match.GetUi().GetNames();
    EXPECT_EQ(match.CountLogged("lua:round 2 starts"), 1) << "one line per round start";
    EXPECT_EQ(match.CountLogged(": KO,"), 1) << "one line per knock-out";
    EXPECT_EQ(match.CountLogged(": time over,"), 1) << "one line per time-over";
    EXPECT_EQ(match.CountLogged("lua:match to side"), 1) << "one line per match winner";
    return record;
}

bool Contains(const std::vector<std::string>& names, const char* name)
{
    for (const std::string& entry : names) {
        if (entry == name) return true;
    }
    return false;
}

TEST(DemoMatchTest, AKnockOutAndATimeOverGiveTheMatchToPlayerTwoThenResultsAndTitleFollow)
{
    const MatchRecord match = PlayMatch();
    EXPECT_TRUE(match.m_FlgSide1Joined) << "the match against the second player gives it side 1";
    EXPECT_EQ(match.m_KnockOutFrames.size(), 1u);
    // 45 seconds of 65,536 at 1,092 a frame: 2,701 frames, one event for
    // each second shown.
    EXPECT_EQ(match.m_ClockFrames, 2701);
    EXPECT_EQ(match.m_ClockEvents, 45);
    EXPECT_LT(match.m_Side0Health, match.m_Side1Health) << "player 1 took the one kick";
    EXPECT_GE(match.m_Side0Health, 0);
    EXPECT_TRUE(match.m_FlgResultsThenTitle) << "the result screen, then the title";
    EXPECT_TRUE(Contains(match.m_UiEvents, "eventP1HpChanged"));
    EXPECT_TRUE(Contains(match.m_UiEvents, "eventP2HpChanged"));
    EXPECT_TRUE(Contains(match.m_UiEvents, "eventAdvanceTime"));
    EXPECT_EQ(match.m_HumanKnockOuts, 1u);
    EXPECT_EQ(match.m_HumanTimeOvers, 1u);
    EXPECT_TRUE(match.m_FlgOneHumanTimeUp);
    EXPECT_EQ(match.m_VsHumanMatches, 1u);
    EXPECT_EQ(match.m_VsCpuMatches, 0u);
}

TEST(DemoMatchTest, TheSameInputsKnockOutOnTheSameFramesInEveryRun)
{
    const auto run = [] {
        const MatchRecord match = PlayMatch();
        std::vector<int> frames = match.m_KnockOutFrames;
        frames.push_back(match.m_TimeOverFrame);
        return frames;
    };
    const std::vector<int> first = RunInChildProcess<int>(run);
    const std::vector<int> second = RunInChildProcess<int>(run);
    ASSERT_EQ(first.size(), 2u) << "a knock-out and a time-over";
    EXPECT_GT(first[0], 0);
    EXPECT_GT(first[1], first[0]);
    EXPECT_EQ(second, first);
}

// What a side's fighter did while frames were stepped: the frames in which
// its controller took an input word that was not 0, and the farthest its
// body (the one the port hands out) went from where it stood at the start.
struct SideWatch {
    int m_InputFrames = 0;
    float m_Travel = 0.0f;
};

// Steps frames, player 2's device untouched, until `done` answers true or
// `frames` were stepped, watching `side`.
SideWatch StepWatching(DemoMatch& match, int side, int frames, const std::function<bool()>& done)
{
    PlayerPort& port = PlayerPort::GetInstance();
    SideWatch watch;
    AnimDelegateBase* start = port.GetBodyDelegate(side);
    const float startX = start ? start->GetPosition().GetX() : 0.0f;
    for (int i = 0; i < frames && !done(); ++i) {
        match.Step(Plan::kStand);
        if (port.GetPlayer(side).m_AvatarOpHistory->GetWord(0) != 0) ++watch.m_InputFrames;
        if (AnimDelegateBase* body = port.GetBodyDelegate(side)) {
            watch.m_Travel = std::max(watch.m_Travel, std::fabs(body->GetPosition().GetX() - startX));
        }
    }
    return watch;
}

// In the match against the computer it plays side 1 with the fighter's AI
// script: it takes input words and walks from its mark. In the match
// against a second player that player has side 1 and, standing, gives none.
TEST(DemoMatchTest, SideOneIsTheComputerUnlessTheModeGivesItToTheSecondPlayer)
{
    struct Case {
        const char* m_Mode;
        bool m_FlgPlaying;
    };
    for (const Case c : {Case{"vs_player", true}, Case{"vs_cpu", false}}) {
        SCOPED_TRACE(c.m_Mode);
        const std::vector<int> seen = RunInChildProcess<int>([c]() -> std::vector<int> {
            DemoMatch match;
            if (!match.StartMatch(c.m_Mode)) return {};
            if (!match.StepUntilLogged("lua:round 1 starts", 400)) return {};
            PlayerPort& port = PlayerPort::GetInstance();
            const SideWatch side1 = StepWatching(match, 1, 300, [] { return false; });
            return {HeadlessHarness::AskGame("Battle.GameState(1) == 'playing'") ? 1 : 0,
                    port.GetPlayer(0).m_FlgAI ? 1 : 0,
                    port.GetPlayer(1).m_FlgAI ? 1 : 0,
                    side1.m_InputFrames,
                    static_cast<int>(side1.m_Travel)};
        });
        ASSERT_EQ(seen.size(), 5u) << "the match's first round began";
        EXPECT_EQ(seen[0] == 1, c.m_FlgPlaying) << "side 1 is playing";
        EXPECT_EQ(seen[1], 0) << "player 1 is never the computer";
        EXPECT_EQ(seen[2] == 1, !c.m_FlgPlaying) << "the computer plays side 1";
        if (c.m_FlgPlaying) {
            EXPECT_EQ(seen[3], 0) << "a player who stands gives no input";
            EXPECT_EQ(seen[4], 0) << "and side 1 stays on its mark";
        } else {
            EXPECT_GT(seen[3], 0) << "the computer's words reach side 1";
            EXPECT_GT(seen[4], 50) << "side 1 walks from its mark";
        }
    }
}

// The default match against a player who never touches the device: the
// computer walks in, lands blows and wins the first round by a knock-out
// well within the round's time.
TEST(DemoMatchTest, TheComputerWalksInAndKnocksOutAStandingPlayer)
{
    // A minute of play at most; the round lasts 99 seconds.
    constexpr int kFrameBound = 3600;
    const std::vector<int> seen = RunInChildProcess<int>([]() -> std::vector<int> {
        DemoMatch match;
        OwnerSetting::GetInstance().AssignBattleRoundTime(99);
        if (!match.StartMatch("vs_cpu")) return {};
        if (!match.StepUntilLogged("lua:round 1 starts", 400)) return {};
        PlayerPort& port = PlayerPort::GetInstance();
        const PlayerHealth& player1 = port.GetPlayer(0).m_health;
        int firstBlowFrame = -1;
        const int start = match.GetFrame();
        const SideWatch computer = StepWatching(match, 1, kFrameBound, [&] {
            if (firstBlowFrame < 0 && player1.m_health < player1.m_FullHealth) {
                firstBlowFrame = match.GetFrame() - start;
            }
            return match.CountLogged("lua:round 1:") > 0;
        });
        return {computer.m_InputFrames,
                static_cast<int>(computer.m_Travel),
                firstBlowFrame,
                match.CountLogged("lua:round 1: KO, side 1 wins"),
                match.GetFrame() - start,
                player1.m_health,
                port.GetPlayer(1).m_health.m_health};
    });
    ASSERT_EQ(seen.size(), 7u) << "the match's first round began";
    EXPECT_GT(seen[0], 0) << "the computer's words reach side 1";
    EXPECT_GT(seen[1], 50) << "side 1 walks in";
    EXPECT_GE(seen[2], 0) << "a blow lands on player 1";
    EXPECT_EQ(seen[3], 1) << "side 1 wins round 1 by a knock-out; frames stepped: " << seen[4];
    EXPECT_LT(seen[4], kFrameBound);
    EXPECT_EQ(seen[5], -1) << "player 1 is knocked out";
    EXPECT_EQ(seen[6], PlayerHealth{}.m_FullHealth) << "player 1 never struck back";
}

// A training scene runs beside the match: the computer's fighter is the
// dummy, and a blow that would knock it out leaves it alive. Without the
// scene the same blow knocks it out.
TEST(DemoMatchTest, ABlowOnTheTrainingDummyLeavesItAlive)
{
    constexpr std::int32_t kDummyHealth = 10;
    for (const bool training : {true, false}) {
        SCOPED_TRACE(training ? "training" : "versus");
        const std::vector<int> seen = RunInChildProcess<int>([training]() -> std::vector<int> {
            DemoMatch match;
            if (!match.StartMatch("vs_cpu")) return {};
            // The bundled data declares the training scene.
            if (training && !HeadlessHarness::RunInGame("SceneConfig.training_scene.Start()")) {
                return {};
            }
            if (!match.StepUntilLogged("lua:round 1 starts", 400)) return {};
            // The dummy stands and does not guard, as the training menu's
            // "stand" sets it, so the blow lands whole.
            if (training && !HeadlessHarness::RunInGame("Battle.SetTrainingAIOption('ACTION', 'STAND')")) return {};
            PlayerHealth& dummy = PlayerPort::GetInstance().GetPlayer(1).m_health;
            dummy.m_health = kDummyHealth;
            match.m_FlgPlayer1Attacks = true;
            StepWatching(match, 1, 1200, [&] { return dummy.m_health < kDummyHealth; });
            const std::int32_t struck = dummy.m_health;
            // The frames a knock-out takes to be seen by the match script.
            match.m_FlgPlayer1Attacks = false;
            for (int i = 0; i < 10; ++i) match.Step(Plan::kStand);
            return {struck, dummy.m_health >= 0 ? 1 : 0, match.CountLogged("lua:round 1: KO")};
        });
        ASSERT_EQ(seen.size(), 3u) << "the match's first round began";
        if (training) {
            EXPECT_EQ(seen[0], 0) << "the blow takes all but the last of the dummy's life";
            EXPECT_EQ(seen[1], 1) << "the dummy stays alive";
            EXPECT_EQ(seen[2], 0) << "no knock-out";
        } else {
            EXPECT_EQ(seen[0], -1) << "the blow knocks the computer out";
            EXPECT_EQ(seen[1], 0);
            EXPECT_EQ(seen[2], 1);
        }
    }
}

} // namespace
} // namespace application
