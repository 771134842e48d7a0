/*
 * Runs short Lua calls against the training-mode functions, then reads the fighters, the battle
 * profile and the AI factory to see what changed. The effects land in program-wide singletons, so
 * the fixture resets the shared state before and after a test. Table-driven gauge tests put the
 * gauge in a known state for a row, make the call and compare the fields. Some calls store a
 * setting or mode that a later call reads, as the gauge reset does, so the order inside a test
 * matters. A UI receiver has to exist before the calls whose events it should hear.
 */
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BattleLuaFamilyState.h"
#include "app/ai/AIFactory.h"
#include "app/ai/FactoryAIEnvironment.h"
#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/fighter/AiShared.h"
#include "app/battle/fighter/FighterAIEnvironment.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/lua/BattleLuaFamilies.h"
#include "app/battle/profile/BattleProfile.h"
#include "tarn_test/FakeBattleEnvironment.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tarn_test::RecordingUiReceiver;

// The reference leads into the program's one port, so whatever a test writes through it stays
// after the test unless ResetShared puts it back.
PlayerController& Player(int side) { return PlayerPort::GetInstance().GetPlayer(side); }

// Turns a word list into a recording in the same order, with 0 as the second member of an entry,
// so a test can write an expected queue as Operations({1, 2, 3}).
std::deque<KeyOperation> Operations(std::initializer_list<std::uint32_t> words)
{
    std::deque<KeyOperation> operations;
    for (std::uint32_t word : words) operations.push_back({word, 0});
    return operations;
}

// The training functions on the program's port, profile and AI factory,
// with a scripted battle; the gauges, recordings and AI settings they touch
// start from their initial values and are put back afterwards.
class BattleLuaTrainingFunctionsTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so m_Environment already exists when the port
    // is pointed at it, and m_Lua has its functions before any shared state is reset.
    BattleLuaTrainingFunctionsTest()
    {
        PlayerPort::GetInstance().SetEnvironment(m_Environment);
        // The fighters' AI environment that the program installs.
        FighterAIEnvironment::Install(&FactoryAIEnvironment::GetInstance());
        // The factory keeps the first environment it is given.
        AIFactory::GetInstance().RegisterAiEnv(LuaState::Create());
        // Comes last so that the test starts from known values whatever earlier tests in the same
        // program did to the singletons.
        ResetShared();
    }
    // The body runs before the members are destroyed, so the port goes back to the system
    // environment while the scripted one is still alive. Leaving that out would let the port
    // outlive the environment it was given.
    ~BattleLuaTrainingFunctionsTest() override
    {
        ResetShared();
        PlayerPort::GetInstance().SetEnvironment(BattleEnvironment::GetSystem());
        FighterAIEnvironment::Install(nullptr);
    }

    // Static because it touches singletons and no member of the fixture, and shared by constructor
    // and destructor so both ends use the same values. A test that starts writing another shared
    // field should have that field added here, or its value can reach the next test.
    static void ResetShared()
    {
        for (int side : {0, 1}) {
            PlayerController& player = Player(side);
            // Assigning a fresh struct brings back its default values, and the tests count on some
            // of them: health 1000, and an HD maximum of 100, where 25 percent comes out as 25.
            player.m_health = PlayerHealth{};
            player.m_GuardHardiness = PlayerGuardHardiness{};
            player.m_StunHardiness = PlayerGuardHardiness{};
            player.m_ComboCount = PlayerComboCount{};
            player.m_CCPower = PlayerCCPower{};
            player.m_SkillPower = PlayerSkillPower{};
            player.m_TrainingSkillGauge = 0.0f;
            player.m_TrainingCCGauge = 0.0f;
            player.m_FlgMaxSkillPower = false;
            player.m_FlgMaxCCPower = false;
            player.m_FlgMaxGuardGaude = false;
            player.m_FlgNoStun = false;
            player.m_ShownHealth = 0;
            player.m_KeyOperationQueue.clear();
            player.m_KeyOperationCopy.clear();
            player.m_KeyReplay_nowIndex = 0;
            player.m_PausedKeyFrames = 0;
        }
        BattleProfile& profile = BattleProfile::GetInstance();
        for (BattleProfile::PlayerState& state : profile.m_PlayerState) {
            // Training mode is answered from a side's start info and the other side's game state,
            // so both have to be put back for the two sides.
            state.flg_start_info = false;
            state.game_state = BattleProfile::kGameStateReady;
        }
        profile.m_RoundTimeCount = 0;
        profile.m_TrainingTimeLimit = 0;
        AIFactory& factory = AIFactory::GetInstance();
        factory.PushTrainingModeOption("ACTION", nullptr);
        factory.m_TrainingKeyRecordMode = 0;
        factory.m_FlgTrainingSelectAction = false;
        AiShared::TrainingMode = false;
        // The recording limit test steps from 599 to 600 entries and then raises the limit to 601,
        // so it depends on starting at exactly 600.
        FighterParams::GetInstance().m_KeyRecodeLimitFrame = 600;
    }

    // Gives the call's results as text: an empty string when it returns nothing, and the error
    // message when Lua refuses it. That is why setters are compared with "" and refusals are
    // searched for a part of the message.
    std::string Call(const std::string& call) { return m_Lua.Call(call); }

    tarn_test::FakeBattleEnvironment m_Environment;
    battle_test::BattleLuaFamilyState m_Lua{&AppendBattleTrainingFunctions};
};

