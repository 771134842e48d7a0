#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CollisionTestSupport.h"

namespace collision_test {
namespace {

using application::collision::CollisionReactorProxy;
using ::testing::ElementsAre;

// Rect types: a guard, a body, a type that reacts to nothing, and three
// attack types whose cells against the body give the judges 3, 7 and 3.
constexpr const char* kJudgeTable =
    "judge_table = {\n"
    "  { NAME = '立ちガード', [4] = { 5, 31, 1 }, [5] = { 5, 31, 1 }, [6] = { 5, 31, 1 } },\n"
    "  { NAME = 'body', [4] = { 3, 23 }, [5] = { 7, 21 }, [6] = { 3, 22 } },\n"
    "  { NAME = '押しあたり' },\n"
    "  { NAME = 'low', [1] = { 8 }, [2] = { 9 } },\n"
    "  { NAME = 'attack', [1] = { 8 }, [2] = { 9 }, [3] = { 10 } },\n"
    "  { NAME = 'attack2', [1] = { 8 }, [2] = { 9 } },\n"
    "}\n";

// The common bank holds the given rows, in order.
std::string MakeTable(const std::vector<std::string>& rows)
{
    std::string text = std::string(kJudgeTable) + "rect_param = { common = {\n";
    for (const std::string& row : rows) text += "  { " + row + " },\n";
    return text + "} }\n";
}

// A box 100 wide and 100 high standing on the participant's point.
constexpr float kBox[4] = {-50.0f, -100.0f, 100.0f, 100.0f};

class CollisionHitFixture : public CollisionFixture {
protected:
    void SetUp() override { m_Engine.m_FlgResolveHits = true; }

    void LoadRows(const std::vector<std::string>& rows, float coef1 = 0.5f, float coef2 = 0.25f)
    {
        const std::string params = "GameParams = { Player = { hit_back_coef1 = " + std::to_string(coef1) +
                                   ", hit_back_coef2 = " + std::to_string(coef2) + " } }";
        ASSERT_EQ(luaL_dostring(L(), params.c_str()), 0);
        Load(MakeTable(rows));
    }

    void Register(FakeReactor& reactor, std::uint32_t row, int side, const float (&rect)[4] = kBox,
                  std::uint32_t flags = 0, int comboCount = 0)
    {
        m_Engine.RegisterRect(reactor, rect, ParamRef{0, row}, side, flags, 0, 1.0f, 1.0f, comboCount);
    }

    // An attack activation that began at `tick`.
    static void Activate(FakeReactor& reactor, std::uint32_t tick)
    {
        reactor.GetProxy().m_OwnerFreshness = application::collision::CollisionFreshness::FromTick(tick);
    }

    static const CollisionResult& Last(const FakeReactor& reactor) { return reactor.m_Results.back(); }

