/*
 * Runs a collision engine against scripted fake reactors and checks how it registers, pairs and
 * resolves rectangles. Each test loads the same small parameter table, registers rects for
 * reactors on side 0 or 1, then usually runs JudgeAll once per simulated frame. The engine and the
 * reactors write hits, reactions and detections as text lines into one shared journal, so a test
 * can compare both the content and the order of events. Numeric outcomes such as push distance or
 * game event are read from the result each reactor receives at the end of a pass. A pass uses up
 * its registrations, so a test that judges again must register again first.
 */
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CollisionTestSupport.h"
#include "app/collision/HitEffectGenerator.h"

namespace collision_test {
namespace {

using application::collision::CollisionReactorProxy;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Parameter rows of the common bank.
enum Row : std::uint32_t {
    // Numbering starts at 1 because the rows are positional entries of a Lua table, and the order
    // must match rect_param.common below. Inserting a row in the middle shifts the later ones, and
    // it also breaks expectations that spell the number out, such as "hit P:3>Q:5" for kAttack
    // against kTarget.
    kPush = 1,     // body, push 1, yield 1
    kPushStrong,   // body, push 2, yield 1
    kAttack,       // hint 3
    kGuard,        // hint 2, standing guard
    kTarget,       // hint 1
    kSensor,       // hint 8
    kGrab,         // hint 4
    kStrongGrab,   // hint 5
    kNoList,       // hint -1
    kAttack9,      // hint 9
    kGuard6,
    kGuard7,
    kGuard10,
    kGuard11,
    kTarget12,
    kHardMinus5,   // hint 3 attacks of AttackHard -5, 3, 7, 9, -3
    kHard3,
    kHard7,
    kHard9,
    kHardMinus3,
};

// RectType picks a judge_table entry by position, so type 5 is 'attack', 6 'sensor' and 7 'body'.
// The bracketed keys inside an entry are the type of the other rect: a sensor over a body finds
// [7] = { 9 }, which is the game event 9 expected further down. One line of common holds five
// rows, 11 to 15, so source lines can't be counted as rows.
constexpr const char* kTable =
    "judge_table = {\n"
    "  { NAME = '立ちガード', [5] = { 3 } },\n"
    "  { NAME = '屈みガード', [5] = { 3 } },\n"
    "  { NAME = '押しあたり' },\n"
    "  { NAME = 'ダウン中押しあたり' },\n"
    "  { NAME = 'attack', [7] = { 4 }, [5] = { 6 } },\n"
    "  { NAME = 'sensor', [7] = { 9 }, [3] = { 8 }, [5] = { 7 } },\n"
    "  { NAME = 'body', [5] = { 2 } },\n"
    "}\n"
    "rect_param = { common = {\n"
    "  { RectHint = 0, RectType = 3, PushCore = 1, PushedCore = 1 },\n"
    "  { RectHint = 0, RectType = 3, PushCore = 2, PushedCore = 1 },\n"
    "  { RectHint = 3, RectType = 5 },\n"
    "  { RectHint = 2, RectType = 1 },\n"
    "  { RectHint = 1, RectType = 7 },\n"
    "  { RectHint = 8, RectType = 6 },\n"
    "  { RectHint = 4, RectType = 5 },\n"
    "  { RectHint = 5, RectType = 5 },\n"
    "  { RectHint = -1, RectType = 5 },\n"
    "  { RectHint = 9, RectType = 5 },\n"
    "  { RectHint = 6 }, { RectHint = 7 }, { RectHint = 10 }, { RectHint = 11 }, { RectHint = 12 },\n"
    "  { RectHint = 3, RectType = 5, AttackHard = -5 },\n"
    "  { RectHint = 3, RectType = 5, AttackHard = 3 },\n"
    "  { RectHint = 3, RectType = 5, AttackHard = 7 },\n"
    "  { RectHint = 3, RectType = 5, AttackHard = 9 },\n"
    "  { RectHint = 3, RectType = 5, AttackHard = -3 },\n"
    "} }\n";

// A box 100 wide and 100 high standing on the participant's point.
constexpr float kBox[4] = {-50.0f, -100.0f, 100.0f, 100.0f};

// Adds two ready participants and short helpers to the shared fixture. GoogleTest builds a new
// fixture object for each test, so hooks, positions and rates set in one test don't reach the
// next.
class CollisionEngineJudgeTest : public CollisionFixture {
protected:
    // Tests refer to table rows by number, so the table has to be in place before the first
    // registration.
    void SetUp() override { Load(kTable); }

