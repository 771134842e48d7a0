// The demo fighters' plain blows in the bundled battle, thrown from the
// devices' words as a player presses them: every attack button starts a
// blow of its strength for both fighters, and every blow lands on the other
// fighter standing still, crouching or walking in (its health drops and the
// hit is counted). Everything between the words and the result is the
// program's own: the port and its controllers, the command table, the
// banks, the collision table and the hit handling. Each case starts from
// one snapshot of the battle, taken with the fighters a step apart.

#include <algorithm>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjIdentity.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/input/Input.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"

#include "BundledBattleTestSupport.h"
#include "SnapshotTestBlocks.h"

namespace application {
namespace {

using namespace tarn_test::raw_device_bits;

// Action numbers shared by both demo banks.
constexpr int kIdle = 1;
constexpr int kWalk = 2;
constexpr int kHeavy = 4;
constexpr int kCrouch = 7;
constexpr int kLight = 10;

// Side 0 is the brawler, standing left and facing right; side 1 the
// kicker, standing right and facing left.
constexpr int kBrawler = 0;
constexpr int kKicker = 1;

// Frames the defender holds its posture before the press, so that it
// crouches or walks when the blow starts.
constexpr int kSettleFrames = 8;
// Frames after the press within which a blow has landed (start-up, active
// frames and hit-stop of the slowest blow, with room to spare).
constexpr int kLandFrames = 30;

const char* NameOf(int side) { return side == kBrawler ? "brawler" : "kicker"; }

struct Button {
    std::uint32_t m_Word;
    const char* m_Name;
    int m_Action; // the blow it starts
};
constexpr Button kButtons[] = {
    {kRawLightPunch, "light punch", kLight},
    {kRawHeavyPunch, "heavy punch", kHeavy},
    {kRawLightKick, "light kick", kLight},
    {kRawHeavyKick, "heavy kick", kHeavy},
};

enum class Posture { kStanding, kCrouching, kWalking };
const char* NameOf(Posture posture)
{
    switch (posture) {
    case Posture::kStanding: return "standing";
    case Posture::kCrouching: return "crouching";
    case Posture::kWalking: return "walking in";
    }
    return "?";
}

// The bundled battle of the two demo fighters a step apart, driven by both
// sides' device words frame by frame.
class DemoFighterBlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bundled_battle_test::StartBareBattleAStepApart(m_Harness));
        Step(0, 0);
        m_Start = snapshot_test::SaveBattle();
        ASSERT_FALSE(m_Start.empty());
    }
    void TearDown() override
    {
        // The controllers outlive the battle; their inputs must not outlive
        // the node that owns them.
        Player(0).SetInput(nullptr);
        Player(1).SetInput(nullptr);
    }

    static PlayerController& Player(int side) { return PlayerPort::GetInstance().GetPlayer(side); }
    static AnimObj& Body(int side) { return bundled_battle_test::FighterBody(side); }

    // One frame with both sides' device words.
    void Step(std::uint32_t side0, std::uint32_t side1)
    {
        Player(0).SetInput(halde::MakeRefCounted<Input>(*m_Node, 0, side0));
        Player(1).SetInput(halde::MakeRefCounted<Input>(*m_Node, 1, side1));
        m_Harness.StepFrame();
    }
    // One frame with the attacker's and the defender's words.
    void Step(int attacker, std::uint32_t attack, std::uint32_t defence)
    {
        if (attacker == 0) {
            Step(attack, defence);
        } else {
            Step(defence, attack);
        }
    }

    // The device word that holds the posture on side `side`: towards the
    // opponent is right for side 0 and left for side 1.
    static std::uint32_t HoldingWord(int side, Posture posture)
    {
        switch (posture) {
        case Posture::kStanding: return 0;
        case Posture::kCrouching: return kRawDown;
        case Posture::kWalking: return side == 0 ? kRawRight : kRawLeft;
        }
        return 0;
    }
    static int ActionOf(Posture posture)
    {
        switch (posture) {
        case Posture::kStanding: return kIdle;
        case Posture::kCrouching: return kCrouch;
        case Posture::kWalking: return kWalk;
        }
        return 0;
    }

    // Back to the snapshot; the defender holds its posture, then the
    // attacker presses the button for one frame.
    ::testing::AssertionResult PressFromTheStart(int attacker, const Button& button, Posture posture)
    {
        if (!snapshot_test::LoadBattle(m_Start)) return ::testing::AssertionFailure() << "the snapshot loads";
        const int defender = 1 - attacker;
        const std::uint32_t hold = HoldingWord(defender, posture);
        for (int frame = 0; frame < kSettleFrames; ++frame) Step(attacker, 0, hold);
        if (Body(defender).m_CurrentAction != ActionOf(posture)) {
            return ::testing::AssertionFailure() << "the defender is " << NameOf(posture) << ": action "
                                                 << Body(defender).m_CurrentAction;
        }
        Step(attacker, button.m_Word, hold);
        return ::testing::AssertionSuccess();
    }

    // Back to the snapshot with the kicker standing `distance` in front of
    // the brawler; the brawler presses the button for one frame.
    ::testing::AssertionResult PressAtDistance(const Button& button, float distance)
    {
        if (!snapshot_test::LoadBattle(m_Start)) return ::testing::AssertionFailure() << "the snapshot loads";
        AnimObj& kicker = Body(kKicker);
        kicker.m_Position = halde::HdVector3{Body(kBrawler).m_Position.GetX() + distance, 0.0f, 0.0f};
        PlayerPort::GetInstance().SetPositionOnNewFrame(kKicker, kicker.m_Position);
        Step(0, 0);
        Step(button.m_Word, 0);
        return ::testing::AssertionSuccess();
    }

    std::string m_Start;