// A level of n bars is stored as n times 100 and shown as one full bar plus n - 1 stocks, so level
// 3 gives value 100, 2 stocks and a stored 300. Level 0 empties both. A refused level stores -1,
// fills the bar and the stocks, and raises the flag that keeps them full.
TEST_F(BattleLuaTrainingFunctionsTest, PowerLevelsGiveBarsAndStocksOrKeepTheGaugeFull)
{
    struct Case {
        const char* m_Call;
        float m_Value;
        std::uint32_t m_Stocks;
        bool m_FlgMax;
        float m_TrainingGauge;
    };
    // Side 2 in the third row lands on fighter 0, and the text '2.7' is read as a number and cut
    // to 2, which gives 1 stock and a stored 200. Nil, a missing level and a table count as 0,
    // unlike text that is no number.
    const Case cases[] = {
        // Three bars with two stocks: both stocks and a full bar.
        {"Battle.SetTrainingPowerGaugeMode(0, 3)", 100.0f, 2, false, 300.0f},
        {"Battle.SetTrainingPowerGaugeMode(0, 1)", 100.0f, 0, false, 100.0f},
        {"Battle.SetTrainingPowerGaugeMode(2, '2.7')", 100.0f, 1, false, 200.0f},
        {"Battle.SetTrainingPowerGaugeMode(0, 0)", 0.0f, 0, false, 0.0f},
        {"Battle.SetTrainingPowerGaugeMode(0, nil)", 0.0f, 0, false, 0.0f},
        {"Battle.SetTrainingPowerGaugeMode(0)", 0.0f, 0, false, 0.0f},
        {"Battle.SetTrainingPowerGaugeMode(0, {})", 0.0f, 0, false, 0.0f},
        // Out of range and text that is no number keep the gauge full.
        {"Battle.SetTrainingPowerGaugeMode(0, 9)", 100.0f, 2, true, -1.0f},
        {"Battle.SetTrainingPowerGaugeMode(0, -1)", 100.0f, 2, true, -1.0f},
        {"Battle.SetTrainingPowerGaugeMode(0, 'MAX')", 100.0f, 2, true, -1.0f},
    };
    PlayerController& player = Player(0);
    for (const Case& c : cases) {
        // Each row starts half full with one of two stocks, which differs from the value expected
        // of either outcome, so a call that did nothing would be noticed.
        player.m_SkillPower = PlayerSkillPower{};
        player.m_SkillPower.m_MaxStockCount = 2;
        player.m_SkillPower.m_Value = 50.0f;
        player.m_SkillPower.m_StockCount = 1;
        // Starts as the opposite of the expected flag, so the call has to write it both when it
        // keeps the gauge full and when it stops doing so.
        player.m_FlgMaxSkillPower = !c.m_FlgMax;
        EXPECT_EQ(Call(c.m_Call), "") << c.m_Call;
        EXPECT_EQ(player.m_SkillPower.m_Value, c.m_Value) << c.m_Call;
        EXPECT_EQ(player.m_SkillPower.m_StockCount, c.m_Stocks) << c.m_Call;
        EXPECT_EQ(player.m_FlgMaxSkillPower, c.m_FlgMax) << c.m_Call;
        EXPECT_EQ(player.m_TrainingSkillGauge, c.m_TrainingGauge) << c.m_Call;
    }
    // The rows address fighter 0, through side 0 or side 2; the other fighter must still have the
    // empty gauge from the reset.
    EXPECT_EQ(Player(1).m_SkillPower.m_Value, 0.0f);
}