    FakeReactor m_P{"P", m_Journal};
    FakeReactor m_P2{"P2", m_Journal};
    FakeReactor m_Q{"Q", m_Journal};
    FakeReactor m_R{"R", m_Journal};
};

// One attack rect (row 1) of P on side 0 against one rect (row 2) of Q on
// side 1, and what the two results hold afterwards.
struct HitCase {
    const char* m_Name;
    const char* m_Attack;
    const char* m_Struck;
    std::uint32_t m_AttackerRegisterFlags = 0;
    bool m_FlgAttackerFacesLeft = false;
    std::int32_t m_Damage = 0;
    std::int32_t m_AttackPow = 0;
    std::uint32_t m_AttackerFlags = 0;
    std::uint32_t m_StruckFlags = 0;
    std::int32_t m_AttackerFreeze = 0;
    std::int32_t m_StruckFreeze = 0;
    std::int32_t m_Wait = 0; // hitback_wait_time, the same on both sides
    std::int32_t m_Slow = 0; // slow_time, the same on both sides
    float m_HitBack = 0.0f;
};

void PrintTo(const HitCase& c, std::ostream* os) { *os << c.m_Name; }

class CollisionHitTest : public CollisionHitFixture, public ::testing::WithParamInterface<HitCase> {};

TEST_P(CollisionHitTest, OneHitFillsBothResults)
{
    const HitCase& c = GetParam();
    LoadRows({c.m_Attack, c.m_Struck});
    m_P.m_FlgFlipped = c.m_FlgAttackerFacesLeft;
    Activate(m_P, 2);
    Register(m_P, 1, 0, kBox, c.m_AttackerRegisterFlags);
    Register(m_Q, 2, 1);
    m_Engine.JudgeAll();
    const CollisionResult& ra = Last(m_P);
    const CollisionResult& rd = Last(m_Q);
    EXPECT_EQ(rd.damage, c.m_Damage);
    EXPECT_EQ(ra.damage, 0);
    EXPECT_EQ(ra.attack_pow, c.m_AttackPow);
    EXPECT_EQ(rd.attack_pow, c.m_AttackPow);
    EXPECT_EQ(ra.flags, c.m_AttackerFlags) << std::hex << ra.flags;
    EXPECT_EQ(rd.flags, c.m_StruckFlags) << std::hex << rd.flags;
    EXPECT_EQ(ra.freeze_time, c.m_AttackerFreeze);
    EXPECT_EQ(rd.freeze_time, c.m_StruckFreeze);
    EXPECT_EQ(ra.hitback_wait_time, c.m_Wait);
    EXPECT_EQ(rd.hitback_wait_time, c.m_Wait);
    EXPECT_EQ(ra.slow_time, c.m_Slow);
    EXPECT_EQ(rd.slow_time, c.m_Slow);
    EXPECT_EQ(rd.hitback_velocity, c.m_HitBack);
    EXPECT_EQ(ra.hitback_velocity, 0.0f);
}

// Attacker bits: 0x0002 dealt damage, 0x0004 struck a guard, 0x0008 struck.
// Struck bits: 0x0010 concept 3, 0x0020 guarded but damaged, 0x0040 guarded,
// 0x0080 struck, 0x0100 by a fighter, 0x1000 body, 0x2000 and 0x4000 the
// special guards.
constexpr const char* kBody = "RectHint = 1, RectType = 2, AttackCore = 1";
constexpr const char* kGuard = "RectHint = 2, RectType = 1, AttackCore = 1";
constexpr const char* kGuard6 = "RectHint = 6, RectType = 1, AttackCore = 1, HitStopCore = 1.5";
constexpr const char* kGuard11 = "RectHint = 11, RectType = 1, AttackCore = 1";
constexpr const char* kStopBody = "RectHint = 1, RectType = 2, HitStopCore = 1.5";
constexpr const char* kStopGuard = "RectHint = 2, RectType = 1, HitStopCore = 1.5";

INSTANTIATE_TEST_SUITE_P(
    Cases, CollisionHitTest,
    ::testing::Values(
        HitCase{.m_Name = "AttackHundred", .m_Attack = "RectHint = 3, RectType = 5, Attack = 100, AttackConcept = 1",
                .m_Struck = kBody, .m_Damage = 100, .m_AttackPow = 100, .m_AttackerFlags = 0x000A,
                .m_StruckFlags = 0x1080},
        // 2 x 0.1 deals 0.2, raised to the minimum.
        HitCase{.m_Name = "AttackTwoDealsTheMinimum",
                .m_Attack = "RectHint = 3, RectType = 5, Attack = 2, AttackConcept = 1",
                .m_Struck = "RectHint = 1, RectType = 2, AttackCore = 0.1", .m_Damage = 4, .m_AttackPow = 2,
                .m_AttackerFlags = 0x000A, .m_StruckFlags = 0x1080},
        HitCase{.m_Name = "AttackBelowOneDealsNothing",
                .m_Attack = "RectHint = 3, RectType = 5, Attack = 0.5, AttackConcept = 1", .m_Struck = kBody,
                .m_Damage = 0, .m_AttackPow = 0, .m_AttackerFlags = 0x0008, .m_StruckFlags = 0x1080},
        HitCase{.m_Name = "ChipDamageIsASixth", .m_Attack = "RectHint = 3, RectType = 5, Attack = 60, AttackConcept = 2",
                .m_Struck = kGuard, .m_Damage = 10, .m_AttackPow = 60, .m_AttackerFlags = 0x000E,
                .m_StruckFlags = 0x00A0},
        HitCase{.m_Name = "ChipDamageIsAtLeastFour",
                .m_Attack = "RectHint = 3, RectType = 5, Attack = 12, AttackConcept = 2", .m_Struck = kGuard,
                .m_Damage = 4, .m_AttackPow = 12, .m_AttackerFlags = 0x000E, .m_StruckFlags = 0x00A0},
        HitCase{.m_Name = "NoChipOnGuardSix", .m_Attack = "RectHint = 3, RectType = 5, Attack = 60, AttackConcept = 2",
                .m_Struck = kGuard6, .m_Damage = 0, .m_AttackPow = 60, .m_AttackerFlags = 0x000C,
                .m_StruckFlags = 0x20C0},
        HitCase{.m_Name = "NoChipOnGuardEleven",
                .m_Attack = "RectHint = 3, RectType = 5, Attack = 60, AttackConcept = 2", .m_Struck = kGuard11,
                .m_Damage = 0, .m_AttackPow = 60, .m_AttackerFlags = 0x000C, .m_StruckFlags = 0x40C0},
        HitCase{.m_Name = "NormalAttackIsStoppedByGuard",
                .m_Attack = "RectHint = 3, RectType = 5, Attack = 60, AttackConcept = 1", .m_Struck = kGuard,
                .m_Damage = 0, .m_AttackPow = 60, .m_AttackerFlags = 0x000C, .m_StruckFlags = 0x00C0},
        HitCase{.m_Name = "ConceptFivePassesThroughGuard",
                .m_Attack = "RectHint = 3, RectType = 5, Attack = 60, AttackConcept = 5", .m_Struck = kGuard,
                .m_Damage = 60, .m_AttackPow = 60, .m_AttackerFlags = 0x000E, .m_StruckFlags = 0x00A0},
        HitCase{.m_Name = "ConceptZeroDealsNothing",
                .m_Attack = "RectHint = 3, RectType = 5, Attack = 60, AttackConcept = 0", .m_Struck = kBody,
                .m_Damage = 0, .m_AttackPow = 60, .m_AttackerFlags = 0x0008, .m_StruckFlags = 0x1080},
        HitCase{.m_Name = "ConceptThreeMarksTheStruckSide",
                .m_Attack = "RectHint = 3, RectType = 5, Attack = 10, AttackConcept = 3", .m_Struck = kBody,
                .m_Damage = 10, .m_AttackPow = 10, .m_AttackerFlags = 0x000A, .m_StruckFlags = 0x1090},
        HitCase{.m_Name = "HitStopIsStopTimesCore", .m_Attack = "RectHint = 9, RectType = 5, HitStop = 10",
                .m_Struck = kStopBody, .m_AttackerFlags = 0x0008, .m_StruckFlags = 0x0080, .m_AttackerFreeze = 15,
                .m_StruckFreeze = 15, .m_Wait = 15},
        HitCase{.m_Name = "AStrikeStopsTheStruckSideTwoLonger", .m_Attack = "RectHint = 3, RectType = 5, HitStop = 10",
                .m_Struck = kStopBody, .m_AttackerFlags = 0x0008, .m_StruckFlags = 0x1080, .m_AttackerFreeze = 15,
                .m_StruckFreeze = 17, .m_Wait = 17},
        HitCase{.m_Name = "AGuardedStrikeStopsBothAlike", .m_Attack = "RectHint = 3, RectType = 5, HitStop = 10",
                .m_Struck = kStopGuard, .m_AttackerFlags = 0x000C, .m_StruckFlags = 0x00C0, .m_AttackerFreeze = 15,
                .m_StruckFreeze = 15, .m_Wait = 15},
        HitCase{.m_Name = "AProjectileOnGuardSixStopsNoOne", .m_Attack = "RectHint = 3, RectType = 5, HitStop = 10",
                .m_Struck = kGuard6, .m_AttackerFlags = 0x000C, .m_StruckFlags = 0x20C0},
        HitCase{.m_Name = "AFighterOnGuardSixStopsOneLonger", .m_Attack = "RectHint = 3, RectType = 5, HitStop = 10",
                .m_Struck = kGuard6, .m_AttackerRegisterFlags = 0x10, .m_AttackerFlags = 0x000C,
                .m_StruckFlags = 0x21C0, .m_AttackerFreeze = 16, .m_StruckFreeze = 15, .m_Wait = 15},
        HitCase{.m_Name = "SlowMotionReplacesHitStop",
                .m_Attack = "RectHint = 9, RectType = 5, HitStop = 10, HitSlow = 20", .m_Struck = kStopBody,
                .m_AttackerFlags = 0x0008, .m_StruckFlags = 0x0080, .m_Slow = 20},
        HitCase{.m_Name = "AGuardedHitIsNotSlowed", .m_Attack = "RectHint = 9, RectType = 5, HitStop = 10, HitSlow = 20",
                .m_Struck = kStopGuard, .m_AttackerFlags = 0x000C, .m_StruckFlags = 0x00C0, .m_AttackerFreeze = 15,
                .m_StruckFreeze = 15, .m_Wait = 15},
        HitCase{.m_Name = "KnockBackFollowsTheAttackerFacingLeft", .m_Attack = "RectHint = 9, RectType = 5, HitBack = 5",
                .m_Struck = kBody, .m_FlgAttackerFacesLeft = true, .m_AttackerFlags = 0x0008,
                .m_StruckFlags = 0x0080, .m_HitBack = -5.0f},
        HitCase{.m_Name = "GuardedKnockBackIsScaledByPattern",
                .m_Attack = "RectHint = 9, RectType = 5, HitBack = 5, HitBackPattern = 1", .m_Struck = kGuard,
                .m_FlgAttackerFacesLeft = true, .m_AttackerFlags = 0x000C, .m_StruckFlags = 0x00C0,
                .m_HitBack = -2.5f},
        HitCase{.m_Name = "GuardedKnockBackOfPatternTwo",
                .m_Attack = "RectHint = 9, RectType = 5, HitBack = 5, HitBackPattern = 2", .m_Struck = kGuard,
                .m_AttackerFlags = 0x000C, .m_StruckFlags = 0x00C0, .m_HitBack = 1.25f},
        HitCase{.m_Name = "UnguardedKnockBackIgnoresPattern",
                .m_Attack = "RectHint = 9, RectType = 5, HitBack = 5, HitBackPattern = 1", .m_Struck = kBody,
                .m_AttackerFlags = 0x0008, .m_StruckFlags = 0x0080, .m_HitBack = 5.0f},
        HitCase{.m_Name = "NoKnockBackOnGuardSix", .m_Attack = "RectHint = 9, RectType = 5, HitBack = 5",
                .m_Struck = kGuard6, .m_AttackerFlags = 0x000C, .m_StruckFlags = 0x20C0}),
    [](const ::testing::TestParamInfo<HitCase>& info) { return std::string(info.param.m_Name); });

TEST_F(CollisionHitFixture, AHitTakesScoreStunComboAndTheAttackersMarks)
{
    LoadRows({"RectHint = 3, RectType = 5, Attack = 10, AttackConcept = 1, Score = 300.7, stun = 12.9, "
              "guard_crash = 40, ComboLimitRate = 2, GaugeParam = 3",
              kBody});
    Activate(m_P, 2);
    Register(m_P, 1, 0, kBox, 0x10 | 0x20, 5);
    Register(m_Q, 2, 1, kBox, 0x10);
    m_Engine.JudgeAll();
    const CollisionResult& ra = Last(m_P);
    const CollisionResult& rd = Last(m_Q);
    EXPECT_EQ(ra.score, 300);
    EXPECT_EQ(rd.score, 0);
    EXPECT_EQ(rd.stun, 12);
    // A body hit builds no guard crash.
    EXPECT_EQ(rd.guard_crash, 0);
    EXPECT_EQ(rd.combo_limit_rate_type, 2);
    EXPECT_EQ(rd.combo_count, 5);
    EXPECT_EQ(ra.combo_count, -1);
    // Gauge marks on both, struck a fighter; by a fighter, marked, reflected
    // off the ground.
    EXPECT_EQ(ra.flags, 0x800Bu) << std::hex << ra.flags;
    EXPECT_EQ(rd.flags, 0x1381u) << std::hex << rd.flags;
    EXPECT_TRUE(rd.hitback_reflect);
    // No knock-back: from behind when both face the same way.
    EXPECT_TRUE(rd.isbacked_damage);
    // The attacker's own judge against the body.
    EXPECT_EQ(ra.game_event, 9);
    EXPECT_EQ(rd.game_event, 7);
    EXPECT_EQ(m_Q.GetProxy().m_LastHitFreshness.m_TickAge, 4u);
}

TEST_F(CollisionHitFixture, GuardCrashStunGaugeAndComboLimitFollowTheirRules)
{
    LoadRows({"RectHint = 3, RectType = 5, guard_crash = 40, stun = 9, ComboLimitRate = 4, GaugeParam = 1",
              "RectHint = 3, RectType = 5, guard_crash = 40, stun = 9, ComboLimitRate = -2, GaugeParam = 2",
              "RectHint = 3, RectType = 5, guard_crash = 40, stun = 9, ComboLimitRate = 3, GaugeParam = 1.5",
              "RectHint = 3, RectType = 5, guard_crash = 40, stun = 9, Attack = 10, AttackConcept = 1", kGuard,
              kGuard6, kBody});
    const struct {
        std::uint32_t m_AttackRow;
        std::uint32_t m_StruckRow;
        std::int32_t m_GuardCrash;
        std::int32_t m_Stun;
        std::int32_t m_LimitType;
        std::uint32_t m_GaugeA;
        std::uint32_t m_GaugeD;
    } cases[] = {
        // A guard takes the guard crash; rate types from 4 up count as 0.
        {1, 5, 40, 0, 0, 1, 0},
        // Not on the special guards; negative rate types stay.
        {2, 6, 0, 0, -2, 0, 1},
        // No stun without damage; a gauge value that is no whole code marks
        // nothing.
        {3, 7, 0, 0, 3, 0, 0},
        {4, 7, 0, 9, 0, 0, 0},
    };
    std::uint32_t tick = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_AttackRow);
        Activate(m_P, tick++);
        Register(m_P, c.m_AttackRow, 0);
        Register(m_Q, c.m_StruckRow, 1);
        m_Engine.JudgeAll();
        EXPECT_EQ(Last(m_Q).guard_crash, c.m_GuardCrash);
        EXPECT_EQ(Last(m_Q).stun, c.m_Stun);
        EXPECT_EQ(Last(m_Q).combo_limit_rate_type, c.m_LimitType);
        EXPECT_EQ(Last(m_P).flags & 1u, c.m_GaugeA);
        EXPECT_EQ(Last(m_Q).flags & 1u, c.m_GaugeD);
    }
}