private:
    // The battle's identities come from a seeded generator, as in the
    // program.
    AnimObjIdentity m_Identities{0x5eed};
    AnimObjIdentity::ScopedInstall m_InstalledIdentities{m_Identities};
    tarn_test::HeadlessHarness m_Harness{TARN_DATA_DIR};
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
};

// Light punch and light kick throw the light blow, heavy punch and heavy
// kick the heavy one, for either fighter.
TEST_F(DemoFighterBlowTest, EveryButtonStartsTheBlowOfItsStrengthForBothFighters)
{
    for (const int attacker : {kBrawler, kKicker}) {
        for (const Button& button : kButtons) {
            SCOPED_TRACE(std::string(NameOf(attacker)) + ", " + button.m_Name);
            ASSERT_TRUE(PressFromTheStart(attacker, button, Posture::kStanding));
            EXPECT_EQ(Body(attacker).m_CurrentAction, button.m_Action);
        }
    }
}

// Every button's blow of each fighter lands on the other standing still
// (no input at all, as a player who presses nothing), crouching, and
// walking in: the defender loses health and the hit counts in its combo.
TEST_F(DemoFighterBlowTest, EveryBlowLandsOnTheOtherFighterStandingCrouchingOrWalkingIn)
{
    for (const int attacker : {kBrawler, kKicker}) {
        const int defender = 1 - attacker;
        for (const Posture posture : {Posture::kStanding, Posture::kCrouching, Posture::kWalking}) {
            for (const Button& button : kButtons) {
                SCOPED_TRACE(std::string(NameOf(attacker)) + "'s " + button.m_Name + " on the " + NameOf(defender) +
                             " " + NameOf(posture));
                ASSERT_TRUE(PressFromTheStart(attacker, button, posture));
                ASSERT_EQ(Body(attacker).m_CurrentAction, button.m_Action);
                const std::int32_t full = Player(defender).m_health.m_FullHealth;
                std::uint32_t hits = 0;
                for (int frame = 0; frame < kLandFrames; ++frame) {
                    Step(attacker, 0, HoldingWord(defender, posture));
                    hits = std::max(hits, Player(defender).m_ComboCount.m_Value);
                }
                EXPECT_LT(Player(defender).m_health.m_health, full) << "the defender's health drops";
                EXPECT_EQ(hits, 1u) << "the hit is counted";
            }
        }
    }
}