    // Fixes the bank to 0 and leaves the remaining arguments at neutral values, so a test states
    // only what it is about. The reactor's position at the time of this call matters: its first
    // rect in a frame records the pre-move point.
    void Register(FakeReactor& reactor, std::uint32_t row, int side, const float (&rect)[4] = kBox,
                  std::uint32_t flags = 0)
    {
        m_Engine.RegisterRect(reactor, rect, ParamRef{0, row}, side, flags, 0, 1.0f, 1.0f, 0);
    }

    // Keeps the list's own order, which lets callers check registration order with ElementsAre. A
    // name is the reactor's name and the row, as in "P:1".
    std::vector<std::string> Names(int side, CollisionEngine::ListKind kind) const
    {
        std::vector<std::string> names;
        for (const auto& rect : m_Engine.GetList(side, kind)) names.push_back(NameOf(rect));
        return names;
    }

    std::vector<std::string> Hits() const
    {
        std::vector<std::string> hits;
        for (const std::string& line : m_Journal) {
            // rfind with position 0 can match only at the start of the line, so this is a prefix
            // test that drops "react" and "detect" lines.
            if (line.rfind("hit ", 0) == 0) hits.push_back(line);
        }
        return hits;
    }

    // Needs at least one finished pass for this reactor, because back() on an empty vector is
    // undefined. The reference is good only until the next result is appended.
    static const CollisionResult& Last(const FakeReactor& reactor) { return reactor.m_Results.back(); }