// A percentage is stored as a share and applied to the fighter's own maximum: 50 becomes 0.5, and
// 0.5 of 80 is 40. A value that asks for a full gauge raises the flag and leaves the stored share
// alone.
TEST_F(BattleLuaTrainingFunctionsTest, HDPercentSetsAShareOfTheMaximumOrKeepsTheGaugeFull)
{
    // m_FlgConsume and m_UpBlock describe the gauge before the call; the last three members are
    // what the call has to leave behind.
    struct Case {
        const char* m_Call;
        bool m_FlgConsume;
        std::uint32_t m_UpBlock;
        float m_Value;
        bool m_FlgMax;
        float m_TrainingGauge;
    };
    const Case cases[] = {
        {"Battle.SetTrainingHDGaugeMode(1, 50)", true, 5, 40.0f, false, 0.5f},
        {"Battle.SetTrainingHDGaugeMode(1, nil)", false, 0, 0.0f, false, 0.0f},
        // 101 adds the limit within the maximum...
        {"Battle.SetTrainingHDGaugeMode(1, 101)", false, 0, 80.0f, true, 0.25f},
        // ...but neither while the gauge is spent nor while gains are blocked.
        {"Battle.SetTrainingHDGaugeMode(1, 101)", true, 0, 10.0f, true, 0.25f},
        {"Battle.SetTrainingHDGaugeMode(1, 'full')", false, 3, 10.0f, true, 0.25f},
    };
    PlayerController& player = Player(1);
    for (const Case& c : cases) {
        player.m_CCPower = PlayerCCPower{};
        // With a maximum of 80 a share can be told from the bare number, since 50 percent must
        // give 40. A maximum of 100 would give 50 either way.
        player.m_CCPower.m_MaxValue = 80.0f;
        player.m_CCPower.m_Value = 10.0f;
        player.m_CCPower.m_FlgConsumeMode = c.m_FlgConsume;
        player.m_CCPower.m_UpBlockFrameCount = c.m_UpBlock;
        // A marker that no percentage in the table produces, so the rows expecting 0.25 show that
        // keeping the gauge full does not overwrite the stored share.
        player.m_TrainingCCGauge = 0.25f;
        EXPECT_EQ(Call(c.m_Call), "") << c.m_Call;
        EXPECT_EQ(player.m_CCPower.m_Value, c.m_Value) << c.m_Call;
        EXPECT_EQ(player.m_FlgMaxCCPower, c.m_FlgMax) << c.m_Call;
        EXPECT_EQ(player.m_TrainingCCGauge, c.m_TrainingGauge) << c.m_Call;
        // Setting a percentage also ends consume mode and lifts the block on gains; the first row
        // starts with both active. Rows that keep the gauge full are left out, as their start
        // state stands.
        if (!c.m_FlgMax) {
            EXPECT_FALSE(player.m_CCPower.m_FlgConsumeMode) << c.m_Call;
            EXPECT_EQ(player.m_CCPower.m_UpBlockFrameCount, 0u) << c.m_Call;
        }
    }
}

// Stun takes its number as the new full value and starts there, with 121 meaning 120 and no stun.
// The guard setting changes the value against an unchanged full value of 100, so '50' is shown as
// a share of 0.5, and text that is no number keeps it full.
TEST_F(BattleLuaTrainingFunctionsTest, StunAndGuardSettingsSetTheGaugesFullValues)
{
    RecordingUiReceiver receiver;
    PlayerController& player = Player(0);

    EXPECT_EQ(Call("Battle.SetTrainingStunMode(0, 30)"), "");
    EXPECT_EQ(player.m_StunHardiness.m_CheatFullValue, 30);
    EXPECT_EQ(player.m_StunHardiness.m_Value, 30.0f);
    EXPECT_FALSE(player.m_FlgNoStun);
    EXPECT_EQ(Call("Battle.SetTrainingStunMode(0, 121)"), "");
    EXPECT_EQ(player.m_StunHardiness.m_Value, 120.0f);
    EXPECT_TRUE(player.m_FlgNoStun);
    // 0 gives the fighter's own full value back.
    EXPECT_EQ(Call("Battle.SetTrainingStunMode(0, 0)"), "");
    EXPECT_EQ(player.m_StunHardiness.m_Value, 100.0f);
    EXPECT_FALSE(player.m_FlgNoStun);

    EXPECT_EQ(Call("Battle.SetTrainingGuardGaugeMode(0, '50')"), "");
    EXPECT_EQ(player.m_GuardHardiness.m_Value, 50.0f);
    EXPECT_EQ(player.m_ShownGuardShare, 0.5f);
    EXPECT_FALSE(player.m_FlgMaxGuardGaude);
    EXPECT_EQ(Call("Battle.SetTrainingGuardGaugeMode(0, 'keep')"), "");
    EXPECT_EQ(player.m_GuardHardiness.m_Value, 100.0f);
    EXPECT_TRUE(player.m_FlgMaxGuardGaude);
    // The receiver has listened since before the stun calls, so two names in the list mean that
    // the guard calls report to the UI and the three stun calls do not.
    EXPECT_THAT(receiver.GetNames(), ElementsAre("eventP1GuardChanged", "eventP1GuardChanged"));
}