TEST_F(CollisionHitFixture, DamageRatesAndScalesMultiplyTheDamage)
{
    LoadRows({"RectHint = 3, RectType = 5, Attack = 100, AttackConcept = 1", kBody});
    m_Engine.SetAttackRate(0, 0.5f);
    m_Engine.SetDefenceRate(1, 1.5f);
    Activate(m_P, 2);
    m_Engine.RegisterRect(m_P, kBox, ParamRef{0, 1}, 0, 0, 0, 0.7f, 1.0f, 0);
    m_Engine.RegisterRect(m_Q, kBox, ParamRef{0, 2}, 1, 0, 0, 1.0f, 0.5f, 0);
    m_Engine.JudgeAll();
    // (1.5 x 0.5) x ((1 x 0.7 x 0.5) x 100) = 26.25, truncated.
    EXPECT_EQ(Last(m_Q).damage, 26);
}

TEST_F(CollisionHitFixture, ANeverStartedOrAlreadyCountedActivationStrikesNothing)
{
    LoadRows({"RectHint = 3, RectType = 5, Attack = 10, AttackConcept = 1", kBody});
    Register(m_P, 1, 0);
    Register(m_Q, 2, 1);
    m_Engine.JudgeAll();
    // No activation: not even the attacker's event.
    EXPECT_EQ(Last(m_P).game_event, 0);
    EXPECT_EQ(Last(m_Q).flags, 0u);

    Activate(m_P, 3);
    m_Q.GetProxy().m_LastHitFreshness = m_P.GetProxy().m_OwnerFreshness;
    Register(m_P, 1, 0);
    Register(m_Q, 2, 1);
    m_Engine.JudgeAll();
    EXPECT_EQ(Last(m_P).game_event, 0);
    EXPECT_EQ(Last(m_Q).damage, 0);

    // The next activation strikes once, and only once across frames.
    Activate(m_P, 4);
    for (int frame = 0; frame < 2; ++frame) {
        Register(m_P, 1, 0);
        Register(m_Q, 2, 1);
        m_Engine.JudgeAll();
        EXPECT_EQ(Last(m_Q).damage, frame == 0 ? 10 : 0);
    }
}

