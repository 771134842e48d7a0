/*
 * Tests how a stage's crowd objects are built from a Lua stage description, sped up, put to sleep
 * and drawn. A stage fixture runs a small configuration against a scripted bank, sets the nodes up
 * and then feeds audience events and frames to the resulting objects node. Parameterised death
 * tests break the bank script at different entry points and check how the process ends. The
 * remaining tests take the audience hook, its draw method selector and the capture screen draw on
 * their own, against a recording device. Event lookup, battle profile, render targets and draw
 * methods are process-wide state, so the fixtures install them and clear them again around each
 * test.
 */
#include "app/stage/BgObjectsNode.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnimTestSupport.h"
#include "SceneDrawTestSupport.h"
#include "StageTestSupport.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/core/Renderer.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/stage/AudienceHook.h"
#include "app/stage/BgBattleCaptureScreenDraw.h"
#include "app/stage/BgRoundMask.h"
#include "halde/platform/NullResourceFactory.h"

namespace application::bg_node_detail {
namespace {

// Event numbers of the stage's named events in these tests.
constexpr int kQuake = 40;
constexpr int kOutOfStage = 41;
constexpr int kRoundStart = 42;
constexpr int kRoundCall = 43;
constexpr int kKOCall = 44;
constexpr int kWinnerCall = 45;

constexpr std::int32_t kNormalStep = AnimObj::kDefaultStepMul;
// 196608 is 3 * 65536.
constexpr std::int32_t kTripleStep = 196608;

// Resolves event names to the small numbers above while an instance lives. Since both constructor
// and destructor write the one installed table, two instances must not overlap: destroying either
// would leave none installed.
class StageEventTable final : public AnimObjEventTable {
public:
    StageEventTable()
    {
        // The map is filled before Install publishes the object, so no lookup can meet an empty
        // table. Lookup is by exact characters: the letters and dots of the K.O. entry are
        // full-width, and an ASCII spelling would not be found.
        m_Ids = {{u"BG-観客用地震", kQuake},           {u"BG-ステージ外", kOutOfStage},
                 {u"BG-ラウンドスタート", kRoundStart}, {u"BG-ラウンドコール", kRoundCall},
                 {u"BG-Ｋ．Ｏコール", kKOCall},         {u"BG-勝利者コール", kWinnerCall}};
        Install(this);
    }
    ~StageEventTable() override { Install(nullptr); }
    int GetEventId(const char16_t* name) const override
    {
        // The lookup builds a temporary u16string from the pointer, so name must be non-null and
        // terminated. A name outside the table gives -1 instead of being inserted.
        const auto found = m_Ids.find(name);
        return found == m_Ids.end() ? -1 : found->second;
    }
    std::string GetEventName(int event) const override { return "event" + std::to_string(event); }
    int GetIdleEvent() const override { return 1; }
    int GetActionEndEvent() const override { return 2; }

private:
    std::map<std::u16string, int> m_Ids;
};

// The smallest bank that yields a working object: one empty state and one behaviour that returns 1
// without touching the object, so what the tests observe comes from the C++ side.
constexpr const char* kBankScript = R"(
objects = { crowd = { states = { {} }, behaviors = { function(o) return 1 end } } }
)";

// Copies the list's links into a vector so that tests can index objects in list order, which for
// the stage tests is the order of their records. The pointers are borrowed and die with the node's
// objects.
std::vector<AnimObj*> ObjectsOf(const BgObjectsNode& node)
{
    std::vector<AnimObj*> objects;
    for (AnimObj* obj = node.GetObjects().GetFirst(); obj; obj = node.GetObjects().GetNext(*obj)) {
        objects.push_back(obj);
    }
    return objects;
}

// A stage root whose configuration builds one objects node from the given
// Objects body, on a loaded bank whose object "crowd" accepts events.
class BgObjectsNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first and the round after it, so that the round set here is the one
        // Build sees. The members below, bank and root included, already exist at this point,
        // because gtest constructs the fixture before calling SetUp; the stage itself is
        // configured later, in Build.
        anim_test::ResetBattleState();
        // Round 1 corresponds to index 0 in APPEARANCE_ROUND, so an object limited to { 1 } starts
        // asleep.
        BattleProfile::GetInstance().m_Round = 1;
    }
    void TearDown() override
    {
        // The stage goes first, while the battle state and the event table it ran with are still
        // in place.
        m_Root.reset();
        BattleProfile::GetInstance().m_Round = 0;
        anim_test::ResetBattleState();
    }

    // Wraps the records in one scroll of the given group, "BG" or "FG", applies the configuration,
    // then sets up the nodes it created. The returned reference belongs to m_Root and dangles once
    // m_Root is replaced or reset.
    BgObjectsNode& Build(const std::string& objects, const std::string& group = "BG")
    {
        m_Root->ApplyConfig(stage_test::MakeScript("BattleField{ " + group + " = Scrolls{ Scroll{ Objects{ " + objects +
                                                   " } } } }"),
                            nullptr, m_Bank, nullptr);
        stage_test::ForEachStageNode(*m_Root, [](SceneNode& node) { node.Setup(nullptr); });
        const auto nodes = stage_test::FindNodes<BgObjectsNode>(*m_Root);
        // ASSERT_EQ needs a function returning void, so the count is only an EXPECT here; at(0)
        // then throws on an empty result instead of reading past the end.
        EXPECT_EQ(nodes.size(), 1u);
        return *nodes.at(0);
    }

    // Declared before the bank and the root, so it is installed before they are constructed and
    // removed after they are destroyed.
    StageEventTable m_Events;
    halde::HdRefCountablePtr<AnimObjBank> m_Bank = anim_test::MakeLoadedBank(kBankScript, "bg/bgtest_object");
    std::unique_ptr<BgRootNode> m_Root = std::make_unique<BgRootNode>("test");
};