TEST_F(BattleLuaTrainingFunctionsTest, LifeModeOneLeavesAQuarterAndModeZeroRefillsFightersOutsideACombo)
{
    // m_Cut is the health the fighter keeps and m_Shown the health displayed. They differ in the
    // last row, where -1 is kept but 0 is shown.
    struct Case {
        std::int32_t m_Health;
        std::int32_t m_FullHealth;
        std::int32_t m_Cut;
        std::int32_t m_Shown;
    };
    // The cut fits taking away three whole quarters in integer division: 999 / 4 is 249, and 999 -
    // 747 leaves 252. For 3 the quarter is 0, so nothing is lost.
    const Case cases[] = {
        {1000, 1000, 250, 250},
        {999, 1000, 252, 252},
        {3, 1000, 3, 3},
        {-1, 1000, 0, 0},
        // Never above the full value, never below -1.
        {1000, 200, 200, 200},
        {10, -8, -1, 0},
    };
    RecordingUiReceiver receiver;
    PlayerController& player = Player(1);
    for (const Case& c : cases) {
        player.m_health = {c.m_Health, c.m_FullHealth};
        EXPECT_EQ(Call("Battle.SetTrainingLifeMode(1, 1)"), "") << c.m_Health;
        EXPECT_EQ(player.m_health.m_health, c.m_Cut) << c.m_Health;
        EXPECT_EQ(player.m_ShownHealth, c.m_Shown) << c.m_Health;
    }
    // One event for each call, even in the row where health 3 stays 3, so the display is told
    // without checking for a change.
    EXPECT_EQ(receiver.m_Events.size(), std::size(cases));
    EXPECT_EQ(receiver.m_Events.front().m_Name, "eventP2HpChanged");
    EXPECT_EQ(Player(0).m_health.m_health, 1000);

    // Mode 0 ignores the side; a fighter inside a combo (or with its count
    // idle, which reads as a huge count) keeps its health.
    Player(0).m_health.m_health = 10;
    // A count of 1 is not yet a combo, so this fighter is refilled although the call below names
    // side 1; the count of 2 given to the other fighter blocks its refill. The missing mode is
    // read as 0.
    Player(0).m_ComboCount.m_Value = 1;
    player.m_health = {10, 1000};
    player.m_ComboCount.m_Value = 2;
    EXPECT_EQ(Call("Battle.SetTrainingLifeMode(1)"), "");
    EXPECT_EQ(Player(0).m_health.m_health, 1000);
    EXPECT_EQ(player.m_health.m_health, 10);
    player.m_ComboCount.m_Value = PlayerComboCount::kIdle;
    EXPECT_EQ(Call("Battle.SetTrainingLifeMode(0, 0)"), "");
    EXPECT_EQ(player.m_health.m_health, 10);
    // Mode 2 does nothing: mode 1 would have cut the 10 to 4, by taking off three times 2.
    EXPECT_EQ(Call("Battle.SetTrainingLifeMode(1, 2)"), "");
    EXPECT_EQ(player.m_health.m_health, 10);
}

