/*
 * Checks how a fighter's controller gets its state and what it hands on: defaults at construction,
 * per-character values from SetAvatar, power coefficients, placement, hook ownership, HUD events
 * and debug text. The parameters, scene mode and player port are process-wide, so the fixture
 * swaps them in and out around each test, while controllers are mostly built locally. Order
 * matters throughout: parameters have to be written before the constructor, SetAvatar or
 * OnAvatarAttached reads them, and SetAvatar rebuilds the coefficient table, so a test that wants
 * its own table assigns it afterwards.
 */
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerControllerAvatarHook.h"

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/anim/CheatSwitches.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/save/CoinIndicator.h"
#include "app/scene/ScreenTextDrawer.h"
#include "tarn_test/FakeBattleEnvironment.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Coefficients = std::vector<std::pair<float, float>>;
using tarn_test::RecordingUiReceiver;

// Controllers read the program's parameters, the scene mode and the battle
// environment of the player port: each test starts from built-in values and
// puts everything back.
class PlayerControllerTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so m_SavedParams already holds the earlier
    // parameters when they are reset here.
    PlayerControllerTest()
    {
        Params() = FighterParams{};
        PlayerPort::GetInstance().SetEnvironment(m_Environment);
    }
    // This body runs before the members are destroyed, so the port is back on the system
    // environment while m_Environment still exists. The scene mode is not saved like the
    // parameters: it goes to the fixed "none" value, whatever it was before.
    ~PlayerControllerTest() override
    {
        Params() = m_SavedParams;
        PlayerPort::GetInstance().SetEnvironment(BattleEnvironment::GetSystem());
        CoinIndicator::GetInstance().SetSceneMode(CoinIndicator::kSceneModeNone);
    }

    static FighterParams& Params() { return FighterParams::GetInstance(); }

    // The initialiser takes a full copy of the singleton. It has to stay a member initialiser,
    // because a copy made after the reset in the constructor would restore defaults instead of the
    // earlier values.
    FighterParams m_SavedParams = FighterParams::GetInstance();
    tarn_test::FakeBattleEnvironment m_Environment;
};

