#include <vector>

#include <gtest/gtest.h>

#include "StageTestSupport.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/common/BattleAudienceDispatcher.h"
#include "app/save/OwnerSetting.h"
#include "app/stage/BgObjectsNode.h"
#include "app/stage/BgRootNode.h"
#include "tarn_test/CheckoutPaths.h"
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
                                                    "  BgScrollNode\n    BgObjectsNode\n"
                                                    "  BgScrollNode\n    BgObjectsNode\n"
                                                    "  BgScrollNode\n    BgPanelNode\n"
                                                    "BgScrollGroupNode(1)\n"
                                                    "  BgScrollNode\n    BgPanelNode\n");
    }
    EXPECT_EQ(BgRootNode::GetNeedBattleFgStageCount(), simple ? 0 : 1);
    harness.StepFrames(30);
    EXPECT_TRUE(harness.IsGameScriptRunning());
}

// The demo crowd: a back row of eight spectators and a front row of nine,
// whose middle one comes only from the second round and whose outer two keep
// their pace; a round call makes the awake ones jump, faster.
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
    ASSERT_EQ(nodes.size(), 2u) << "the back row and the front row";
    const auto members = [](const bg_node_detail::BgObjectsNode& node) {
        std::vector<AnimObj*> row;
        const AnimObjList& list = node.GetObjects();
        for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) row.push_back(obj);
        return row;
    };
    const std::vector<AnimObj*> back = members(*nodes[0]);
    const std::vector<AnimObj*> front = members(*nodes[1]);
    ASSERT_EQ(back.size(), 8u);
    ASSERT_EQ(front.size(), 9u);
    for (std::size_t i = 0; i < front.size(); ++i) EXPECT_EQ(front[i]->m_FlgSleeping, i == 4) << "the first round";
    for (const AnimObj* obj : back) EXPECT_FALSE(obj->m_FlgSleeping);

    EXPECT_TRUE(stage->GetAudienceSelector().GetMethod(AudienceDrawMethodSelector::kGroupBackground, 0))
        << "the crowd draws with a declared method";

    // The match calls its first round as soon as the battle runs; the crowd
    // has jumped to that call and stands again before the test's own call.
    // Each row has its own actions: the front row's jump is action 3, the
    // back row's 6.
    harness.StepFrames(120);
    constexpr std::int32_t kFrontJump = 3;
    constexpr std::int32_t kBackJump = 6;
    BattleAudienceDispatcher::Notify(BattleAudienceDispatcher::kRoundCall);
    harness.StepFrame();
    for (std::size_t i = 0; i < front.size(); ++i) {
        if (i == 4) {
            EXPECT_NE(front[i]->m_CurrentAction, kFrontJump);
            continue;
        }
        EXPECT_EQ(front[i]->m_CurrentAction, kFrontJump) << i;
        const bool keepsPace = i == 0 || i == 8;
        EXPECT_EQ(front[i]->m_ActionStepMul, (keepsPace ? 1 : 3) * AnimObj::kDefaultStepMul) << i;
    }
    for (const AnimObj* obj : back) {
        EXPECT_EQ(obj->m_CurrentAction, kBackJump);
        EXPECT_EQ(obj->m_ActionStepMul, 3 * AnimObj::kDefaultStepMul);
    }
}

} // namespace
} // namespace application