TEST_F(BgObjectsNodeTest, ObjectsArePlacedAndMirroredByTheirRecordsAndUnknownIdsAddNothing)
{
    // Four records give two objects: the unknown ID and the record with no ID are skipped without
    // disturbing their neighbours. The last record therefore becomes objects[1].
    BgObjectsNode& node = Build(R"(Object{ ID = "crowd", X = 120, Y = -30, XZoom = -1 },
                                   Object{ ID = "nobody" }, Object{ X = 5 },
                                   Object{ ID = "crowd", YZoom = -2, BLOCK_RAPID = true, APPEARANCE_ROUND = { 1 } })");
    const std::vector<AnimObj*> objects = ObjectsOf(node);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]->m_Position, (halde::HdVector3{120.0f, -30.0f, 0.0f}));
    EXPECT_EQ(objects[0]->m_MarkPosition, (halde::HdVector3{120.0f, -30.0f, 0.0f}));
    // A negative zoom shows up as the sign of the flip on its own axis; the axis a record leaves
    // out stays at 1.
    EXPECT_EQ(objects[0]->m_Flip.m_Impl.x, -1.0f);
    EXPECT_EQ(objects[0]->m_Flip.m_Impl.y, 1.0f);
    EXPECT_EQ(objects[1]->m_Flip.m_Impl.x, 1.0f);
    EXPECT_EQ(objects[1]->m_Flip.m_Impl.y, -1.0f);
    // The mask word: the rounds, with bit 31 for BLOCK_RAPID.
    EXPECT_EQ(static_cast<std::uint32_t>(objects[0]->m_UserVariable), kEveryRoundMask);
    // APPEARANCE_ROUND = { 1 } sets 1 << 1 = 2, and BLOCK_RAPID adds 0x80000000. The object above
    // names no rounds and so carries the mask for all of them.
    EXPECT_EQ(static_cast<std::uint32_t>(objects[1]->m_UserVariable), 0x80000002u);
    // Every object draws with the scroll node's matrix.
    EXPECT_EQ(objects[0]->GetProjection(), node.GetScrollMatrix());
    EXPECT_FALSE(m_Root->m_FlgUsesCaptureScreen);
}

// An object with its own blend mode must not lose the foreground layer of the group it stands in.
// The second record, without a blend mode, shows that the first one's "add" does not spill over to
// its neighbour.
TEST_F(BgObjectsNodeTest, AnObjectsOwnBlendModeTakesTheNodesLayerToo)
{
    BgObjectsNode& node = Build(R"(Object{ ID = "crowd", blend_mode = "add" }, Object{ ID = "crowd" })", "FG");
    const std::vector<AnimObj*> objects = ObjectsOf(node);
    ASSERT_EQ(objects.size(), 2u);
    // The cast is unchecked and relies on the objects node giving its objects an AudienceHook.
    const auto parameterOf = [](AnimObj& obj) -> const AudienceDrawParameter& {
        return static_cast<AudienceHook&>(*obj.GetHook()).GetParameter();
    };
    EXPECT_EQ(parameterOf(*objects[0]).m_Layer, BgNodeBase::kLayerForeground);
    EXPECT_EQ(parameterOf(*objects[0]).m_BlendIndex, BgNodeBase::kBlendAdd);
    EXPECT_EQ(parameterOf(*objects[1]).m_Layer, BgNodeBase::kLayerForeground);
    EXPECT_EQ(parameterOf(*objects[1]).m_BlendIndex, BgNodeBase::kBlendNormal);
}

