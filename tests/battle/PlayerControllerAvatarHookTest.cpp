/*
 * Drives both players' avatar hooks directly, one callback at a time, and checks what lands in the
 * body's event pool, the controller's gauges and flags, and the calls recorded by a scripted
 * battle environment. The fixture makes a body, hook and controller pair per side from a small
 * script bank, then clears whatever creation raised. A test sets fields by hand, calls a hook step
 * such as OnMove or OnActionEvent, and drains the pool or call log. The controllers, parameters,
 * random generator and indicators are process-wide, so state set here outlives a test unless it is
 * put back.
 */
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjList.h"
#include "app/anim/AnimObjWeakProxy.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/fighter/AiShared.h"
#include "app/battle/fighter/FighterAIEnvironment.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerControllerAvatarHook.h"
#include "app/battle/fighter/PlayerControllerMissileHook.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/collision/AgingTimer.h"
#include "app/command/CommandTable.h"
#include "app/io/FileData.h"
#include "app/save/CoinIndicator.h"
#include "app/script/GameRandom.h"
#include "app/script/LuaState.h"
#include "tarn_test/FakeBattleEnvironment.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using tarn_test::RecordingUiReceiver;

// The events of the fixture's table, numbered by their position.
enum Ev : int {
    // Counting starts at 1, as Lua numbers the entries of a table constructor, so the fourth name,
    // kRecovery, has the value 4.
    kLanding = 1,
    kScreenEdgeHit,
    kStageEdgeHit,
    kRecovery,
    kTurnAround,
    kLeverMash,
    kModeActivated,
    kGuardCrush,
    kCounterDamage,
    kForwardRoll,
    kWeakGuard,
    kDizzy,
    kPunch,
    kSuper,
    kHyper,
    kHit,
    kGroundUnique51,
    kThrowHit,
    kThrowMissed,
};

// The order must match Ev name for name. A name inserted in the middle shifts the numbers of those
// after it, and tests would then wait for the wrong event without a compile error.
constexpr const char* kEventTable = "event_table = { '着地', '画面端ヒット', 'ステージ端ヒット', '受け身', '振り向き', "
                                    "'レバガチャ', 'モード発動', 'ガードクラッシュ', 'カウンターダメージ', '前転', "
                                    "'弱ガード', 'ピヨリ', 'パンチ', '超必殺', '真超必殺', 'ヒット', "
                                    "'地上固有技51', '投げヒット', '投げはずした' }";

// The smallest bank that still yields a "fighter" object: one action, one empty state and one
// behavior function that returns 1. Tests set the action category and time on the body themselves
// instead of playing actions.
constexpr const char* kBodyScript = R"(
actions = { { {4}, name = "stand", category = 1 } }
objects = { fighter = { states = { {} }, behaviors = { function(o) return 1 end } } }
)";

// Answers the AI queries from two plain members that a test can change between steps. The
// remaining queries are fixed to false or null, so the training options and the key record mode
// are what vary.
class FakeAIEnvironment final : public FighterAIEnvironment {
public:
    std::string GetTrainingModeOption(const char* option) override
    {
        // An option that was not set reads as an empty string and adds no entry to the map, which
        // operator[] would do.
        auto found = m_Options.find(option);
        return found == m_Options.end() ? std::string() : found->second;
    }
    int GetKeyRecordMode() override { return m_KeyRecordMode; }
    bool IsSelectAction() override { return false; }
    bool IsTrialDemo() override { return false; }
    bool IsTutorialMode() override { return false; }
    bool IsTrialSceneRunning() override { return false; }
    halde::HdRefCountablePtr<AI> CreateScriptAI(int) override { return nullptr; }

    std::map<std::string, std::string> m_Options;
    int m_KeyRecordMode = 0;
};

// Both controllers of the player port with a body object each, made with
// their own avatar hooks from a fixture bank, the event table above and a
// scripted battle and AI. Everything shared is put back afterwards.
class AvatarHookTest : public ::testing::Test {
protected:
    // Order matters here: parameters, environment, events and AI are in place before the hooks are
    // made and attached, because attaching already reads some of them, such as the guard distance.
    AvatarHookTest()
    {
        // Starts from default parameters so that results do not depend on values left by other
        // code. The originals were copied by a member initializer, which runs before this body.
        Params() = FighterParams{};
        Params().m_DistanceGuardAction = 300.0f;
        PlayerPort::GetInstance().SetEnvironment(m_Environment);
        NamedEvent::Install(&m_Events);
        m_Events.Load(kEventTable);
        FighterAIEnvironment::Install(&m_AI);
        PlayerPort::GetInstance().m_FlgAvatarInvincible = false;
        // The end pointer is the start plus the string's length, so the bytes handed to the bank
        // stop before the terminating zero.
        m_Bank->Load(FileData(std::vector<std::uint8_t>(kBodyScript, kBodyScript + std::string(kBodyScript).size())),
                     nullptr);
        // The controller is reset before its hook is created, since the hook takes its character
        // from it on attach; the attach test expects avatar 0.
        for (int side : {0, 1}) {
            Reset(Player(side));
            m_Hooks[side] = Player(side).CreateAvatarHook();
            // The hook is shared: the fixture keeps its own reference next to the one passed to
            // the object, so a test can call it directly.
            m_Bank->CreateObject(m_Lists[side], halde::HdRefCountablePtr<AnimObjHook>(m_Hooks[side].Get()), "fighter",
                                 false);
            // Drops events raised while the body was being created, so a test sees just those of
            // its own steps.
            Body(side).m_EventPool.clear();
        }
        // Empties the call log for the same reason; many tests compare the log with an exact list.
        m_Environment.TakeCalls();
    }
    // Runs before the members are destroyed, so the singletons let go of the environment, the
    // event table and the AI while those still exist.
    ~AvatarHookTest() override
    {
        for (int side : {0, 1}) {
            // The controller outlives the fixture, so it gets a fresh proxy before the list
            // releases the body it was bound to.
            Player(side).GetBodyDelegate().SetProxy(halde::MakeRefCounted<AnimObj::WeakProxy>());
            m_Lists[side].Reset();
            Reset(Player(side));
        }
        Params() = m_SavedParams;
        PlayerPort::GetInstance().SetEnvironment(BattleEnvironment::GetSystem());
        NamedEvent::Install(nullptr);
        FighterAIEnvironment::Install(nullptr);
        PlayerPort::GetInstance().m_FlgAvatarInvincible = false;
        // These last values are shared by the whole process and are changed by single tests;
        // clearing them here spares those tests their own cleanup.
        CoinIndicator::GetInstance().SetSceneMode(CoinIndicator::kSceneModeNone);
        GamePause::GetInstance().m_WeakPauseFrameCount = 0;
        AiShared::SenseFlags = {};
    }

    static FighterParams& Params() { return FighterParams::GetInstance(); }
    static PlayerController& Player(int side) { return PlayerPort::GetInstance().GetPlayer(side); }
    // Dereferences without a check, so it holds only once the constructor has put a body in the
    // side's list.
    AnimObj& Body(int side) const { return *m_Lists[static_cast<std::size_t>(side)]->GetFirst(); }
    PlayerController::AvatarHook& Hook(int side) const { return *m_Hooks[static_cast<std::size_t>(side)]; }

