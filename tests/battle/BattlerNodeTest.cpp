/*
 * Drives a BattlerNode through loading, set-up, drawn frames, catch-up passes, training restarts
 * and script errors, and checks what reaches the fakes around it. The fixture puts a recording
 * environment on the program's port and registers small Lua banks under the names the node asks
 * for. Tests then make the node, add probe objects to a side's list and read two records: the
 * journal the probes write and the calls the environment keeps. Reading either record empties it,
 * so each check sees only what happened since the last one. Port, pause, random generator and
 * replay state are program-wide and outlast a single node.
 */
#include "app/battle/BattlerNode.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AnimTestSupport.h"
#include "app/battle/CommonEffectGenerator.h"
#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/collision/AgingTimer.h"
#include "app/collision/CollisionEngine.h"
#include "app/core/Renderer.h"
#include "app/input/Input.h"
#include "app/input/InputRootConstants.h"
#include "app/io/FilePollableSet.h"
#include "app/replay/ReplayFile.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/script/GameRandom.h"
#include "app/ui/GFX_dispatcherHook.h"
#include "halde/HdDevice.h"
#include "halde/HdDeviceTypes.h"
#include "halde/platform/NullResourceFactory.h"
#include "tarn_test/FakeBattleEnvironment.h"
#include "tarn_test/FakeDevice.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/FakeOnlineMatching.h"

namespace application {
namespace {

using ::testing::ElementsAre;
using Journal = std::vector<std::string>;

// Bodies: the bank's main object (the empty name) stands in one long action.
constexpr const char* kFighterBank = R"(
actions = { { {600}, name = "stand" } }
objects = { [""] = { states = { {} } } }
)";
// Probes stand in one long action too.
constexpr const char* kProbeBank = R"(
actions = { { {600}, name = "stand" } }
objects = { probe = { states = { {} } } }
)";
// Effects: action 1 lasts 30 frames.
constexpr const char* kEffectBank = R"(
actions = { { {30}, name = "spark" } }
)";

// The single action of kEffectBank; actions count from one, as Lua tables do.
constexpr int kSpark = 1;

// Writes "update s", "premove s" and "draw s" for the object's update,
// pre-move and draw submission, s being the side the test put it on.
class ProbeHook final : public AnimObjHook {
public:
    // Keeps a bare pointer to the journal, which must outlive every object that carries this hook.
    // The side is turned into text once, here, and only added to each line later.
    ProbeHook(Journal& journal, int side) : m_Journal(&journal), m_Side(std::to_string(side)) {}

    // The empty overrides leave their output arguments untouched, so a probe brings no draw method
    // and no child hook, and attaching it writes no journal line.
    void OnAttach(AnimObj&) override {}
    void GetDrawMethod(halde::HdRefCountablePtr<DrawMethod>&, AnimObj&, int, int, int, int&) override {}
    void GetChildHook(halde::HdRefCountablePtr<AnimObjHook>&, AnimObj&, int) override {}
    void OnPreStep(AnimObj&) override { m_Journal->push_back("update " + m_Side); }
    void OnMove(AnimObj&) override { m_Journal->push_back("premove " + m_Side); }
    void OnMotionApplied(AnimObj&, const halde::HdMatrix4&, DrawOrderTable&) override
    {
        m_Journal->push_back("draw " + m_Side);
    }

private:
    Journal* m_Journal;
    std::string m_Side;
};

// The battle node on the program's port with a scripted battle environment;
// "fighter/00" and "fighter/common_fx" are loaded fixture banks.
class BattlerNodeTest : public ::testing::Test {
protected:
    // Shared state is reset before anything is set on the port. Both sides get character 0, which
    // is why a bank named "fighter/00" serves them both, and colour -1, for which the set-up asks
    // the environment for no palette. With the last attack on side 0, side 1 goes first in the
    // frame tests.
    BattlerNodeTest()
    {
        anim_test::ResetBattleState();
        PlayerPort& port = PlayerPort::GetInstance();
        port.SetEnvironment(m_Environment);
        port.m_LastAttackSide = 0;
        for (int side = 0; side < PlayerPort::kSideCount; ++side) port.GetPlayer(side).SetAvatar(0, -1, false);
        // A real texture object, so the set-up test can tell that the bodies received what the
        // environment handed out.
        m_Environment.m_Palette = halde::platform::NullResourceFactoryBase::GetInstance().NullTexture();
        Register("fighter/00", kFighterBank);
        Register(AnimObjBank::kCommonEffectBankName, kEffectBank);
    }
    // The node goes first, while the port still points to the fake environment. The port must then
    // be turned back to the system environment, because the fake is a member and dies right after
    // this body, while the port lives on.
    ~BattlerNodeTest() override
    {
        m_Node.reset();
        PlayerPort::GetInstance().SetEnvironment(BattleEnvironment::GetSystem());
        anim_test::ResetBattleState();
    }

    // A loaded fixture bank that AnimObjBank::Get hands out while it lives.
    void Register(const std::string& name, const char* script)
    {
        auto bank = anim_test::MakeLoadedBank(script, name);
        // The registry gets only the bank's proxy; the entry in m_Banks is what keeps the bank
        // alive. Registering a name a second time replaces the proxy, which the script error tests
        // use to swap the fighters' bank before the node loads it.
        AnimObjBank::GetRegistry()[name] = bank->GetProxy();
        m_Banks.push_back(bank);
    }