// Each row presets the node's timer, sends one audience event and checks timer, step and posted
// event. A speed-up takes hold only if it outlasts what is left: a round call asks for 180, so it
// replaces 50 but leaves 200 alone. The event is posted either way, and also reaches the
// BLOCK_RAPID object, whose step stays normal.
TEST_F(BgObjectsNodeTest, SpeedUpsOnlyLengthenTheRunningOneAndSpareBlockRapid)
{
    struct Case {
        const char* m_Name;
        // Written straight into the node without touching the step. A row that ends with the
        // normal step therefore shows that the rejected speed-up left the objects alone, not that
        // it restored them.
        std::int32_t m_TimerBefore;
        std::int32_t m_Kind;
        std::int32_t m_Timer;
        std::int32_t m_Step;
        int m_Event; // -1: none posted
    };
    const Case cases[] = {
        {"round call during a longer one", 200, BattleAudienceDispatcher::kRoundCall, 200, kNormalStep, kRoundCall},
        {"round call", 50, BattleAudienceDispatcher::kRoundCall, 180, kTripleStep, kRoundCall},
        {"KO call", 0, BattleAudienceDispatcher::kKOCall, 65535, kTripleStep, kKOCall},
        {"combo", 0, BattleAudienceDispatcher::kComboExcitement, 120, kTripleStep, -1},
        {"combo during a longer one", 150, BattleAudienceDispatcher::kComboExcitement, 150, kNormalStep, -1},
        {"winner call", 0, BattleAudienceDispatcher::kWinnerCall, 0, kNormalStep, kWinnerCall},
        {"quake", 7, BattleAudienceDispatcher::kCameraQuake, 7, kNormalStep, kQuake},
        {"hold 1p", 0, BattleAudienceDispatcher::kHoldPlayer1, 0, kNormalStep, -1},
        {"hold 2p", 0, BattleAudienceDispatcher::kHoldPlayer2, 0, kNormalStep, -1},
    };
    for (const Case& c : cases) {
        // A fresh stage for each row, since step and timer would otherwise carry over from the row
        // before. The node and object pointers of the previous row are invalid from here on.
        m_Root = std::make_unique<BgRootNode>("test");
        BgObjectsNode& node = Build(R"(Object{ ID = "crowd" }, Object{ ID = "crowd", BLOCK_RAPID = true })");
        const std::vector<AnimObj*> objects = ObjectsOf(node);
        ASSERT_EQ(objects.size(), 2u);
        // Empties whatever the set-up may have posted, so that the exact comparison below sees
        // just this row's event.
        for (AnimObj* obj : objects) obj->m_EventPool.clear();
        node.m_SpeedUpTimer = c.m_TimerBefore;
        node.OnAudienceEvent(c.m_Kind);
        EXPECT_EQ(node.m_SpeedUpTimer, c.m_Timer) << c.m_Name;
        EXPECT_EQ(objects[0]->m_ActionStepMul, c.m_Step) << c.m_Name;
        EXPECT_EQ(objects[1]->m_ActionStepMul, kNormalStep) << c.m_Name;
        // Both branches must have the same type: std::set{c.m_Event} deduces std::set<int>, which
        // matches the set of std::int32_t where that is int.
        const std::set<std::int32_t> expected = c.m_Event < 0 ? std::set<std::int32_t>{} : std::set{c.m_Event};
        for (AnimObj* obj : objects) EXPECT_EQ(obj->m_EventPool, expected) << c.m_Name;
    }
}

// Pins the end of a speed-up to the exact frame, and shows that a round start cuts a running one
// short.
TEST_F(BgObjectsNodeTest, TheRoundCallsSpeedUpEndsAfter180FramesAndTheKOCallsAtTheRoundStart)
{
    BgObjectsNode& node = Build(R"(Object{ ID = "crowd" })");
    AnimObj& obj = *ObjectsOf(node).at(0);
    node.OnAudienceEvent(BattleAudienceDispatcher::kRoundCall);
    // Runs 179 updates, leaving one frame on the timer, so the objects are still fast. The next
    // Update is the 180th and restores the step in the same call that brings the timer to 0.
    for (int frame = 1; frame < 180; ++frame) node.Update();
    EXPECT_EQ(obj.m_ActionStepMul, kTripleStep);
    node.Update();
    EXPECT_EQ(obj.m_ActionStepMul, kNormalStep);
    EXPECT_EQ(node.m_SpeedUpTimer, 0);

    // The KO call sets the timer to 65535, so one update hardly shortens it. The round start has
    // to clear both timer and step itself; waiting for the countdown would keep the crowd fast far
    // into the next round.
    node.OnAudienceEvent(BattleAudienceDispatcher::kKOCall);
    node.Update();
    EXPECT_EQ(obj.m_ActionStepMul, kTripleStep);
    node.OnAudienceEvent(BattleAudienceDispatcher::kRoundStart);
    EXPECT_EQ(obj.m_ActionStepMul, kNormalStep);
    EXPECT_EQ(node.m_SpeedUpTimer, 0);
}

