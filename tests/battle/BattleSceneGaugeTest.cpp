// The bundled battle with both demo fighters: what an ordinary blow leaves
// behind besides the damage, through the program's own collision table,
// fighter parameters and effects.

#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjList.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/CommonEffectGenerator.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/HeadlessHarness.h"

#include "BundledBattleTestSupport.h"

namespace application {
namespace {

// Action numbers of the bundled banks.
constexpr int kStandingDamage = 5;

struct Gauges {
    float m_CC;
    float m_Skill;
};

// Side 0 at -50 facing right, side 1 at +50 facing left: a light blow of
// side 0 lands.
class BattleSceneGaugeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bundled_battle_test::StartFightersAStepApart(m_Harness)); }

    static AnimObj& Body(int side) { return bundled_battle_test::FighterBody(side); }
    static Gauges ReadGauges(int side)
    {
        const PlayerController& player = PlayerPort::GetInstance().GetPlayer(side);
        return {player.m_CCPower.m_Value, player.m_SkillPower.GetDisplayValue()};
    }

    // Side 0's light blow; true once side 1 took its damage action.
    bool LandLightBlow()
    {
        Body(0).PostEvent(NamedEvent::GetInstance().GetEventId(u"攻撃Ｄ"));
        for (int frame = 0; frame < 20; ++frame) {
            m_Harness.StepFrame();
            if (Body(1).m_CurrentAction == kStandingDamage) return true;
        }
        return false;
    }

    tarn_test::CapturingLog m_Log;
    tarn_test::HeadlessHarness m_Harness{TARN_DATA_DIR};
};

TEST_F(BattleSceneGaugeTest, AnOrdinaryBlowFillsBothFightersGauges)
{
    const Gauges attackerBefore = ReadGauges(0);
    const Gauges struckBefore = ReadGauges(1);
    ASSERT_TRUE(LandLightBlow());
    m_Harness.StepFrame();
    EXPECT_GT(ReadGauges(0).m_CC, attackerBefore.m_CC) << "the attacker's drive gauge";
    EXPECT_GT(ReadGauges(0).m_Skill, attackerBefore.m_Skill) << "the attacker's skill bar";
    EXPECT_GT(ReadGauges(1).m_CC, struckBefore.m_CC) << "the struck side's drive gauge";
    EXPECT_GT(ReadGauges(1).m_Skill, struckBefore.m_Skill) << "the struck side's skill bar";
}

TEST_F(BattleSceneGaugeTest, TheBundledHitEffectsDrawFromNoArchivedGenerator)
{
    ASSERT_TRUE(LandLightBlow());
    const AnimObjList& effects = BattlerNode::GetCurrent()->GetCommonEffectGenerator()->GetEffects();
    for (int frame = 0; frame < 5 && effects.IsEmpty(); ++frame) m_Harness.StepFrame();
    ASSERT_FALSE(effects.IsEmpty()) << "the blow showed its spark";
    // The spark runs out over the next frames.
    m_Harness.StepFrames(30);
    EXPECT_FALSE(m_Log.Contains("> CommonEffectHook:"));
}

} // namespace
} // namespace application