// A combo ends once the defender is back in its stance: a blow thrown after
// the first one's recovery starts a combo of its own, so the hit counter
// shows one hit again instead of the round's hits so far.
TEST_F(DemoFighterBlowTest, ABlowAfterTheDefenderRecoveredStartsANewCombo)
{
    // Frames within which both fighters are back in their stance after a
    // light blow (its recovery and the defender's hit stun, with room).
    constexpr int kRecoverFrames = 120;
    constexpr int kStillFrames = 10;
    for (const int attacker : {kBrawler, kKicker}) {
        const int defender = 1 - attacker;
        SCOPED_TRACE(std::string(NameOf(attacker)) + "'s light blows");
        ASSERT_TRUE(PressFromTheStart(attacker, kButtons[0], Posture::kStanding));
        const float apart = Body(defender).m_Position.GetX() - Body(attacker).m_Position.GetX();
        for (int frame = 0; frame < kLandFrames; ++frame) Step(attacker, 0, 0);
        ASSERT_EQ(Player(defender).m_ComboCount.m_Value, 1u);

        int still = 0;
        for (int frame = 0; frame < kRecoverFrames && still < kStillFrames; ++frame) {
            Step(attacker, 0, 0);
            const bool inStance = Body(attacker).m_CurrentAction == kIdle && Body(defender).m_CurrentAction == kIdle;
            still = inStance ? still + 1 : 0;
        }
        ASSERT_EQ(still, kStillFrames) << "both fighters stand in their stance again";
        // The first blow pushed the defender back: as far apart as before.
        AnimObj& body = Body(defender);
        body.m_Position = halde::HdVector3{Body(attacker).m_Position.GetX() + apart, 0.0f, 0.0f};
        PlayerPort::GetInstance().SetPositionOnNewFrame(defender, body.m_Position);
        Step(attacker, 0, 0);

        const std::int32_t before = Player(defender).m_health.m_health;
        Step(attacker, kButtons[0].m_Word, 0);
        std::uint32_t hits = 0;
        for (int frame = 0; frame < kLandFrames; ++frame) {
            Step(attacker, 0, 0);
            hits = std::max(hits, Player(defender).m_ComboCount.m_Value);
        }
        ASSERT_LT(Player(defender).m_health.m_health, before) << "the second blow lands";
        EXPECT_EQ(hits, 1u) << "the second blow starts a new combo";
    }
}

// The brawler's fists are drawn out to 128 (straight punch) and 110 (jab)
// in front of his origin, the kicker's raised lead fist 46 in front of hers
// at that height: a punch thrown from where the drawn fist meets her guard
// strikes her, and one from a little farther misses.
struct Reach {
    Button m_Button;
    float m_Touching;
};
constexpr float kStraightPunchTouch = 128.0f + 46.0f;
constexpr float kJabTouch = 110.0f + 46.0f;
constexpr Reach kReaches[] = {
    {kButtons[0], kJabTouch},
    {kButtons[1], kStraightPunchTouch},
    {kButtons[2], kJabTouch},
    {kButtons[3], kStraightPunchTouch},
};

TEST_F(DemoFighterBlowTest, TheBrawlersPunchesStrikeTheKickerStandingStillWhereverTheFistIsSeenToMeetHer)
{
    for (const Reach& reach : kReaches) {
        for (const float beyond : {-4.0f, 4.0f}) {
            const float distance = reach.m_Touching + beyond;
            SCOPED_TRACE(std::string(reach.m_Button.m_Name) + " from " + std::to_string(static_cast<int>(distance)));
            ASSERT_TRUE(PressAtDistance(reach.m_Button, distance));
            ASSERT_EQ(Body(kBrawler).m_CurrentAction, reach.m_Button.m_Action);
            const std::int32_t full = Player(kKicker).m_health.m_FullHealth;
            for (int frame = 0; frame < kLandFrames; ++frame) Step(0, 0);
            if (beyond < 0.0f) {
                EXPECT_LT(Player(kKicker).m_health.m_health, full) << "the fist that touches her strikes";
            } else {
                EXPECT_EQ(Player(kKicker).m_health.m_health, full) << "the fist that stops short misses";
            }
        }
    }
}

} // namespace
} // namespace application