    // Both write to the same inherited journal, which is what makes the relative order of their
    // events visible.
    FakeReactor m_P{"P", m_Journal};
    FakeReactor m_Q{"Q", m_Journal};
};

// A push rect lands in two lists, so a body can be pushed and struck through one registration. The
// row with a negative hint has an empty expectation and must leave each list empty.
TEST_F(CollisionEngineJudgeTest, RectsJoinTheListsOfTheirHintCode)
{
    const struct {
        std::uint32_t m_Row;
        std::vector<CollisionEngine::ListKind> m_Lists;
    } cases[] = {
        {kPush, {CollisionEngine::kPushList, CollisionEngine::kTargetList}},
        {kAttack, {CollisionEngine::kAttackList}}, {kGrab, {CollisionEngine::kAttackList}},
        {kStrongGrab, {CollisionEngine::kAttackList}}, {kAttack9, {CollisionEngine::kAttackList}},
        {kGuard, {CollisionEngine::kGuardList}}, {kGuard6, {CollisionEngine::kGuardList}},
        {kGuard7, {CollisionEngine::kGuardList}}, {kGuard10, {CollisionEngine::kGuardList}},
        {kGuard11, {CollisionEngine::kGuardList}}, {kSensor, {CollisionEngine::kSensorList}},
        {kTarget, {CollisionEngine::kTargetList}}, {kTarget12, {CollisionEngine::kTargetList}},
        {kNoList, {}},
    };
    for (const auto& c : cases) {
        Register(m_P, c.m_Row, 1);
        for (int kind = 0; kind < CollisionEngine::kListCount; ++kind) {
            const bool expected = std::find(c.m_Lists.begin(), c.m_Lists.end(), kind) != c.m_Lists.end();
            EXPECT_EQ(m_Engine.GetList(1, static_cast<CollisionEngine::ListKind>(kind)).size(), expected ? 1u : 0u)
                << "row " << c.m_Row << " list " << kind;
            // The rect was registered for side 1, so a non-empty list here would mean the sides
            // leak into each other.
            EXPECT_TRUE(m_Engine.GetList(0, static_cast<CollisionEngine::ListKind>(kind)).empty());
        }
        // No pass runs in this loop, so the rects must be dropped by hand. Otherwise the next row
        // would be counted together with this one and the size of 1 would fail.
        m_Engine.Clear();
    }
}

// Only sides 0 and 1 exist, the bank has 20 rows so row 99 resolves to nothing, and bank 5 isn't
// in the table. A refused rect must not make its reactor a participant either: the register ID
// stays 0 and the pass leaves no journal line.
TEST_F(CollisionEngineJudgeTest, RectsOfNoSideUnresolvedRowsOrNegativeHintsAreNotRegistered)
{
    Register(m_P, kAttack, 2);
    Register(m_P, kAttack, 7);
    Register(m_P, kAttack, -1);
    Register(m_P, kNoList, 0);
    m_Engine.RegisterRect(m_P, kBox, ParamRef{0, 99}, 0, 0, 0, 1.0f, 1.0f, 0);
    m_Engine.RegisterRect(m_P, kBox, ParamRef{5, 1}, 0, 0, 0, 1.0f, 1.0f, 0);
    EXPECT_THAT(m_Engine.GetRegistered(), IsEmpty());
    EXPECT_EQ(m_P.GetProxy().m_RegisterID, 0u);
    m_Engine.JudgeAll();
    EXPECT_THAT(m_Journal, IsEmpty());
}

// P registers two rects but takes one ID, so Q gets 2 and not 3. The later flags 0x08 are neither
// merged into nor put in place of 0x10, and the second position doesn't move the pre-move point.
TEST_F(CollisionEngineJudgeTest, TheFirstRectOfAParticipantSetsItsIdFlagsAndPoints)
{
    m_P.m_Position = halde::HdVector3(10.0f, 20.0f, 0.0f);
    Register(m_P, kPush, 0, kBox, 0x10);
    m_P.m_Position = halde::HdVector3(30.0f, 40.0f, 0.0f);
    Register(m_P, kAttack, 0, kBox, 0x08);
    Register(m_Q, kTarget, 1, kBox, 0x20);
    EXPECT_EQ(m_P.GetProxy().m_RegisterID, 1u);
    EXPECT_EQ(m_Q.GetProxy().m_RegisterID, 2u);
    EXPECT_EQ(m_P.GetProxy().m_RegisterFlags, 0x10u);
    EXPECT_EQ(m_P.GetProxy().m_PreMovePoint, halde::HdPoint3(10.0f, 20.0f, 0.0f));
    EXPECT_THAT(Names(0, CollisionEngine::kPushList), ElementsAre("P:1"));
    EXPECT_THAT(Names(0, CollisionEngine::kTargetList), ElementsAre("P:1"));
    EXPECT_THAT(Names(0, CollisionEngine::kAttackList), ElementsAre("P:3"));
    // The pass takes the position again; the pre-move point stays.
    m_P.m_Position = halde::HdVector3(50.0f, 60.0f, 0.0f);
    m_Engine.JudgeAll();
    EXPECT_EQ(m_P.GetProxy().m_Point, halde::HdPoint3(50.0f, 60.0f, 0.0f));
    EXPECT_EQ(m_P.GetProxy().m_PreMovePoint, halde::HdPoint3(10.0f, 20.0f, 0.0f));
}

TEST_F(CollisionEngineJudgeTest, PreparationClampsMirrorsAndMovesRectsIntoTheWorld)
{
    std::vector<std::vector<float>> rects;
    // The hook sees the rects after preparation, already in world coordinates, which is the only
    // place this test can read them.
    m_Engine.m_OnHit = [&](CollisionEngine::RegisteredRect& attack, CollisionEngine::RegisteredRect& struck) {
        rects.push_back({attack.m_Rect[0], attack.m_Rect[1], struck.m_Rect[0], struck.m_Rect[1]});
    };
    constexpr float kReach[4] = {10.0f, -100.0f, 50.0f, 100.0f};
    m_P.m_Position = halde::HdVector3(800.0f, -30.0f, 0.0f);
    m_P.m_FlgFlipped = true;
    m_Q.m_Position = halde::HdVector3(700.0f, -30.0f, 0.0f);
    // With both flags set, the point (800, -30) becomes (789, 0). Q registers without flags and
    // keeps its height of -30, which shows that the adjustment is per participant.
    Register(m_P, kAttack, 0, kReach, 0x01 | 0x02);
    Register(m_Q, kTarget, 1, kBox);
    m_Engine.JudgeAll();
    EXPECT_EQ(m_P.GetProxy().m_Point, halde::HdPoint3(789.0f, 0.0f, 0.0f));
    EXPECT_TRUE(m_P.GetProxy().m_FlgXFlip);
    // Mirrored: x = -10 - 50, then + 789; y -100 + 0. The target: 700 - 50, -100 - 30.
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_THAT(rects[0], ElementsAre(729.0f, -100.0f, 650.0f, -130.0f));
}

// One row of the push table. Reactions are signed distances along x, positive to the right, and
// m_PreMoveXA is where A stands when it registers, before it moves to m_XA.
struct PushCase {
    const char* m_Name;
    std::uint32_t m_RowA;
    float m_XA;
    float m_XB;
    float m_PreMoveXA;
    float m_ReactionA;
    float m_ReactionB;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PushCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const PushCase& c, std::ostream* os) { *os << c.m_Name; }

class CollisionPushTest : public CollisionEngineJudgeTest, public ::testing::WithParamInterface<PushCase> {};

TEST_P(CollisionPushTest, OverlappingBodiesArePushedApart)
{
    const PushCase& c = GetParam();
    m_P.m_Position = halde::HdVector3(c.m_PreMoveXA, 0.0f, 0.0f);
    // Registering between the two position changes gives A a pre-move point that differs from its
    // judged position. B is placed before it registers, so its two points are the same.
    Register(m_P, c.m_RowA, 0);
    m_P.m_Position = halde::HdVector3(c.m_XA, 0.0f, 0.0f);
    m_Q.m_Position = halde::HdVector3(c.m_XB, 0.0f, 0.0f);
    Register(m_Q, kPush, 1);
    m_Engine.JudgeAll();
    EXPECT_EQ(Last(m_P).push_reaction, c.m_ReactionA);
    EXPECT_EQ(Last(m_Q).push_reaction, c.m_ReactionB);
}

// The boxes are 100 wide, so centres 70 apart overlap by 30. In the Wall case the split of 10 and
// 20 would put B at 800; the limit is 789, so 11 is taken off both: -10 - 11 = -21 and 20 - 11 =
// 9. LeftWall works the same way from -830 - 15 = -845, which is 56 past -789. The lambda's names
// become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CollisionPushTest,
    ::testing::Values(
        // Overlap 30, equal strengths: 15 each.
        PushCase{"Equal", kPush, -35.0f, 35.0f, -35.0f, -15.0f, 15.0f},
        // A pushes twice as hard: A yields 10, B 20.
        PushCase{"Stronger", kPushStrong, -35.0f, 35.0f, -35.0f, -10.0f, 20.0f},
        // B would end at 800, 11 past the wall: both shift back by 11.
        PushCase{"Wall", kPushStrong, 710.0f, 780.0f, 710.0f, -21.0f, 9.0f},
        // B would end 56 past the left wall: both shift right by 56.
        PushCase{"LeftWall", kPush, -760.0f, -830.0f, -760.0f, 71.0f, 41.0f},
        // Standing exactly on each other: the side of the stage decides.
        PushCase{"StandingOnLeftHalf", kPush, -10.0f, -10.0f, -10.0f, -50.0f, 50.0f},
        PushCase{"StandingOnRightHalf", kPush, 60.0f, 60.0f, 60.0f, 50.0f, -50.0f},
        // Same place now, but A stood further right before moving.
        PushCase{"PreMovePoint", kPush, -10.0f, -10.0f, 5.0f, 50.0f, -50.0f}),
    [](const ::testing::TestParamInfo<PushCase>& info) { return std::string(info.param.m_Name); });

// P covers x from -50 to 50 and Q from 50 to 150, so they share an edge but no area. The overlap
// test must therefore be strict for pushes, clashes, hits and sensors alike.
TEST_F(CollisionEngineJudgeTest, RectsThatOnlyTouchNeverPushClashOrHit)
{
    m_Q.m_Position = halde::HdVector3(100.0f, 0.0f, 0.0f);
    for (std::uint32_t row : {kPush, kAttack, kGuard, kTarget, kSensor}) {
        Register(m_P, row, 0);
        Register(m_Q, row, 1);
    }
    m_Engine.JudgeAll();
    EXPECT_THAT(Hits(), IsEmpty());
    EXPECT_EQ(Last(m_P).push_reaction, 0.0f);
    EXPECT_EQ(Last(m_P).game_event, 0);
    EXPECT_EQ(Last(m_Q).push_reaction, 0.0f);
}

// The lower AttackHard loses, but only when both values are non-negative: 3 against 7 cancels A,
// while -5 against 7 and 9 against -3 cancel nobody. Equal values leave both attacks active.
TEST_F(CollisionEngineJudgeTest, TheSofterOfTwoClashingAttacksLosesItsActivation)
{
    const struct {
        std::uint32_t m_RowA;
        std::uint32_t m_RowB;
        bool m_CancelA;
        bool m_CancelB;
    } cases[] = {
        {kHardMinus5, kHard7, false, false},
        {kHard3, kHard7, true, false},
        {kHard7, kHard7, false, false},
        {kHard9, kHardMinus3, false, false},
        {kHard9, kHard3, false, true},
    };
    for (const auto& c : cases) {
        // Cancelling shows up as an age of 1. Starting from 4 and 6 keeps an untouched attack
        // distinguishable from a cancelled one, and the values are set again for each case because
        // a cancelled age would otherwise carry over.
        m_P.GetProxy().m_OwnerFreshness.m_TickAge = 4;
        m_Q.GetProxy().m_OwnerFreshness.m_TickAge = 6;
        m_Journal.clear();
        Register(m_P, c.m_RowA, 0);
        Register(m_Q, c.m_RowB, 1);
        m_Engine.JudgeAll();
        EXPECT_EQ(m_P.GetProxy().m_OwnerFreshness.m_TickAge, c.m_CancelA ? 1u : 4u) << c.m_RowA << " vs " << c.m_RowB;
        EXPECT_EQ(m_Q.GetProxy().m_OwnerFreshness.m_TickAge, c.m_CancelB ? 1u : 6u) << c.m_RowA << " vs " << c.m_RowB;
        // Both hits are tried either way, the first side's first.
        const std::string a = "P:" + std::to_string(c.m_RowA);
        const std::string b = "Q:" + std::to_string(c.m_RowB);
        EXPECT_THAT(Hits(), ElementsAre("hit " + a + ">" + b, "hit " + b + ">" + a));
    }
}

// The two sides register their rows in opposite orders, so a step that followed plain registration
// order would give a different journal. Within the body step the target list order shows: Q's is 5
// then 1, P's is 1 then 5, since the push rect is also a target.
TEST_F(CollisionEngineJudgeTest, ThePassRunsItsStepsInTheirFixedOrder)
{
    const float detect[4] = {-50.0f, -100.0f, 100.0f, 100.0f};
    m_P.AddRect(1, detect, 7);
    for (std::uint32_t row : {kPush, kAttack, kGuard, kTarget}) Register(m_P, row, 0);
    for (std::uint32_t row : {kTarget, kGuard, kAttack, kPush}) Register(m_Q, row, 1);
    m_Engine.JudgeAll();
    EXPECT_THAT(m_Journal, ElementsAre(
                               // clash
                               "hit P:3>Q:3", "hit Q:3>P:3",
                               // guards, side 0 then side 1
                               "hit P:3>Q:4", "hit Q:3>P:4",
                               // bodies: target lists in registration order
                               "hit P:3>Q:5", "hit P:3>Q:1", "hit Q:3>P:1", "hit Q:3>P:5",
                               // reactions in registration order, then detection
                               "react P", "react Q", "detect P 7"));
}

// The table does hold an event for a sensor against an attack, [5] = { 7 }, yet the first pass
// expects 0: an attack rect is in neither the target list nor the push list, and those are the
// lists a sensor is compared with.
TEST_F(CollisionEngineJudgeTest, ASensorGivesOnlyItsOwnerAGameEvent)
{
    Register(m_P, kSensor, 0);
    Register(m_Q, kAttack, 1);
    m_Engine.JudgeAll();
    EXPECT_EQ(Last(m_P).game_event, 0);
    EXPECT_THAT(Hits(), IsEmpty());

    Register(m_P, kSensor, 0);
    Register(m_Q, kTarget, 1);
    m_Engine.JudgeAll();
    EXPECT_EQ(Last(m_P).game_event, 9);
    EXPECT_EQ(Last(m_Q).game_event, 0);
    EXPECT_EQ(Last(m_Q).flags, 0u);

    // Over a body: the target list, then the push list; a later non-zero
    // judge replaces the earlier one.
    Register(m_Q, kSensor, 1);
    Register(m_P, kPush, 0);
    m_Engine.JudgeAll();
    EXPECT_EQ(Last(m_Q).game_event, 8);
    EXPECT_EQ(Last(m_P).game_event, 0);
    EXPECT_EQ(Last(m_P).push_reaction, 0.0f);
    EXPECT_THAT(Hits(), IsEmpty());
}

// R overlaps P with a body, an attack and a target, so P would be pushed, hit and sensed if any of
// those rects still counted. Only P's own reaction may remain.
TEST_F(CollisionEngineJudgeTest, AReactorDestroyedBeforeThePassIsSkipped)
{
    auto gone = std::make_unique<FakeReactor>("R", m_Journal);
    const float detect[4] = {-50.0f, -100.0f, 100.0f, 100.0f};
    gone->AddRect(0, detect, 1);
    Register(*gone, kPush, 1);
    Register(*gone, kAttack, 1);
    Register(*gone, kTarget, 1);
    Register(m_P, kPush, 0);
    Register(m_P, kAttack, 0);
    Register(m_P, kSensor, 0);
    m_P.AddRect(1, detect, 2);
    // Taken before the reactor is destroyed, so that the proxy outlives it and its reference count
    // can still be read at the end.
    const halde::HdRefCountablePtr<CollisionReactorProxy> proxy(&gone->GetProxy());
    gone.reset();
    // Destroying the reactor doesn't unregister it: the entry stays until the pass, which has to
    // recognise that the reactor behind the proxy is gone.
    EXPECT_EQ(m_Engine.GetRegistered().size(), 2u);
    m_Engine.JudgeAll();
    EXPECT_THAT(m_Journal, ElementsAre("react P"));
    EXPECT_EQ(Last(m_P).push_reaction, 0.0f);
    EXPECT_EQ(Last(m_P).game_event, 0);
    // The engine let go of the proxy with the frame.
    EXPECT_EQ(proxy->GetRefCount(), 1);
}

// The flags belong to the struck participant. 0x04 removes only the strong grab, row 8, while 0x08
// removes both grabs, rows 7 and 8. The ordinary attack, row 3, still gets through in each case.
TEST_F(CollisionEngineJudgeTest, GrabImmunitiesSkipGrabRects)
{
    const struct {
        std::uint32_t m_Flags;
        std::vector<std::string> m_Hits;
    } cases[] = {
        {0x00, {"hit P:7>Q:5", "hit P:8>Q:5", "hit P:3>Q:5"}},
        {0x04, {"hit P:7>Q:5", "hit P:3>Q:5"}},
        {0x08, {"hit P:3>Q:5"}},
    };
    for (const auto& c : cases) {
        m_Journal.clear();
        Register(m_P, kGrab, 0);
        Register(m_P, kStrongGrab, 0);
        Register(m_P, kAttack, 0);
        Register(m_Q, kTarget, 1, kBox, c.m_Flags);
        m_Engine.JudgeAll();
        EXPECT_EQ(Hits(), c.m_Hits) << c.m_Flags;
    }
}

// Flag 0x10 on the attacker's registration marks it as a fighter. Rect 1 answers only to others,
// rect 2 only to fighters, and rects 3 and 5 with mode 0 to both. Rect 4 names side 2, which has
// no attacks, so it stays silent.
TEST_F(CollisionEngineJudgeTest, DetectionRectsReactByModeToFightersOrOthers)
{
    const float near[4] = {-50.0f, -100.0f, 100.0f, 100.0f};
    // Only overlaps when mirrored: 60..110 becomes -110..-60.
    const float mirrored[4] = {60.0f, -100.0f, 50.0f, 100.0f};
    m_P.AddRect(1, near, 1);
    auto& rects = m_P.GetProxy().m_DetectRects;
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].m_Mode, CollisionReactorProxy::kDetectNonFighters);
    rects.push_back({1, {-50.0f, -100.0f, 100.0f, 100.0f}, 2, CollisionReactorProxy::kDetectFighters});
    rects.push_back({1, {-50.0f, -100.0f, 100.0f, 100.0f}, 3, 0});
    rects.push_back({2, {-50.0f, -100.0f, 100.0f, 100.0f}, 4, 0});
    rects.push_back({1, {mirrored[0], mirrored[1], mirrored[2], mirrored[3]}, 5, 0});
    m_P.m_FlgFlipped = true;
    // Q's box now spans -110 to -10. It overlaps the symmetric rects whether or not P is flipped,
    // but reaches rect 5 only in its mirrored place.
    m_Q.m_Position = halde::HdVector3(-60.0f, 0.0f, 0.0f);

    const struct {
        std::uint32_t m_Flags;
        std::vector<std::string> m_Lines;
    } cases[] = {
        {0x00, {"detect P 1", "detect P 3", "detect P 5"}},
        {0x10, {"detect P 2", "detect P 3", "detect P 5"}},
    };
    for (const auto& c : cases) {
        m_Journal.clear();
        Register(m_P, kTarget, 0);
        // Two overlapping attacks: one call per detection rect.
        Register(m_Q, kAttack, 1, kBox, c.m_Flags);
        // This one passes no flags and has to come second: the first rect fixes the participant's
        // flags, so registering it earlier would make Q a non-fighter in the 0x10 case.
        Register(m_Q, kAttack9, 1);
        m_Engine.JudgeAll();
        std::vector<std::string> lines;
        for (const std::string& line : m_Journal) {
            // Q's attacks also strike P's target, so the journal holds hit and reaction lines that
            // this test leaves out.
            if (line.rfind("detect", 0) == 0) lines.push_back(line);
        }
        EXPECT_EQ(lines, c.m_Lines) << c.m_Flags;
    }
}