    // Also used inside a test to start a new case. It sets the character to 0, so a test that
    // needs another one must call SetAvatar after it.
    static void Reset(PlayerController& player)
    {
        player.SetAvatar(0, 0, false);
        player.m_health = PlayerHealth{};
        player.m_ComboCount = PlayerComboCount{};
        player.m_CCPower = PlayerCCPower{};
        player.m_SkillPower = PlayerSkillPower{};
        player.m_FlgAI = false;
        player.m_AvatarDependModeLevel = 0;
        player.m_JointParam = PlayerController::JointParam{};
        player.m_CameraFrameEndOver = 0.0f;
        // -1 marks an empty buffer; a count of 0 would look like a held one.
        player.m_RivalComboCountBuf = -1;
        player.m_OnlyNormalCommandFrameCount = 0;
        player.m_EffectiveName.clear();
    }

    // The events the side's body holds, which are then dropped.
    std::vector<int> TakeEvents(int side)
    {
        // A reference, so the clear below empties the body's own pool. The pool is an ordered set:
        // events come back by ascending number, not in the order they were raised, and an event
        // raised twice appears once.
        std::set<std::int32_t>& pool = Body(side).m_EventPool;
        std::vector<int> events(pool.begin(), pool.end());
        pool.clear();
        return events;
    }

    // Gives side 0 a table of one command per entry.
    static void GiveCommands(const std::vector<CommandTable::Entry>& entries)
    {
        // The entries share one name and keep the order of the list, which matters when two of
        // them carry the same event.
        auto table = halde::MakeRefCounted<CommandTable>(nullptr);
        for (const CommandTable::Entry& entry : entries) table->AddEntry("p", entry);
        Player(0).SetCommandTable(table);
    }

    // Costs are signed: a positive power is taken from the gauge and a negative one is added, so a
    // use power of -30 gains 30.
    static CommandTable::Entry Command(int event, int rank, int usePower, int useCounterPower)
    {
        CommandTable::Entry entry;
        entry.m_Event = event;
        entry.m_CommandRank = rank;
        entry.m_UsePower = usePower;
        entry.m_UseCounterPower = useCounterPower;
        return entry;
    }

    // Places side 0's body and runs its move step.
    void Move(float x, float y, float vy = 0.0f)
    {
        // Position and velocity are both overwritten, so a step does not depend on where the
        // previous one left the body. Leaving out vy means no vertical speed.
        Body(0).m_Position = halde::HdVector3(x, y, 0.0f);
        Body(0).m_Velocity = halde::HdVector3(0.0f, vy, 0.0f);
        Hook(0).OnMove(Body(0));
    }

    // Copied when the fixture is built, before the constructor body replaces the shared
    // parameters, and written back by the destructor.
    FighterParams m_SavedParams = FighterParams::GetInstance();
    tarn_test::FakeBattleEnvironment m_Environment;
    NamedEvent m_Events{LuaState::Create()};
    FakeAIEnvironment m_AI;
    halde::HdRefCountablePtr<AnimObjBank> m_Bank = halde::MakeRefCounted<AnimObjBank>("fixture/avatar");
    std::array<halde::HdRefCountablePtr<AnimObjList>, 2> m_Lists;
    std::array<halde::HdRefCountablePtr<PlayerController::AvatarHook>, 2> m_Hooks;
};

// --- Attach -------------------------------------------------------------------

TEST_F(AvatarHookTest, AttachBindsTheBodyTakesTheSideAndWatchesTheOpposingSide)
{
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        EXPECT_EQ(Player(side).GetBodyDelegate().GetProxy().Get(), Body(side).GetProxy().Get());
        EXPECT_EQ(Hook(side).m_CollisionGroup, side);
        EXPECT_EQ(Body(side).m_CollisionGroup, side);
        EXPECT_EQ(Hook(side).m_AvatarID, 0);
        const auto& rects = Hook(side).CollisionReactor::GetProxy().m_DetectRects;
        ASSERT_EQ(rects.size(), 2u);
        // The rectangles look for the other side: side 0 watches 1 and side 1 watches 0.
        EXPECT_EQ(rects[0].m_Side, 1 - side);
        EXPECT_EQ(rects[0].m_Tag, 0);
        // The width of 300 is the guard distance the fixture stored before the hooks were made.
        EXPECT_THAT(rects[0].m_Rect, ElementsAre(0.0f, -512.0f, 300.0f, 1024.0f));
        EXPECT_EQ(rects[1].m_Tag, 1);
        EXPECT_THAT(rects[1].m_Rect, ElementsAre(0.0f, -512.0f, 200.0f, 1024.0f));
    }
    // Side 1 stands mirrored on the right for the round start.
    EXPECT_TRUE(Body(1).GetProxy()->IsFlipped());
}

// Character 14 shows the item and character 3 hides it. Both cases send an event, so hiding is
// announced as well and not merely left out.
TEST_F(AvatarHookTest, AttachShowsTheSpecialItemOnlyForItsCharacter)
{
    // Created after the fixture's own bodies, so the two events counted below come from the loop
    // alone.
    RecordingUiReceiver receiver;
    for (int character : {14, 3}) {
        Player(0).SetAvatar(character, 0, false);
        halde::HdRefCountablePtr<AnimObjList> list;
        m_Bank->CreateObject(list, Player(0).CreateAvatarHook(), "fighter", false);
        // Making a second body rebinds the controller to it, and that body goes away with the
        // local list at the end of the pass. The fixture's body is bound again before that
        // happens.
        Player(0).GetBodyDelegate().SetProxy(Body(0).GetProxy());
    }
    ASSERT_EQ(receiver.m_Events.size(), 2u);
    EXPECT_EQ(receiver.m_Events[0].m_Name, "eventP1SpecialItemVisibleChange");
    EXPECT_THAT(receiver.m_Events[0].m_Args, ElementsAre(RecordingUiReceiver::Bool(true)));
    EXPECT_THAT(receiver.m_Events[1].m_Args, ElementsAre(RecordingUiReceiver::Bool(false)));
}

// --- Move limits -----------------------------------------------------------------

TEST_F(AvatarHookTest, ABodyPastTheScreenBoundIsPushedBackAndRecordsTheOverrun)
{
    // The allowed range runs from -focus - 366 to -focus + 366. With focus 100 the right bound is
    // 266, so x 276 is put back to 266. The overrun is the bound minus the position, 266 - 276 =
    // -10, hence negative on the right and positive on the left.
    struct Case {
        float focus;
        float x;
        float expectedX;
        float overrun;
    };
    // The bounds are 426 - 60 either way of the focus, taken against it.
    const Case cases[] = {
        {0.0f, 376.0f, 366.0f, -10.0f},
        {0.0f, -376.0f, -366.0f, 10.0f},
        {100.0f, 276.0f, 266.0f, -10.0f},
        {-100.0f, 476.0f, 466.0f, -10.0f},
        {0.0f, 300.0f, 300.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "focus " << c.focus << " x " << c.x);
        m_Environment.m_CameraFocusX = c.focus;
        Move(c.x, 0.0f);
        EXPECT_EQ(Body(0).m_Position.GetX(), c.expectedX);
        EXPECT_EQ(Player(0).m_CameraFrameEndOver, c.overrun);
        // The row without an overrun comes last, after one that stored -10, so it also shows that
        // a step inside the bounds writes 0 over the old value.
        if (c.overrun != 0.0f) {
            EXPECT_THAT(TakeEvents(0), ElementsAre(kScreenEdgeHit));
        } else {
            EXPECT_THAT(TakeEvents(0), IsEmpty());
        }
    }
}

