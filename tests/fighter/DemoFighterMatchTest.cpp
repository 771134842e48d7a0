// The demo fighters as players meet them in the bundled versus match: the
// game runs on the headless harness with two fake devices as its users,
// player 2 plays side 1 itself (the match against a second player), and
// the test sets both devices' words before every frame. Everything between the devices and the
// fighters is the program's own: the match script, the port and its
// controllers, the command search, the banks, the collision pass.
#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjList.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/save/OwnerSetting.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using tarn_test::HeadlessHarness;
using namespace tarn_test::raw_device_bits;

// The push boxes' half widths in the banks, the brawler's (side 0) and the
// kicker's (side 1): two fighters whose origins are closer than their sum
// overlap.
constexpr float kPushWidth = 28.0f + 24.0f;
// The faster walk of the two (the kicker's): a step further than touching.
constexpr float kWalkSpeed = 4.0f;
// Where the round puts the fighters (GameParams.Player.distance_round_start).
constexpr float kRoundStartX = 200.0f;
// The kicker's heavy kick reaches this far between the two origins.
constexpr float kKickReach = 140.0f;
// Frames from one heavy kick to the next: the kick is over by then.
constexpr int kKickInterval = 30;

// Action numbers of the banks: idle and jump in both; the knock-out's down
// action of each side's fighter.
constexpr int kIdle = 1;
constexpr int kJump = 3;
constexpr std::array<int, 2> kDown = {15, 13};

class DemoFighterMatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Harness.BootScriptHostWithin(60));
        OwnerSetting::GetInstance().AssignBattleRoundTime(60);
        tarn_test::MakeFakeDevicesTheUsers(*m_Node);
        // The match against the second player: player 2 takes side 1.
        ASSERT_TRUE(m_Harness.StartBundledBattleWithin(300, "vs_player"));
        for (int i = 0; i < 300 && !HeadlessHarness::AskGame("SceneConfig.battle_scene.IsRunning()"); ++i) Step();
        ASSERT_TRUE(HeadlessHarness::AskGame("SceneConfig.battle_scene.IsRunning()"));
        ASSERT_TRUE(StepUntilLogged("lua:round 1 starts", 400));
        for (int i = 0; i < 200 && PlayerPort::GetInstance().IsOperationLocked(); ++i) Step();
        ASSERT_FALSE(PlayerPort::GetInstance().IsOperationLocked()) << "the fight began";
        ASSERT_FALSE(PlayerPort::GetInstance().GetPlayer(1).m_FlgAI) << "player 2 plays side 1";
    }

    // One frame with the two devices' words.
    void Step(std::uint32_t word0 = 0, std::uint32_t word1 = 0)
    {
        m_Node->SetButtons(0, word0);
        m_Node->SetButtons(1, word1);
        m_Node->Update();
        m_Harness.StepFrame();
    }
    bool StepUntilLogged(const std::string& text, int frames)
    {
        for (int i = 0; i < frames && !m_Log.Contains(text); ++i) Step();
        return m_Log.Contains(text);
    }

    static AnimObj& Body(int side) { return *BattlerNode::GetCurrent()->GetPlayer(side).anim_list->GetFirst(); }
    static float X(int side) { return Body(side).m_Position.GetX(); }
    static bool FacesRight(int side) { return Body(side).m_Flip.GetX() > 0.0f; }
    // Side 0 stands left of side 1 and faces right, side 1 faces left; or
    // the other way round.
    static bool FaceEachOther()
    {
        const bool zeroOnLeft = X(0) < X(1);
        return FacesRight(0) == zeroOnLeft && FacesRight(1) == !zeroOnLeft;
    }
    // Carries the side over its opponent to `ahead` beyond it, at the
    // height it has.
    static void PutBeyond(int side, float ahead)
    {
        const float direction = X(side) < X(1 - side) ? 1.0f : -1.0f;
        const halde::HdVector3 at = Body(side).m_Position;
        Body(side).m_Position = halde::HdVector3{X(1 - side) + direction * ahead, at.GetY(), at.GetZ()};
    }

    tarn_test::ScopedTarnHome m_Home;
    tarn_test::CapturingLog m_Log;
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    HeadlessHarness m_Harness{TARN_DATA_DIR};
};

// One player holds forward into the other, who stands, until the pair has
// been pushed all the way to the stage's edge: the two push boxes never
// overlap after a frame, so nobody walks through the other, and the one who
// stands is pushed along.
struct Walker {
    int m_Side;
    std::uint32_t m_Forward;
};
void PrintTo(const Walker& walker, std::ostream* out) { *out << "side " << walker.m_Side << " walks"; }

class DemoFighterPushTest : public DemoFighterMatchTest, public ::testing::WithParamInterface<Walker> {};

TEST_P(DemoFighterPushTest, HoldingForwardIntoTheOpponentPushesItAndNeverWalksThroughIt)
{
    const Walker walker = GetParam();
    const int stander = 1 - walker.m_Side;
    const float standerStart = X(stander);
    float closest = std::fabs(X(1) - X(0));
    for (int frame = 0; frame < 800; ++frame) {
        Step(walker.m_Side == 0 ? walker.m_Forward : 0, walker.m_Side == 1 ? walker.m_Forward : 0);
        const float gap = X(1) - X(0);
        ASSERT_GE(gap, kPushWidth) << "frame " << frame << ": the walker stays on its side, boxes apart";
        closest = std::min(closest, gap);
    }
    EXPECT_LE(closest, kPushWidth + kWalkSpeed) << "the walker reached the other";
    EXPECT_GT(std::fabs(X(stander) - standerStart), 300.0f) << "and pushed it along";
    EXPECT_TRUE(FaceEachOther());
}