TEST_F(BgObjectsNodeTest, AnObjectSleepsOutsideItsRoundsAndWakesOnTheRoundStartOfOne)
{
    // Round indices count from 0: { 1 } is the second round.
    BgObjectsNode& node = Build(R"(Object{ ID = "crowd", APPEARANCE_ROUND = { 1 } })");
    AnimObj& obj = *ObjectsOf(node).at(0);
    EXPECT_TRUE(obj.m_FlgSleeping);
    // A sleeping object is passed over when events are posted; otherwise the call would sit in its
    // pool and be handled after it wakes.
    node.OnAudienceEvent(BattleAudienceDispatcher::kRoundCall);
    EXPECT_TRUE(obj.m_EventPool.empty());

    // The round has to change before the event is sent, because the mask is tested against the
    // profile's current round: 2 is index 1, which the record lists. The same call both wakes the
    // object and leaves the round start in its pool, so the object does not miss the event that
    // woke it.
    BattleProfile::GetInstance().m_Round = 2;
    node.OnAudienceEvent(BattleAudienceDispatcher::kRoundStart);
    EXPECT_FALSE(obj.m_FlgSleeping);
    EXPECT_EQ(obj.m_EventPool, std::set<std::int32_t>{kRoundStart});
}

// Where the stage objects' bank script fails: each entry that runs it, with
// a bank whose script indexes nil there.
struct BrokenEntry {
    // Doubles as the suffix of the gtest test name, so it must be unique in the table and consist
    // of letters, digits and underscores.
    const char* m_Name;
    // The source text of the bank script, not a bank's name.
    const char* m_Bank;
    // Runs the stage up to the error.
    void (*m_Drive)(BgRootNode& root, const halde::HdRefCountablePtr<AnimObjBank>& bank);
};

constexpr const char* kStageWithCrowd = "BattleField{ BG = Scrolls{ Scroll{ Objects{ Object{ ID = \"crowd\" } } } } }";

// The stage as the scene runs it: the configuration, the set-up, then a
// frame.
void ConfigureAndSetUp(BgRootNode& root, const halde::HdRefCountablePtr<AnimObjBank>& bank)
{
    // For the "Configuration" entry the error already occurs in this call, and the set-up after it
    // runs on a stage whose script has failed.
    root.ApplyConfig(stage_test::MakeScript(kStageWithCrowd), nullptr, bank, nullptr);
    stage_test::ForEachStageNode(root, [](SceneNode& node) { node.Setup(nullptr); });
}

const BrokenEntry kBrokenEntries[] = {
    // The first behaviour runs while the configuration makes the object.
    {"Configuration", R"(
objects = { crowd = { states = { {} }, behaviors = { function(o) local missing; return missing.field end } } }
)",
     &ConfigureAndSetUp},
    // The cell's frame function runs on every step of the object.
    {"DrawnFrame", R"(
actions = { { {60, nil, function(o) local missing; missing.field = 1 end} } }
objects = { crowd = { states = { {} }, behaviors = { function(o) return 1 end } } }
)",
     [](BgRootNode& root, const halde::HdRefCountablePtr<AnimObjBank>& bank) {
         // Set-up passes without error here, as the behaviour only returns 1; the failing frame
         // function is first reached through SubmitDraws.
         ConfigureAndSetUp(root, bank);
         DrawOrderTable table;
         stage_test::ForEachStageNode(root, [&](SceneNode& node) { node.SubmitDraws(table); });
     }},
    {"CatchUpFrame", R"(
actions = { { {60, nil, function(o) local missing; missing.field = 1 end} } }
objects = { crowd = { states = { {} }, behaviors = { function(o) return 1 end } } }
)",
     [](BgRootNode& root, const halde::HdRefCountablePtr<AnimObjBank>& bank) {
         // The same script as the drawn case, but the object is stepped by Update with no draws
         // submitted, which covers the other path into the frame function.
         ConfigureAndSetUp(root, bank);
         stage_test::ForEachStageNode(root, [](SceneNode& node) { node.Update(); });
     }},
};

// Lets gtest print the entry by name in its output; without it the struct would be dumped as raw
// bytes. It has to stay in BrokenEntry's namespace, where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const BrokenEntry& entry) { return out << entry.m_Name; }

class BgObjectsNodeScriptErrorTest : public BgObjectsNodeTest, public ::testing::WithParamInterface<BrokenEntry> {
protected:
    void SetUp() override
    {
        // In this style the child process starts the test binary anew and runs the test from its
        // beginning up to the death statement, rather than continuing from a fork of a process
        // that may hold threads. gtest restores its flags after each test, so the setting does not
        // leak.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        BgObjectsNodeTest::SetUp();
    }