// At x 500 the body is well past the 366 of the screen bound, yet it stays there while zooming.
TEST_F(AvatarHookTest, WhileTheCameraZoomsOnlyTheStageBoundHolds)
{
    m_Environment.m_FlgCameraZooming = true;
    // A marker value: it must survive, since the screen step is skipped as a whole and does not
    // reset the overrun either.
    Player(0).m_CameraFrameEndOver = 3.0f;
    Move(500.0f, 0.0f);
    EXPECT_EQ(Body(0).m_Position.GetX(), 500.0f);
    EXPECT_EQ(Player(0).m_CameraFrameEndOver, 3.0f);
    EXPECT_THAT(TakeEvents(0), IsEmpty());

    // The stage ends at 789 on both sides, and crossing it raises its own event instead of the
    // screen's.
    Move(800.0f, 0.0f);
    EXPECT_EQ(Body(0).m_Position.GetX(), 789.0f);
    EXPECT_THAT(TakeEvents(0), ElementsAre(kStageEdgeHit));
    Move(-790.0f, 0.0f);
    EXPECT_EQ(Body(0).m_Position.GetX(), -789.0f);
    EXPECT_THAT(TakeEvents(0), ElementsAre(kStageEdgeHit));
    // Standing exactly on the edge is inside, so a body resting there does not raise the event
    // again.
    Move(789.0f, 0.0f);
    EXPECT_THAT(TakeEvents(0), IsEmpty());
}

TEST_F(AvatarHookTest, TheStageBoundHoldsBeyondAFarScreenBound)
{
    // With the focus far left the screen bound lies past the stage's edge.
    m_Environment.m_CameraFocusX = -500.0f;
    // The screen bound is now 500 + 366 = 866. A body at 800 is inside it, so the overrun stays 0,
    // and it is the stage edge that brings the body back to 789.
    Move(800.0f, 0.0f);
    EXPECT_EQ(Body(0).m_Position.GetX(), 789.0f);
    EXPECT_EQ(Player(0).m_CameraFrameEndOver, 0.0f);
    EXPECT_THAT(TakeEvents(0), ElementsAre(kStageEdgeHit));
}

// A landing needs the body below the ground, or on it with a downward speed. A joint changes
// whether the height is corrected, not whether the event is raised.
TEST_F(AvatarHookTest, ABodyLandsOnTheGroundUnlessAJointHoldsIt)
{
    Move(0.0f, -5.0f);
    EXPECT_EQ(Body(0).m_Position.GetY(), 0.0f);
    EXPECT_THAT(TakeEvents(0), ElementsAre(kLanding));
    // Exactly at height 0 there is nothing to correct, but the downward speed still makes it a
    // landing.
    Move(0.0f, 0.0f, -1.0f);
    EXPECT_THAT(TakeEvents(0), ElementsAre(kLanding));
    // Standing still on the ground or rising is no landing.
    Move(0.0f, 0.0f, 0.0f);
    // Falling at height 10 is still in the air, so a downward speed alone is not enough.
    Move(0.0f, 10.0f, -1.0f);
    EXPECT_THAT(TakeEvents(0), IsEmpty());

    // With kPlaceX the body keeps its height of -5 and still reports the landing. The kHolder
    // category below does not have this effect: that body goes back to 0.
    Player(0).m_JointParam.m_Category = PlayerController::JointParam::kPlaceX;
    Move(0.0f, -5.0f);
    EXPECT_EQ(Body(0).m_Position.GetY(), -5.0f);
    EXPECT_THAT(TakeEvents(0), ElementsAre(kLanding));
    Player(0).m_JointParam.m_Category = PlayerController::JointParam::kHolder;
    Move(0.0f, -5.0f);
    EXPECT_EQ(Body(0).m_Position.GetY(), 0.0f);
}

// --- Recovery roll ---------------------------------------------------------------

TEST_F(AvatarHookTest, AComputerInAComboDrawsItsRecoveryRollOnlyWhereTheRulesLetItRoll)
{
    Player(0).m_FlgAI = true;
    // A combo must be running; without one no number is drawn, as the next test shows.
    Player(0).m_ComboCount.m_Value = 2;
    // Scene modes paired with whether a landing may draw a roll in them.
    const std::map<int, bool> modes = {{0, true},  {3, false}, {4, true},  {5, true},   {6, true},  {8, false},
                                       {9, false}, {12, false}, {13, true}, {14, true}, {21, true}};
    for (const auto& [mode, draws] : modes) {
        SCOPED_TRACE(mode);
        CoinIndicator::GetInstance().SetSceneMode(mode);
        // Several landings in a row let the drawn bit take different values, so both outcomes can
        // come up.
        for (int landing = 0; landing < 8; ++landing) {
            // A copy of the generator foretells the result: an odd draw means a roll. Comparing
            // the real generator with the copy afterwards shows that a landing took exactly one
            // number, or none in a mode that forbids it. An extra draw would shift later random
            // results.
            GameRandom expected = MainRandom;
            const bool roll = draws && (expected.Draw() & 1u) != 0;
            if (!draws) expected = MainRandom;
            Move(0.0f, -1.0f);
            EXPECT_EQ(MainRandom, expected);
            if (roll) {
                EXPECT_THAT(TakeEvents(0), ElementsAre(kLanding, kRecovery));
            } else {
                EXPECT_THAT(TakeEvents(0), ElementsAre(kLanding));
            }
        }
    }
}

TEST_F(AvatarHookTest, NoRollIsDrawnWithoutAComboOrForAHumanFighter)
{
    // Mode 6 does allow a draw, so it cannot be the reason that none happens here.
    CoinIndicator::GetInstance().SetSceneMode(6);
    const GameRandom before = MainRandom;
    // First a computer fighter without a combo, then a human with a combo of 2: either condition
    // missing alone is enough to stop the draw.
    Player(0).m_FlgAI = true;
    Move(0.0f, -1.0f);
    Player(0).m_FlgAI = false;
    Player(0).m_ComboCount.m_Value = 2;
    Move(0.0f, -1.0f);
    EXPECT_EQ(MainRandom, before);
}

TEST_F(AvatarHookTest, TheTrainingDummyRollsAsItsOptionsSay)
{
    Player(0).m_FlgAI = true;
    m_Environment.m_FlgTrainingScene = true;
    // Mode 3 draws nothing in an ordinary scene, so the rolls below come from the training
    // options.
    CoinIndicator::GetInstance().SetSceneMode(3);

    // Recovering always: no draw, and no combo needed.
    m_AI.m_Options = {{"ACTION", "STAND"}, {"PASSIVE_MOVE", "ON"}};
    GameRandom before = MainRandom;
    Move(0.0f, -1.0f);
    EXPECT_EQ(MainRandom, before);
    // The recovery is certain here, with a combo count of 0 and an untouched generator.
    EXPECT_THAT(TakeEvents(0), ElementsAre(kLanding, kRecovery));

    // Not while keys are recorded.
    m_AI.m_KeyRecordMode = 1;
    Move(0.0f, -1.0f);
    EXPECT_THAT(TakeEvents(0), ElementsAre(kLanding));
    m_AI.m_KeyRecordMode = 0;

    // A dummy played by the computer rolls out of combos by chance.
    m_AI.m_Options = {{"ACTION", "CPU"}, {"PASSIVE_MOVE", "ON"}};
    // A combo of one hit is already enough for this draw.
    Player(0).m_ComboCount.m_Value = 1;
    before = MainRandom;
    Move(0.0f, -1.0f);
    // Only the draw itself is checked, because the roll may go either way.
    EXPECT_NE(MainRandom, before);
}