// Two ways of clearing are covered: the pass itself, and a renderer hook after drawing for frames
// in which no pass ran.
TEST_F(CollisionEngineJudgeTest, RegistrationsNeverOutliveTheFrame)
{
    Register(m_P, kPush, 0);
    Register(m_Q, kAttack, 1);
    m_Engine.JudgeAll();
    EXPECT_EQ(m_P.GetProxy().m_RegisterID, 0u);
    EXPECT_THAT(m_Engine.GetRegistered(), IsEmpty());
    EXPECT_EQ(m_Engine.GetRegisterCount(), 0u);
    for (int side = 0; side < 2; ++side) {
        for (int kind = 0; kind < CollisionEngine::kListCount; ++kind) {
            EXPECT_TRUE(m_Engine.GetList(side, static_cast<CollisionEngine::ListKind>(kind)).empty());
        }
    }

    // No pass this frame: the cleaner forgets it after drawing.
    Register(m_Q, kAttack, 1);
    Register(m_P, kPush, 0);
    m_Renderer.CallHooks(application::Renderer::kHookAfterDraw);
    EXPECT_EQ(m_Q.GetProxy().m_RegisterID, 0u);
    EXPECT_THAT(m_Engine.GetRegistered(), IsEmpty());
    EXPECT_TRUE(m_Engine.GetList(1, CollisionEngine::kAttackList).empty());
    Register(m_P, kPush, 0);
    // The ID is 1 again, so the cleaner also restarted the numbering and didn't just empty the
    // lists.
    EXPECT_EQ(m_P.GetProxy().m_RegisterID, 1u);
    // After a pass the cleaner finds nothing.
    m_Engine.JudgeAll();
    m_Renderer.CallHooks(application::Renderer::kHookAfterDraw);
    // Two passes gave two results. The frame that was only cleaned gave P none, and neither did
    // the hook call after the second pass.
    EXPECT_EQ(m_P.m_Results.size(), 2u);
}

