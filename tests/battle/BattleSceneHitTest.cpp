#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/CommonEffectGenerator.h"
#include "app/battle/NamedEvent.h"
#include "app/battle/PlayerPort.h"
#include "tarn_test/HeadlessHarness.h"

namespace application {
namespace {

// Action numbers of the bundled banks.
constexpr int kIdle = 1;
constexpr int kStandingDamage = 5;
constexpr int kLight = 10;
constexpr int kHitSpark = 1;

// The bundled battle with both demo fighters a step apart, facing each
// other: side 0 at -50, side 1 at +50.
class BattleSceneHitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Harness.BootScriptHostWithin(60));
        ASSERT_TRUE(m_Harness.StartBundledBattleWithin(300));
        for (int frame = 0; frame < 300 && !IsSetUp(); ++frame) m_Harness.StepFrame();
        ASSERT_TRUE(IsSetUp()) << "the battle scene runs";
        m_Harness.StepFrames(5);
        for (int side = 0; side < BattlerNode::kSideCount; ++side) {
            AnimObj& body = Body(side);
            body.m_Position = halde::HdVector3{side == 0 ? -50.0f : 50.0f, 0.0f, 0.0f};
            body.m_Flip = halde::HdVector3{side == 0 ? 1.0f : -1.0f, 1.0f, 1.0f};
            PlayerPort::GetInstance().SetPositionOnNewFrame(side, body.m_Position);
        }
        m_Harness.StepFrame();
    }

    static bool IsSetUp() { return BattlerNode::GetCurrent() && BattlerNode::GetCurrent()->GetShadowDraw(); }
    static BattlerNode& Node() { return *BattlerNode::GetCurrent(); }
    static AnimObj& Body(int side) { return *Node().GetPlayer(side).anim_list->GetFirst(); }
    static int Event(const char16_t* name) { return NamedEvent::GetInstance().GetEventId(name); }

    tarn_test::HeadlessHarness m_Harness{TARN_DATA_DIR};
};

TEST_F(BattleSceneHitTest, ALightBlowThatLandsShowsTheSparkAndTheDefendersDamage)
{
    ASSERT_EQ(Body(1).m_CurrentAction, kIdle);
    Body(0).PostEvent(Event(u"攻撃Ｄ"));
    bool sparked = false;
    bool damaged = false;
    for (int frame = 0; frame < 20 && !(sparked && damaged); ++frame) {
        m_Harness.StepFrame();
        ASSERT_EQ(Body(0).m_CurrentAction == kLight || sparked, true) << "the blow is under way, frame " << frame;
        const AnimObjList& effects = Node().GetCommonEffectGenerator()->GetEffects();
        for (AnimObj* effect = effects.GetFirst(); effect; effect = effects.GetNext(*effect)) {
            if (effect->m_CurrentAction == kHitSpark) sparked = true;
        }
        if (Body(1).m_CurrentAction == kStandingDamage) damaged = true;
    }
    EXPECT_TRUE(sparked) << "the collision pass spawned the common hit spark";
    EXPECT_TRUE(damaged) << "the defender took its damage action";
    EXPECT_EQ(PlayerPort::GetInstance().m_LastAttackSide, 0);
}

} // namespace
} // namespace application