    // The node as the scene manager takes it through loading and set-up,
    // with the environment's calls of the set-up left to read.
    BattlerNode& MakeNodeKeepingCalls()
    {
        m_Node = std::make_unique<BattlerNode>();
        m_Node->Load(m_Loads);
        // Drops the calls made up to the end of loading, so that what is left comes from Setup
        // alone.
        m_Environment.TakeCalls();
        m_Node->Setup(nullptr);
        return *m_Node;
    }

    // The node as the scene manager takes it through loading and set-up.
    BattlerNode& MakeNode()
    {
        m_Node = std::make_unique<BattlerNode>();
        m_Node->Load(m_Loads);
        m_Node->Setup(nullptr);
        // Taken after Setup, unlike in MakeNodeKeepingCalls, so a test starts with an empty
        // record.
        m_Environment.TakeCalls();
        return *m_Node;
    }

    // Looks the list up on each call instead of keeping it, because a training restart gives the
    // side a new list.
    AnimObjList& List(int side) { return *m_Node->GetPlayer(side).anim_list; }
    // The body is the first object of its side's list. This holds in the tests because probes are
    // added at the end; on an empty list the result would not be a body.
    AnimObj* Body(int side) { return List(side).GetFirst(); }

    // A probe at the end of a side's list, reporting as that side.
    AnimObj& AddProbe(int side, int reportAs = -1)
    {
        // A negative reportAs means the side whose list takes the probe. AddProbe(0, 1) puts a
        // probe in side 0's list that writes "1", so the journal shows where a stray is visited.
        auto hook = halde::MakeRefCounted<ProbeHook>(m_Journal, reportAs < 0 ? side : reportAs);
        halde::HdRefCountablePtr<AnimObjList> made;
        m_ProbeBank->CreateObject(made, hook, "probe", false);
        AnimObj& probe = *made->GetFirst();
        // CreateObject fills a list of its own that goes away on return, so the probe has to join
        // the side's list first for the returned reference to stay good.
        List(side).PushBack(probe);
        return probe;
    }

    // Hands out the lines so far and leaves the journal empty, so the next check does not see them
    // again.
    Journal Take() { return std::exchange(m_Journal, {}); }

    static Journal Only(const Journal& journal, const std::string& prefix)
    {
        Journal out;
        for (const std::string& line : journal) {
            // Searching backwards from position 0 can match only at the start of the line, which
            // makes this a prefix test.
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }

    anim_test::FakeEventTable m_Events;
    tarn_test::FakeBattleEnvironment m_Environment;
    std::vector<halde::HdRefCountablePtr<AnimObjBank>> m_Banks;
    // Not in the registry: probes are made from it directly. Its name is still what
    // FindObjectByName is asked for when a test looks for a probe.
    halde::HdRefCountablePtr<AnimObjBank> m_ProbeBank = anim_test::MakeLoadedBank(kProbeBank, "fixture/probe");
    FilePollableSet m_Loads;
    Journal m_Journal;
    DrawOrderTable m_Table;
    // Declared last and so destroyed first among the members, before the banks, the environment
    // and the draw table it works with.
    std::unique_ptr<BattlerNode> m_Node;
};

// ---------------------------------------------------------------------------
// The frame

TEST_F(BattlerNodeTest, TheSideThatDidNotLandTheLastAttackGoesFirstInEveryStep)
{
    MakeNode();
    AddProbe(0);
    AddProbe(1);

    // Each step runs for both sides before the next one begins, so the two updates come before the
    // first pre-move. Side 1 leads because the fixture put the last attack on side 0.
    m_Node->SubmitDraws(m_Table);
    EXPECT_THAT(Take(), ElementsAre("update 1", "update 0", "premove 1", "premove 0", "draw 1", "draw 0"));

    // Side 1 lands a hit: from the next frame on side 0 goes first.
    PlayerPort::GetInstance().m_LastAttackSide = 1;
    m_Node->SubmitDraws(m_Table);
    EXPECT_THAT(Take(), ElementsAre("update 0", "update 1", "premove 0", "premove 1", "draw 0", "draw 1"));
}

TEST_F(BattlerNodeTest, ASideKeepsItsFirstTwelveUpperScopeObjectsInListOrder)
{
    MakeNode();
    // Fifteen flagged objects are three over the limit, so 12, 13 and 14 have to go. The unflagged
    // one added after them stays although it is further down the list, which shows that only
    // upper-scope objects are counted.
    for (int i = 0; i < 15; ++i) {
        AnimObj& probe = AddProbe(0);
        probe.m_FlgUpScopeBankCreated = true;
        probe.m_UserVariable = i;
    }
    AnimObj& own = AddProbe(0);
    own.m_UserVariable = 100;

    m_Node->SubmitDraws(m_Table);
    std::vector<int> kept;
    for (AnimObj* obj = List(0).GetFirst(); obj; obj = List(0).GetNext(*obj)) {
        // The body heads the same list but is no probe, so it is left out of the comparison.
        if (obj != Body(0)) kept.push_back(obj->m_UserVariable);
    }
    EXPECT_THAT(kept, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 100));
}