TEST_F(CollisionHitFixture, AnAttackerHearsOfAMeetingThatStrikesNothing)
{
    // The struck rect's row has no cell for this attack type: no hit, but
    // the attacker's own cell gives it its event.
    LoadRows({"RectHint = 3, RectType = 5, Attack = 10, AttackConcept = 1", "RectHint = 1, RectType = 3"});
    Activate(m_P, 2);
    Register(m_P, 1, 0);
    Register(m_Q, 2, 1);
    m_Engine.JudgeAll();
    EXPECT_EQ(Last(m_P).game_event, 10);
    EXPECT_EQ(Last(m_P).flags, 0u);
    EXPECT_EQ(Last(m_Q).flags, 0u);
    EXPECT_EQ(Last(m_Q).game_event, 0);
    EXPECT_EQ(m_Q.GetProxy().m_LastHitFreshness.m_TickAge, 1u);
}

struct TwoHitCase {
    const char* m_Name;
    std::uint32_t m_FirstRow;
    std::uint32_t m_SecondRow;
    std::int32_t m_AttackedJudge;
    std::int32_t m_Attribute;
    std::int32_t m_Effect;
    float m_EffectX;
};

void PrintTo(const TwoHitCase& c, std::ostream* os) { *os << c.m_Name; }

class CollisionTwoHitTest : public CollisionHitFixture, public ::testing::WithParamInterface<TwoHitCase> {};