    // The stage meets the error and runs a frame of each kind after it;
    // the process then ends as the program does once its frame loop
    // stopped: with the Renderer's fatal exit code when a fatal stop was
    // requested, 0 otherwise.
    [[noreturn]] void DriveAndExit(const BrokenEntry& entry)
    {
        // The broken bank is loaded here, inside the child process, and replaces the fixture's
        // m_Bank for this stage.
        entry.m_Drive(*m_Root, anim_test::MakeLoadedBank(entry.m_Bank, "bg/bgtest_object"));
        DrawOrderTable table;
        // Both kinds of step run once more on the nodes after the failure. An exception escaping
        // from either would end the child abnormally instead of with an exit code.
        stage_test::ForEachStageNode(*m_Root, [&](SceneNode& node) {
            node.SubmitDraws(table);
            node.Update();
        });
        const Renderer& renderer = Renderer::GetInstance();
        // std::exit does not unwind the stack, so TearDown does not run in the child. Exiting with
        // 0 when no stop was requested makes a swallowed script error fail the test, which expects
        // 1.
        std::exit(renderer.IsFatalStopRequested() ? Renderer::kFatalExitCode : 0);
    }
};

// The error is reported, the ordered stop is requested, and nothing leaves
// the stage, then or in the frames after it.
TEST_P(BgObjectsNodeScriptErrorTest, AnErrorStopsTheProgramInOrderWithOne)
{
    // The pattern is searched for in the child's stderr: the Lua message naming the nil local
    // first, then the stop line, with "(.|\n)*" bridging the lines between. Grouping and
    // alternation need a full regular expression engine; gtest's built-in simple one supports
    // neither.
    EXPECT_EXIT(DriveAndExit(GetParam()), ::testing::ExitedWithCode(1),
                "lua error:\n[^\n]*attempt to index local 'missing'"
                "(.|\n)*> ScriptFatalExit: a fatal script error stops the program\n");
}

INSTANTIATE_TEST_SUITE_P(Entries, BgObjectsNodeScriptErrorTest, ::testing::ValuesIn(kBrokenEntries),
                         [](const ::testing::TestParamInfo<BrokenEntry>& info) { return info.param.m_Name; });

// Calls OnMove directly for positions around the box. The event is due when the object is beyond
// an edge and still heading outwards. Sideways heading is velocity times facing: at x = 1400 a
// velocity of 2 counts as outward when facing 1 and as inward when facing -1. Vertical heading
// ignores facing, as the row at y = 840 shows.
TEST(AudienceHookTest, AnObjectMovingOutOfTheStageBoxIsToldEveryFrame)
{
    // Must come first: it has to be installed while the hook works and outlive the objects
    // declared below.
    StageEventTable events;
    anim_test::Journal journal;
    auto bank = anim_test::MakeLoadedBank(kBankScript);
    auto hook = halde::MakeRefCounted<AudienceHook>(nullptr, halde::MakeRefCounted<AudienceDrawParameter>());
    halde::HdRefCountablePtr<AnimObjList> list;
    bank->CreateObject(list, hook, "crowd", false);
    ASSERT_TRUE(list && list->GetFirst());
    AnimObj& obj = *list->GetFirst();
    struct Case {
        float m_X, m_Y, m_Facing, m_VelocityX, m_VelocityY;
        bool m_Told;
    };
    // The near misses bracket the edges: 1330 is inside and 1400 outside, 834 inside and 840
    // outside. An object standing still beyond an edge is not told.
    const Case cases[] = {
        {1400.0f, 0.0f, 1.0f, 2.0f, 0.0f, true},    {1400.0f, 0.0f, 1.0f, -2.0f, 0.0f, false},
        {1400.0f, 0.0f, -1.0f, 2.0f, 0.0f, false},  {1400.0f, 0.0f, 1.0f, 0.0f, 0.0f, false},
        {-1400.0f, 0.0f, -1.0f, 2.0f, 0.0f, true},  {1330.0f, 0.0f, 1.0f, 2.0f, 0.0f, false},
        {0.0f, -130.0f, 1.0f, 0.0f, -1.0f, true},   {0.0f, -130.0f, 1.0f, 0.0f, 1.0f, false},
        {0.0f, 840.0f, -1.0f, 0.0f, 1.0f, true},    {0.0f, 834.0f, 1.0f, 0.0f, 1.0f, false},
    };
    for (const Case& c : cases) {
        obj.m_Position = halde::HdVector3{c.m_X, c.m_Y, 0.0f};
        obj.m_Flip.m_Impl.x = c.m_Facing;
        obj.m_Velocity = halde::HdVector3{c.m_VelocityX, c.m_VelocityY, 0.0f};
        // The second pass repeats the call with an emptied pool, so a hook that remembered having
        // told the object would fail here.
        for (int frame = 0; frame < 2; ++frame) {
            obj.m_EventPool.clear();
            hook->OnMove(obj);
            EXPECT_EQ(obj.m_EventPool.count(kOutOfStage), c.m_Told ? 1u : 0u)
                << c.m_X << "," << c.m_Y << " facing " << c.m_Facing << " moving " << c.m_VelocityX << ","
                << c.m_VelocityY << " frame " << frame;
        }
        // OnMove only reports; it must not push the object back into the box.
        EXPECT_EQ(obj.m_Position, (halde::HdVector3{c.m_X, c.m_Y, 0.0f}));
    }
}