TEST_F(BattlerNodeTest, ATrainingPauseDrawsInPlaceRunsEffectsAndMovesNobodyAcrossSides)
{
    MakeNode();
    // Gives the shadow pass a draw method, so that it leaves a draw for the table count below.
    m_Node->GetShadowDraw()->SetDrawMethod(DrawMethodFactory::CreateSelectOnlyMethod(0));
    AddProbe(0);
    AnimObj& stray = AddProbe(0, 1);
    // An object of group 1 in side 0's list is what a running frame moves to side 1, as the
    // catch-up test shows. Here it must stay where it is.
    stray.m_CollisionGroup = 1;
    CommonEffectGenerator& effects = *m_Node->GetCommonEffectGenerator();
    // One effect more than the limit, because a frame of the effects drops the surplus. The count
    // falling to kMaxEffects is the sign that their frame ran.
    for (int i = 0; i < CommonEffectGenerator::kMaxEffects + 1; ++i) {
        int spark = kSpark;
        effects.Generate(spark, 0.0f, 0.0f, false, true);
    }
    GamePause::GetInstance().m_FlgTrainingPause = true;

    m_Node->SubmitDraws(m_Table);
    EXPECT_THAT(Take(), ElementsAre("draw 0", "draw 1")) << "drawn, neither updated nor moved";
    EXPECT_EQ(m_Table.CountDraws(0), 1) << "the shadow pass";
    EXPECT_EQ(effects.GetEffects().Count(), CommonEffectGenerator::kMaxEffects) << "the effects' frame ran";
    // Side 0's list is body, probe, stray in that order, so the stray is two steps after the body.
    EXPECT_EQ(List(0).GetNext(*List(0).GetNext(*Body(0))), &stray) << "no object changes side";

    // The catch-up pass under the same pause does not draw either, so the journal stays empty.
    m_Node->Update();
    EXPECT_THAT(Take(), ElementsAre());
    EXPECT_EQ(List(0).GetNext(*List(0).GetNext(*Body(0))), &stray);
}

TEST_F(BattlerNodeTest, ACatchUpPassSimulatesWithoutQueueingADraw)
{
    MakeNode();
    AddProbe(0);
    AddProbe(1);
    AnimObj& stray = AddProbe(0, 1);
    stray.m_CollisionGroup = 1;

    m_Node->Update();
    // The third line of each step is the stray, still visited after side 0's own probe. It changes
    // lists only after the pre-move step, and then stands behind side 1's body and probe.
    EXPECT_THAT(Take(), ElementsAre("update 1", "update 0", "update 1", "premove 1", "premove 0", "premove 1"));
    EXPECT_EQ(List(1).GetNext(*List(1).GetNext(*Body(1))), &stray) << "the shake-out ran";
}

TEST_F(BattlerNodeTest, CharacterIdsAreWrittenAsTwoLowercaseHexDigitsInEveryBankName)
{
    // 31 is 1 * 16 + 15, hence "1f"; 5 and 0 are filled up to two digits.
    EXPECT_EQ(BattlerNode::FormatCharacterDigits(31), "1f");
    EXPECT_EQ(BattlerNode::FormatCharacterDigits(5), "05");
    EXPECT_EQ(BattlerNode::FormatCharacterDigits(0), "00");

    Register("fighter/05", kFighterBank);
    Register("fighter/1f", kFighterBank);
    PlayerPort::GetInstance().GetPlayer(0).SetAvatar(5, -1, false);
    PlayerPort::GetInstance().GetPlayer(1).SetAvatar(31, -1, false);
    // Only loading is needed here: the names of the animation, sound and voice banks are settled
    // before Setup. The fixture's m_Node stays empty.
    BattlerNode node;
    node.Load(m_Loads);
    EXPECT_EQ(node.GetPlayer(0).anim_bank->GetName(), "fighter/05");
    EXPECT_EQ(node.GetPlayer(1).anim_bank->GetName(), "fighter/1f");
    EXPECT_EQ(node.GetPlayer(1).se_bank->GetName(), "f_1f_se");
    EXPECT_EQ(node.GetPlayer(1).voice_bank->GetName(), "f_1f_voice");
    EXPECT_EQ(node.GetPlayer(0).se_bank->GetName(), "f_05_se");
}

TEST_F(BattlerNodeTest, TheFactoryGivesCharacterZeroToSidesWithoutOneAndBecomesTheCurrentNode)
{
    // Side 1 has a colour but no character. Making the node is enough to write character 0 back to
    // the port, and also to become the current node until it is destroyed.
    PlayerPort::GetInstance().GetPlayer(1).SetAvatar(PlayerController::kCharacterNone, 3, false);
    auto node = std::make_unique<BattlerNode>();
    EXPECT_EQ(PlayerPort::GetInstance().GetPlayer(1).GetCharacterId(), 0);
    EXPECT_EQ(BattlerNode::GetCurrent(), node.get());
    node.reset();
    EXPECT_EQ(BattlerNode::GetCurrent(), nullptr);
}