// --- Action events: gauges --------------------------------------------------------

TEST_F(AvatarHookTest, ACommandsSkillCostTakesStocksAndTheBarTogether)
{
    // A stock is worth 100 of the bar. With 1 stock and 80, a cost of 150 leaves 180 - 150 = 30
    // and no stock; 2 stocks and 50 less 100 leave 1 stock and 50. A cost above the total empties
    // both instead of going below zero: 20 + 100 - 200 gives 0.
    struct Case {
        float value;
        std::uint32_t stocks;
        int cost;
        float expectedValue;
        std::uint32_t expectedStocks;
    };
    const Case cases[] = {
        {80.0f, 1, 150, 30.0f, 0}, {80.0f, 0, 150, 0.0f, 0}, {80.0f, 0, 50, 30.0f, 0},
        {50.0f, 2, 100, 50.0f, 1}, {0.0f, 3, 300, 0.0f, 0},  {20.0f, 1, 200, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << "/" << c.stocks << " - " << c.cost);
        GiveCommands({Command(kPunch, 2, c.cost, 0)});
        // Room for three stocks, so that the largest case starts from a state within the limit.
        Player(0).m_SkillPower.m_MaxStockCount = 3;
        Player(0).m_SkillPower.m_Value = c.value;
        Player(0).m_SkillPower.m_StockCount = c.stocks;
        Hook(0).OnActionEvent(Body(0), kPunch);
        EXPECT_NEAR(Player(0).m_SkillPower.m_Value, c.expectedValue, 1e-4f);
        EXPECT_EQ(Player(0).m_SkillPower.m_StockCount, c.expectedStocks);
    }
}

TEST_F(AvatarHookTest, CommandsGainSkillAndCCUnlessTheModeForbidsIt)
{
    // Characters 24 and 2 gain nothing at mode level 1. Character 24 at level 0 and character 3 at
    // level 1 do gain, so neither the character nor the level is enough by itself to forbid it.
    struct Case {
        int character;
        std::uint32_t level;
        bool gains;
    };
    const Case cases[] = {{24, 1, false}, {2, 1, false}, {24, 0, true}, {3, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "character " << c.character << " level " << c.level);
        // Clears the gains of the previous case. It comes first because it also sets the character
        // and the mode level back to 0.
        Reset(Player(0));
        Player(0).SetAvatar(c.character, 0, false);
        GiveCommands({Command(kPunch, 2, -30, -20)});
        Player(0).m_AvatarDependModeLevel = c.level;
        Hook(0).OnActionEvent(Body(0), kPunch);
        EXPECT_EQ(Player(0).m_SkillPower.m_Value, c.gains ? 30.0f : 0.0f);
        EXPECT_EQ(Player(0).m_CCPower.m_Value, c.gains ? 20.0f : 0.0f);
        // The script options follow the same rule.
        Hook(0).AddSkillPower(Body(0), 10);
        // Added on top of the command's gain: 30 + 10 for skill and 20 + 10 for CC, or still 0
        // where the mode forbids it.
        Hook(0).AddCCPower(Body(0), 10);
        EXPECT_EQ(Player(0).m_SkillPower.m_Value, c.gains ? 40.0f : 0.0f);
        EXPECT_EQ(Player(0).m_CCPower.m_Value, c.gains ? 30.0f : 0.0f);
    }
}

TEST_F(AvatarHookTest, ASkillGainCarriesIntoFreeStocks)
{
    GiveCommands({Command(kPunch, 2, -50, 0)});
    // With one free stock, 90 + 50 = 140 becomes that stock and a bar of 40.
    Player(0).m_SkillPower.m_MaxStockCount = 1;
    Player(0).m_SkillPower.m_Value = 90.0f;
    Hook(0).OnActionEvent(Body(0), kPunch);
    EXPECT_EQ(Player(0).m_SkillPower.m_StockCount, 1u);
    EXPECT_EQ(Player(0).m_SkillPower.m_Value, 40.0f);
    // The stock is now taken, so the same gain stops at a full bar of 100 and the remaining 40 is
    // lost.
    Player(0).m_SkillPower.m_Value = 90.0f;
    Hook(0).OnActionEvent(Body(0), kPunch);
    EXPECT_EQ(Player(0).m_SkillPower.m_StockCount, 1u);
    EXPECT_EQ(Player(0).m_SkillPower.m_Value, 100.0f);
}

TEST_F(AvatarHookTest, TheFirstEntryOfASharedEventIsTheCommand)
{
    // Ranks 2 and 7 both count as online action 6, so the stored rank tells which entry was used,
    // while the single call shows that the second one was not counted too.
    GiveCommands({Command(kPunch, 2, 0, 0), Command(kPunch, 7, 0, 0)});
    Hook(0).OnActionEvent(Body(0), kPunch);
    EXPECT_EQ(Player(0).m_LastAcceptedCommandRank, 2);
    EXPECT_EQ(Player(0).m_LastAcceptedCommandEvent, static_cast<int>(kPunch));
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("IncrementOnlineAvatarActionCount 0 6"));
}

TEST_F(AvatarHookTest, ACCCostEndsTheModeWhenItEmptiesTheGaugeAndBlocksGains)
{
    Params().m_SuperCancelGaugeBlockTime = 40;
    // A cost of 30 against 50 leaves 20. The next use finds less than its cost, empties the gauge
    // and still goes through.
    GiveCommands({Command(kPunch, 2, 0, 30)});
    PlayerCCPower& cc = Player(0).m_CCPower;
    cc.m_Value = 50.0f;
    Hook(0).OnActionEvent(Body(0), kPunch);
    EXPECT_EQ(cc.m_Value, 20.0f);
    EXPECT_EQ(cc.m_UpBlockFrameCount, 40u);

    cc.m_FlgConsumeMode = true;
    // Set back to 0 so that the 40 checked below must come from the second use.
    cc.m_UpBlockFrameCount = 0;
    Hook(0).OnActionEvent(Body(0), kPunch);
    EXPECT_EQ(cc.m_Value, 0.0f);
    EXPECT_FALSE(cc.m_FlgConsumeMode);
    EXPECT_EQ(cc.m_UpBlockFrameCount, 40u);

    // A gain waits for the block.
    GiveCommands({Command(kPunch, 2, 0, -10)});
    // The block of 40 frames is still running, because no frame step has been made since; the gain
    // is dropped, not kept for later.
    Hook(0).OnActionEvent(Body(0), kPunch);
    EXPECT_EQ(cc.m_Value, 0.0f);
}

// --- Action events: modes, cancels, scores ----------------------------------------

TEST_F(AvatarHookTest, AModeStartWithAnEmptyCCGaugeDoesNothing)
{
    // A score other than zero, with the gauge at the 0 the reset gave it, so an unwanted start
    // would show up in the call log.
    Params().m_ScoreHyperDrive = 500;
    Hook(0).OnActionEvent(Body(0), kModeActivated);
    EXPECT_FALSE(Player(0).m_CCPower.m_FlgConsumeMode);
    EXPECT_EQ(Hook(0).m_SpecialCommandStartCountDownTimer, 0u);
    EXPECT_THAT(m_Environment.TakeCalls(), IsEmpty());
}

