#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjList.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/CommonEffectGenerator.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/fighter/PlayerPort.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/HeadlessHarness.h"

#include "BundledBattleTestSupport.h"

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
    void SetUp() override { ASSERT_TRUE(bundled_battle_test::StartFightersAStepApart(m_Harness)); }

    static BattlerNode& Node() { return *BattlerNode::GetCurrent(); }
    static AnimObj& Body(int side) { return bundled_battle_test::FighterBody(side); }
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

// The brawler's special move throws its slow projectile, which flies until
// it strikes (and bursts) or leaves the view far behind (and is removed).
class BattleSceneProjectileTest : public BattleSceneHitTest {
protected:
    static AnimObj* FindProjectile()
    {
        const AnimObjList& list = *Node().GetPlayer(0).anim_list;
        for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) {
            if (obj->m_ObjName == "projectile") return obj;
        }
        return nullptr;
    }

    // Throws the projectile and steps until it is gone; false when it never
    // appeared or outlived the frames.
    bool ThrowAndWaitUntilGone(int frames, bool& damaged, halde::HdVector3& last)
    {
        Body(0).PostEvent(Event(u"地上固有技28"));
        bool thrown = false;
        for (int frame = 0; frame < frames; ++frame) {
            m_Harness.StepFrame();
            if (Body(1).m_CurrentAction == kStandingDamage) damaged = true;
            AnimObj* projectile = FindProjectile();
            if (projectile) {
                thrown = true;
                last = projectile->m_Position;
                EXPECT_EQ(projectile->m_CollisionGroup, 0);
            } else if (thrown) {
                return true;
            }
        }
        return false;
    }

    // Side 1 stands at x on the ground or high in the air, facing side 0.
    void PlaceOpponent(float x, float y)
    {
        Body(1).m_Position = halde::HdVector3{x, y, 0.0f};
        PlayerPort::GetInstance().SetPositionOnNewFrame(1, Body(1).m_Position);
        m_Harness.StepFrame();
    }
};

TEST_F(BattleSceneProjectileTest, TheProjectileStrikesTheOpponentAndBursts)
{
    PlaceOpponent(300.0f, 0.0f);
    bool damaged = false;
    halde::HdVector3 last;
    EXPECT_TRUE(ThrowAndWaitUntilGone(200, damaged, last));
    EXPECT_TRUE(damaged) << "the defender took its damage action";
    EXPECT_LT(last.GetX(), 300.0f);
}

TEST_F(BattleSceneProjectileTest, AProjectileThatMissesIsRemovedFarOutOfView)
{
    PlaceOpponent(300.0f, 600.0f);
    bool damaged = false;
    halde::HdVector3 last;
    EXPECT_TRUE(ThrowAndWaitUntilGone(600, damaged, last));
    EXPECT_FALSE(damaged);
    // Gone only once far beyond the edge of the view.
    EXPECT_TRUE(BattleCamera::GetInstance().IsOutOfView(last.GetX(), last.GetY(), 0.0f, 140.0f));
}

} // namespace
} // namespace application