TEST(AudienceDrawMethodSelectorTest, GroupsAndNamesFollowLayerHueBlendAndStage)
{
    using Selector = AudienceDrawMethodSelector;
    struct Case {
        const char* m_Stage;
        std::int32_t m_Layer;
        std::int32_t m_Blend;
        float m_Hue;
        const char* m_Method;
    };
    // The hue rows show that the sign does not matter (-30 shifts), that a hue of 1 is still too
    // small to shift, and that multiply and layer 1 ignore it. Stage "bg0e" matches in either
    // letter case and swaps the method only on layer 1 with plain blending.
    const Case cases[] = {
        {"bg01", 0, 0, 30.0f, "bg_object_blend_layer_modify_hsv"},
        {"bg01", 0, 3, 30.0f, "bg_object_blend_mul"},
        {"bg01", 0, 1, -30.0f, "bg_object_blend_add_modify_hsv"},
        {"bg01", 0, 0, 1.0f, "bg_object_blend_layer"},
        {"bg01", 2, 2, 0.0f, "bg_object_blend_sub"},
        {"bg01", 0, 4, 0.0f, "bg_object_blend_layer"},
        {"bg0e", 1, 0, 30.0f, "bg_object_talvik_fg_hack"},
        {"bg0E", 1, 4, 0.0f, "bg_object_talvik_fg_hack"},
        {"bg0e", 0, 0, 0.0f, "bg_object_blend_layer"},
        {"bg0e", 1, 1, 0.0f, "bg_object_blend_add"},
        {"bg01", 1, 0, 30.0f, "bg_object_blend_layer"},
    };
    for (const Case& c : cases) {
        const AudienceDrawParameter parameter(c.m_Layer, c.m_Blend);
        // Blend values outside 1 to 3 fall back to 0, so 4 is looked up as plain layer blending.
        // SelectGroup is still given the unclamped value through the parameter.
        const int blend = c.m_Blend >= 1 && c.m_Blend <= 3 ? c.m_Blend : 0;
        EXPECT_EQ(Selector::GetMethodName(c.m_Stage, AudienceHook::SelectGroup(parameter, c.m_Hue), blend), c.m_Method)
            << c.m_Stage << " layer " << c.m_Layer << " blend " << c.m_Blend << " hue " << c.m_Hue;
    }
}

// The audience methods declared on the recording device (all but the
// colour-shifted add), with an object of the bank to ask for them.
class AudienceHookDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both factories need the device before the declarations below. The render targets are
        // declared before the draw methods because the methods refer to them by name. Run returns
        // an error text, so an empty string means success.
        NamedRTFactory::GetInstance().SetDevice(&m_Device.Get());
        DrawMethodFactory::GetInstance().SetDevice(&m_Device.Get());
        ASSERT_EQ(m_Config.Run("SceneConfig.DeclRenderTarget{ battle_bg = SceneConfig.RTFeature{}, "
                               "battle_fg = SceneConfig.RTFeature{} }"),
                  "");
        for (const char* name : {"bg_object_blend_layer", "bg_object_blend_add", "bg_object_blend_sub",
                                 "bg_object_blend_mul", "bg_object_blend_layer_modify_hsv",
                                 "bg_object_talvik_fg_hack", "bg_battle_screen"}) {
            ASSERT_EQ(m_Config.Run(std::string("SceneConfig.DeclDrawMethod{ ") + name +
                                   " = { rt = 'battle_bg', vdecl = 'p2u4u4', vsh = 'obj', psh = 'obj' } }"),
                      "");
        }
        // Loading has to be finished before IsReady can be relied on; the tests would otherwise
        // ask for methods whose shaders are still pending.
        scene_test::SettleLoads();
        ASSERT_TRUE(DrawMethodFactory::GetInstance().IsReady());
        auto hook = halde::MakeRefCounted<AudienceHook>(nullptr, halde::MakeRefCounted<AudienceDrawParameter>());
        m_Bank->CreateObject(m_List, hook, "crowd", false);
        ASSERT_TRUE(m_List && m_List->GetFirst());
    }
    void TearDown() override
    {
        // The objects are released while the device is still set. The factories outlive the
        // fixture, so they must let go of m_Device before it is destroyed with the other members.
        m_List.Reset();
        NamedRTFactory::GetInstance().SetDevice(nullptr);
        DrawMethodFactory::GetInstance().SetDevice(nullptr);
    }

    AnimObj& Object() { return *m_List->GetFirst(); }

    // Supplies the shader files that the 'obj' entries of the declarations load.
    scene_test::DataFolder m_Folder{{{"shader/obj.vso", "vertex"}, {"shader/obj.pso", "pixel"}}};
    scene_test::RecordingHdDevice m_Device;
    scene_test::ConfigState m_Config;
    halde::HdRefCountablePtr<AnimObjBank> m_Bank = anim_test::MakeLoadedBank(kBankScript);
    halde::HdRefCountablePtr<AnimObjList> m_List;
};