TEST_F(AvatarHookTest, AModeStartConsumesTheGaugeScoresAndFlashes)
{
    Params().m_ScoreHyperDrive = 500;
    Player(0).m_CCPower.m_Value = 10.0f;
    // A running block is lifted by the start of the mode, which is why 5 becomes 0 below.
    Player(0).m_CCPower.m_UpBlockFrameCount = 5;
    Hook(0).OnActionEvent(Body(0), kModeActivated);
    EXPECT_TRUE(Player(0).m_CCPower.m_FlgConsumeMode);
    EXPECT_EQ(Player(0).m_CCPower.m_UpBlockFrameCount, 0u);
    EXPECT_EQ(Hook(0).m_SpecialCommandStartCountDownTimer, 36u);
    EXPECT_EQ(Hook(0).m_SpecialCommandStartColor, halde::HdVector3(1.0f, 1.0f, 0.0f));
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("AddScore 0 0 500", "IncrementOnlineAvatarActionCount 0 9"));

    // Outside a versus game a human's arcade scores take it, whatever its state.
    m_Environment.m_GameStates = {3, 1};
    // The mode is switched off again between the events so that the next one is a new start.
    Player(0).m_CCPower.m_FlgConsumeMode = false;
    Hook(0).OnActionEvent(Body(0), kModeActivated);
    EXPECT_THAT(m_Environment.TakeCalls(),
                ElementsAre("AddScore 0 1 500", "AddScore 0 2 500", "IncrementOnlineAvatarActionCount 0 9"));
    // A computer fighter outside a versus game gets no score, but its action is still counted
    // online.
    Player(0).m_FlgAI = true;
    Player(0).m_CCPower.m_FlgConsumeMode = false;
    Hook(0).OnActionEvent(Body(0), kModeActivated);
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("IncrementOnlineAvatarActionCount 0 9"));
}

TEST_F(AvatarHookTest, GuardCrushesAndCounterHitsScoreForTheOpponent)
{
    // Two different scores, so the log shows which event produced which call. Side 0 suffers both
    // events and side 1 is credited.
    Params().m_ScoreGuardCrash = 300;
    Params().m_ScoreCounter = 200;
    RecordingUiReceiver receiver;
    Hook(0).OnActionEvent(Body(0), kGuardCrush);
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("AddScore 1 0 300", "AddOnlineAvatarPoint 1 100"));
    Hook(0).OnActionEvent(Body(0), kCounterDamage);
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("AddScore 1 0 200", "AddOnlineAvatarPoint 1 100"));
    // Both messages show on the opponent's side.
    EXPECT_THAT(receiver.GetNames(), ElementsAre("Player2MessageAnimationStart", "Player2MessageAnimationStart"));
}