// While an agreed seed is set every battle starts from it, whatever the
// program's generator drew before; without one each battle draws its own.
TEST_F(BattlerNodeTest, EveryBattleStartsFromTheAgreedSeedWhileOneIsSet)
{
    constexpr std::uint32_t kAgreed = 0x5EED1234;
    // Makes a battle and returns the first two numbers the program's generator gives after it. The
    // node's constructor does the seeding, so no loading or set-up is needed.
    const auto firstDraws = [] {
        auto node = std::make_unique<BattlerNode>();
        // Braces fix the order of the two draws from left to right, so the pair can be compared
        // with another one element by element.
        const std::array<std::uint32_t, 2> draws{MainRandom.Draw(), MainRandom.Draw()};
        node.reset();
        return draws;
    };
    // A separate generator started from the same seed gives the expected pair. The two agree only
    // if making the node uses up no number after seeding.
    GameRandom expected(kAgreed);
    const std::array<std::uint32_t, 2> agreedDraws{expected.Draw(), expected.Draw()};

    BattlerNode::SetAgreedBattleSeed(kAgreed);
    // Different starting states, 1 here and 2 below, show that the agreed seed wins over the
    // generator.
    MainRandom = GameRandom(1);
    EXPECT_EQ(firstDraws(), agreedDraws);
    MainRandom = GameRandom(2);
    EXPECT_EQ(firstDraws(), agreedDraws) << "the program's generator before the battle does not matter";

    // The agreed seed belongs to the class and not to a node, so it has to be cleared for the
    // second half and for the tests that follow.
    BattlerNode::SetAgreedBattleSeed(std::nullopt);
    MainRandom = GameRandom(1);
    const std::array<std::uint32_t, 2> fromOne = firstDraws();
    MainRandom = GameRandom(2);
    EXPECT_NE(firstDraws(), fromOne) << "each battle draws its seed from the program's generator";
    EXPECT_NE(fromOne, agreedDraws);
}

// ---------------------------------------------------------------------------
// Set-up and palettes

TEST_F(BattlerNodeTest, SetUpGivesEachBodyTheEffectBankTheCameraResetAndTheFrontOfTheReceivers)
{
    // Attack ages count from the battle's first frame, whatever ran before.
    collision::AgingTimer::GetInstance().m_Tick = 77;
    MakeNode();
    EXPECT_EQ(collision::AgingTimer::GetInstance().m_Tick, 0u);
    for (int side = 0; side < BattlerNode::kSideCount; ++side) {
        AnimObj* body = Body(side);
        ASSERT_NE(body, nullptr);
        // Both bodies share the generator's bank as their upper scope, which is how the effect
        // bank's name later finds a body.
        EXPECT_EQ(body->GetUpperScopeBank(), m_Node->GetCommonEffectGenerator()->GetBank());
        EXPECT_EQ(body->m_CurrentAction, 1);
        EXPECT_TRUE(body->m_FlgDebug);
        EXPECT_EQ(body->GetPaletteTexture(), m_Environment.m_Palette);
    }
    // The collision engine holds the generator's weak proxy and not the generator itself.
    EXPECT_EQ(CollisionEngine::GetInstance().GetHitEffectGenerator(),
              m_Node->GetCommonEffectGenerator()->GetWeakProxy());
    EXPECT_EQ(AnimObj::AllInstanceSlowTickCounter::GetInstance().m_RemainingFrames, 0);
}

TEST_F(BattlerNodeTest, ThePaletteFollowsTheColourVariation)
{
    // One colour variation, with or without replay mode, and the palette calls expected from the
    // set-up; an empty list means none may be made.
    struct Case {
        int m_Colour;
        bool m_Replay;
        std::vector<std::string> m_Calls;
    };
    // With colour 3 the last number of the call changes from 0 to 1 in replay mode, where the
    // recorded entry counts, whose last field is 1. Colours 15 and -1 ask for no palette.
    const std::vector<Case> cases = {
        {3, false, {"GetPaletteTexture 0 3 0"}},
        {3, true, {"GetPaletteTexture 0 3 1"}},
        {15, false, {}},
        {-1, false, {}},
    };
    ReplayFile::GetInstance().AllocRecord();
    ReplayFile::GetInstance().GetRecord()->SetTeamEntry(0, 1, ReplayRecord::TeamEntry{0, 3, {}, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Colour);
        PlayerController& player = PlayerPort::GetInstance().GetPlayer(0);
        player.SetAvatar(0, c.m_Colour, false);
        player.SetColorVariation(c.m_Colour);
        // Side 1 gets colour 15, which makes no palette call, so the calls that remain belong to
        // side 0.
        PlayerPort::GetInstance().GetPlayer(1).SetAvatar(0, 15, false);
        CoinIndicator::GetInstance().SetSceneMode(c.m_Replay ? CoinIndicator::FindSceneModeId("replay") : 0);
        m_Node = std::make_unique<BattlerNode>();
        m_Node->Load(m_Loads);
        m_Environment.TakeCalls();
        m_Node->Setup(nullptr);
        EXPECT_EQ(Only(m_Environment.TakeCalls(), "GetPalette"), c.m_Calls);
        // Destroys the node before the next round. Assigning a new one over it would build the new
        // node while the old one still lived.
        m_Node.reset();
    }
    // The scene mode and the record are program-wide and would otherwise reach the next test.
    CoinIndicator::GetInstance().SetSceneMode(0);
    ReplayFile::GetInstance().FinalizeReplay();
}

