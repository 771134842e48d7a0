#include <vector>

#include <gtest/gtest.h>

#include "StageTestSupport.h"
#include "app/battle/BattlerNode.h"
#include "app/save/OwnerSetting.h"
#include "app/battle/BattleAudienceDispatcher.h"
#include "app/stage/BgObjectsNode.h"
#include "app/stage/BgRootNode.h"
#include "tarn_test/HeadlessHarness.h"

namespace application {
namespace {

// The bundled game's battle scene holds the demo stage "bg00" before the
// fighters; once the scene runs, the stage's configuration has built its
// tree: four background planes (sky, clouds, hills, ground with the
// audience) and a foreground post, or only the simple stage's first panel.
TEST(BgStageBootTest, TheBundledBattleBuildsTheDemoStage)
{
    tarn_test::HeadlessHarness harness(TARN_DATA_DIR);
    ASSERT_TRUE(harness.BootScriptHostWithin(60));
    ASSERT_TRUE(harness.StartBundledBattleWithin(300));
    BattlerNode* battler = stage_test::StepUntilBattleRuns(harness, 300);
    ASSERT_TRUE(battler) << "the battle scene runs";
    BgRootNode* stage = stage_test::FindStageRootOfScene(*battler);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->GetStageId(), "bg00");
    EXPECT_FALSE(stage->GetResourceContainer()) << "the configuration has been applied";
    EXPECT_EQ(BgRootNode::GetBossStageCount(), 0);

    const bool simple = OwnerSetting::GetInstance().GetBGRenderMethod() == 0;
    if (simple) {
        EXPECT_EQ(stage_test::DescribeTree(*stage), "BgScrollGroupNode(0)\n  BgScrollNode\n    BgPanelNode\n");
    } else {
        EXPECT_EQ(stage_test::DescribeTree(*stage), "BgScrollGroupNode(0)\n"
                                                    "  BgScrollNode\n    BgPanelNode\n"
                                                    "  BgScrollNode\n    BgPanelNode\n"
                                                    "  BgScrollNode\n    BgPanelNode\n"
                                                    "  BgScrollNode\n    BgPanelNode\n    BgObjectsNode\n"
                                                    "BgScrollGroupNode(1)\n"
                                                    "  BgScrollNode\n    BgPanelNode\n");
    }
    EXPECT_EQ(BgRootNode::GetNeedBattleFgStageCount(), simple ? 0 : 1);
    harness.StepFrames(30);
    EXPECT_TRUE(harness.IsGameScriptRunning());
}

// The demo crowd: three spectators, the middle one only from the second
// round, the right one keeping its pace; a round call makes the awake ones
// jump, faster.
TEST(BgStageBootTest, TheDemoCrowdJumpsOnTheRoundCall)
{
    tarn_test::HeadlessHarness harness(TARN_DATA_DIR);
    ASSERT_TRUE(harness.BootScriptHostWithin(60));
    ASSERT_TRUE(harness.StartBundledBattleWithin(300));
    BattlerNode* battler = stage_test::StepUntilBattleRuns(harness, 300);
    ASSERT_TRUE(battler) << "the battle scene runs";
    if (OwnerSetting::GetInstance().GetBGRenderMethod() == 0) GTEST_SKIP() << "the simple stage has no audience";
    BgRootNode* stage = stage_test::FindStageRootOfScene(*battler);
    ASSERT_NE(stage, nullptr);
    const auto nodes = stage_test::FindNodes<bg_node_detail::BgObjectsNode>(*stage);
    ASSERT_EQ(nodes.size(), 1u);
    std::vector<AnimObj*> crowd;
    const AnimObjList& list = nodes[0]->GetObjects();
    for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) crowd.push_back(obj);
    ASSERT_EQ(crowd.size(), 3u);
    EXPECT_FALSE(crowd[0]->m_FlgSleeping);
    EXPECT_TRUE(crowd[1]->m_FlgSleeping) << "the first round";
    EXPECT_FALSE(crowd[2]->m_FlgSleeping);

    EXPECT_TRUE(stage->GetAudienceSelector().GetMethod(AudienceDrawMethodSelector::kGroupBackground, 0))
        << "the crowd draws with a declared method";

    // The match calls its first round as soon as the battle runs; the crowd
    // has jumped to that call and stands again before the test's own call.
    harness.StepFrames(120);
    constexpr std::int32_t kJump = 3;
    BattleAudienceDispatcher::Notify(BattleAudienceDispatcher::kRoundCall);
    harness.StepFrame();
    EXPECT_EQ(crowd[0]->m_CurrentAction, kJump);
    EXPECT_EQ(crowd[2]->m_CurrentAction, kJump);
    EXPECT_NE(crowd[1]->m_CurrentAction, kJump);
    EXPECT_EQ(crowd[0]->m_ActionStepMul, 3 * AnimObj::kDefaultStepMul);
    EXPECT_EQ(crowd[2]->m_ActionStepMul, AnimObj::kDefaultStepMul);
}

} // namespace
} // namespace application