TEST_F(AvatarHookTest, CancellingAnAttackIntoASuperIsScoredByKind)
{
    // The two scores differ so that a super cancel and a hyper cancel can be told apart in the
    // log.
    Params().m_ScoreSuperCancell = 1000;
    Params().m_ScoreHdCancell = 2000;
    Params().m_SuperCancelGaugeBlockTime = 40;
    Params().m_HyperDriveCancelExtraGaugeConsume = 25.0f;
    GiveCommands({Command(kSuper, 8, 0, 0), Command(kHyper, 10, 0, 0), Command(kPunch, 6, 0, 0)});
    // Category 3 stands for attacking; a cancel needs it, as the next test shows by setting 1
    // instead.
    Body(0).m_ActionCategory = 3;
    PlayerCCPower& cc = Player(0).m_CCPower;

    struct Case {
        bool consume;
        int previousRank;
        Ev event;
        // The second row expects 0 right after the first one left 1, so the id must be written on
        // a chained cancel too and not just kept.
        int tutorialCancelId;
        // The order is checked as well: the online action count comes before the score. Rank 6
        // counts no online action, so the rows that use kPunch start with the score.
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        // A rank-6 command out of an attack: a super cancel.
        {false, 1, kPunch, 1, {"AddScore 0 0 1000", "AddOnlineAvatarPoint 0 100"}},
        // Rank 8 after rank 6: a chained super cancel, no tutorial id.
        {false, 6, kSuper, 0,
         {"IncrementOnlineAvatarActionCount 0 7", "AddScore 0 0 1000", "AddOnlineAvatarPoint 0 100"}},
        // In the mode, rank 10 after rank 8: the max cancel.
        {true, 8, kHyper, 3,
         {"IncrementOnlineAvatarActionCount 0 8", "AddScore 0 0 2000", "AddOnlineAvatarPoint 0 500"}},
        // In the mode otherwise: a hyper cancel, which takes extra CC.
        {true, 1, kPunch, 2, {"AddScore 0 0 2000", "AddOnlineAvatarPoint 0 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "previous " << c.previousRank << " event " << c.event);
        // Gauge, mode and block are set anew per case because a cancel changes them; the rank 10
        // command, for one, ends the mode.
        cc.m_Value = 80.0f;
        cc.m_FlgConsumeMode = c.consume;
        cc.m_UpBlockFrameCount = 0;
        Player(0).m_LastAcceptedCommandRank = c.previousRank;
        Hook(0).OnActionEvent(Body(0), c.event);
        EXPECT_EQ(m_Environment.TakeCalls(), c.calls);
        EXPECT_EQ(Player(0).m_TutorialCancelId, c.tutorialCancelId);
    }
    // The last case's hyper cancel took 25 of the 80.
    EXPECT_EQ(cc.m_Value, 55.0f);
    // The cost left something in the gauge, so the mode goes on.
    EXPECT_TRUE(cc.m_FlgConsumeMode);
}

TEST_F(AvatarHookTest, ACancelCostsCCOutsideTheModeAndARankTenCommandEndsTheMode)
{
    Params().m_SuperCancelGaugeBlockTime = 40;
    GiveCommands({Command(kSuper, 7, 0, 0), Command(kHyper, 10, 0, 0)});
    Body(0).m_ActionCategory = 3;
    PlayerCCPower& cc = Player(0).m_CCPower;
    cc.m_Value = 80.0f;
    Hook(0).OnActionEvent(Body(0), kSuper);
    // The command's own CC cost is 0, so the whole 80 - 30 = 50 is the price of the cancel.
    EXPECT_EQ(cc.m_Value, 30.0f);
    EXPECT_EQ(cc.m_UpBlockFrameCount, 40u);
    // Differs from the colour a mode start sets, so the two flashes can be told apart.
    EXPECT_EQ(Hook(0).m_SpecialCommandStartColor, halde::HdVector3(0.5f, 0.5f, 1.0f));

    // Not attacking: no cancel, but rank 10 still spends the mode.
    Body(0).m_ActionCategory = 1;
    cc.m_FlgConsumeMode = true;
    cc.m_UpBlockFrameCount = 0;
    Hook(0).OnActionEvent(Body(0), kHyper);
    // The remaining 30 goes although the command costs no CC and nothing was cancelled.
    EXPECT_EQ(cc.m_Value, 0.0f);
    EXPECT_FALSE(cc.m_FlgConsumeMode);
    EXPECT_EQ(cc.m_UpBlockFrameCount, 40u);
}

// Only the vertical speed is cleared: the 2 along x must survive, or a body would stop dead on
// touching the ground.
TEST_F(AvatarHookTest, ALandingEventStopsTheFallAndDizzinessMarksTheStunFrame)
{
    Body(0).m_Velocity = halde::HdVector3(2.0f, -3.0f, 0.0f);
    Hook(0).OnActionEvent(Body(0), kLanding);
    EXPECT_EQ(Body(0).m_Velocity, halde::HdVector3(2.0f, 0.0f, 0.0f));
    Hook(0).OnActionEvent(Body(0), kDizzy);
    EXPECT_TRUE(Player(0).m_FlgStunFrame);
}

TEST_F(AvatarHookTest, CommandRanksCountAsOnlineActions)
{
    // The value -1 means no call is expected. Ranks 2 and 7 share action 6, ranks 3 and 8 share 7,
    // and ranks 5 and 10 share 8.
    const std::map<int, int> counts = {{1, -1}, {2, 6}, {3, 7}, {4, -1}, {5, 8}, {7, 6}, {8, 7}, {10, 8}};
    for (const auto& [rank, count] : counts) {
        SCOPED_TRACE(rank);
        GiveCommands({Command(kPunch, rank, 0, 0)});
        Hook(0).OnActionEvent(Body(0), kPunch);
        const std::vector<std::string> calls = m_Environment.TakeCalls();
        if (count < 0) {
            EXPECT_THAT(calls, IsEmpty());
        } else {
            EXPECT_THAT(calls, ElementsAre("IncrementOnlineAvatarActionCount 0 " + std::to_string(count)));
        }
    }
    // The command table holds only kPunch by now, so the points come from the event itself,
    // without a command.
    Hook(0).OnActionEvent(Body(0), kThrowMissed);
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("AddOnlineAvatarPoint 0 100"));
}

TEST_F(AvatarHookTest, HitsAndACharactersOwnMovesStartNoNewSkillHitCheck)
{
    // The same event can differ by character: kGroundUnique51 starts a check for character 0 but
    // not for 12, and kThrowHit starts one for 12 but not for 14.
    struct Case {
        int character;
        Ev event;
        bool starts;
    };
    const Case cases[] = {{0, kPunch, true},          {0, kHit, false},        {0, kLanding, false},
                          {12, kGroundUnique51, false}, {0, kGroundUnique51, true}, {14, kThrowHit, false},
                          {12, kThrowHit, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.character << " " << c.event);
        Player(0).SetAvatar(c.character, 0, false);
        // Both flags start lowered and the event at 5, so an untouched field can be told from one
        // that was written. A started check replaces the 5 with -1.
        Player(0).m_IsSkillHitCheckNewAction = false;
        Player(0).m_SkillHitActionEffectEvent = 5;
        Player(0).m_IsTrialCheckNewAction = false;
        Hook(0).OnActionEvent(Body(0), c.event);
        EXPECT_EQ(Player(0).m_IsSkillHitCheckNewAction, c.starts);
        EXPECT_EQ(Player(0).m_SkillHitActionEffectEvent, c.starts ? -1 : 5);
        // The trial check is marked in both outcomes, unlike the skill hit check.
        EXPECT_TRUE(Player(0).m_IsTrialCheckNewAction);
    }
    // A counted cancel keeps the event of the command it cancelled.
    GiveCommands({Command(kSuper, 8, 0, 0)});
    Body(0).m_ActionCategory = 3;
    Player(0).m_LastAcceptedCommandEvent = kPunch;
    Hook(0).OnActionEvent(Body(0), kSuper);
    // The old command event has to be read before the new one replaces it; in the other order both
    // fields would hold kSuper.
    EXPECT_EQ(Player(0).m_SkillHitActionEffectEvent, static_cast<int>(kPunch));
    EXPECT_EQ(Player(0).m_LastAcceptedCommandEvent, static_cast<int>(kSuper));
}

// --- Frame steps ----------------------------------------------------------------------

TEST_F(AvatarHookTest, ABodyTurnsWhenTheOpponentStoodBehindIt)
{
    // The opponent's place is read from its controller's position at the start of the frame, not
    // from its body, so moving body 1 would have no effect here.
    Player(1).m_PositionOnNewFrame = halde::HdVector3(-100.0f, 0.0f, 0.0f);
    Body(0).m_Position = halde::HdVector3(0.0f, 0.0f, 0.0f);
    Body(0).m_Flip = halde::HdVector3(1.0f, 1.0f, 1.0f);
    Hook(0).OnPreStep(Body(0));
    EXPECT_THAT(TakeEvents(0), ElementsAre(kTurnAround));
    // Now the body already faces left, towards the opponent at -100, and has no reason to turn.
    Body(0).m_Flip = halde::HdVector3(-1.0f, 1.0f, 1.0f);
    Hook(0).OnPreStep(Body(0));
    EXPECT_THAT(TakeEvents(0), IsEmpty());
    EXPECT_EQ(Hook(0).m_NoFreezeFrameCounter, 2u);
}

// The count needed is 4. Three changes stay below it, and the fourth push reaches it.
TEST_F(AvatarHookTest, LeverMashingReachesBothBodies)
{
    Params().m_RecoveryLevergachaCount = 4;
    Body(0).m_ActionCategory = 6;
    Body(0).m_ActionTime = 10;
    // Three changes of direction, the last one from neutral.
    for (std::uint32_t word : {0x01u, 0x10u, 0x01u}) Player(0).m_AvatarOpHistory->Push(word);
    Hook(0).OnPreStep(Body(0));
    // Other events, such as a turn, may be in the pool after this step, so it is searched for the
    // one event and not compared as a whole.
    EXPECT_THAT(TakeEvents(0), Not(Contains(kLeverMash)));
    Player(0).m_AvatarOpHistory->Push(0x10u);
    Hook(0).OnPreStep(Body(0));
    EXPECT_THAT(TakeEvents(0), Contains(kLeverMash));
    // Only side 0's hook ran a step, so this event was passed over to the opponent's body.
    EXPECT_THAT(TakeEvents(1), ElementsAre(kLeverMash));
}

TEST_F(AvatarHookTest, FrameBeginTracksTheModeLevelAndTheCommandLid)
{
    PlayerController::AvatarHook& hook = Hook(0);
    // Two frames run with a countdown of 1: it stops at 0 instead of wrapping around, as an
    // unsigned value would.
    hook.m_SpecialCommandStartCountDownTimer = 1;
    hook.OnFrameBegin(Body(0));
    hook.OnFrameBegin(Body(0));
    EXPECT_EQ(hook.m_AvatarDependModeTimer, 2u);
    EXPECT_EQ(hook.m_SpecialCommandStartCountDownTimer, 0u);
    // A changed level restarts the mode timer, which then counts this same frame and reads 1
    // instead of 3. The command lid's timer is also restarted, but reads 0 in the frame of its
    // change and 1 in the next.
    Player(0).m_AvatarDependModeLevel = 1;
    Player(0).m_AvatarDependModeCountDownTimer = 90;
    Player(0).m_OnlyNormalCommandFrameCount = 20;
    hook.OnFrameBegin(Body(0));
    EXPECT_EQ(hook.m_AvatarDependModeTrack, 1u);
    EXPECT_EQ(hook.m_AvatarDependModeTimer, 1u);
    EXPECT_EQ(hook.m_AvatarDependModeCountDownTimer, 90u);
    EXPECT_EQ(hook.m_OnlyNormalCommandTimer, 0u);
    EXPECT_EQ(hook.m_OnlyNormalCommandFrameCountTrack, 20u);
    hook.OnFrameBegin(Body(0));
    EXPECT_EQ(hook.m_OnlyNormalCommandTimer, 1u);
}

// Without a changed action the update end leaves the age alone. After one it writes the age anew,
// and does so again at the following update without a second change.
TEST_F(AvatarHookTest, AnActionChangeRefreshesTheAttackAtEveryUpdateEnd)
{
    collision::CollisionReactorProxy& proxy = Hook(0).CollisionReactor::GetProxy();
    proxy.m_OwnerFreshness.m_TickAge = 1;
    Hook(0).m_FlgRefreshCollision = false;
    Hook(0).OnUpdateEnd(Body(0));
    EXPECT_EQ(proxy.m_OwnerFreshness.m_TickAge, 1u);
    Hook(0).OnActionChanged(Body(0));
    collision::AgingTimer& timer = collision::AgingTimer::GetInstance();
    // The timer is shared by the process, so its tick is put back at the end. The checks in
    // between are EXPECTs, which do not leave the test early and skip that.
    const std::uint32_t savedTick = timer.m_Tick;
    timer.m_Tick = 21;
    Hook(0).OnUpdateEnd(Body(0));
    // The stored age is twice the tick: 21 gives 42, and 22 gives 44.
    EXPECT_EQ(proxy.m_OwnerFreshness.m_TickAge, 42u);
    timer.m_Tick = 22;
    Hook(0).OnUpdateEnd(Body(0));
    EXPECT_EQ(proxy.m_OwnerFreshness.m_TickAge, 44u);
    timer.m_Tick = savedTick;
}

TEST_F(AvatarHookTest, AHeldGuardIsSensedAsRigid)
{
    Body(1).m_LastAppliedEvent1 = kWeakGuard;
    Body(1).m_CurrentState = 2;
    // With state 2 and transition 3 the guard is not yet held; it is sensed once the transition is
    // 2 as well.
    Body(1).m_CurrentTransition = 3;
    Hook(1).OnUpdateEnd(Body(1));
    EXPECT_EQ(AiShared::SenseFlags[1], 0u);
    Body(1).m_CurrentTransition = 2;
    Hook(1).OnUpdateEnd(Body(1));
    EXPECT_EQ(AiShared::SenseFlags[1], AiShared::kSenseRigidGuard);
    // The flag belongs to the guarding side's own slot.
    EXPECT_EQ(AiShared::SenseFlags[0], 0u);
}

// --- Script options and properties -------------------------------------------------

TEST_F(AvatarHookTest, ASpecialDamageLookShowsAsElectricAgainstItsCharacter)
{
    // Against character 26 the attributes 7 and 2 turn into 5 while 3 stays as it is. Against 25
    // the 7 is kept, and 12 comes out as 8.
    struct Case {
        int opponent;
        int attribute;
        std::uint32_t expected;
    };
    const Case cases[] = {{26, 7, 5}, {26, 2, 5}, {26, 3, 3}, {25, 7, 7}, {25, 12, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opponent << " " << c.attribute);
        Player(1).SetAvatar(c.opponent, 0, false);
        // A leftover count, to show that a new look starts its blinking from 0.
        Hook(0).m_SpecialDamageBlinking = 9;
        Hook(0).StartSpecialDamage(30, c.attribute);
        EXPECT_EQ(Hook(0).m_SpecialDamageAttribute, c.expected);
        EXPECT_EQ(Hook(0).m_SpecialDamageFrameCount, 30u);
        EXPECT_EQ(Hook(0).m_SpecialDamageBlinking, 0u);
    }
    // Attribute 0 ends the look.
    Hook(0).OnOptPair(Body(0), 30, 0);
    // The frame count of 30 passed along with attribute 0 is not used.
    EXPECT_EQ(Hook(0).m_SpecialDamageFrameCount, 0u);
}

TEST_F(AvatarHookTest, ScriptedDamageIsScaledByTheArmourAndCountsAHit)
{
    Player(0).m_health.m_health = 1000;
    // With the fixture's default parameters the scale leaves the damage whole, so the full 100
    // comes off.
    Hook(0).ApplyDamage(Body(0), 100, 0, 1);
    EXPECT_EQ(Player(0).m_health.m_health, 900);
    EXPECT_EQ(Player(0).m_ComboCount.m_Value, 1u);
    // Healing counts no hit.
    Hook(0).ApplyDamage(Body(0), -50, 0, 1);
    EXPECT_EQ(Player(0).m_health.m_health, 950);
    EXPECT_EQ(Player(0).m_ComboCount.m_Value, 1u);
}

// Side 0 opens the windows, but the counters belong to the opponent's controller, and it is the
// opponent's body whose roll is looked at.
TEST_F(AvatarHookTest, BreakThrowWindowsWaitForAnUnchangedRollToEnd)
{
    Body(1).m_LastAppliedEvent2 = kForwardRoll;
    Body(1).m_IsChangedTransition2 = false;
    Hook(0).SetBreakThrowFrameCountC(Body(0), 12);
    EXPECT_EQ(Player(1).m_BreakThrowFrameCount_C, 0u);
    // The last event is still the roll; the changed transition alone lets the window open.
    Body(1).m_IsChangedTransition2 = true;
    Hook(0).SetBreakThrowFrameCountC(Body(0), 12);
    Hook(0).SetBreakThrowFrameCountD(Body(0), 7);
    EXPECT_EQ(Player(1).m_BreakThrowFrameCount_C, 12u);
    EXPECT_EQ(Player(1).m_BreakThrowFrameCount_D, 7u);
}

TEST_F(AvatarHookTest, TheRivalComboBufferHoldsTheCountFromTheFixingActionsStart)
{
    Player(1).m_ComboCount.m_Value = 4;
    Body(0).m_FlgComboLimitRateFixAction = true;
    Hook(0).OnTransition(Body(0));
    // The count rises to 6 during the same action. The buffer already holds 4 and is not
    // overwritten, until the flag drops and it returns to -1.
    Player(1).m_ComboCount.m_Value = 6;
    Hook(0).OnTransition(Body(0));
    EXPECT_EQ(Player(0).m_RivalComboCountBuf, 4);
    Body(0).m_FlgComboLimitRateFixAction = false;
    Hook(0).OnTransition(Body(0));
    EXPECT_EQ(Player(0).m_RivalComboCountBuf, -1);
}

TEST_F(AvatarHookTest, PropertiesAnswerFromTheControllers)
{
    Player(0).m_DistanceNearAttack = 100.0f;
    Player(0).m_DistanceNearAttack_D = 50.0f;
    Body(0).m_Position = halde::HdVector3(0.0f, 0.0f, 0.0f);
    // The opponent stands 80 away, inside the near distance of 100 but outside the other one of
    // 50.
    Player(1).m_PositionOnNewFrame = halde::HdVector3(-80.0f, 0.0f, 0.0f);
    Player(0).m_LastAttackedKind = 4;
    Player(0).m_AvatarDependModeLevel = 2;
    Player(1).SetAvatar(9, 0, false);
    // Kind 3 gives the last attacked kind, 6 the mode level, and 9 the opponent's character plus
    // one, 9 + 1 = 10. Kinds 4 and -1 answer 0.
    const std::map<int, int> expected = {{0, 1}, {6, 2}, {3, 4}, {7, 1}, {8, 0}, {9, 10}, {4, 0}, {-1, 0}};
    for (const auto& [kind, value] : expected) EXPECT_EQ(Hook(0).GetProperty(Body(0), kind), value) << kind;
}

TEST_F(AvatarHookTest, ModeLevelsFallOneAtATimeAndEndTheCountDownAtZero)
{
    Player(0).m_AvatarDependModeLevel = 2;
    Player(0).m_AvatarDependModeCountDownTimer = 50;
    // Going from 2 to 1 leaves the countdown running at 50. The step to 0 clears it, and one more
    // call at level 0 must not wrap the unsigned level around.
    Hook(0).LowerAvatarDependModeLevel(Body(0));
    EXPECT_EQ(Player(0).m_AvatarDependModeLevel, 1u);
    EXPECT_EQ(Player(0).m_AvatarDependModeCountDownTimer, 50u);
    Hook(0).LowerAvatarDependModeLevel(Body(0));
    Hook(0).LowerAvatarDependModeLevel(Body(0));
    EXPECT_EQ(Player(0).m_AvatarDependModeLevel, 0u);
    EXPECT_EQ(Player(0).m_AvatarDependModeCountDownTimer, 0u);
}

TEST_F(AvatarHookTest, NegativeScriptCountsAreZero)
{
    // The stored counts are unsigned, so a plain conversion of -5 would give a huge number of
    // frames; negative input has to be raised to 0 first.
    Hook(0).SetThrowInvincible(Body(0), -5);
    Hook(0).SetNotLeverGrabFrameCount(Body(0), -1);
    Hook(0).SetOpponentHitBackClearTime(Body(0), -3);
    Hook(0).SetJoint(Body(0), -1, 1.0f, 2.0f);
    EXPECT_EQ(Player(0).m_ThrowInvincible, 0u);
    EXPECT_EQ(Player(0).m_NotLeverGrabFrameCount, 0u);
    // This count is stored on the opponent's controller, not on the caller's.
    EXPECT_EQ(Player(1).m_HitBackClearTime, 0u);
    EXPECT_EQ(Player(0).m_JointParam.m_Category, PlayerController::JointParam::kNone);
    Hook(0).SetJoint(Body(0), 1, 1.0f, 2.0f);
    EXPECT_EQ(Player(0).m_JointParam.m_Category, PlayerController::JointParam::kPlaceX);
    EXPECT_EQ(Player(0).m_JointParam.m_Offset, halde::HdVector3(1.0f, 2.0f, 0.0f));
}

TEST_F(AvatarHookTest, TheBodysChildrenAndTheirChildrenReportToTheBodysHook)
{
    halde::HdRefCountablePtr<AnimObjHook> child;
    Hook(1).GetChildHook(child, Body(1), 1);
    // GetChildHook returns through its first argument, and only a base pointer. The cast proves
    // the type, and the ASSERT keeps the lines below from using a null pointer.
    auto* missile = dynamic_cast<PlayerController::MissileHook*>(child.Get());
    ASSERT_NE(missile, nullptr);
    EXPECT_EQ(missile->m_Category, 1);
    EXPECT_EQ(missile->GetOwner(), &Hook(1));

    halde::HdRefCountablePtr<AnimObjHook> grandChild;
    missile->GetChildHook(grandChild, Body(1), 0);
    auto* next = dynamic_cast<PlayerController::MissileHook*>(grandChild.Get());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->m_Category, 0);
    // The owner is the body's hook and not the missile in between, so the chain stays flat however
    // deep the children go.
    EXPECT_EQ(next->GetOwner(), &Hook(1));
}

