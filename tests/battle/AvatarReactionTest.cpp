/*
 * Checks the way from a fighter's body hook to the collision engine and back. Rects go in through
 * the hook, which may leave them out and marks what the AI of that side senses; the engine judges
 * them and hands results and detections to the reactors, and the controllers' state shows the
 * effect. The engine and its table are shared by the whole process, so the fixture empties the
 * rect lists around each test. Some tests call the hook directly with a hand-made result, and the
 * last one runs a whole frame of two fighters.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FighterHitTestSupport.h"
#include "app/battle/fighter/AiShared.h"
#include "app/collision/CollisionEngine.h"
#include "app/collision/CollisionReactor.h"
#include "app/core/Renderer.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace fighter_hit_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tarn_test::RecordingUiReceiver;
using F = CollisionResult::Flag;
using Param = CollisionEngine::RectParamSpecifier;

// Rect types: the two named guards, the two named pushes, a body whose
// owner takes the fixture's "体ダメージ" (16) from an attack, and an attack.
// Rows of the common bank, by number: see the constants below.
constexpr const char* kCollisionTable = R"(
judge_table = {
  { NAME = '立ちガード', [6] = { 10 } },
  { NAME = '屈みガード', [6] = { 14 } },
  { NAME = '押しあたり' },
  { NAME = 'ダウン中押しあたり' },
  { NAME = 'body', [6] = { 16 } },
  { NAME = 'attack' },
}
rect_param = { common = {
  { RectHint = 1, RectType = 5, AttackCore = 1, HitStopCore = 1 },
  { RectHint = 3, RectType = 6, Attack = 100, AttackConcept = 1, HitStop = 10, stun = 20, Score = 500 },
  { RectHint = 7, RectType = 1 },
  { RectHint = 10, RectType = 2 },
  { RectHint = 5, RectType = 6 },
  { RectHint = 0, RectType = 3 },
  { RectHint = 0, RectType = 4 },
  { RectHint = 2, RectType = 1 },
  { RectHint = 9, RectType = 6 },
} }
)";

// The values are the one-based positions of the rows in rect_param.common, as Lua counts them:
// kBodyRow is 1 and kAttackRow9 is the ninth. A row put in the middle of the table shifts the ones
// behind it, so both lists must change together.
enum Row : std::uint32_t {
    kBodyRow = 1,
    kAttackRow,
    kBackGuardRow,
    kDownBackGuardRow,
    kGrabRow,
    kPushRow,
    kDownPushRow,
    kStandGuardRow,
    kAttackRow9,
};

// The rect used where a test cares only about the row and not about the place.
constexpr float kBox[4] = {-30.0f, -100.0f, 60.0f, 100.0f};

// Input-word directions.
constexpr std::uint32_t kRight = 0x01;
// A diagonal has a bit of its own: up-left is 0x08 and not kUp | kLeft, which would be 0x14.
// Holding kDownLeft therefore does not set kLeft.
constexpr std::uint32_t kUp = 0x04;
constexpr std::uint32_t kUpLeft = 0x08;
constexpr std::uint32_t kLeft = 0x10;
constexpr std::uint32_t kDownLeft = 0x20;
constexpr std::uint32_t kDownRight = 0x80;

// The program's engine with the table above, loaded once per process (the
// engine takes its table only once).
CollisionEngine& LoadedEngine()
{
    // Static, so that the Lua state lives on after this call, as the engine does.
    static const halde::HdRefCountablePtr<LuaState> state = LuaState::Create();
    CollisionEngine& engine = CollisionEngine::GetInstance();
    // The first fixture of the process loads the table; later ones find it loaded and get the same
    // engine.
    if (!engine.IsLoaded()) {
        engine.LoadGameParams(Renderer::GetInstance(), state);
        const std::string table = kCollisionTable;
        engine.LoadTable(FileData(std::vector<std::uint8_t>(table.begin(), table.end())));
    }
    return engine;
}

// An opposing projectile: a participant that is not a fighter.
class Projectile final : public CollisionReactor {
public:
    // It stands at x on the ground, unflipped, and ignores its results, so a test sees just what
    // the other side makes of it.
    explicit Projectile(float x) : m_Position(x, 0.0f, 0.0f) {}
    void OnCollision(const CollisionResult&) override {}
    halde::HdVector3 GetPosition() override { return m_Position; }
    bool IsFlipped() override { return false; }
    bool IsAutoguardHack() override { return false; }

    halde::HdVector3 m_Position;
};

// Two fighters with their body hooks on the shared engine. The rects are cleared before and after
// a test, since the engine outlives the fixture and would carry them over.
class AvatarReactionTest : public FighterPairFixture {
protected:
    AvatarReactionTest() : FighterPairFixture(true), m_Engine(LoadedEngine())
    {
        EXPECT_TRUE(m_Engine.IsLoaded());
        m_Engine.Clear();
        // Side 0 at 0 facing right, its opponent at 100.
        Player(0).m_PositionOnNewFrame = halde::HdVector3(0.0f, 0.0f, 0.0f);
        // The default opponent stands to the right of side 0, so for side 0 away is left until a
        // test moves the opponent.
        Player(1).m_PositionOnNewFrame = halde::HdVector3(100.0f, 0.0f, 0.0f);
    }
    ~AvatarReactionTest() override { m_Engine.Clear(); }

    PlayerController::AvatarHook& Hook(int side) const { return *m_Hooks[static_cast<std::size_t>(side)]; }

    // Registers one rect of a side's body; true when the engine took it.
    bool Register(int side, std::uint32_t row, const float (&rect)[4] = kBox)
    {
        // Both counts are taken before the call, since the hook reports nothing itself: a rect it
        // left out shows as unchanged lists.
        const std::uint32_t before = m_Engine.GetRegisterCount();
        const std::size_t rects = CountRects(side);
        Hook(side).RegisterRect(Body(side), rect, Param{0, row});
        const bool taken = CountRects(side) != rects;
        // A rect that reached none of the side's lists must not have raised the engine's register
        // count either.
        EXPECT_TRUE(taken || m_Engine.GetRegisterCount() == before);
        return taken;
    }

    // Adds up the lists of every kind, so a caller need not know which list a row's rect type
    // leads to.
    std::size_t CountRects(int side) const
    {
        std::size_t count = 0;
        for (int kind = 0; kind < CollisionEngine::kListCount; ++kind) {
            count += m_Engine.GetList(side, static_cast<CollisionEngine::ListKind>(kind)).size();
        }
        return count;
    }

    // The register flags a side's first rect of a frame carried.
    std::uint32_t RegisterFlagsOf(int side)
    {
        // Without this, rects of an earlier call would still be there and the body rect would not
        // be the side's first.
        m_Engine.Clear();
        Register(side, kBodyRow);
        // The flags are read from the proxy of the hook's reactor base, which the qualified name
        // selects.
        return Hook(side).CollisionReactor::GetProxy().m_RegisterFlags;
    }

    CollisionEngine& m_Engine;
};

// Guard rects of hint code 7 exist only while the player holds away from
// the opponent, those of 10 only while holding down-away, relative to
// where the opponent stands; grab rects of hint code 5 need a horizontal
// direction.
TEST_F(AvatarReactionTest, GuardAndGrabRectsFollowTheHeldDirection)
{
    struct Case {
        std::uint32_t m_Row;
        float m_OpponentX;
        std::uint32_t m_Held;
        bool m_FlgRegistered;
    };
    // With the opponent at 100 the plain back guard takes left and refuses right; at -100 it is
    // the other way round. Diagonals are refused there, while the grab row accepts down-left for
    // its horizontal part. The body and stand guard rows are the counterparts that need no
    // direction.
    const Case cases[] = {
        {kBackGuardRow, 100.0f, kLeft, true},
        {kBackGuardRow, 100.0f, kUpLeft, false},
        {kBackGuardRow, 100.0f, 0, false},
        {kBackGuardRow, 100.0f, kDownLeft, false},
        {kBackGuardRow, 100.0f, kRight, false},
        {kBackGuardRow, -100.0f, kRight, true},
        {kBackGuardRow, -100.0f, kLeft, false},
        {kDownBackGuardRow, 100.0f, kDownLeft, true},
        {kDownBackGuardRow, 100.0f, kLeft, false},
        {kDownBackGuardRow, -100.0f, kDownRight, true},
        {kDownBackGuardRow, -100.0f, kDownLeft, false},
        {kGrabRow, 100.0f, kRight, true},
        {kGrabRow, 100.0f, kDownLeft, true},
        {kGrabRow, 100.0f, kUp, false},
        {kGrabRow, 100.0f, 0, false},
        {kBodyRow, 100.0f, 0, true},
        {kStandGuardRow, 100.0f, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.m_Row << " opponent " << c.m_OpponentX << " held "
                                        << c.m_Held);
        // Each case starts from empty lists, so that rects of the earlier ones do not pile up.
        m_Engine.Clear();
        Player(1).m_PositionOnNewFrame = halde::HdVector3(c.m_OpponentX, 0.0f, 0.0f);
        Hold(0, c.m_Held);
        EXPECT_EQ(Register(0, c.m_Row), c.m_FlgRegistered);
    }
}

// Goes through the conditions on a grab rect one at a time, and each step builds on the state the
// previous one left.
TEST_F(AvatarReactionTest, GrabRectsWaitForTheLeverGrabCountAndTheTrialDemosScript)
{
    Hold(0, kRight);
    // A count above zero holds the grab back although right is held; at 0 the count no longer
    // stands in the way.
    Player(0).m_NotLeverGrabFrameCount = 3;
    EXPECT_FALSE(Register(0, kGrabRow));
    Player(0).m_NotLeverGrabFrameCount = 0;

    // In a trial's demonstration the human side grabs when the script says,
    // whatever it holds.
    m_AI.m_FlgTrialScene = true;
    // Right is still held at this point, yet the grab is refused: in the demonstration the lever
    // no longer counts for the human side.
    m_AI.m_FlgTrialDemo = true;
    EXPECT_FALSE(Register(0, kGrabRow));
    Hold(0, 0);
    Player(0).m_IsTrialLeverGrab = true;
    // Nothing is held now, so the script's flag alone lets the rect in. The frame count set next
    // still overrules it.
    EXPECT_TRUE(Register(0, kGrabRow));
    Player(0).m_NotLeverGrabFrameCount = 1;
    EXPECT_FALSE(Register(0, kGrabRow));
    Player(0).m_NotLeverGrabFrameCount = 0;

    // The computer side of a demonstration follows the lever as usual.
    Player(0).m_FlgAI = true;
    // The script's flag is still set and the lever is at rest, so the refusal shows that the AI
    // side does not go by the script.
    EXPECT_FALSE(Register(0, kGrabRow));
}

// Follows the flag word bit by bit as the fighter's state changes. It starts at 0x13, and the
// steps after the joint check add one bit each.
TEST_F(AvatarReactionTest, RegisterFlagsCarryTheFightersState)
{
    PlayerController& player = Player(0);
    // Joint category 5 (none) lifts a negative y.
    EXPECT_EQ(RegisterFlagsOf(0), 0x13u);
    // Placing by x takes away bit 0x02, the lift of a negative y: 0x13 becomes 0x11. The holder
    // category below brings it back.
    player.m_JointParam.m_Category = PlayerController::JointParam::kPlaceX;
    EXPECT_EQ(RegisterFlagsOf(0), 0x11u);
    player.m_JointParam.m_Category = PlayerController::JointParam::kHolder;
    // Adds 0x04, giving 0x17. The strong throw invincibility then adds 0x08 for 0x1F, and ignoring
    // the weak pause adds 0x20 for 0x3F.
    player.m_ThrowInvincible = 4;
    EXPECT_EQ(RegisterFlagsOf(0), 0x17u);
    player.m_StrongThrowInvincible = 4;
    EXPECT_EQ(RegisterFlagsOf(0), 0x1Fu);
    Body(0).m_FlgIgnoreWeakPause_Always = true;
    EXPECT_EQ(RegisterFlagsOf(0), 0x3Fu);
}

// An attack rect takes a copy of the fighter's standing along: the rank of the last accepted
// command, both power coefficients and the buffered rival combo count.
TEST_F(AvatarReactionTest, RectsCarryTheRankCoefficientsAndRivalCombo)
{
    PlayerController& player = Player(0);
    player.m_LastAcceptedCommandRank = 7;
    player.m_RivalComboCountBuf = 4;
    Register(0, kAttackRow);
    const auto& attacks = m_Engine.GetList(0, CollisionEngine::kAttackList);
    ASSERT_EQ(attacks.size(), 1u);
    EXPECT_EQ(attacks[0].m_AttackRank, 7u);
    // The first coefficient scales the attack and the second the defence; swapping the pair would
    // go wrong here.
    EXPECT_EQ(attacks[0].m_AttackScale, player.GetPowerCoefficients().first);
    EXPECT_EQ(attacks[0].m_DefenceScale, player.GetPowerCoefficients().second);
    EXPECT_EQ(attacks[0].m_ComboCount, 4);
    EXPECT_EQ(attacks[0].m_Side, 0);
}

// Each rect tells the AI one thing of its side: the first matching row.
TEST_F(AvatarReactionTest, RectsSetTheAISenseBitsOfTheirSide)
{
    struct Case {
        std::uint32_t m_Row;
        bool m_FlgStrongThrowInvincible;
        std::uint32_t m_Bits;
    };
    // The grab row shares rect type 6 with the attack rows but sets no bit. A push rect marks the
    // side as throwable, unless strong throw invincibility is running.
    const Case cases[] = {
        {kStandGuardRow, false, AiShared::kSenseStandGuard},
        // Set even when the rect is left out.
        {kDownBackGuardRow, false, AiShared::kSenseCrouchGuard},
        {kBackGuardRow, false, AiShared::kSenseStandGuard},
        {kBodyRow, false, AiShared::kSenseBody},
        {kPushRow, false, AiShared::kSenseThrowable},
        {kPushRow, true, 0},
        {kDownPushRow, false, AiShared::kSenseGuardTouched},
        {kAttackRow, false, AiShared::kSenseAttack},
        {kAttackRow9, false, AiShared::kSenseAttack},
        {kGrabRow, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Row);
        // Both sides are wiped, so that a bit left by the case before cannot pass for a new one.
        m_AI.m_SenseFlags = {0, 0};
        Player(1).m_StrongThrowInvincible = c.m_FlgStrongThrowInvincible ? 5 : 0;
        Player(1).m_FlgStunRecoveryBlockFrame = false;
        // Calls the hook directly instead of through Register, as the bits do not depend on
        // whether the engine takes the rect. Side 1 is used to show that they land at its own
        // index and leave side 0's at zero.
        Hook(1).RegisterRect(Body(1), kBox, Param{0, c.m_Row});
        EXPECT_EQ(m_AI.m_SenseFlags[1], c.m_Bits);
        EXPECT_EQ(m_AI.m_SenseFlags[0], 0u);
        // The down push row has a second effect: it also raises the controller's stun recovery
        // block flag, which the other rows leave down.
        EXPECT_EQ(Player(1).m_FlgStunRecoveryBlockFrame, c.m_Bits == AiShared::kSenseGuardTouched);
    }
}

// Detection rects meet only the attack rects of participants that are not
// fighters.
TEST_F(AvatarReactionTest, OpposingProjectilesInRangeAreDetectedButFightersAttacksAreNot)
{
    // A fighter's attack well inside both ranges.
    Register(0, kBodyRow);
    // This attack belongs to a fighter's hook, so it must pass unnoticed wherever it lies.
    Register(1, kAttackRow, {-90.0f, -50.0f, 10.0f, 10.0f});
    Body(1).m_Position = halde::HdVector3(0.0f, 0.0f, 0.0f);
    m_Engine.JudgeAll();
    EXPECT_FALSE(Player(0).m_FlgGuardRangeAttackDetected);
    // The one bit present comes from side 0's own body rect; the attack has added none.
    EXPECT_EQ(m_AI.m_SenseFlags[0], AiShared::kSenseBody);

    // A projectile beyond the near rect but within guard range.
    Projectile far(250.0f);
    Register(0, kBodyRow);
    // A projectile has no body hook, so its rect goes to the engine directly, registered for side
    // 1.
    m_Engine.RegisterRect(far, {0.0f, -50.0f, 10.0f, 10.0f}, Param{0, kAttackRow}, 1, 0x01, 0, 1.0f, 1.0f, 0);
    m_Engine.JudgeAll();
    EXPECT_TRUE(Player(0).m_FlgGuardRangeAttackDetected);
    // Masked, because the body rect has set its own bit in the same word.
    EXPECT_EQ(m_AI.m_SenseFlags[0] & AiShared::kSenseMissile, 0u);

    // A near one is sensed by the AI as well.
    Player(0).m_FlgGuardRangeAttackDetected = false;
    // At 150 both ranges are met, at 250 just the guard range, so the limit of the near one lies
    // between the two. The detection flag was lowered first and has to be raised anew.
    Projectile near(150.0f);
    Register(0, kBodyRow);
    m_Engine.RegisterRect(near, {0.0f, -50.0f, 10.0f, 10.0f}, Param{0, kAttackRow}, 1, 0x01, 0, 1.0f, 1.0f, 0);
    m_Engine.JudgeAll();
    EXPECT_TRUE(Player(0).m_FlgGuardRangeAttackDetected);
    EXPECT_EQ(m_AI.m_SenseFlags[0] & AiShared::kSenseMissile, AiShared::kSenseMissile);
    // The bit goes to the side that is threatened, not to the one the projectile belongs to.
    EXPECT_EQ(m_AI.m_SenseFlags[1] & AiShared::kSenseMissile, 0u);
}

// The look needs a struck flag and damage without the guarded-damage flag. The three results
// differ in just these points and keep the same attribute.
TEST_F(AvatarReactionTest, OnlyADamagingHitStartsTheSpecialDamageLook)
{
    PlayerController::AvatarHook& hook = Hook(1);
    CollisionResult result;
    // Struck and with an attribute, but no damage is set yet.
    result.flags = F::kFlagStruck;
    result.attacked_attribute = 3;
    hook.OnCollision(result);
    EXPECT_EQ(hook.m_SpecialDamageFrameCount, 0u);

    result.damage = 10;
    // Now there is damage, but taken through a guard.
    result.flags = F::kFlagStruck | F::kFlagGuardedDamaged;
    hook.OnCollision(result);
    EXPECT_EQ(hook.m_SpecialDamageFrameCount, 0u);

    result.flags = F::kFlagStruck;
    hook.OnCollision(result);
    // The full hit starts the count at 60 frames and keeps the attribute for the look.
    EXPECT_EQ(hook.m_SpecialDamageFrameCount, 60u);
    EXPECT_EQ(hook.m_SpecialDamageAttribute, 3u);
    // The controller took the hit.
    EXPECT_EQ(Player(1).m_health.m_health, 1000 - 20);
}

// A flag for a struck guard is not enough by itself; the refresh ends once the result also says
// that something was struck.
TEST_F(AvatarReactionTest, AConnectedAttackEndsTheAttackRefresh)
{
    PlayerController::AvatarHook& hook = Hook(0);
    hook.m_FlgRefreshCollision = true;
    CollisionResult result;
    result.flags = F::kFlagStruckGuard;
    hook.OnCollision(result);
    EXPECT_TRUE(hook.m_FlgRefreshCollision);
    result.flags = F::kFlagStruckSomething | F::kFlagStruckGuard;
    hook.OnCollision(result);
    EXPECT_FALSE(hook.m_FlgRefreshCollision);
}

// The position is the body's current one, and a negative x in the flip vector counts as flipped.
TEST_F(AvatarReactionTest, TheReactorAnswersWithTheBodysPlaceAndFacing)
{
    Body(1).m_Position = halde::HdVector3(120.0f, 30.0f, 0.0f);
    Body(1).m_Flip = halde::HdVector3(-1.0f, 1.0f, 1.0f);
    EXPECT_EQ(Hook(1).GetPosition().GetX(), 120.0f);
    EXPECT_EQ(Hook(1).GetPosition().GetY(), 30.0f);
    EXPECT_TRUE(Hook(1).IsFlipped());
    Body(1).m_Flip = halde::HdVector3(1.0f, 1.0f, 1.0f);
    EXPECT_FALSE(Hook(1).IsFlipped());
}

TEST_F(AvatarReactionTest, OnlyTheAIFighterThatGuardsEveryHitOrPlaysATrialGuardsEitherPosture)
{
    struct Case {
        const char* m_Name;
        bool m_FlgAI;
        bool m_FlgTraining;
        const char* m_Action;
        const char* m_Guard;
        int m_KeyRecordMode;
        bool m_FlgTrial;
        bool m_FlgAutoguard;
    };
    // The first two rows fulfil everything in training, and the next five each break one
    // condition: the guard option, the action, key replay, the scene or the AI. The last two show
    // that a trial needs no options but still needs the AI.
    const Case cases[] = {
        {"all guard", true, true, "STAND", "ALL_GUARD", 0, false, true},
        {"one hit guard", true, true, "CROUCH", "ONE_HIT_GUARD", 0, false, true},
        {"plain guard", true, true, "STAND", "GUARD", 0, false, false},
        {"computer", true, true, "CPU", "ALL_GUARD", 0, false, false},
        {"replaying keys", true, true, "STAND", "ALL_GUARD", 2, false, false},
        {"outside training", true, false, "STAND", "ALL_GUARD", 0, false, false},
        {"human", false, true, "STAND", "ALL_GUARD", 0, false, false},
        {"trial", true, false, "", "", 0, true, true},
        {"human in a trial", false, false, "", "", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        Player(1).m_FlgAI = c.m_FlgAI;
        m_Environment.m_FlgTrainingScene = c.m_FlgTraining;
        // Replaces the whole option set, so that nothing remains from the case before.
        m_AI.m_Options = {{"ACTION", c.m_Action}, {"GUARD", c.m_Guard}};
        m_AI.m_KeyRecordMode = c.m_KeyRecordMode;
        m_AI.m_FlgTrialScene = c.m_FlgTrial;
        EXPECT_EQ(Hook(1).IsAutoguardHack(), c.m_FlgAutoguard);
    }
}

// A hook can outlive its hold on the controller, and every call must then do nothing or give a
// neutral answer.
TEST_F(AvatarReactionTest, AHookWithoutControllerRegistersNothingAndAnswersAtRest)
{
    PlayerController::AvatarHook& hook = Hook(0);
    // The body gets a place and a flip that are not neutral, so the zero position and unflipped
    // answer below cannot have come from it.
    Body(0).m_Position = halde::HdVector3(50.0f, 10.0f, 0.0f);
    Body(0).m_Flip = halde::HdVector3(-1.0f, 1.0f, 1.0f);
    // A newer hook takes the controller from this one.
    const auto newer = Player(0).CreateAvatarHook();
    // The rest of the test means nothing while the hook still has its controller. The newer hook
    // stays in scope to the end and keeps it.
    ASSERT_EQ(hook.GetController(), nullptr);

    // Left is away from the opponent at 100, so the back guard rect would be taken if the hook had
    // its controller.
    Hold(0, kLeft);
    for (std::uint32_t row : {kBodyRow, kAttackRow, kBackGuardRow, kStandGuardRow}) {
        hook.RegisterRect(Body(0), kBox, Param{0, row});
    }
    EXPECT_EQ(m_Engine.GetRegisterCount(), 0u);
    EXPECT_EQ(CountRects(0), 0u);
    EXPECT_EQ(m_AI.m_SenseFlags[0], 0u);
    EXPECT_EQ(hook.GetPosition().GetX(), 0.0f);
    EXPECT_EQ(hook.GetPosition().GetY(), 0.0f);
    EXPECT_EQ(hook.GetPosition().GetZ(), 0.0f);
    EXPECT_FALSE(hook.IsFlipped());
    EXPECT_FALSE(hook.IsAutoguardHack());

    // Neither of the two detection kinds may reach the controller or the AI.
    hook.OnDetect(0);
    hook.OnDetect(1);
    EXPECT_FALSE(Player(0).m_FlgGuardRangeAttackDetected);
    EXPECT_EQ(m_AI.m_SenseFlags[0], 0u);
    CollisionResult result;
    result.flags = F::kFlagStruck;
    result.damage = 50;
    hook.OnCollision(result);
    // The hit of 50 has not touched the health.
    EXPECT_EQ(Player(0).m_health.m_health, 1000);
}

// Two fighters, their body hooks and the program's collision engine: side
// 0's attack over side 1's body in one frame.
TEST_F(AvatarReactionTest, AnAttackOverTheOpponentsBodyHurtsItInOneFrame)
{
    // The attack row's 100 times these two factors gives the gains of 10 and 20 checked near the
    // end.
    Params().m_CCPowerUpAttackHit = 0.1f;
    Params().m_SkillPowerUpAttackHit = 0.2f;
    RecordingUiReceiver receiver;
    Body(0).m_Position = halde::HdVector3(0.0f, 0.0f, 0.0f);
    Body(0).m_Flip = halde::HdVector3(1.0f, 1.0f, 1.0f);
    Body(1).m_Position = halde::HdVector3(50.0f, 0.0f, 0.0f);
    Body(1).m_Flip = halde::HdVector3(-1.0f, 1.0f, 1.0f);
    // A new action's attack.
    Hook(0).OnActionChanged(Body(0));
    // The two calls are not repeated before the second judgement below, which makes the later
    // attack part of the same activation.
    Hook(0).OnUpdateEnd(Body(0));

    Register(0, kBodyRow);
    // The attack reaches from the attacker's x of 0 to 100, and the defender's body stands at 50.
    Register(0, kAttackRow, {0.0f, -80.0f, 100.0f, 20.0f});
    Register(1, kBodyRow);
    m_Engine.JudgeAll();

    PlayerController& attacker = Player(0);
    PlayerController& defender = Player(1);
    // The row's attack of 100 comes off the full 1000.
    EXPECT_EQ(defender.m_health.m_health, 900);
    EXPECT_EQ(defender.m_ComboCount.m_Value, 1u);
    EXPECT_EQ(defender.m_HitStopCounter, 12u);
    EXPECT_EQ(defender.m_HitStopDelay, 1u);
    EXPECT_EQ(defender.m_StunHardiness.GetWholeValue(), 80);
    EXPECT_EQ(Hook(1).m_SpecialDamageFrameCount, 0u);
    // The event follows from the table: the body type answers rect type 6, the attack, with 16.
    EXPECT_THAT(TakeEvents(1), ElementsAre(kBodyDamage));
    // The attacker stops for the row's 10 frames, while the defender above has a count of 12 and a
    // delay of 1.
    EXPECT_EQ(attacker.m_HitStopCounter, 10u);
    EXPECT_EQ(Body(0).m_CurrentActionAttackResult, 2);
    EXPECT_THAT(TakeEvents(0), ElementsAre(kHit));
    EXPECT_FALSE(Hook(0).m_FlgRefreshCollision);
    EXPECT_EQ(PlayerPort::GetInstance().m_LastAttackSide, 0);
    // The score is the attack row's 500, and the same number goes to the environment as AddScore
    // for side 0.
    EXPECT_EQ(PlayerPort::GetInstance().GetLastHitScore(0), 500);
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("AddScore 0 0 500", "AddOnlineAvatarPoint 0 100"));
    EXPECT_THAT(receiver.GetNames(), ElementsAre("eventP2HpChanged", "eventTrainingScoreBoardSetScore",
                                                 "eventTrainingScoreBoardSetScore", "ChangePlayer1ComboAnimation",
                                                 "eventTrainingScoreBoardSetScore",
                                                 "eventTrainingScoreBoardSetScore",
                                                 "eventTrainingScoreBoardSetScore"));

    // The attacker's gains reach its HUD on its next update.
    receiver.m_Events.clear();
    // The receiver was emptied just before, so the gauge events must come from this update. Other
    // events may come with them, hence the looser match.
    attacker.Update();
    EXPECT_THAT(receiver.GetNames(), Contains("eventP1PowerGaugeAnimationChange"));
    EXPECT_THAT(receiver.GetNames(), Contains("eventP1CCGaugeAnimationChange"));
    EXPECT_EQ(attacker.m_CCPower.m_Value, 10.0f);
    EXPECT_EQ(attacker.m_SkillPower.m_Value, 20.0f);

    // The same activation does not strike twice.
    m_Engine.Clear();
    Register(0, kAttackRow, {0.0f, -80.0f, 100.0f, 20.0f});
    Register(1, kBodyRow);
    m_Engine.JudgeAll();
    // A second strike would have left 800.
    EXPECT_EQ(defender.m_health.m_health, 900);
}

} // namespace
} // namespace fighter_hit_test