// The second pass registers Q alone, so nothing strikes it and the hook doesn't run. The damage of
// 10 must be gone by then, and the combo count must be back at its starting value of -1.
TEST_F(CollisionEngineJudgeTest, ResultsStartEveryPassAfresh)
{
    m_Engine.m_OnHit = [](CollisionEngine::RegisteredRect&, CollisionEngine::RegisteredRect& struck) {
        struck.m_Participant->m_Result.damage = 10;
        struck.m_Participant->m_Result.combo_count = 3;
    };
    Register(m_P, kAttack, 0);
    Register(m_Q, kTarget, 1);
    m_Engine.JudgeAll();
    EXPECT_EQ(Last(m_Q).damage, 10);
    EXPECT_EQ(Last(m_P).combo_count, -1);
    Register(m_Q, kTarget, 1);
    m_Engine.JudgeAll();
    EXPECT_EQ(Last(m_Q).damage, 0);
    EXPECT_EQ(Last(m_Q).combo_count, -1);
}

// Turns each call into one line of text, so that a single comparison covers the effect, the place
// and both switches. Coordinates are cut to whole numbers, so a test should use whole ones.
class RecordingGenerator final : public application::HitEffectGenerator {
public:
    void Generate(int& effect, float x, float y, bool mirror, bool flag) override
    {
        m_Calls.push_back(std::to_string(effect) + " " + std::to_string(static_cast<int>(x)) + " " +
                          std::to_string(static_cast<int>(y)) + (mirror ? " mirrored" : "") + (flag ? " flag" : ""));
    }
    std::vector<std::string> m_Calls;
};