// --- Without a controller ---------------------------------------------------------------

TEST_F(AvatarHookTest, AHookWhoseControllerDiedOnlyPausesMakesChildrenAndMoves)
{
    // A newer hook takes the controller from side 0's hook.
    const auto newer = Player(0).CreateAvatarHook();
    PlayerController::AvatarHook& hook = Hook(0);
    // The rest of the test makes sense only if the old hook really lost its controller, so it
    // stops here otherwise.
    ASSERT_EQ(hook.GetController(), nullptr);
    AnimObj& body = Body(0);
    PlayerController& player = Player(0);
    // These values would give answers other than 0 or false if the hook still reached the
    // controller through some other way.
    player.m_FlgLastDamageIsBacked = true;
    player.m_CCPower.m_FlgConsumeMode = true;
    player.m_LastAttackedKind = 3;
    Player(1).m_PositionOnNewFrame = halde::HdVector3(-80.0f, 0.0f, 0.0f);
    GiveCommands({Command(kPunch, 2, -30, -20)});

    // The range goes past the kinds used elsewhere at both ends, from -1 to 10.
    for (int kind = -1; kind <= 10; ++kind) EXPECT_EQ(hook.GetProperty(body, kind), 0) << kind;
    EXPECT_FALSE(hook.IsLastDamageBacked(body));
    EXPECT_FALSE(hook.TestCondition(body, 1));
    hook.OnActionEvent(body, kPunch);
    hook.AddSkillPower(body, 30);
    hook.RaiseDelayCommandTime(body, 9);
    hook.ApplyDamage(body, 100, 0, 1);
    hook.SetJoint(body, 1, 5.0f, 5.0f);
    hook.RaiseAvatarDependModeLevel(body, 60);
    hook.StartSpecialDamage(30, 3);
    EXPECT_EQ(player.m_SkillPower.m_Value, 0.0f);
    EXPECT_EQ(player.m_DelayCommandTime, 0u);
    // 1000 is the health a reset controller starts with, so the 100 damage had no effect.
    EXPECT_EQ(player.m_health.m_health, 1000);
    EXPECT_EQ(player.m_JointParam.m_Category, PlayerController::JointParam::kNone);
    EXPECT_EQ(player.m_AvatarDependModeLevel, 0u);
    // This field belongs to the hook itself, yet it too stays unset without a controller.
    EXPECT_EQ(hook.m_SpecialDamageFrameCount, 0u);
    EXPECT_THAT(m_Environment.TakeCalls(), IsEmpty());

    // The weak pause works.
    hook.StartWeakPause(body, 12);
    EXPECT_EQ(GamePause::GetInstance().m_WeakPauseFrameCount, 12);
    EXPECT_TRUE(body.m_FlgIgnoreWeakPause);

    // Children take this hook.
    halde::HdRefCountablePtr<AnimObjHook> child;
    hook.GetChildHook(child, body, 0);
    // With a controller the child would get a MissileHook of its own; here the same hook is handed
    // on.
    EXPECT_EQ(child.Get(), &hook);

    // The body lands and stays within the limits; nothing is rolled or
    // recorded on the controller.
    player.m_FlgAI = true;
    player.m_ComboCount.m_Value = 2;
    player.m_CameraFrameEndOver = 7.0f;
    const GameRandom before = MainRandom;
    // x 900 is past both the screen bound of 366 and the stage edge of 789. The screen step comes
    // first and brings the body to 366, so no stage event follows.
    Move(900.0f, -3.0f);
    EXPECT_EQ(body.m_Position, halde::HdVector3(366.0f, 0.0f, 0.0f));
    EXPECT_THAT(TakeEvents(0), ElementsAre(kLanding, kScreenEdgeHit));
    // The marker of 7 stays, although the body was pushed back by 534.
    EXPECT_EQ(player.m_CameraFrameEndOver, 7.0f);
    EXPECT_EQ(MainRandom, before);
}

} // namespace
} // namespace application