TEST_F(AudienceHookDrawTest, TheHookAsksTheSelectorOfItsStageForTheGroupAndBlend)
{
    struct Case {
        const char* m_Stage;
        std::int32_t m_Layer;
        std::int32_t m_Blend;
        float m_Hue;
        const char* m_Method; // null: none declared
        const char* m_Target;
    };
    // The methods were declared with 'battle_bg' as their target, yet the layer 1 rows expect
    // 'battle_fg': the hook hands out a method of the same name aimed at the target of the
    // object's layer.
    const Case cases[] = {
        {"bg01", 0, 0, 30.0f, "bg_object_blend_layer_modify_hsv", "battle_bg"},
        {"bg01", 0, 3, 30.0f, "bg_object_blend_mul", "battle_bg"},
        {"bg01", 0, 1, 30.0f, nullptr, nullptr},
        {"bg01", 0, 0, 0.5f, "bg_object_blend_layer", "battle_bg"},
        {"bg0e", 1, 0, 0.0f, "bg_object_talvik_fg_hack", "battle_fg"},
        {"bg01", 1, 0, 0.0f, "bg_object_blend_layer", "battle_fg"},
        {"bg01", 1, 2, 0.0f, "bg_object_blend_sub", "battle_fg"},
    };
    for (const Case& c : cases) {
        auto selector = halde::MakeRefCounted<AudienceDrawMethodSelector>(c.m_Stage);
        AudienceHook hook(selector, halde::MakeRefCounted<AudienceDrawParameter>(c.m_Layer, c.m_Blend));
        // The hook reads the hue from the object's animation variables, so it can change from call
        // to call. The object is shared by the rows and needs a new value for each.
        Object().m_AnimVariableSet[static_cast<std::size_t>(AudienceHook::kHueVariable)].m_Value = c.m_Hue;
        halde::HdRefCountablePtr<DrawMethod> method;
        int pass = 0;
        hook.GetDrawMethod(method, Object(), 0, 0, 0, pass);
        // The colour-shifted add is the method SetUp leaves undeclared. The hook must then return
        // nothing, without falling back to the unshifted add.
        if (!c.m_Method) {
            EXPECT_FALSE(method) << c.m_Stage << " blend " << c.m_Blend;
            continue;
        }
        ASSERT_TRUE(method) << c.m_Method;
        EXPECT_EQ(method->GetName(), c.m_Method);
        EXPECT_EQ(method->GetRenderTargetIndex(), NamedRTFactory::GetInstance().FindIndex(c.m_Target)) << c.m_Method;
    }
}

// The hook queues its capture draw as the object's motion is applied, passing on the object's
// scroll matrix and transform first. A separate table for each state keeps the counts from mixing.
TEST_F(AudienceHookDrawTest, TheCaptureScreenIsQueuedOnlyForAnAwakeObject)
{
    AudienceHook hook(nullptr, halde::MakeRefCounted<AudienceDrawParameter>());
    auto capture = halde::MakeRefCounted<BgBattleCaptureScreenDraw>(halde::HdMatrix4::Scaling(2.0f, 2.0f, 1.0f));
    ASSERT_TRUE(capture->GetDrawMethod());
    hook.SetCaptureDraw(capture);
    auto scroll = halde::MakeRefCounted<SceneShaderMatrix>();
    Object().SetDrawParam(scroll);
    const halde::HdMatrix4 transform = halde::HdMatrix4::Translation(5.0f, 6.0f, 0.0f);

    DrawOrderTable asleep;
    Object().SetSleeping(true);
    hook.OnMotionApplied(Object(), transform, asleep);
    EXPECT_EQ(asleep.GetLayerCount(), 0);

    DrawOrderTable awake;
    Object().SetSleeping(false);
    hook.OnMotionApplied(Object(), transform, awake);
    EXPECT_EQ(awake.CountDraws(NamedRTFactory::GetInstance().FindIndex("battle_bg")), 1);
    EXPECT_EQ(capture->GetMatrixParameter(), scroll);
    // The capture's own matrix is the left operand and the object's transform the right; swapping
    // them would scale the translation differently.
    EXPECT_EQ(capture->GetDrawMatrix(),
              halde::HdMatrix4::Multiply(halde::HdMatrix4::Scaling(2.0f, 2.0f, 1.0f), transform));
}