// Elsewhere a side of 2 or 3 is folded onto one of the two fighters, but these functions raise a
// Lua error for such a side. The error must come before any health change or UI event.
TEST_F(BattleLuaTrainingFunctionsTest, SidesThatIndexThePairRefuseValuesOutsideZeroAndOne)
{
    const char* const calls[] = {
        "Battle.SetTrainingLifeMode(2, 1)",
        "Battle.SetTrainingLifeMode(-1, 1)",
        "Battle.IsTrainingKeyRecordFrameOver(2)",
        "Battle.IsTrainingKeyReplayFinish(-1)",
    };
    // Full health makes a wrongly applied cut visible, because mode 1 would turn 1000 into 250.
    Player(0).m_health.m_health = 1000;
    Player(1).m_health.m_health = 1000;
    RecordingUiReceiver receiver;
    for (const char* call : calls) {
        EXPECT_THAT(Call(call), ::testing::HasSubstr("bad argument #1")) << call;
        EXPECT_THAT(Call(call), ::testing::HasSubstr("side must be 0 or 1")) << call;
    }
    EXPECT_EQ(Player(0).m_health.m_health, 1000);
    EXPECT_EQ(Player(1).m_health.m_health, 1000);
    EXPECT_THAT(receiver.m_Events, IsEmpty());
}

TEST_F(BattleLuaTrainingFunctionsTest, TrainingGaugeResetRebuildsBothFightersFromTheirSettings)
{
    // These two calls store the settings, 200 for fighter 1's power and 0.25 for fighter 0's HD
    // gauge. The loop then wipes the live gauges, so the numbers after the reset can come only
    // from the stored settings.
    EXPECT_EQ(Call("Battle.SetTrainingPowerGaugeMode(1, 2)"), "");
    EXPECT_EQ(Call("Battle.SetTrainingHDGaugeMode(0, 25)"), "");
    for (int side : {0, 1}) {
        Player(side).m_health.m_health = 7;
        Player(side).m_SkillPower.m_MaxStockCount = 3;
        Player(side).m_SkillPower.m_Value = 0.0f;
        Player(side).m_CCPower.m_Value = 0.0f;
    }
    EXPECT_EQ(Call("Battle.ResetTrainingGauge()"), "");
    EXPECT_EQ(Player(0).m_health.m_health, 1000);
    EXPECT_EQ(Player(1).m_health.m_health, 1000);
    EXPECT_EQ(Player(1).m_SkillPower.m_Value, 100.0f);
    EXPECT_EQ(Player(1).m_SkillPower.m_StockCount, 1u);
    EXPECT_EQ(Player(0).m_CCPower.m_Value, 25.0f);
}

// The copy holds the recording and the queue holds what is still to be played. Replay fills the
// queue from the copy, recording empties both and zeroes the counters, and stopping leaves the
// recording as it is.
TEST_F(BattleLuaTrainingFunctionsTest, KeyRecordModesClearOrRefillBothFightersRecordings)
{
    AIFactory& factory = AIFactory::GetInstance();
    for (int side : {0, 1}) {
        Player(side).m_KeyOperationCopy = Operations({1, 2, 3});
        // Looks like a replay with one entry left. The refill has to replace the queue, since
        // appending would give 3, 1, 2, 3.
        Player(side).m_KeyOperationQueue = Operations({3});
    }
    EXPECT_EQ(Call("Battle.SetTrainingKeyRecord('key_replay')"), "");
    EXPECT_EQ(factory.m_TrainingKeyRecordMode, 2);
    for (int side : {0, 1}) EXPECT_EQ(Player(side).m_KeyOperationQueue, Operations({1, 2, 3})) << side;

    // A name that is no mode reruns the current mode's step.
    Player(1).m_KeyOperationQueue.clear();
    EXPECT_EQ(Call("Battle.SetTrainingKeyRecord('pause')"), "");
    EXPECT_EQ(factory.m_TrainingKeyRecordMode, 2);
    EXPECT_EQ(Player(1).m_KeyOperationQueue, Operations({1, 2, 3}));

    EXPECT_EQ(Call("Battle.SetTrainingKeyRecord('key_replay_loop')"), "");
    EXPECT_EQ(factory.m_TrainingKeyRecordMode, 3);

    for (int side : {0, 1}) {
        // Nonzero counters, so that clearing them for a new recording can be seen.
        Player(side).m_KeyReplay_nowIndex = 9;
        Player(side).m_PausedKeyFrames = 4;
    }
    EXPECT_EQ(Call("Battle.SetTrainingKeyRecord('key_record')"), "");
    EXPECT_EQ(factory.m_TrainingKeyRecordMode, 1);
    for (int side : {0, 1}) {
        EXPECT_THAT(Player(side).m_KeyOperationQueue, IsEmpty()) << side;
        EXPECT_THAT(Player(side).m_KeyOperationCopy, IsEmpty()) << side;
        EXPECT_EQ(Player(side).m_KeyReplay_nowIndex, 0u) << side;
        EXPECT_EQ(Player(side).m_PausedKeyFrames, 0u) << side;
    }
    // Recording: the same step clears the new recordings once more.
    Player(0).m_KeyOperationCopy = Operations({7});
    EXPECT_EQ(Call("Battle.SetTrainingKeyRecord('pause')"), "");
    EXPECT_EQ(factory.m_TrainingKeyRecordMode, 1);
    EXPECT_THAT(Player(0).m_KeyOperationCopy, IsEmpty());

    // The empty name stops; nothing is touched.
    Player(0).m_KeyOperationCopy = Operations({7});
    EXPECT_EQ(Call("Battle.SetTrainingKeyRecord('')"), "");
    EXPECT_EQ(factory.m_TrainingKeyRecordMode, 0);
    EXPECT_EQ(Player(0).m_KeyOperationCopy, Operations({7}));
    EXPECT_THAT(Call("Battle.SetTrainingKeyRecord({})"), ::testing::HasSubstr("string expected, got table"));
}

