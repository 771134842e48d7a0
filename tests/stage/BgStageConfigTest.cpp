/*
 * Runs short Lua stage scripts through BgRootNode::ApplyConfig and checks the node tree they
 * leave, as text from DescribeTree or as typed nodes from FindNodes. Panels, scrolls and groups
 * are built from the inside out, then BattleField hangs the finished groups on the root. The
 * render method setting, the foreground stage counter and the audience listener list are shared by
 * the whole process, so the fixture restores the setting and counts are compared with one taken
 * earlier in the test. Many scripts begin with a bare Panel{}, because a full stage builds nothing
 * for a root's first Panel call.
 */
#include "app/stage/BgStageConfig.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "StageTestSupport.h"
#include "app/battle/common/BattleAudienceDispatcher.h"
#include "app/save/OwnerSetting.h"
#include "app/stage/BgObjectsNode.h"
#include "app/stage/BgPanelNode.h"
#include "app/stage/BgScrollNode.h"
#include "tarn_test/CapturingLog.h"

namespace application {
namespace {

using bg_node_detail::BgNodeBase;
using bg_node_detail::BgPanelNode;
using bg_node_detail::BgScrollNode;
using stage_test::DescribeTree;
using stage_test::FindNodes;

int CountListeners() { return BattleAudienceDispatcher::GetListeners().Count(); }

// A root whose id loads nothing, so the configuration is applied directly.
class BgStageConfigTest : public ::testing::Test {
protected:
    // Method 1 gives the full stage and 0 the simple one. Panel and Objects act differently under
    // each, so the setting must be in place before a script runs.
    void SetUp() override { OwnerSetting::GetInstance().SetBGRenderMethod(1); }
    // The setting lives in a singleton; without this, a render method chosen here would carry over
    // to other fixtures in the same process.
    void TearDown() override { OwnerSetting::GetInstance().SetBGRenderMethod(OwnerSetting::kDefaultBGRenderMethod); }

    // A script error does not come out of this call: it is written to the log, and the root keeps
    // what was attached before it.
    void Apply(std::string_view script) { m_Root->ApplyConfig(stage_test::MakeScript(script), nullptr, nullptr, nullptr); }