// The recorded set is all 7 and the owner's all 3, so the values in the build call tell which
// source was read.
TEST_F(BattlerNodeTest, ACustomSetComesFromTheReplayAtSetUpAndFromTheOwnerWhenTrainingRestarts)
{
    PlayerController& player = PlayerPort::GetInstance().GetPlayer(0);
    player.SetAvatar(0, 12, false);
    PlayerPort::GetInstance().GetPlayer(1).SetAvatar(0, 15, false);
    ReplayFile::GetInstance().AllocRecord();
    ReplayRecord::TeamEntry recorded{0, 12, {}, 1};
    recorded.m_CustomColors.fill(7);
    ReplayFile::GetInstance().GetRecord()->SetTeamEntry(0, 0, recorded);
    // A reference into the shared owner settings: filling it changes the program's own set, so a
    // copy is kept and put back at the end. The checks between are EXPECTs, which let that restore
    // run after a mismatch.
    OwnerSetting::CustomColor& owned = *OwnerSetting::GetInstance().FindCustomColor(0, 2);
    const OwnerSetting::CustomColor savedOwned = owned;
    owned.m_Values.fill(3);
    owned.m_FlgAlternative = false;
    CoinIndicator::GetInstance().SetSceneMode(CoinIndicator::FindSceneModeId("replay"));

    const std::string replayValues = "BuildCustomizePalette 0 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7";
    const std::string ownerValues = "BuildCustomizePalette 0 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3";
    m_Node = std::make_unique<BattlerNode>();
    m_Node->Load(m_Loads);
    m_Environment.TakeCalls();
    m_Node->Setup(nullptr);
    EXPECT_THAT(Only(m_Environment.TakeCalls(), "Build"), ElementsAre(replayValues));
    EXPECT_TRUE(player.m_isAlternativeColor) << "the recorded flag is written back";

    // The scene mode is still replay here, so it is the restart and not the mode that turns to the
    // owner's set.
    m_Node->RestartTrainingMode();
    EXPECT_THAT(Only(m_Environment.TakeCalls(), "Build"), ElementsAre(ownerValues));
    // The owner's flag replaces the recorded one that the set-up wrote a moment ago.
    EXPECT_FALSE(player.m_isAlternativeColor);

    CoinIndicator::GetInstance().SetSceneMode(0);
    ReplayFile::GetInstance().FinalizeReplay();
    owned = savedOwned;
}

TEST_F(BattlerNodeTest, APeersCustomSetComesFromItsGamePlayerDataWithValuesAboveThirtyCapped)
{
    tarn_test::FakeOnlineMatching online;
    CustomizeColor sent;
    // Covers both sides of the cap: 31 becomes 30, while 30 itself and 4 pass unchanged. The first
    // and last values differ from the filling, so a shifted set would show.
    sent.m_Values.fill(31);
    sent.m_Values[0] = 4;
    sent.m_Values[23] = 30;
    sent.m_FlgAlternative = true;
    online.SetPeerCustomizeColor(0, 2, sent);
    auto node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    PlayerController& player = PlayerPort::GetInstance().GetPlayer(0);
    player.SetInput(halde::MakeRefCounted<Input>(*node, 1, 0));
    player.GetInput()->SetPort(InputRootConstants::kPortSyncPlayer1);
    player.SetAvatar(0, 12, false);

    // This variant is needed because the palette is built during Setup, whose calls MakeNode would
    // throw away.
    MakeNodeKeepingCalls();
    EXPECT_THAT(Only(m_Environment.TakeCalls(), "Build"),
                ElementsAre("BuildCustomizePalette 0 4 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 "
                            "30 30"));
    EXPECT_TRUE(player.m_isAlternativeColor);
    // The player belongs to the port and outlives the test, so the input built on the local node
    // is taken off it.
    player.SetInput(nullptr);
}

// ---------------------------------------------------------------------------
// Training restart and snapshot look-ups

TEST_F(BattlerNodeTest, OnlyTheExactRestartEventRebuildsTheBodies)
{
    MakeNode();
    // Identities are compared instead of addresses, because a new body could be placed at the
    // address of the old one.
    const auto body0 = Body(0)->m_UUID;
    const auto body1 = Body(1)->m_UUID;

    // The real name has 19 characters, so a comparison of only that many would accept this one
    // too. The body and the call record must both stay untouched.
    GFX_dispatcherHook::Broadcast("TrainingModeReStartX", nullptr, 0);
    EXPECT_EQ(Body(0)->m_UUID, body0) << "20 characters beginning with the event name";
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre());

    GFX_dispatcherHook::Broadcast("TrainingModeReStart", nullptr, 0);
    EXPECT_NE(Body(0)->m_UUID, body0);
    EXPECT_NE(Body(1)->m_UUID, body1);
}

TEST_F(BattlerNodeTest, RestartResetsColoursThenRebuildsThenCentresTheCameraAndEndsTheWeakPause)
{
    MakeNode();
    // An extra object in the list, to show that the restart does not carry old contents over.
    AddProbe(0);
    GamePause::GetInstance().m_WeakPauseFrameCount = 30;

    m_Node->RestartTrainingMode();
    const Journal calls = m_Environment.TakeCalls();
    // Has to stop the test, as front and back must not be called on an empty vector. Only the
    // first and last calls are fixed; those between them are left open.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "ResetBGColor");
    EXPECT_EQ(calls.back(), "ResetCamera 0 0");
    EXPECT_EQ(GamePause::GetInstance().m_WeakPauseFrameCount, 0);
    EXPECT_EQ(List(0).Count(), 1) << "a new list with the new body only";
    EXPECT_NE(Body(0)->GetUpperScopeBank(), nullptr);
}