// The capture screen on the recording device, with and without the
// "battle_capture" target.
class BgBattleCaptureScreenDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NamedRTFactory::GetInstance().SetDevice(&m_Device.Get());
        DrawMethodFactory::GetInstance().SetDevice(&m_Device.Get());
    }
    void TearDown() override
    {
        NamedRTFactory::GetInstance().SetDevice(nullptr);
        DrawMethodFactory::GetInstance().SetDevice(nullptr);
    }

    std::vector<std::string> Draws(BgBattleCaptureScreenDraw& draw)
    {
        // The first TakeLog throws away what construction and set-up recorded, so the result holds
        // just the calls made by Execute.
        m_Device.Recorder().TakeLog();
        draw.Execute(m_Device.Get());
        return m_Device.Recorder().TakeLog();
    }

    scene_test::RecordingHdDevice m_Device;
    scene_test::ConfigState m_Config;
};

TEST_F(BgBattleCaptureScreenDrawTest, WithoutTheCaptureTargetTheQuadSamplesThePlaceholder)
{
    // Index 0 means the name is not declared. Declarations stay in the factory beyond a test, so
    // if the next test has already run, as with shuffled or repeated runs, the undeclared state
    // cannot be had any more and the test is skipped.
    if (NamedRTFactory::GetInstance().FindIndex(BgBattleCaptureScreenDraw::kCaptureTarget) != 0) {
        GTEST_SKIP() << "declared by an earlier test";
    }
    BgBattleCaptureScreenDraw draw(halde::HdMatrix4::Scaling(2.0f, 3.0f, 1.0f));
    ASSERT_FALSE(draw.GetVertexBuffer()->IsNull());
    EXPECT_EQ(draw.GetTexture(), halde::platform::NullResourceFactoryBase::GetInstance().NullTexture().Get());
    // No matrix parameter yet: nothing is drawn.
    EXPECT_TRUE(Draws(draw).empty());
    // The matrix parameter is what was holding the draw back; once set, the quad is drawn even
    // though its texture is only the placeholder.
    draw.SetMatrixParameter(halde::MakeRefCounted<SceneShaderMatrix>());
    EXPECT_EQ(Draws(draw), std::vector<std::string>{"Draw 0"});
}

TEST_F(BgBattleCaptureScreenDrawTest, TheObjectTransformFollowsTheCaptureMatrixAndTheTargetIsSampled)
{
    // The target is declared before the draw is constructed, so the name resolves to a live target
    // and the draw does not settle for the placeholder texture.
    ASSERT_EQ(m_Config.Run("SceneConfig.DeclRenderTarget{ battle_capture = SceneConfig.RTFeature{} }"), "");
    NamedRTFactory& targets = NamedRTFactory::GetInstance();
    const auto live = targets.GetRenderTarget(targets.FindIndex(BgBattleCaptureScreenDraw::kCaptureTarget));
    ASSERT_TRUE(live);
    const halde::HdMatrix4 capture = halde::HdMatrix4::Scaling(2.0f, 3.0f, 1.0f);
    BgBattleCaptureScreenDraw draw(capture);
    EXPECT_NE(draw.GetTexture(), halde::platform::NullResourceFactoryBase::GetInstance().NullTexture().Get());
    EXPECT_EQ(draw.GetDrawMatrix(), capture);
    const halde::HdMatrix4 transform = halde::HdMatrix4::Translation(10.0f, 20.0f, 0.0f);
    draw.SetObjectTransform(transform);
    EXPECT_EQ(draw.GetDrawMatrix(), halde::HdMatrix4::Multiply(capture, transform));
    // Setting the same transform twice must give the same matrix: each call starts from the
    // capture matrix given at construction. Building on the previous result would add the
    // translation of (10, 20) a second time, and the screen would drift from frame to frame.
    draw.SetObjectTransform(transform);
    EXPECT_EQ(draw.GetDrawMatrix(), halde::HdMatrix4::Multiply(capture, transform));
    draw.SetMatrixParameter(halde::MakeRefCounted<SceneShaderMatrix>());
    EXPECT_EQ(Draws(draw), std::vector<std::string>{"Draw 0"});
}

} // namespace
} // namespace application::bg_node_detail