// The empty name stands for the stopped mode and matches it, while 'pause' names no mode and
// matches nothing, not even the stopped one. Each row sets its own mode first, so the rows do not
// depend on their order.
TEST_F(BattleLuaTrainingFunctionsTest, KeyRecordQueriesCompareTheModeByName)
{
    struct Case {
        const char* m_Set;
        const char* m_Query;
        const char* m_Result;
    };
    const Case cases[] = {
        {"''", "'key_record'", "false"},
        {"''", "''", "true"},
        {"''", "'pause'", "false"},
        {"'key_record'", "'key_record'", "true"},
        {"'key_replay_loop'", "'key_replay'", "false"},
        {"'key_replay_loop'", "'key_replay_loop'", "true"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(std::string("Battle.SetTrainingKeyRecord(") + c.m_Set + ")"), "");
        EXPECT_EQ(Call(std::string("Battle.IsTrainingKeyRecord(") + c.m_Query + ")"), c.m_Result)
            << c.m_Set << " " << c.m_Query;
    }
    EXPECT_THAT(Call("Battle.IsTrainingKeyRecord()"), ::testing::HasSubstr("string expected, got no value"));
}

// Recording is over once the copy has at least as many entries as the limit: 599 is below 600, and
// 600 reaches it. A replay counts as finished whenever the queue is empty, even if nothing was
// ever played.
TEST_F(BattleLuaTrainingFunctionsTest, RecordingIsOverAtTheLimitAndReplayIsFinishedWhenTheQueueIsEmpty)
{
    PlayerController& player = Player(1);
    player.m_KeyOperationCopy.resize(599);
    EXPECT_EQ(Call("Battle.IsTrainingKeyRecordFrameOver(1)"), "false");
    player.m_KeyOperationCopy.resize(600);
    EXPECT_EQ(Call("Battle.IsTrainingKeyRecordFrameOver(1)"), "true");
    // A missing side means side 0, whose copy is empty here, so the answer differs from fighter
    // 1's.
    EXPECT_EQ(Call("Battle.IsTrainingKeyRecordFrameOver()"), "false");
    // The limit is read at the time of the call, so raising it by one makes the same 600 entries
    // count as unfinished.
    FighterParams::GetInstance().m_KeyRecodeLimitFrame = 601;
    EXPECT_EQ(Call("Battle.IsTrainingKeyRecordFrameOver(1)"), "false");

    EXPECT_EQ(Call("Battle.IsTrainingKeyReplayFinish(1)"), "true");
    player.m_KeyOperationQueue = Operations({5});
    EXPECT_EQ(Call("Battle.IsTrainingKeyReplayFinish(1)"), "false");
    EXPECT_EQ(Call("Battle.IsTrainingKeyReplayFinish()"), "true");
}