TEST_F(BattlerNodeTest, FindObjectByNameTellsTheOwnBankFromTheEffectBank)
{
    MakeNode();
    bool isEffectBank = false;
    // The effect bank is the upper scope of both bodies, and the name gives side 0's. The flag
    // tells the caller that the match was by the upper scope and not by the object's own bank.
    EXPECT_EQ(m_Node->FindObjectByName(AnimObjBank::kCommonEffectBankName, isEffectBank), Body(0));
    EXPECT_TRUE(isEffectBank);
    EXPECT_EQ(m_Node->FindObjectByName("fighter/00", isEffectBank), Body(0));
    EXPECT_FALSE(isEffectBank);
    AnimObj& probe = AddProbe(1);
    // Found on side 1, behind that side's body, so the search covers both lists beyond their first
    // objects. A name that no object carries gives null.
    EXPECT_EQ(m_Node->FindObjectByName("fixture/probe", isEffectBank), &probe);
    EXPECT_EQ(m_Node->FindObjectByName("fighter/99", isEffectBank), nullptr);
}

TEST_F(BattlerNodeTest, IdentitiesFindTheirObjectsOnEitherSide)
{
    MakeNode();
    AnimObj& probe = AddProbe(1);
    EXPECT_EQ(m_Node->FindObjectByUuid(Body(1)->m_UUID), Body(1));
    EXPECT_EQ(m_Node->FindObjectByUuid(Body(0)->m_UUID), Body(0));
    EXPECT_EQ(m_Node->FindObjectByUuid(probe.m_UUID), &probe);
    // An empty identity matches no object instead of the first one.
    EXPECT_EQ(m_Node->FindObjectByUuid({}), nullptr);
}

// ---------------------------------------------------------------------------
// Script errors

// Where the fighters' bank script fails: each entry of the node that runs
// it, with a body bank whose script indexes nil there.
struct BrokenEntry {
    const char* m_Name;
    const char* m_Bank;
    // Runs after MakeNode. It is a plain function pointer, so the lambdas in the table must not
    // capture anything.
    void (*m_Drive)(BattlerNode& node, DrawOrderTable& table);
};

// The body's first behaviour runs when the body is made; its cell's frame
// function on every update.
constexpr const char* kBrokenBehaviourBank = R"(
actions = { { {600}, name = "stand" } }
objects = { [""] = { states = { {} }, behaviors = { function(o) local missing; return missing.field end } } }
)";
// The function sits third in the cell. Writing to a field of nil gives the same "attempt to index
// local" message as reading one, so one pattern fits all the banks.
constexpr const char* kBrokenCellBank = R"(
actions = { { {600, nil, function(o) local missing; missing.field = 1 end}, name = "stand" } }
objects = { [""] = { states = { {} } } }
)";
// Both bodies of the set-up are made; the third one, the training
// restart's first, fails.
constexpr const char* kBrokenThirdBodyBank = R"(
made = 0
actions = { { {600}, name = "stand" } }
objects = { [""] = { states = { {} }, behaviors = { function(o)
  made = made + 1
  if made > 2 then local missing; return missing.field end
end } } }
)";

// SetUp drives nothing because its bank already fails inside MakeNode. The restart is sent as an
// event instead of being called, so the error is met on the way through the dispatcher.
const BrokenEntry kBrokenEntries[] = {
    {"SetUp", kBrokenBehaviourBank, [](BattlerNode&, DrawOrderTable&) {}},
    {"DrawnFrame", kBrokenCellBank, [](BattlerNode& node, DrawOrderTable& table) { node.SubmitDraws(table); }},
    {"CatchUpFrame", kBrokenCellBank, [](BattlerNode& node, DrawOrderTable&) { node.Update(); }},
    {"TrainingRestart", kBrokenThirdBodyBank,
     [](BattlerNode&, DrawOrderTable&) { GFX_dispatcherHook::Broadcast("TrainingModeReStart", nullptr, 0); }},
};

// Lets GoogleTest print the entry's name in a failure instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const BrokenEntry& entry) { return out << entry.m_Name; }

class BattlerNodeScriptErrorTest : public BattlerNodeTest, public ::testing::WithParamInterface<BrokenEntry> {
protected:
    // In this style the child process starts the test program anew and runs the one test up to the
    // death statement, so it does not depend on a fork of the parent's state.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // The node meets the error at the entry and runs a frame of each kind
    // after it; the process then ends as the program does once its frame
    // loop stopped: with the Renderer's fatal exit code when a fatal stop
    // was requested, 0 otherwise.
    [[noreturn]] void DriveAndExit(const BrokenEntry& entry)
    {
        // Has to come before MakeNode: it replaces the healthy bank that the fixture's constructor
        // registered, and loading picks the bank by name.
        Register("fighter/00", entry.m_Bank);
        MakeNode();
        entry.m_Drive(*m_Node, m_Table);
        // Both kinds of frame run after the failure, so an exception leaving the node in either
        // would end the child before the exit below.
        m_Node->SubmitDraws(m_Table);
        m_Node->Update();
        const Renderer& renderer = Renderer::GetInstance();
        // Ends the child without destroying the objects on the stack, so the fixture's clean-up
        // does not run there. Without a requested stop the code is 0 and the test fails.
        std::exit(renderer.IsFatalStopRequested() ? Renderer::kFatalExitCode : 0);
    }
};