    // Declared ahead of m_Root, so it is constructed first and destroyed last and covers the
    // root's whole life.
    tarn_test::CapturingLog m_Log;
    std::unique_ptr<BgRootNode> m_Root = std::make_unique<BgRootNode>("test");
};

// The script names FG before BG, yet group 0 must come out ahead of group 1: the attach order is
// fixed and does not follow the order of the table's fields.
TEST_F(BgStageConfigTest, BattleFieldAttachesTheBackgroundThenTheForegroundInArgumentOrder)
{
    const int fgBefore = BgRootNode::GetNeedBattleFgStageCount();
    Apply(R"(
        BattleField{
          FG = Scrolls{ Scroll{ Panel{ Image{} }, Panel{ Image{} } } },
          BG = Scrolls{
            Scroll{ Panel{ Image{} }, Panel{ Image{} }, Objects{ Object{ ID = "a" } } },
            Scroll{ ScrollRateX = 0.5, Panel{ Image{} } },
          },
        })");
    // FG's value is evaluated first, so its first Panel call is the simple
    // stage's, which builds nothing in a full stage.
    EXPECT_EQ(DescribeTree(*m_Root), "BgScrollGroupNode(0)\n"
                                     "  BgScrollNode\n"
                                     "    BgPanelNode\n"
                                     "    BgPanelNode\n"
                                     "    BgObjectsNode\n"
                                     "  BgScrollNode\n"
                                     "    BgPanelNode\n"
                                     "BgScrollGroupNode(1)\n"
                                     "  BgScrollNode\n"
                                     "    BgPanelNode\n");
    EXPECT_TRUE(m_Root->m_FlgNeedsForeground);
    EXPECT_EQ(BgRootNode::GetNeedBattleFgStageCount(), fgBefore + 1);
    // In pre-order, index 1 is the second background scroll; the foreground's scroll would be
    // index 2.
    EXPECT_EQ(FindNodes<BgScrollNode>(*m_Root)[1]->GetScrollDraw().m_ScrollRateX, 0.5f);
    // Destroying the root gives back its share of the counter.
    m_Root.reset();
    EXPECT_EQ(BgRootNode::GetNeedBattleFgStageCount(), fgBefore);
}

TEST_F(BgStageConfigTest, WithoutForegroundTheCounterStays)
{
    const int fgBefore = BgRootNode::GetNeedBattleFgStageCount();
    // Two panels are needed: the first call builds nothing, and a scroll left without children
    // would be dropped.
    Apply("BattleField{ BG = Scrolls{ Scroll{ Panel{ Image{} }, Panel{ Image{} } } } }");
    EXPECT_FALSE(m_Root->m_FlgNeedsForeground);
    EXPECT_EQ(BgRootNode::GetNeedBattleFgStageCount(), fgBefore);
}

TEST_F(BgStageConfigTest, EveryLiveStageWithAForegroundCountsOnce)
{
    const int fgBefore = BgRootNode::GetNeedBattleFgStageCount();
    // The leading Panel{} is spent once per root, so the same script works for both stages.
    const char* script = "Panel{}\nBattleField{ FG = Scrolls{ Scroll{ Panel{ Image{} } } } }";
    Apply(script);
    auto second = std::make_unique<BgRootNode>("other");
    second->ApplyConfig(stage_test::MakeScript(script), nullptr, nullptr, nullptr);
    EXPECT_EQ(BgRootNode::GetNeedBattleFgStageCount(), fgBefore + 2);
    second.reset();
    EXPECT_EQ(BgRootNode::GetNeedBattleFgStageCount(), fgBefore + 1);
}

// Groups stay in the order of the calls, here layers 0, 1, 0; they are neither merged by layer nor
// sorted.
TEST_F(BgStageConfigTest, TwoBattleFieldCallsAttachBothPairsAndAForegroundAloneCounts)
{
    Apply(R"(
        Panel{}
        BattleField{ BG = Scrolls{ Scroll{ Panel{ Image{} } } } }
        BattleField{ FG = Scrolls{ Scroll{ Panel{ Image{} } } } }
        BattleField{ BG = Scrolls{ Scroll{ Panel{ Image{} } } } })");
    EXPECT_EQ(DescribeTree(*m_Root), "BgScrollGroupNode(0)\n  BgScrollNode\n    BgPanelNode\n"
                                     "BgScrollGroupNode(1)\n  BgScrollNode\n    BgPanelNode\n"
                                     "BgScrollGroupNode(0)\n  BgScrollNode\n    BgPanelNode\n");
    EXPECT_TRUE(m_Root->m_FlgNeedsForeground);
}

// Motion options, strings and numbers do not count as children, so two of the three background
// scrolls vanish. The foreground group loses its only scroll, so it is not attached and the stage
// does not ask for a foreground.
TEST_F(BgStageConfigTest, ScrollsWithoutChildrenAreSkipped)
{
    Apply(R"(
        Panel{}
        BattleField{
          BG = Scrolls{
            Scroll{ XMOVE = { METHOD = "sin", AMPLITUDE = 10 } },
            Scroll{ Panel{ Image{} } },
            Scroll{ "not a node", 3 },
          },
          FG = Scrolls{ Scroll{ XMOVE = { METHOD = "sin" } } },
        })");
    EXPECT_EQ(DescribeTree(*m_Root), "BgScrollGroupNode(0)\n  BgScrollNode\n    BgPanelNode\n");
    EXPECT_FALSE(m_Root->m_FlgNeedsForeground);
}

// The tree exists only if the call did not raise and the condition held. A Lua function never
// equals true, so True has to be a real global holding the boolean, unlike the undefined names
// around it.
TEST_F(BgStageConfigTest, UndefinedGlobalsAreTrueFunctionsThatDoNothing)
{
    Apply(R"(
        NotDefinedAnywhere(1, 2, 3)
        if NotDefinedEither and True == true then
          Panel{}
          BattleField{ BG = Scrolls{ Scroll{ Panel{ Image{} } } } }
        end)");
    EXPECT_EQ(DescribeTree(*m_Root), "BgScrollGroupNode(0)\n  BgScrollNode\n    BgPanelNode\n");
}

TEST_F(BgStageConfigTest, PanelsFollowTheSimpleStageRule)
{
    const char* script = "BattleField{ BG = Scrolls{ Scroll{ Panel{ Image{} }, Panel{ Image{} }, Panel{ Image{} } } } }";
    struct Case {
        std::uint32_t renderMethod;
        std::size_t panels;
    };
    // Of three Panel calls, the simple stage keeps just the first (1 panel), while the full stage
    // drops the first and keeps the other two (2 panels).
    for (const Case c : {Case{0, 1}, Case{1, 2}}) {
        SCOPED_TRACE(c.renderMethod);
        OwnerSetting::GetInstance().SetBGRenderMethod(c.renderMethod);
        // A new root is needed for each case, because m_FlgPanelSeen stays set on the old one and
        // its panels would be counted too.
        m_Root = std::make_unique<BgRootNode>("test");
        Apply(script);
        EXPECT_EQ(FindNodes<BgPanelNode>(*m_Root).size(), c.panels);
        EXPECT_TRUE(m_Root->m_FlgPanelSeen);
    }
}

// The script's assert guards the nil result: if it failed, the script would stop ahead of
// BattleField and the tree would be empty. No leading Panel{} is used, since the simple stage
// builds the first panel.
TEST_F(BgStageConfigTest, ObjectsGiveNilInASimpleStage)
{
    OwnerSetting::GetInstance().SetBGRenderMethod(0);
    Apply(R"(
        local objects = Objects{ Object{ ID = "a" } }
        assert(objects == nil)
        BattleField{ BG = Scrolls{ Scroll{ Panel{ Image{} }, Objects{ Object{ ID = "a" } } } } })");
    EXPECT_EQ(DescribeTree(*m_Root), "BgScrollGroupNode(0)\n  BgScrollNode\n    BgPanelNode\n");
}

// Lua evaluates arguments before the call, so the bad blend mode raises while the Image is being
// made and the second BattleField never runs. That is why the foreground flag stays false.
TEST_F(BgStageConfigTest, AnInvalidOptionStopsTheScriptAndKeepsTheNodesAttachedBefore)
{
    Apply(R"(
        Panel{}
        BattleField{ BG = Scrolls{ Scroll{ Panel{ Image{} } } } }
        BattleField{ FG = Scrolls{ Scroll{ Panel{ Image{ blend_mode = "glow" } } } } })");
    EXPECT_EQ(DescribeTree(*m_Root), "BgScrollGroupNode(0)\n  BgScrollNode\n    BgPanelNode\n");
    EXPECT_NE(m_Log.GetText().find("invalid option 'glow'"), std::string::npos) << m_Log.GetText();
    EXPECT_FALSE(m_Root->m_FlgNeedsForeground);
}

// A scroll node is an audience listener while it lives, so the listener count shows leaked nodes.
// Three scrolls are built, and only the one under keep is adopted; the other two must be gone once
// Apply returns.
TEST_F(BgStageConfigTest, NodesNoParentAdoptedAreDeletedWhenTheStateCloses)
{
    const int listeners = CountListeners();
    Apply(R"(
        Panel{}
        local orphan = Scroll{ Panel{ Image{} }, Objects{ Object{} } }
        local group = Scrolls{ Scroll{ Panel{ Image{} } } }
        local keep = Scrolls{ Scroll{ Panel{ Image{} } } }
        BattleField{ FG = keep }
        -- An adopted box is empty: a second adoption finds nothing.
        BattleField{ BG = keep })");
    EXPECT_EQ(DescribeTree(*m_Root), "BgScrollGroupNode(1)\n  BgScrollNode\n    BgPanelNode\n");
    // Only the adopted scroll node is still in the audience list.
    EXPECT_EQ(CountListeners(), listeners + 1);
    m_Root.reset();
    EXPECT_EQ(CountListeners(), listeners);
}

// The script overwrites key 1 of the globals table; the constructors must not depend on that slot
// to find their root.
TEST_F(BgStageConfigTest, ConstructorsUseTheRootTheyWereMadeForEvenWhenTheScriptReplacesIt)
{
    Apply(R"(
        _G[1] = 12345
        Panel{}
        BattleField{ BG = Scrolls{ Scroll{ Panel{ Image{} } } } })");
    EXPECT_EQ(DescribeTree(*m_Root), "BgScrollGroupNode(0)\n  BgScrollNode\n    BgPanelNode\n");
}

// Covers number conversion (2.9 becomes index 2, the string "-20" becomes a number), the skipping
// of entries that are not images, and round masks: { 1 } sets bit 1, 0x2, and { 0, 2 } sets bits 0
// and 2, 0x5. Scroll, panel and image each keep their own values.
TEST_F(BgStageConfigTest, ImageRecordsAreReadWithTheirKinds)
{
    Apply(R"(
        Panel{}
        BattleField{ BG = Scrolls{ Scroll{ blend_mode = "mul",
          Panel{ APPEARANCE_ROUND = { 1 },
                 Image{ Index = 2.9, X = 100, Y = "-20", XZoom = 2, blend_mode = "add", APPEARANCE_ROUND = { 0, 2 } },
                 "skipped",
                 Image{} } } } })");
    const auto panels = FindNodes<BgPanelNode>(*m_Root);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0]->GetRoundMask(), 0x2u);
    const auto& draws = panels[0]->GetImageList().GetDraws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0]->m_ImageIndex, 2);
    EXPECT_EQ(draws[0]->m_RoundMask, 0x5u);
    EXPECT_EQ(draws[0]->m_BlendMode, BgNodeBase::kBlendAdd);
    // S(2, 1, 1) x T(100, -20, 0): the image point (1, 0) lands on (102, -20).
    const halde::HdVector4 point = halde::HdMatrix4::Transform(halde::HdVector4(1, 0, 0, 1), draws[0]->m_ImageMatrix);
    // Scaling comes first: 1 * 2 + 100 = 102. Translating first would give (1 + 100) * 2 = 202.
    EXPECT_EQ(point.GetX(), 102.0f);
    EXPECT_EQ(point.GetY(), -20.0f);
    // An empty Image{} still makes a draw, with index 0, no blend mode of its own and a mask of
    // sixteen set bits.
    EXPECT_EQ(draws[1]->m_ImageIndex, 0);
    EXPECT_EQ(draws[1]->m_BlendMode, BgNodeBase::kBlendUndefined);
    EXPECT_EQ(draws[1]->m_RoundMask, 0xFFFFu);
    EXPECT_EQ(FindNodes<BgScrollNode>(*m_Root)[0]->GetBlendMode(), BgNodeBase::kBlendMul);
}

} // namespace
} // namespace application