TEST_F(BattleLuaTrainingFunctionsTest, PlayTimeKeepsTheClocksWholeSecondsAndAnswersMinutes)
{
    BattleProfile& profile = BattleProfile::GetInstance();
    // The 300 left over is less than a second and is dropped, giving 95 seconds, and 95 / 60 gives
    // 1 whole minute.
    profile.m_RoundTimeCount = 95 * BattleProfile::kOneSecond + 300;
    EXPECT_EQ(Call("Battle.SetTrainingPlayTime()"), "");
    EXPECT_EQ(profile.m_TrainingTimeLimit, 95);
    EXPECT_EQ(Call("Battle.GetTrainingModePlayTime()"), "1");

    // A training reset with TrainingLimit 7 leaves 7 minutes of seconds.
    profile.m_TrainingTimeLimit = 7 * 60;
    EXPECT_EQ(Call("Battle.GetTrainingModePlayTime()"), "7");
    profile.m_TrainingTimeLimit = 7 * 60 + 59;
    EXPECT_EQ(Call("Battle.GetTrainingModePlayTime()"), "7");

    // The whole seconds are a signed 16-bit number; the minutes divide
    // without a sign and come back through `float`.
    profile.m_RoundTimeCount = -1;
    EXPECT_EQ(Call("Battle.SetTrainingPlayTime()"), "");
    EXPECT_EQ(profile.m_TrainingTimeLimit, -1);
    // Read as unsigned 32-bit, -1 is 4294967295, and divided by 60 that is 71582788. A float of
    // this size holds only multiples of 8, and the tie rounds to 71582784.
    EXPECT_EQ(Call("Battle.GetTrainingModePlayTime()"), "71582784");
}

// Pushing an option clears the select-action flag, so a caller that wants both has to push the
// option first and set the flag afterwards.
TEST_F(BattleLuaTrainingFunctionsTest, DummyOptionsReachTheAIAndClearTheSelectAction)
{
    AIFactory& factory = AIFactory::GetInstance();
    EXPECT_EQ(Call("Battle.SetTrainingSelectAction(1)"), "");
    EXPECT_TRUE(factory.m_FlgTrainingSelectAction);
    EXPECT_EQ(Call("Battle.SetTrainingAIOption('ACTION', 'STAND')"), "");
    EXPECT_EQ(factory.GetTrainingModeOption("ACTION"), "STAND");
    EXPECT_FALSE(factory.m_FlgTrainingSelectAction);

    // Standing is answered only while a training scene runs.
    EXPECT_EQ(Call("Battle.IsTrainingActionStand()"), "false");
    AiShared::TrainingMode = true;
    EXPECT_EQ(Call("Battle.IsTrainingActionStand()"), "true");
    EXPECT_EQ(Call("Battle.SetTrainingAIOption('ACTION', 'CPU')"), "");
    EXPECT_EQ(Call("Battle.IsTrainingActionStand()"), "false");

    // Sets the flag again so that the nil call has something to clear; nil counts as false here
    // and is not an error.
    EXPECT_EQ(Call("Battle.SetTrainingSelectAction(true)"), "");
    EXPECT_EQ(Call("Battle.SetTrainingSelectAction(nil)"), "");
    EXPECT_FALSE(factory.m_FlgTrainingSelectAction);
    EXPECT_THAT(Call("Battle.SetTrainingAIOption('GUARD')"), ::testing::HasSubstr("bad argument #2"));
}

TEST_F(BattleLuaTrainingFunctionsTest, StartInfoIsNeverSetSoNoSideIsInTrainingMode)
{
    EXPECT_EQ(Call("Battle.IsTrainingMode()"), "false");
    EXPECT_EQ(Call("Battle.GetPlayerGameStartInfo(1)"), "false");

    // Were it set, the side trains while the other side does not play.
    BattleProfile& profile = BattleProfile::GetInstance();
    profile.m_PlayerState[1].flg_start_info = true;
    // Side 3 answers for side 1, the only one whose start info is set.
    EXPECT_EQ(Call("Battle.GetPlayerGameStartInfo(3)"), "true");
    EXPECT_EQ(Call("Battle.IsTrainingMode(1)"), "true");
    // Side 1 still has its start info, but the other side is now playing, which is enough to end
    // its training mode.
    profile.m_PlayerState[0].game_state = BattleProfile::kGameStatePlaying;
    EXPECT_EQ(Call("Battle.IsTrainingMode(-1)"), "false");
    EXPECT_EQ(Call("Battle.IsTrainingMode(0)"), "false");
}

} // namespace
} // namespace application
