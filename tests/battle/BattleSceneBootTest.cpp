#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/CommonEffectGenerator.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/collision/CollisionEngine.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/HeadlessHarness.h"

namespace application {
namespace {

// The bundled game script's battle (started as a confirm on its title does)
// puts the brawler on side 0 and the kicker on side 1; once its banks are in, the battle node has
// made both bodies, which stand and breathe, and the collision engine
// spawns hits through the node's effect generator.
TEST(BattleSceneBootTest, TheBundledGameStartsTheBattleWithBothDemoFighters)
{
    tarn_test::HeadlessHarness harness(TARN_DATA_DIR);
    ASSERT_TRUE(harness.BootScriptHostWithin(60));
    ASSERT_TRUE(harness.StartBundledBattleWithin(300));
    BattlerNode* node = nullptr;
    for (int frame = 0; frame < 300; ++frame) {
        harness.StepFrame();
        node = BattlerNode::GetCurrent();
        if (node && node->GetShadowDraw()) break;
    }
    ASSERT_NE(node, nullptr) << "the battle scene was created";
    ASSERT_NE(node->GetShadowDraw(), nullptr) << "and set up once its banks were in";

    const char* banks[] = {"fighter/00", "fighter/01"};
    for (int side = 0; side < BattlerNode::kSideCount; ++side) {
        SCOPED_TRACE(side);
        EXPECT_EQ(PlayerPort::GetInstance().GetPlayer(side).GetCharacterId(), side);
        AnimObj* body = node->GetPlayer(side).anim_list->GetFirst();
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->GetBank()->GetName(), banks[side]);
        ASSERT_NE(body->GetUpperScopeBank(), nullptr);
        EXPECT_EQ(body->GetUpperScopeBank()->GetName(), AnimObjBank::kCommonEffectBankName);
        EXPECT_TRUE(body->GetUpperScopeBank()->IsLoaded());
    }
    CommonEffectGenerator* effects = node->GetCommonEffectGenerator();
    ASSERT_NE(effects, nullptr);
    EXPECT_EQ(CollisionEngine::GetInstance().GetHitEffectGenerator(), effects->GetWeakProxy());

    // The shared bank's actions are the collision table's effects: a spark
    // (1) and a guard flash (2), each ending on its own.
    for (int effect : {1, 2}) {
        int number = effect;
        effects->Generate(number, 0.0f, 100.0f, false, true);
    }
    ASSERT_EQ(effects->GetEffects().Count(), 2);
    EXPECT_EQ(effects->GetEffects().GetFirst()->m_CurrentAction, 1);
    harness.StepFrames(30);
    EXPECT_EQ(effects->GetEffects().Count(), 0) << "both effects ran out";

    AnimObj* body = node->GetPlayer(0).anim_list->GetFirst();
    harness.StepFrames(10);
    EXPECT_EQ(node->GetPlayer(0).anim_list->GetFirst(), body) << "the bodies live on";
    EXPECT_TRUE(harness.IsGameScriptRunning());
}

} // namespace
} // namespace application