// The error is reported, the ordered stop is requested, and nothing leaves
// the node, then or in the frames after it.
TEST_P(BattlerNodeScriptErrorTest, AnErrorStopsTheProgramInOrderWithOne)
{
    // The literal 1 also pins the value of kFatalExitCode. The message must stand on the line
    // right after "lua error:", while further lines may come before the fatal exit line.
    EXPECT_EXIT(DriveAndExit(GetParam()), ::testing::ExitedWithCode(1),
                "lua error:\n[^\n]*attempt to index local 'missing'"
                "(.|\n)*> ScriptFatalExit: a fatal script error stops the program\n");
}

// The entry's name becomes part of the test's name, so it may hold only letters and digits and
// must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Entries, BattlerNodeScriptErrorTest, ::testing::ValuesIn(kBrokenEntries),
                         [](const ::testing::TestParamInfo<BrokenEntry>& info) { return info.param.m_Name; });

// ---------------------------------------------------------------------------
// Common hit effects

TEST_F(BattlerNodeTest, TenHitsInOneFrameLeaveNineThenEightEffects)
{
    MakeNode();
    CommonEffectGenerator& effects = *m_Node->GetCommonEffectGenerator();
    // Generate itself does not enforce the limit, so all ten exist until a frame runs. Sparks last
    // 30 frames, so none of them ends by itself within this test.
    for (int i = 0; i < 10; ++i) {
        int spark = kSpark;
        effects.Generate(spark, static_cast<float>(i), 0.0f, false, true);
    }
    EXPECT_EQ(effects.GetEffects().Count(), 10);
    // Each frame drops at most one effect over the limit, the oldest first: 10, 9, 8, and then it
    // stays at 8. The drawn and the advancing entry both do so.
    effects.UpdateSceneContents(m_Table);
    EXPECT_EQ(effects.GetEffects().Count(), 9);
    // The hits were placed at x 0 to 9, so a first effect at 1 means that the one at 0 is gone.
    EXPECT_EQ(effects.GetEffects().GetFirst()->m_Position.GetX(), 1.0f) << "the oldest went";
    effects.AdvanceFrameSceneContents();
    EXPECT_EQ(effects.GetEffects().Count(), 8);
    effects.UpdateSceneContents(m_Table);
    EXPECT_EQ(effects.GetEffects().Count(), 8);
}

TEST_F(BattlerNodeTest, AnEffectIsPlacedFlaggedAndMirrored)
{
    MakeNode();
    CommonEffectGenerator& effects = *m_Node->GetCommonEffectGenerator();
    int spark = kSpark;
    // The fourth argument mirrors the effect and the fifth sets the "always" pause flag. The
    // second call below swaps both values, so each flag is seen in both states.
    effects.Generate(spark, 10.0f, 20.0f, true, false);
    const AnimObj& effect = *effects.GetEffects().GetFirst();
    EXPECT_EQ(effect.m_Flip.GetX(), -1.0f);
    EXPECT_EQ(effect.m_Position.GetX(), 10.0f);
    EXPECT_EQ(effect.m_Position.GetY(), 20.0f);
    EXPECT_EQ(effect.m_CurrentAction, kSpark);
    EXPECT_TRUE(effect.m_FlgIgnoreWeakPause);
    EXPECT_TRUE(effect.m_FlgAutoKill);
    EXPECT_FALSE(effect.m_FlgIgnoreWeakPause_Always);
    effects.Generate(spark, 0.0f, 0.0f, false, true);
    EXPECT_EQ(effects.GetEffects().GetNext(effect)->m_Flip.GetX(), 1.0f);
    EXPECT_TRUE(effects.GetEffects().GetNext(effect)->m_FlgIgnoreWeakPause_Always);
}

TEST_F(BattlerNodeTest, WithoutABankNoEffectIsMade)
{
    // Built by hand with a null bank, as the node's own generator has one. Generate then leaves
    // the list empty, and the weak proxy still leads to the generator.
    CommonEffectGenerator effects(nullptr, halde::MakeRefCounted<CommonEffectGenerator::CommonEffectHook>(m_Environment),
                                  halde::MakeRefCounted<AnimObjList>());
    int spark = kSpark;
    effects.Generate(spark, 0.0f, 0.0f, false, true);
    EXPECT_TRUE(effects.GetEffects().IsEmpty());
    const auto proxy = effects.GetWeakProxy();
    EXPECT_EQ(proxy->GetGenerator(), &effects);
}