TEST_F(CollisionEngineJudgeTest, HitEffectsAreShownForStruckParticipantsThatAreNotGrabbing)
{
    auto generator = std::make_unique<RecordingGenerator>();
    // The engine gets only a weak proxy, so the test keeps ownership and can destroy the generator
    // while the engine still refers to it.
    m_Engine.SetHitEffectGenerator(generator->GetWeakProxy());
    m_Engine.m_OnHit = [](CollisionEngine::RegisteredRect& attack, CollisionEngine::RegisteredRect& struck) {
        struck.m_Participant->m_EffectID = 5;
        struck.m_Participant->m_EffectPosition = halde::HdPoint3(12.0f, -40.0f, 0.0f);
        // A grabbing attacker shows none.
        attack.m_Participant->m_EffectID = 6;
        // P has an effect ID too, so this flag is what keeps a second line with effect 6 out of
        // the expected calls.
        attack.m_Participant->m_Result.flags |= CollisionResult::kFlagGrabbing;
    };
    m_Q.m_FlgFlipped = true;
    Register(m_P, kAttack, 0);
    Register(m_Q, kTarget, 1);
    m_Engine.JudgeAll();
    EXPECT_THAT(generator->m_Calls, ElementsAre("5 12 -40 mirrored flag"));

    // A generator that is gone is never called.
    generator.reset();
    Register(m_P, kAttack, 0);
    Register(m_Q, kTarget, 1);
    m_Engine.JudgeAll();
    // A second result shows that the pass ran through to the reactions with the generator already
    // destroyed.
    EXPECT_EQ(m_P.m_Results.size(), 2u);
}

TEST_F(CollisionEngineJudgeTest, DamageRatesStartAtOneAndKeepToTheTwoSides)
{
    EXPECT_EQ(m_Engine.GetAttackRate(0), 1.0f);
    EXPECT_EQ(m_Engine.GetDefenceRate(1), 1.0f);
    m_Engine.SetAttackRate(1, 0.75f);
    m_Engine.SetDefenceRate(0, 1.25f);
    // Side 2 doesn't exist: the write must be ignored without touching sides 0 and 1, and reading
    // it back gives the neutral rate 1.
    m_Engine.SetAttackRate(2, 3.0f);
    EXPECT_EQ(m_Engine.GetAttackRate(1), 0.75f);
    EXPECT_EQ(m_Engine.GetDefenceRate(0), 1.25f);
    EXPECT_EQ(m_Engine.GetAttackRate(0), 1.0f);
    EXPECT_EQ(m_Engine.GetAttackRate(2), 1.0f);
}

} // namespace
} // namespace collision_test