// Rows: 1 judge 7 (type 5), 2 judge 3 (type 6), 3 judge 3 (type 4), 4 the
// body. Each attack carries its own attribute, kind and effect.
TEST_P(CollisionTwoHitTest, TheSmallestJudgeNamesTheAttackerAndTheEffect)
{
    const TwoHitCase& c = GetParam();
    LoadRows({"RectHint = 3, RectType = 5, AttackAttribute = 51, AttackKind = 61, Effect = 71",
              "RectHint = 3, RectType = 6, AttackAttribute = 52, AttackKind = 62, Effect = 72",
              "RectHint = 3, RectType = 4, AttackAttribute = 53, AttackKind = 63, Effect = 73",
              "RectHint = 1, RectType = 2"});
    // The first attacker reaches the body's left half, the second its right.
    constexpr float kLeft[4] = {-50.0f, -100.0f, 40.0f, 100.0f};
    constexpr float kRight[4] = {0.0f, -100.0f, 40.0f, 100.0f};
    Activate(m_P, 2);
    Activate(m_P2, 3);
    Register(m_P, c.m_FirstRow, 0, kLeft);
    Register(m_P2, c.m_SecondRow, 0, kRight);
    Register(m_Q, 4, 1);
    m_Engine.JudgeAll();
    const CollisionResult& rd = Last(m_Q);
    EXPECT_EQ(rd.game_event, 3);
    EXPECT_EQ(rd.attacked_judge, c.m_AttackedJudge);
    EXPECT_EQ(rd.attacked_attribute, c.m_Attribute);
    EXPECT_EQ(rd.attacked_kind, c.m_Attribute + 10);
    EXPECT_EQ(m_Q.GetProxy().m_EffectID, c.m_Effect);
    // The centre of the overlap of that hit.
    EXPECT_EQ(m_Q.GetProxy().m_EffectPosition, halde::HdPoint3(c.m_EffectX, -50.0f, 0.0f));
    // Both struck, both attackers heard their own judge.
    EXPECT_EQ(Last(m_P).game_event, 9);
    EXPECT_EQ(Last(m_P2).game_event, 9);
    EXPECT_EQ(rd.flags, 0x1080u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollisionTwoHitTest,
    ::testing::Values(
        // 7 then 3 of a larger type: the effect is the second's, the identity
        // stays the first's.
        TwoHitCase{"SevenThenThreeOfALargerType", 1, 2, 5, 51, 72, 20.0f},
        // 7 then 3 of a smaller type: both are the second's.
        TwoHitCase{"SevenThenThreeOfASmallerType", 1, 3, 4, 53, 73, 20.0f},
        // 3 then 7: the second changes nothing, though its type is smaller.
        TwoHitCase{"ThreeThenSeven", 2, 1, 6, 52, 72, -30.0f},
        // An equal judge is no smaller: the first hit keeps both.
        TwoHitCase{"ThreeThenThree", 2, 3, 6, 52, 72, -30.0f}),
    [](const ::testing::TestParamInfo<TwoHitCase>& info) { return std::string(info.param.m_Name); });

TEST_F(CollisionHitFixture, AGuardedAttackerShowsTheJudgeCellsEffect)
{
    // The guard's cell: effect 31 placed at the struck participant.
    LoadRows({"RectHint = 3, RectType = 5, Attack = 10, AttackConcept = 1, Effect = 71", kGuard});
    m_Q.m_Position = halde::HdVector3(20.0f, -5.0f, 0.0f);
    Activate(m_P, 2);
    Register(m_P, 1, 0);
    Register(m_Q, 2, 1);
    m_Engine.JudgeAll();
    EXPECT_EQ(m_Q.GetProxy().m_EffectID, 31);
    EXPECT_EQ(m_Q.GetProxy().m_EffectPosition, halde::HdPoint3(20.0f, -5.0f, 0.0f));
    EXPECT_EQ(Last(m_Q).game_event, 5);
}

TEST_F(CollisionHitFixture, AGrabFollowedByANormalHitKeepsGrabbedButEndsGrabbing)
{
    LoadRows({"RectHint = 4, RectType = 5", "RectHint = 3, RectType = 5", "RectHint = 1, RectType = 2"});
    // The grab reaches Q on the left only, the strike R on the right only.
    constexpr float kGrabLeft[4] = {-250.0f, -100.0f, 100.0f, 100.0f};
    constexpr float kStrikeRight[4] = {150.0f, -100.0f, 100.0f, 100.0f};
    m_Q.m_Position = halde::HdVector3(-200.0f, 0.0f, 0.0f);
    m_R.m_Position = halde::HdVector3(200.0f, 0.0f, 0.0f);
    const struct {
        std::uint32_t m_FirstRow;
        std::uint32_t m_SecondRow;
        std::uint32_t m_AttackerFlags;
    } cases[] = {
        {1, 2, 0x0408},
        // A grab after the strike: still grabbing.
        {2, 1, 0x0C08},
    };
    for (const auto& c : cases) {
        Activate(m_P, 2 + c.m_FirstRow);
        m_Q.GetProxy().m_LastHitFreshness = {};
        m_R.GetProxy().m_LastHitFreshness = {};
        Register(m_P, c.m_FirstRow, 0, c.m_FirstRow == 1 ? kGrabLeft : kStrikeRight);
        Register(m_P, c.m_SecondRow, 0, c.m_SecondRow == 1 ? kGrabLeft : kStrikeRight);
        Register(m_Q, 3, 1);
        Register(m_R, 3, 1);
        m_Engine.JudgeAll();
        EXPECT_EQ(Last(m_P).flags, c.m_AttackerFlags) << std::hex << Last(m_P).flags;
        // Grabbed, struck, no body hit from a grab.
        EXPECT_EQ(Last(m_Q).flags, 0x0480u) << std::hex << Last(m_Q).flags;
        EXPECT_EQ(Last(m_R).flags, 0x1080u) << std::hex << Last(m_R).flags;
    }
}

TEST_F(CollisionHitFixture, AnActivationThatStruckAGuardCannotStrikeTheBodyInTheSameFrame)
{
    LoadRows({"RectHint = 3, RectType = 5, Attack = 10, AttackConcept = 1", kGuard, kBody});
    Activate(m_P, 2);
    Register(m_P, 1, 0);
    Register(m_Q, 2, 1);
    Register(m_Q, 3, 1);
    m_Engine.JudgeAll();
    // Both meetings were judged, the second refused.
    EXPECT_THAT(m_Journal, ElementsAre("hit P:1>Q:2", "hit P:1>Q:3", "react P", "react Q"));
    const CollisionResult& rd = Last(m_Q);
    EXPECT_EQ(rd.flags, 0x00C0u) << std::hex << rd.flags;
    EXPECT_EQ(rd.damage, 0);
    EXPECT_EQ(rd.attack_pow, 10);
    EXPECT_EQ(Last(m_P).attack_pow, 10);
}

// Two knock-backs on one participant: -1, then 1/3 scaled by 3 on a guard.
// In float the product rounds to 1 before the sum, so they cancel; a fused
// multiply-add would keep the product's low bits and leave 2^-25.
TEST_F(CollisionHitFixture, KnockBackIsRoundedBeforeItIsAdded)
{
    const float third = static_cast<float>(1.0 / 3.0);
    ASSERT_NE(std::fma(third, 3.0f, -1.0f), 0.0f);
    LoadRows({"RectHint = 9, RectType = 5, HitBack = 1", "RectHint = 9, RectType = 5, HitBack = 1/3, HitBackPattern = 1",
              kGuard},
             3.0f);
    m_P.m_FlgFlipped = true;
    Activate(m_P, 2);
    Activate(m_P2, 3);
    Register(m_P, 1, 0);
    Register(m_P2, 2, 0);
    Register(m_Q, 3, 1);
    m_Engine.JudgeAll();
    EXPECT_EQ(Last(m_Q).hitback_velocity, 0.0f);
}

TEST_F(CollisionHitFixture, KnockBackTellsWhetherTheHitCameFromBehind)
{
    LoadRows({"RectHint = 9, RectType = 5, HitBack = 5", "RectHint = 9, RectType = 5, HitBack = -5", kBody});
    const struct {
        std::uint32_t m_Row;
        bool m_FlgAttackerLeft;
        bool m_FlgStruckLeft;
        bool m_Behind;
    } cases[] = {
        // Facing each other, pushed away: from the front.
        {1, false, true, false},
        // Same facing, pushed forward: from behind.
        {1, false, false, true},
        // Facing each other but pulled in: counts as from behind.
        {2, false, true, true},
        {2, true, true, false},
    };
    std::uint32_t tick = 2;
    for (const auto& c : cases) {
        m_P.m_FlgFlipped = c.m_FlgAttackerLeft;
        m_Q.m_FlgFlipped = c.m_FlgStruckLeft;
        Activate(m_P, tick++);
        Register(m_P, c.m_Row, 0);
        Register(m_Q, 3, 1);
        m_Engine.JudgeAll();
        EXPECT_EQ(Last(m_Q).isbacked_damage, c.m_Behind) << c.m_Row << c.m_FlgAttackerLeft << c.m_FlgStruckLeft;
    }
}

TEST_F(CollisionHitFixture, ClashingAttacksStrikeEachOtherUnlessCancelled)
{
    LoadRows({"RectHint = 3, RectType = 5, Attack = 10, AttackConcept = 1, AttackHard = 3, AttackCore = 1",
              "RectHint = 3, RectType = 2, Attack = 20, AttackConcept = 1, AttackHard = 7, Effect = 9"});
    Activate(m_P, 2);
    Activate(m_Q, 3);
    Register(m_P, 1, 0);
    Register(m_Q, 2, 1);
    m_Engine.JudgeAll();
    // P's softer attack was cancelled; Q's struck P (type 5 meets type 2 as
    // the body cell does).
    EXPECT_EQ(Last(m_P).damage, 20);
    EXPECT_EQ(Last(m_Q).damage, 0);
    EXPECT_EQ(Last(m_Q).flags, 0x000Au);
}

} // namespace
} // namespace collision_test