TEST_F(PlayerControllerTest, AFreshControllerHasItsInitialValues)
{
    Params().m_DefaultDistanceNearAttack = 100.0f;
    Params().m_DefaultDistanceNearAttack_D = 120.0f;
    PlayerController player(1);
    EXPECT_EQ(player.GetSide(), 1);
    // Until SetAvatar is called, -1 stands for "no character".
    EXPECT_EQ(player.GetCharacterId(), -1);
    EXPECT_EQ(player.GetColorVariation(), 0);
    EXPECT_EQ(player.m_DistanceNearAttack, 100.0f);
    EXPECT_EQ(player.m_DistanceNearAttack_D, 120.0f);
    EXPECT_FALSE(player.GetHookProxy());
    EXPECT_TRUE(player.GetHudEventNames().empty());
    EXPECT_TRUE(player.GetCommandTable().GetSlots().empty());
    // The proxy can be dereferenced even with no body attached; it only reports that it is not
    // alive. The placement and debug text tests rely on this when they set a position or flip on a
    // bare controller.
    EXPECT_FALSE(player.GetBodyDelegate().GetProxy()->IsAlive());
    EXPECT_EQ(player.m_AvatarOpHistory->GetWord(0), 0u);
    EXPECT_EQ(player.m_JointParam.m_Category, PlayerController::JointParam::kNone);
    EXPECT_EQ(player.m_JointParam.m_Offset, halde::HdVector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(player.m_health.m_health, 1000);
    EXPECT_EQ(player.m_health.m_FullHealth, 1000);
    EXPECT_EQ(player.m_GuardHardiness.GetWholeValue(), 100);
    EXPECT_EQ(player.m_StunHardiness.m_FullValue, 100);
    EXPECT_EQ(player.m_ComboCount.m_VanishCount, 0xFFFFFFFFu);
    EXPECT_EQ(player.m_ComboCount.m_VanishCountOnClear, 30u);
    EXPECT_EQ(player.m_CCPower.m_MaxValue, 100.0f);
    EXPECT_TRUE(player.m_AvatarDependModePowerCoefTable.empty());
    EXPECT_EQ(player.m_RivalComboCountBuf, -1);
    EXPECT_TRUE(player.m_IsTrialCheckNewAction);
    EXPECT_TRUE(player.m_IsTrialCheckNewActionEffect);
    EXPECT_TRUE(player.m_IsSkillHitCheckNewAction);
    EXPECT_EQ(player.m_TrialCheckActionEffectEvent, -1);
    EXPECT_EQ(player.m_SkillHitActionEffectEvent, -1);
    EXPECT_EQ(player.m_FirstDeadFrame, -1);
    EXPECT_FALSE(player.m_FlgAI);
    EXPECT_TRUE(player.m_KeyOperationQueue.empty());
    // An empty coefficient table gives (1, 1).
    EXPECT_EQ(player.GetPowerCoefficients(), std::make_pair(1.0f, 1.0f));
}

// Near distances, guard and stun hardiness fall back to the default parameters when the
// character's id has no entry. The entry for id 2 is a decoy: character 7 must not pick up its 55.
TEST_F(PlayerControllerTest, ACharacterWithoutEntriesGetsTheDefaults)
{
    Params().m_DefaultDistanceNearAttack = 100.0f;
    Params().m_DefaultDistanceNearAttack_D = 120.0f;
    // The fraction shows that the gauge is cut to a whole number, not rounded: 150.7 gives 150 for
    // both the full and the current value, where rounding would give 151.
    Params().m_DefaultGuardHardiness = 150.7f;
    Params().m_DefaultStunHardiness = 80.0f;
    Params().m_DistanceNearAttack[2] = 55.0f;
    PlayerController player(1);
    // Used-up gauges and a running combo are planted first, so the checks below prove that
    // SetAvatar refills and clears them rather than leaving fresh values alone.
    player.m_GuardHardiness.m_Value = 3.0f;
    player.m_StunHardiness.m_Value = 4.0f;
    player.m_ComboCount.m_Value = 5;
    player.m_ComboCount.m_VanishCount = 7;
    player.m_ComboCountClearPending = 9;

    // A colour of -1 comes out as variation 1 here, while an explicit colour such as the 6 in the
    // next test is kept as given.
    player.SetAvatar(7, -1, true);
    EXPECT_EQ(player.GetCharacterId(), 7);
    EXPECT_EQ(player.GetColorVariation(), 1);
    EXPECT_TRUE(player.m_isAlternativeColor);
    EXPECT_EQ(player.m_DistanceNearAttack, 100.0f);
    EXPECT_EQ(player.m_DistanceNearAttack_D, 120.0f);
    EXPECT_EQ(player.m_GuardHardiness.m_FullValue, 150);
    EXPECT_EQ(player.m_GuardHardiness.m_Value, 150.0f);
    EXPECT_EQ(player.m_StunHardiness.m_FullValue, 80);
    EXPECT_EQ(player.m_StunHardiness.m_Value, 80.0f);
    EXPECT_EQ(player.m_ComboCount.m_Value, 0u);
    EXPECT_EQ(player.m_ComboCount.m_VanishCount, 0xFFFFFFFFu);
    EXPECT_EQ(player.m_ComboCountClearPending, 0u);
    EXPECT_EQ(player.m_AvatarDependModePowerCoefTable, (Coefficients{{1.0f, 1.0f}}));
}

TEST_F(PlayerControllerTest, ACharacterTakesItsOwnEntries)
{
    Params().m_DistanceNearAttack[3] = 55.0f;
    Params().m_DistanceNearAttack_D[3] = 66.0f;
    Params().m_GuardHardiness[3] = 120.0f;
    // A non-positive default leaves the stun gauge's full value alone.
    Params().m_DefaultStunHardiness = 0.0f;
    // Row 0 of the resulting table is the neutral (1, 1) and the style change values follow from
    // row 1. The longer list sets the length: three attack values and one armour value give 1 + 3
    // rows, with the single 0.8 repeated.
    Params().m_StyleChangeAttackPowerCoef[3] = {1.5f, 2.0f, 2.5f};
    Params().m_StyleChangeArmorPowerCoef[3] = {0.8f};
    PlayerController player(0);
    player.SetAvatar(3, 6, false);
    EXPECT_EQ(player.GetColorVariation(), 6);
    EXPECT_EQ(player.m_DistanceNearAttack, 55.0f);
    EXPECT_EQ(player.m_DistanceNearAttack_D, 66.0f);
    EXPECT_EQ(player.m_GuardHardiness.m_FullValue, 120);
    EXPECT_EQ(player.m_StunHardiness.m_FullValue, 100);
    EXPECT_EQ(player.m_AvatarDependModePowerCoefTable,
              (Coefficients{{1.0f, 1.0f}, {1.5f, 0.8f}, {2.0f, 0.8f}, {2.5f, 0.8f}}));

    // Armour only: the attack side repeats 1.
    Params().m_StyleChangeArmorPowerCoef[4] = {0.5f, 0.25f};
    // A second SetAvatar on the same controller replaces the table instead of adding to it, so the
    // rows of character 3 are gone.
    player.SetAvatar(4, 0, false);
    EXPECT_EQ(player.m_AvatarDependModePowerCoefTable, (Coefficients{{1.0f, 1.0f}, {1.0f, 0.5f}, {1.0f, 0.25f}}));
}

// The level picks the table row. The attack value is returned as it stands, but armour is returned
// as its reciprocal, limited to 100: at level 1, 0.5 gives 1 / 0.5 = 2.
TEST_F(PlayerControllerTest, PowerCoefficientsFollowTheModeLevelAndCapTheArmour)
{
    PlayerController player(0);
    player.m_AvatarDependModePowerCoefTable = {{1.0f, 1.0f}, {1.5f, 0.5f}, {2.0f, 0.005f}};
    EXPECT_EQ(player.GetPowerCoefficients(), std::make_pair(1.0f, 1.0f));
    player.m_AvatarDependModeLevel = 1;
    EXPECT_EQ(player.GetPowerCoefficients(), std::make_pair(1.5f, 2.0f));
    // 1 / 0.005 would be 200.
    player.m_AvatarDependModeLevel = 2;
    EXPECT_EQ(player.GetPowerCoefficients(), std::make_pair(2.0f, 100.0f));
    // Beyond the table: its last entry.
    player.m_AvatarDependModeLevel = 9;
    EXPECT_EQ(player.GetPowerCoefficients(), std::make_pair(2.0f, 100.0f));
    // Zero armour has no finite reciprocal, and it must also end at the limit of 100.
    player.m_AvatarDependModePowerCoefTable = {{1.0f, 0.0f}};
    player.m_AvatarDependModeLevel = 0;
    EXPECT_EQ(player.GetPowerCoefficients(), std::make_pair(1.0f, 100.0f));
}

// With the neutral table, a handicapped boss gets attack 1 * 2 = 2 and armour 1 / 4 = 0.25; the
// others keep (1, 1).
TEST_F(PlayerControllerTest, ComputerBossesAreHandicappedInTheirModes)
{
    Params().m_AIBossAttackHandicap = 2.0f;
    Params().m_AIBossArmorHandicap = 4.0f;
    struct Case {
        int character;
        bool ai;
        int mode;
        bool training;
        bool handicapped;
    };
    // The rows vary one condition at a time. Character 25 in mode 4 loses the handicap without the
    // AI flag or in mode 14, and 37 loses it in a training scene, while 26 in mode 6 keeps it
    // there. Character 24 has it in mode 21 but not in mode 6, so the modes depend on the
    // character.
    const Case cases[] = {
        {25, true, 4, false, true},   {26, true, 6, true, true},    {25, true, 14, false, false},
        {25, false, 4, false, false}, {37, true, 4, false, true},   {31, true, 8, false, true},
        {24, true, 21, false, true},  {24, true, 6, false, false},  {37, true, 4, true, false},
        {37, false, 4, false, false}, {10, true, 4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.character << " ai " << c.ai << " mode " << c.mode << " training "
                                        << c.training);
        PlayerController player(1);
        player.SetAvatar(c.character, 0, false);
        // The AI flag, scene mode and training flag are set after SetAvatar, so
        // GetPowerCoefficients has to read them at the time of the call.
        player.m_FlgAI = c.ai;
        CoinIndicator::GetInstance().SetSceneMode(c.mode);
        m_Environment.m_FlgTrainingScene = c.training;
        EXPECT_EQ(player.GetPowerCoefficients(),
                  c.handicapped ? std::make_pair(2.0f, 0.25f) : std::make_pair(1.0f, 1.0f));
    }
}

TEST_F(PlayerControllerTest, ModeLevelRisesToTheLastEntryAndClears)
{
    RecordingUiReceiver receiver;
    PlayerController player(1);
    // A controller built directly has an empty event map, and an unmapped event is dropped, so the
    // one name this test listens for is added by hand.
    player.GetHudEventNames()["eventP%dSpecialItemNumChange"] = "eventP2SpecialItemNumChange";
    player.SetAvatar(14, 0, false);

    // A one-entry table never raises the level and posts nothing.
    player.SetAvatarDependModeLevel(60);
    EXPECT_EQ(player.m_AvatarDependModeLevel, 0u);
    EXPECT_EQ(player.m_AvatarDependModeCountDownTimer, 0u);
    EXPECT_THAT(receiver.m_Events, IsEmpty());

    player.m_AvatarDependModePowerCoefTable = {{1.0f, 1.0f}, {1.5f, 1.0f}, {2.0f, 1.0f}};
    // The level goes 1, 2 and then stays at 2, the last row. The call at the limit still counts:
    // it restarts the timer with its own value, 62, and posts a third event.
    for (int i = 0; i < 3; ++i) player.SetAvatarDependModeLevel(60 + i);
    EXPECT_EQ(player.m_AvatarDependModeLevel, 2u);
    EXPECT_EQ(player.m_AvatarDependModeCountDownTimer, 62u);
    // ASSERT rather than EXPECT, because the lines below index into the events and must not run if
    // some are missing.
    ASSERT_EQ(receiver.m_Events.size(), 3u);
    EXPECT_EQ(receiver.m_Events[0].m_Name, "eventP2SpecialItemNumChange");
    // The event carries the level after the call, not the timer value passed in.
    EXPECT_THAT(receiver.m_Events[2].m_Args, ElementsAre(RecordingUiReceiver::Number(2.0)));

    // A negative value clears both level and timer, and does so without an event, so the count
    // stays at three.
    player.SetAvatarDependModeLevel(-1);
    EXPECT_EQ(player.m_AvatarDependModeLevel, 0u);
    EXPECT_EQ(player.m_AvatarDependModeCountDownTimer, 0u);
    EXPECT_EQ(receiver.m_Events.size(), 3u);
}

// OnAvatarAttached puts side 0 at minus the start distance and side 1 at plus the distance,
// flipped to face the other way. It also writes the same position and flip to the OnNewFrame
// members, which would otherwise disagree with the body.
TEST_F(PlayerControllerTest, RoundStartPlacesTheSidesAndMirrorsSideOne)
{
    Params().m_DistanceRoundStart = 200.0f;
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        PlayerController player(side);
        player.SetAvatar(7, 0, false);
        player.OnAvatarAttached();
        AnimObj::WeakProxy& body = *player.GetBodyDelegate().GetProxy();
        const float x = side == 0 ? -200.0f : 200.0f;
        EXPECT_EQ(body.GetPosition(), halde::HdVector3(x, 0.0f, 0.0f));
        EXPECT_EQ(body.IsFlipped(), side == 1);
        EXPECT_EQ(player.m_PositionOnNewFrame, halde::HdVector3(x, 0.0f, 0.0f));
        EXPECT_EQ(player.m_FlipOnNewFrame, side == 1);
    }
}