INSTANTIATE_TEST_SUITE_P(BothSides, DemoFighterPushTest,
                         ::testing::Values(Walker{0, kRawRight}, Walker{1, kRawLeft}),
                         [](const ::testing::TestParamInfo<Walker>& info) {
                             return "Side" + std::to_string(info.param.m_Side);
                         });

// After the two have crossed, on the ground or by a jump over the other,
// both turn to face each other: the one on the ground at once, the jumper
// once it has landed; and walking on towards the other is pushed back as
// before, from the new side.
TEST_F(DemoFighterMatchTest, FightersWhoCrossTurnToFaceEachOther)
{
    // Side 0 walks up to side 1.
    for (int frame = 0; frame < 300 && X(1) - X(0) > kPushWidth + kWalkSpeed; ++frame) Step(kRawRight);
    ASSERT_LE(X(1) - X(0), kPushWidth + kWalkSpeed);

    // The demo fighters jump straight up; a jump that carries side 0 over
    // side 1 is made by moving it past at the top of its jump, as a forward
    // jump would.
    Step(kRawUp);
    int frames = 0;
    const auto atTop = [] {
        const AnimObj& jumper = Body(0);
        return jumper.m_CurrentAction == kJump && jumper.m_Position.GetY() > 0.0f && jumper.m_Velocity.GetY() <= 0.0f;
    };
    for (; frames < 40 && !atTop(); ++frames) Step();
    ASSERT_EQ(Body(0).m_CurrentAction, kJump);
    ASSERT_GT(Body(0).m_Position.GetY(), 100.0f) << "side 0 is high in the air";
    PutBeyond(0, kPushWidth + 40.0f);
    Step();
    Step();
    EXPECT_TRUE(FacesRight(1)) << "side 1, on the ground, turned to the jumper behind it at once";
    for (frames = 0; frames < 100 && Body(0).m_CurrentAction == kJump; ++frames) {
        Step();
        ASSERT_GT(X(0), X(1)) << "the jumper lands beyond side 1";
    }
    ASSERT_EQ(Body(0).m_CurrentAction, kIdle) << "side 0 landed";
    Step();
    EXPECT_TRUE(FaceEachOther()) << "side 0 faces right: " << FacesRight(0) << ", side 1: " << FacesRight(1);

    // Both crossed on the ground, each now facing away from the other.
    PutBeyond(1, kPushWidth + 40.0f);
    ASSERT_GT(X(1), X(0));
    ASSERT_FALSE(FaceEachOther());
    Step();
    Step();
    EXPECT_TRUE(FaceEachOther()) << "side 0 faces right: " << FacesRight(0) << ", side 1: " << FacesRight(1);

    // Side 1 walks into side 0 from its new side; the push holds it there.
    for (int frame = 0; frame < 200; ++frame) {
        Step(0, kRawLeft);
        ASSERT_GE(X(1) - X(0), kPushWidth) << "frame " << frame;
        ASSERT_TRUE(FaceEachOther()) << "frame " << frame;
    }
}

// Player 2 walks in and kicks until player 1, who stands, is knocked out:
// player 1 goes down and stays down through the end of the round, and
// stands again in the frame the next round begins.
TEST_F(DemoFighterMatchTest, AKnockedOutFighterStaysDownUntilTheNextRound)
{
    PlayerController& loser = PlayerPort::GetInstance().GetPlayer(0);
    for (int frame = 0; frame < 4000 && !loser.IsDead(); ++frame) {
        std::uint32_t word = 0;
        if (X(1) - X(0) > kKickReach) {
            word = kRawLeft;
        } else if (frame % kKickInterval == 0) {
            word = kRawHeavyKick; // one frame pressed, then released
        }
        Step(0, word);
    }
    ASSERT_TRUE(loser.IsDead()) << "player 1 was knocked out";

    int frames = 0;
    for (; frames < 3 && Body(0).m_CurrentAction != kDown[0]; ++frames) Step();
    ASSERT_EQ(Body(0).m_CurrentAction, kDown[0]) << "the knock-out put player 1 down";
    for (frames = 0; frames < 600 && !m_Log.Contains("lua:round 2 starts"); ++frames) {
        ASSERT_EQ(Body(0).m_CurrentAction, kDown[0]) << frames << " frames after the knock-out";
        Step();
    }
    EXPECT_TRUE(m_Log.Contains("lua:round 1: KO, side 1 wins"));
    ASSERT_TRUE(m_Log.Contains("lua:round 2 starts"));
    EXPECT_GE(frames, 150) << "down through the winner's pose";

    // The round start stood player 1 up in its first action, placed the
    // fighters and restored health; the held frames keep it standing,
    // facing player 2, before the fight.
    EXPECT_EQ(Body(0).m_CurrentAction, kIdle) << "up in the round start's frame";
    Step();
    EXPECT_EQ(Body(0).m_CurrentAction, kIdle);
    EXPECT_EQ(X(0), -kRoundStartX);
    EXPECT_TRUE(FaceEachOther());
    EXPECT_TRUE(PlayerPort::GetInstance().IsOperationLocked());
}

} // namespace
} // namespace application