TEST_F(BattlerNodeTest, TheEffectHookKeepsItsObjectsOutOfTheFightAndSharesItselfWithTheirEffects)
{
    MakeNode();
    CommonEffectGenerator& effects = *m_Node->GetCommonEffectGenerator();
    int spark = kSpark;
    effects.Generate(spark, 0.0f, 0.0f, false, true);
    AnimObj& effect = *effects.GetEffects().GetFirst();
    AnimObjHook& hook = *effect.GetHook();
    EXPECT_EQ(hook.GetProperty(effect, 3), 0);
    EXPECT_TRUE(hook.TestCondition(effect, 1));
    EXPECT_FALSE(hook.IsLastDamageBacked(effect));
    halde::HdRefCountablePtr<AnimObjHook> child;
    hook.GetChildHook(child, effect, 0);
    // The child hook is the same object and not a copy, so child effects answer the same questions
    // in the same way.
    EXPECT_EQ(child.Get(), &hook);

    // Set after the effect was made, so the hook has to ask the environment at the time of the
    // call.
    m_Environment.m_EffectDrawMethod = DrawMethodFactory::CreateSelectOnlyMethod(0);
    halde::HdRefCountablePtr<DrawMethod> method;
    int pass = 0;
    hook.GetDrawMethod(method, effect, 0, 0, 0, pass);
    EXPECT_EQ(method, m_Environment.m_EffectDrawMethod);
    EXPECT_EQ(pass, 0) << "one pass";
}

// ---------------------------------------------------------------------------
// The shadow pass

TEST(BattlerNodeShadowTest, TheQuadOverhangsTheScreenAndShiftsHalfAPixelOnlyWhereTheDeviceNeedsIt)
{
    using ::testing::FloatEq;
    // Each corner is x, y, u, v, in strip order: top left, top right, bottom left, bottom right.
    // The screen ends at 1 in these coordinates, so 1.125 reaches an eighth beyond it.
    EXPECT_THAT(BattlerNode::ShadowDraw::MakeQuad(false),
                ElementsAre(-1.125f, 1.125f, 0.0f, 0.0f, 1.125f, 1.125f, 1.0f, 0.0f, -1.125f, -1.125f, 0.0f, 1.0f, 1.125f,
                            -1.125f, 1.0f, 1.0f));
    const std::array<float, 16> shifted = BattlerNode::ShadowDraw::MakeQuad(true);
    // The screen is 2 wide in these coordinates, so half a pixel at a width of 1280 is 1 / 1280 =
    // 0.00078125. Only x is moved; y and the texture coordinates stay as they were.
    const float k = -0.00078125f;
    EXPECT_THAT(shifted, ElementsAre(FloatEq(k - 1.125f), 1.125f, 0.0f, 0.0f, FloatEq(k + 1.125f), 1.125f, 1.0f, 0.0f,
                                     FloatEq(k - 1.125f), -1.125f, 0.0f, 1.0f, FloatEq(k + 1.125f), -1.125f, 1.0f, 1.0f));
}

TEST(BattlerNodeShadowTest, EachDropCompositesBothTargetsOnceDisplacedAndTinted)
{
    auto fake = std::make_unique<tarn_test::FakeDevice>();
    // Taken before the move below: the device then owns the fake, and this reference is good for
    // as long as the device lives.
    tarn_test::FakeDevice& recorder = *fake;
    halde::HdDevice device(std::move(fake));
    ShadowParams params;
    params.m_ThinRate = 0.25f;
    params.m_Drops.push_back(ShadowDrop{3.0f, -4.0f, 0.0f, 0.0f, {0.1f, 0.2f, 0.3f, 0.4f}});
    params.m_Drops.push_back(ShadowDrop{5.0f, 6.0f, 0.0f, 0.0f, {1.0f, 1.0f, 1.0f, 0.5f}});
    BattlerNode::ShadowDraw shadow(&device, params);

    shadow.Execute(device);
    const std::vector<tarn_test::FakeDraw> draws = recorder.TakeDraws();
    ASSERT_EQ(draws.size(), 2u);
    const std::array<float, 16> quad = BattlerNode::ShadowDraw::MakeQuad(false); // the fake needs no shift
    // Draws are matched to drops by index, so their order counts as well as their number.
    for (std::size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(i);
        const tarn_test::FakeDraw& draw = draws[i];
        const ShadowDrop& drop = params.m_Drops[i];
        EXPECT_EQ(draw.m_PrimitiveKind, halde::kPrimitiveTriangleStrip);
        EXPECT_EQ(draw.m_VertexCount, 4);
        // Four floats of 4 bytes for each vertex, so four vertices make the 64 bytes of the quad.
        EXPECT_EQ(draw.m_Stride, 16);
        // Stops the test on a wrong size, because memcmp below would read past the end of a
        // shorter buffer.
        ASSERT_EQ(draw.m_Vertices.size(), sizeof quad);
        EXPECT_EQ(std::memcmp(draw.m_Vertices.data(), quad.data(), sizeof quad), 0);
        EXPECT_EQ(draw.m_PixelConstants[0], (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.25f}));
        // This checks the first row only, which is that of an identity matrix. The drop's own
        // values follow at 4 and 5; for the second drop, constant 4 is (5, 6, 0, 0).
        EXPECT_EQ(draw.m_VertexConstants[0], (std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.0f})) << "the camera matrix";
        EXPECT_EQ(draw.m_VertexConstants[4], (std::array<float, 4>{drop.m_X, drop.m_Y, 0.0f, 0.0f}));
        EXPECT_EQ(draw.m_VertexConstants[5], drop.m_Colour);
    }
}

} // namespace
} // namespace application