// The plain categories give body minus joint offset, so x is 100 - 10 = 90, and mirroring turns
// only the x offset: 100 + 10 = 110. At a holder the own joint is added too: 100 + 30 - 10 = 120,
// or 100 - 30 + 10 = 80 when both flags are set. Placing at a holder requires the own joint to be
// of category kHolder.
TEST_F(PlayerControllerTest, ApplyJointPlacesByCategory)
{
    using Joint = PlayerController::JointParam;
    struct Case {
        const char* name;
        std::uint32_t category;
        bool mirrored;
        std::uint32_t ownCategory;
        bool bodyFlipped;
        bool applies;
        halde::HdVector3 out;
    };
    // Body at (100, 50, 5); the joint's offset (10, 20, 3); the own joint (30, 40, 1).
    const Case cases[] = {
        {"xyz", Joint::kPlaceXYZ, false, Joint::kNone, false, true, {90.0f, 30.0f, 2.0f}},
        {"xyz mirrored", Joint::kPlaceXYZ, true, Joint::kNone, false, true, {110.0f, 30.0f, 2.0f}},
        {"x only", Joint::kPlaceX, false, Joint::kNone, false, true, {90.0f, -7.0f, -7.0f}},
        {"y only", Joint::kPlaceY, true, Joint::kNone, false, true, {-7.0f, 30.0f, -7.0f}},
        {"at holder", Joint::kPlaceAtHolder, false, Joint::kHolder, false, true, {120.0f, 70.0f, 3.0f}},
        {"at flipped holder", Joint::kPlaceAtHolder, true, Joint::kHolder, true, true, {80.0f, 70.0f, 3.0f}},
        {"holder holds nothing", Joint::kPlaceAtHolder, false, Joint::kNone, false, false, {-7.0f, -7.0f, -7.0f}},
        {"holder", Joint::kHolder, false, Joint::kHolder, false, false, {-7.0f, -7.0f, -7.0f}},
        {"none", Joint::kNone, false, Joint::kHolder, false, false, {-7.0f, -7.0f, -7.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerController player(0);
        AnimObj::WeakProxy& body = *player.GetBodyDelegate().GetProxy();
        body.SetPosition({100.0f, 50.0f, 5.0f});
        body.SetFlip(c.bodyFlipped);
        player.m_JointParam = {c.ownCategory, {30.0f, 40.0f, 1.0f}};
        // The -7 marks components that ApplyJoint must leave alone: the other axes for the
        // single-axis categories, and the whole vector when it returns false.
        halde::HdVector3 out(-7.0f, -7.0f, -7.0f);
        EXPECT_EQ(player.ApplyJoint(out, c.mirrored, {c.category, {10.0f, 20.0f, 3.0f}}), c.applies);
        EXPECT_EQ(out, c.out);
    }
}

// A hook is reference counted and may live longer than its controller, so its way back must be cut
// when the controller is destroyed or another hook takes over. Callers therefore have to expect a
// null GetController.
TEST_F(PlayerControllerTest, AHookThatOutlivesItsControllerSeesNone)
{
    // Both pointers are declared outside the block so that the hooks survive the controller's
    // destruction at its end.
    halde::HdRefCountablePtr<PlayerController::AvatarHook> first;
    halde::HdRefCountablePtr<PlayerController::AvatarHook> second;
    {
        PlayerController player(0);
        first = player.CreateAvatarHook();
        EXPECT_EQ(first->GetController(), &player);
        EXPECT_EQ(player.GetHookProxy(), first->GetProxy());
        // A newer hook takes the controller from the old one.
        second = player.CreateAvatarHook();
        EXPECT_EQ(first->GetController(), nullptr);
        EXPECT_EQ(second->GetController(), &player);
    }
    EXPECT_EQ(second->GetController(), nullptr);
}

// The port's own players come with a filled event map, unlike a controller built directly.
// PostHudEvent looks up the pattern there and drops what it doesn't find, as with the unknown name
// here.
TEST_F(PlayerControllerTest, HudEventsGoOutUnderTheirMappedNamesOnly)
{
    RecordingUiReceiver receiver;
    PlayerController& player = PlayerPort::GetInstance().GetPlayer(1);
    EXPECT_EQ(player.GetHudEventNames().size(), 18u);
    const GFxValue args[] = {GFxValue(12.0), GFxValue(true)};
    player.PostHudEvent("eventP%dHpChanged", args, 2);
    // The number put into a name is not the same for each pattern: for side 1 this one gives 1,
    // whereas the HP event gives 2. Names therefore have to come from the map and can't be
    // formatted from the side.
    player.PostHudEvent("ChangePlayer%dComboAnimation", args, 0);
    player.PostHudEvent("AddKeyHistory", args, 0);
    player.PostHudEvent("eventP%dUnknown", args, 2);
    EXPECT_THAT(receiver.GetNames(), ElementsAre("eventP2HpChanged", "ChangePlayer1ComboAnimation", "AddKeyHistory"));
    EXPECT_THAT(receiver.m_Events[0].m_Args,
                ElementsAre(RecordingUiReceiver::Number(12.0), RecordingUiReceiver::Bool(true)));
    EXPECT_EQ(PlayerPort::GetInstance().GetPlayer(0).GetHudEventNames().at("eventP%dGuardChanged"),
              "eventP1GuardChanged");
}

TEST_F(PlayerControllerTest, CancelEffectsGoToTheOwnSideForKindsThreeToSeven)
{
    RecordingUiReceiver receiver;
    PlayerController player(0);
    // Kinds 2 and 8 lie just outside the range and go to the other side's animation; 3, 6 and 7 go
    // to the controller's own. The event map is empty here, so these names don't depend on it.
    for (int kind : {2, 3, 6, 7, 8}) player.PostCancelEffect(kind);
    EXPECT_THAT(receiver.GetNames(),
                ElementsAre("Player2MessageAnimationStart", "Player1MessageAnimationStart",
                            "Player1MessageAnimationStart", "Player1MessageAnimationStart",
                            "Player2MessageAnimationStart"));
    // The third event comes from kind 6, and the kind itself is its argument.
    EXPECT_THAT(receiver.m_Events[2].m_Args, ElementsAre(RecordingUiReceiver::Number(6.0)));
}

// Turns each draw call into one string, "x,y,size:text", so that a test can compare position, size
// and content together. The unnamed arguments are left out of the record.
class RecordingTextDrawer final : public ScreenTextDrawer {
public:
    void DrawText(std::string_view text, int size, int, int, bool, int x, int y) override
    {
        m_Lines.push_back(std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(size) + ":" +
                          std::string(text));
    }
    halde::HdRefCountablePtr<FrameUpdater> GetFrameUpdater() override { return nullptr; }

    std::vector<std::string> m_Lines;
};

TEST_F(PlayerControllerTest, DebugTextsShowOnlyWithTheAvatarInfoSwitch)
{
    RecordingTextDrawer drawer;
    ScreenTextDrawer::Install(&drawer);
    PlayerController player(1);
    player.GetBodyDelegate().GetProxy()->SetPosition({12.5f, 3.0f, 0.0f});
    // Differs from the body position on purpose, so that swapping the two in the output would
    // show: bpos is the body's current position, epos this stored one.
    player.m_PositionOnNewFrame = {10.0f, 0.0f, 0.0f};
    player.m_ComboCount.m_Value = 4;
    player.m_Damage = 120;
    player.m_ComboDamage = 300;
    m_Environment.m_Scores[1][static_cast<int>(BattleEnvironment::ScoreKind::kTotal)] = 5000;

    // The 77 is passed in by the caller and appears as "point", while "t_Point" is read from the
    // environment's total score for the controller's side.
    player.DrawDebugInfo(m_Environment, 77);
    EXPECT_THAT(drawer.m_Lines, IsEmpty());

    CheatSwitches& cheats = CheatSwitches::GetInstance();
    CheatSwitches::SetBits(cheats.m_Flags1, CheatSwitches::kAvatarInfo, true);
    player.DrawDebugInfo(m_Environment, 77);
    // The fixture restores neither the switch nor the drawer, so both are reset here. The drawer
    // is a local object whose address was installed, and it must be removed before the test
    // returns.
    CheatSwitches::SetBits(cheats.m_Flags1, CheatSwitches::kAvatarInfo, false);
    ScreenTextDrawer::Install(nullptr);
    // Two blocks are drawn, each as a single call with line breaks inside. Positions have one
    // decimal, and the damage and point figures are right-aligned to eight columns, so the spaces
    // in the expected text matter.
    EXPECT_THAT(drawer.m_Lines,
                ElementsAre("800,350,24:bpos(12.5,3.0)\nepos(10.0,0.0)\ncombo:4\nstun:100\nchar mode:0(0)\n",
                            "64,350,24: damage[     120]\n c_damage[     300]\n point[      77]\n t_Point[    5000]\n"));
}

} // namespace
} // namespace application
