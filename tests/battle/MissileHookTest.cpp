/*
 * Tests the missile hook and its controller, which a child object of side 0's body gets when it is
 * launched. The launch copies command state from the player. After that a test hands collision
 * results to the controller or calls the hook's frame steps directly, and reads the events,
 * scores, gauges and AI flags that come out. The rect tests also load a small table into the
 * shared collision engine and count what gets registered. Player values such as the command rank
 * must therefore be set before Launch, while object values are set after it.
 */
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FighterHitTestSupport.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/fighter/AiShared.h"
#include "app/battle/fighter/PlayerControllerMissileHook.h"
#include "app/collision/AgingTimer.h"
#include "app/collision/CollisionEngine.h"
#include "app/core/Renderer.h"

namespace fighter_hit_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using F = CollisionResult::Flag;
using Param = CollisionEngine::RectParamSpecifier;

// The fixture's events with the ones only objects take appended: landing
// (26), screen edge (27), projectile hit (28) and projectile guard (29).
constexpr const char* kMissileEventTable =
    "event_table = { 'ヒット', 'ガードされた', 'ガードクラッシュ', 'ピヨリ', '反射', 'ＧＣ攻撃', 'ＧＣ前転', "
    "'必ガード', '強ガード', '弱ガード', '小弱ガード', '屈み必ガード', '屈み強ガード', '屈み弱ガード', "
    "'屈み小弱ガード', '体ダメージ', '電気・体ダメージ', '屈みダメージ', '空中ダメージ受け身不可', "
    "'カウンターダメージ', '屈みカウンターダメージ', '空中カウンターダメージ', "
    "'空中カウンターダメージ受け身不可', 'アイドル', 'ニュートラル', '着地', '画面端ヒット', '飛び道具ヒット', "
    "'飛び道具ガード' }";
// Positions in kMissileEventTable counted from one, as Lua does: the landing entry is the 26th
// string. Inserting a name earlier in the table shifts these numbers.
constexpr int kLanding = 26;
constexpr int kScreenEdge = 27;
constexpr int kMissileHit = 28;
constexpr int kMissileGuard = 29;

// An attack row (hint code 3) and a body row (hint code 1).
constexpr const char* kCollisionTable = R"(
judge_table = { { NAME = 'attack' } }
rect_param = { common = {
  { RectHint = 3, RectType = 1, Attack = 10 },
  { RectHint = 1, RectType = 1 },
} }
)";
// Rows of the common list above, also counted from one, so their order in the table matters.
constexpr std::uint32_t kAttackRow = 1;
constexpr std::uint32_t kBodyRow = 2;
constexpr float kBox[4] = {-10.0f, -10.0f, 20.0f, 20.0f};

// The program's engine with a table of its own. The engine takes a table
// only once per process, so this suite runs in a process of its own.
CollisionEngine& LoadedEngine()
{
    // Created on the first call and held until the process ends, so later calls share one Lua
    // state.
    static const halde::HdRefCountablePtr<LuaState> state = LuaState::Create();
    CollisionEngine& engine = CollisionEngine::GetInstance();
    // Skips loading on later calls, because the engine accepts a table only once.
    if (!engine.IsLoaded()) {
        engine.LoadGameParams(Renderer::GetInstance(), state);
        // Going through a string yields the text's bytes without the terminating zero.
        const std::string table = kCollisionTable;
        engine.LoadTable(FileData(std::vector<std::uint8_t>(table.begin(), table.end())));
    }
    return engine;
}

// Side 0's body with one child object made through its hook: the missile
// hook of the given category, its object a child of the body.
class MissileHookTest : public FighterPairFixture {
protected:
    // The longer event table has to be in place before an object is launched, since the tests
    // expect its numbers 26 to 29.
    MissileHookTest() : FighterPairFixture(true) { m_Events.Load(kMissileEventTable); }
    ~MissileHookTest() override
    {
        // Releases the objects while the bodies and the base fixture still exist. The two
        // singletons are then put back, because they would carry a test's scene mode or off
        // trigger into the next test.
        m_Missiles.clear();
        CoinIndicator::GetInstance().SetSceneMode(CoinIndicator::kSceneModeNone);
        GamePause::GetInstance().m_FlgWeakPauseOffTrigger = false;
    }

    PlayerController::AvatarHook& Hook(int side) const { return *m_Hooks[static_cast<std::size_t>(side)]; }

    // A new child object of side 0's body with a missile hook.
    AnimObj& Launch(int category, float x = 0.0f)
    {
        halde::HdRefCountablePtr<AnimObjHook> hook;
        Hook(0).GetChildHook(hook, Body(0), category);
        // Follows the latest launch and owns nothing. The local reference ends with this function,
        // so the pointer relies on the created object keeping its hook.
        m_Hook = dynamic_cast<PlayerController::MissileHook*>(hook.Get());
        EXPECT_NE(m_Hook, nullptr);
        // Adds an empty pointer for CreateObject to fill. Earlier objects stay alive, so a loop
        // may launch one per case.
        m_Missiles.emplace_back();
        m_Bank->CreateObject(m_Missiles.back(), hook, "fighter", false);
        AnimObj& obj = *m_Missiles.back()->GetFirst();
        // A known start: side 0, and 100 above the ground, so that nothing lands unless a test
        // moves the object.
        obj.m_CollisionGroup = 0;
        obj.m_Position = halde::HdVector3(x, 100.0f, 0.0f);
        obj.SetParent(Body(0));
        // Throws away events the launch posted to the body, so a later TakeEvents(0) returns just
        // what the test caused.
        TakeEvents(0);
        return obj;
    }

    // Needs a Launch first, as m_Hook is null until then.
    PlayerController::MissileController& Controller() const { return m_Hook->GetController(); }

    // Empties the pool as it reads, so a second call returns only what was posted in between.
    static std::vector<int> EventsOf(AnimObj& obj)
    {
        std::vector<int> events(obj.m_EventPool.begin(), obj.m_EventPool.end());
        obj.m_EventPool.clear();
        return events;
    }

    // Leaves the other fields at their defaults; tests that need a game event set it themselves.
    static CollisionResult Result(std::uint32_t flags, std::int32_t attackPow = 0, std::int32_t score = 0)
    {
        CollisionResult result;
        result.flags = flags;
        result.attack_pow = attackPow;
        result.score = score;
        return result;
    }

    std::vector<halde::HdRefCountablePtr<AnimObjList>> m_Missiles;
    PlayerController::MissileHook* m_Hook = nullptr;
};

// --- Creation ---------------------------------------------------------------------

TEST_F(MissileHookTest, AChildTakesTheCommandStateOfItsMakingAndDrivesItsObject)
{
    // Set before the launch because the hook and its controller take these values when they are
    // made. Three different numbers show that none lands in another's place.
    Player(0).m_LastAcceptedCommandRank = 7;
    Player(0).m_LastAcceptedHitCommandRank = 3;
    Player(0).m_LastAcceptedCommandEvent = 42;
    AnimObj& obj = Launch(1);

    EXPECT_EQ(m_Hook->m_Category, 1);
    EXPECT_EQ(m_Hook->GetOwner(), &Hook(0));
    EXPECT_EQ(m_Hook->m_Rank, 7);
    EXPECT_EQ(m_Hook->m_CollisionPowerCoef, Player(0).GetPowerCoefficients());
    EXPECT_EQ(m_Hook->m_JointParam.m_Category, PlayerController::JointParam::kNone);
    EXPECT_FALSE(m_Hook->m_FlgStickyMissile);
    EXPECT_FALSE(m_Hook->m_FlgAttackDisabled);
    const PlayerController::MissileController& controller = Controller();
    EXPECT_EQ(controller.m_Category, 1);
    EXPECT_EQ(controller.m_CommandRank, 7);
    EXPECT_EQ(controller.m_HitCommandRank, 3);
    EXPECT_EQ(controller.m_CreatedCommandEvent, 42);
    EXPECT_TRUE(controller.m_EffectiveName.empty());
    // Both sides share one proxy, which is how the controller is known to drive this very object.
    EXPECT_EQ(controller.AnimController::GetProxy().Get(), obj.GetProxy().Get());
}

// --- Collision results -------------------------------------------------------------

TEST_F(MissileHookTest, AReflectedProjectileTurnsForTheOtherSideAndDoesNothingElse)
{
    AnimObj& obj = Launch(1);
    // Discards calls logged during the launch, so the empty list expected below speaks for the
    // collision alone.
    m_Environment.TakeCalls();
    // The flags, power and score would otherwise bring a hit event, a score, a skill hit and
    // gauge. The reflect event has to suppress them.
    CollisionResult result = Result(F::kFlagStruckSomething | F::kFlagDealtDamage | F::kFlagStruckFighter, 10, 300);
    result.game_event = kReflect;
    Controller().OnCollision(result);

    // The group changes from 0 to 1 and the X flip turns negative, so the projectile now belongs
    // to the other side and faces the other way.
    EXPECT_EQ(obj.m_CollisionGroup, 1);
    EXPECT_LT(obj.m_Flip.GetX(), 0.0f);
    EXPECT_THAT(EventsOf(obj), ElementsAre(kReflect));
    EXPECT_THAT(TakeEvents(0), IsEmpty());
    EXPECT_THAT(m_Environment.TakeCalls(), IsEmpty());
    EXPECT_FALSE(Controller().m_IsHit);
    EXPECT_EQ(Player(0).m_CCPower.m_Value, 0.0f);
}

// With category 0 the same game event does not cut the handling short: the hit is posted first,
// then the reflect event, and side and facing stay.
TEST_F(MissileHookTest, OnlyProjectilesAreReflected)
{
    AnimObj& obj = Launch(0);
    CollisionResult result = Result(F::kFlagStruckSomething | F::kFlagDealtDamage);
    result.game_event = kReflect;
    Controller().OnCollision(result);
    EXPECT_EQ(obj.m_CollisionGroup, 0);
    EXPECT_GT(obj.m_Flip.GetX(), 0.0f);
    EXPECT_THAT(EventsOf(obj), ElementsAre(kHit, kReflect));
}

// An event for the object depends on its own attack having struck something. If both guard and
// damage are flagged, the guard wins and no hit is posted.
TEST_F(MissileHookTest, HitsAndGuardsPostToTheObjectAndItsParent)
{
    struct Case {
        std::uint32_t flags;
        bool toParent;
        std::vector<int> own;
        std::vector<int> parent;
    };
    const Case cases[] = {
        {F::kFlagStruckSomething | F::kFlagDealtDamage, false, {kHit}, {}},
        {F::kFlagStruckSomething | F::kFlagDealtDamage, true, {kHit}, {kMissileHit}},
        // A guard reaches the parent even while hits do not.
        {F::kFlagStruckSomething | F::kFlagStruckGuard, false, {kGuarded}, {kMissileGuard}},
        {F::kFlagStruckSomething | F::kFlagStruckGuard | F::kFlagDealtDamage, true, {kGuarded}, {kMissileGuard}},
        // Without its own attack connecting, nothing.
        {F::kFlagDealtDamage, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " to parent " << c.toParent);
        AnimObj& obj = Launch(1);
        // Switches on the passing of hits to the parent. Guards reach the parent without it, as
        // the third case shows.
        if (c.toParent) m_Hook->OnOpt69(obj);
        Controller().OnCollision(Result(c.flags));
        EXPECT_EQ(EventsOf(obj), c.own);
        EXPECT_EQ(TakeEvents(0), c.parent);
    }
}

// Ranks five apart share a name: 2 and 7 give ex_skill, 4 and 9 give ex_super_attack, while 0 and
// 5 give none. A strike with neither damage nor guard leaves the name empty even for rank 7.
TEST_F(MissileHookTest, AHitOrGuardNamesTheAttackClassOfTheCommandRank)
{
    struct Case {
        std::int32_t rank;
        std::uint32_t flags;
        const char* name;
    };
    const std::uint32_t hit = F::kFlagStruckSomething | F::kFlagDealtDamage;
    const std::uint32_t guard = F::kFlagStruckSomething | F::kFlagStruckGuard;
    const Case cases[] = {
        {7, hit, "ex_skill"},   {2, guard, "ex_skill"},         {1, hit, "skill"},   {6, guard, "skill"},
        {3, hit, "super_attack"}, {8, hit, "super_attack"},     {4, guard, "ex_super_attack"},
        {9, hit, "ex_super_attack"}, {5, hit, ""},              {0, hit, ""},
        {7, F::kFlagStruckSomething, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rank " << c.rank << " flags " << c.flags);
        // Must precede the launch, since the controller keeps the rank it was created with.
        Player(0).m_LastAcceptedCommandRank = c.rank;
        Launch(1);
        Controller().OnCollision(Result(c.flags));
        EXPECT_EQ(Controller().m_EffectiveName, c.name);
    }
}

// Game state 1 on side 0 yields score calls, state 2 there yields none. With states 1 and 2 the
// score is added twice, under 1 and 2 instead of 0.
TEST_F(MissileHookTest, AConnectingAttackScoresForItsSide)
{
    struct Case {
        int state0;
        int state1;
        std::uint32_t flags;
        std::vector<std::string> calls;
    };
    const std::uint32_t hit = F::kFlagStruckSomething | F::kFlagDealtDamage;
    const Case cases[] = {
        {1, 1, hit, {"AddScore 0 0 300"}},
        {1, 2, hit, {"AddScore 0 1 300", "AddScore 0 2 300"}},
        {1, 1, F::kFlagStruckSomething | F::kFlagStruckGuard, {"AddScore 0 0 300"}},
        {2, 1, hit, {}},
        {1, 1, F::kFlagDealtDamage, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "states " << c.state0 << c.state1 << " flags " << c.flags);
        m_Environment.m_GameStates = {c.state0, c.state1};
        // Cleared for each case, as the port is shared and an earlier 300 would hide a missing
        // update.
        PlayerPort::GetInstance().SetLastHitScore(0, 0);
        Launch(1);
        m_Environment.TakeCalls();
        Controller().OnCollision(Result(c.flags, 0, 300));
        EXPECT_EQ(m_Environment.TakeCalls(), c.calls);
        // The last hit score needs only the struck flag. In the case with states 2 and 1 it
        // becomes 300 although no AddScore call is made.
        EXPECT_EQ(PlayerPort::GetInstance().GetLastHitScore(0), (c.flags & F::kFlagStruckSomething) ? 300 : 0);
    }
}

TEST_F(MissileHookTest, AnObjectOfNoSideSkipsScoresAndSkillHits)
{
    m_Environment.m_GameStates = {1, 1};
    AnimObj& obj = Launch(1);
    // Set after the launch, which puts the object on side 0. Without a side there is nobody to
    // credit, yet the object still gets its own hit event.
    obj.m_CollisionGroup = AnimObj::kNoSide;
    m_Environment.TakeCalls();
    Controller().OnCollision(
        Result(F::kFlagStruckSomething | F::kFlagDealtDamage | F::kFlagStruckFighter, 10, 300));
    EXPECT_THAT(m_Environment.TakeCalls(), IsEmpty());
    EXPECT_FALSE(Controller().m_IsHit);
    EXPECT_THAT(EventsOf(obj), ElementsAre(kHit));
}

// The second result is a guard and still counts, so the fighter flag decides and not the damage
// flag.
TEST_F(MissileHookTest, OnlyAHitOnAFighterCountsAsTheFirstSkillHit)
{
    Launch(1);
    Controller().OnCollision(Result(F::kFlagStruckSomething | F::kFlagDealtDamage));
    EXPECT_FALSE(Controller().m_IsHit);
    Controller().OnCollision(Result(F::kFlagStruckSomething | F::kFlagStruckGuard | F::kFlagStruckFighter));
    EXPECT_TRUE(Controller().m_IsHit);
}

// Gain is attack power times the rate: a hit of 20 gives 20 * 0.5 = 10 and 20 * 2 = 40, a guard
// gives 20 * 0.25 = 5 and 20 * 1 = 20. With guard and damage both flagged, the guard rates apply.
// The gain-gauge flag, zero power or consume mode leave both gauges at zero.
TEST_F(MissileHookTest, AConnectingAttackFillsItsSidesGauges)
{
    Params().m_CCPowerUpAttackHit = 0.5f;
    Params().m_SkillPowerUpAttackHit = 2.0f;
    Params().m_CCPowerUpAttackGuarded = 0.25f;
    Params().m_SkillPowerUpAttackGuarded = 1.0f;
    struct Case {
        std::uint32_t flags;
        std::int32_t power;
        bool consume;
        float cc;
        float skill;
    };
    const std::uint32_t hit = F::kFlagStruckSomething | F::kFlagDealtDamage;
    const std::uint32_t guard = F::kFlagStruckSomething | F::kFlagStruckGuard;
    const Case cases[] = {
        {hit, 20, false, 10.0f, 40.0f},
        {guard | F::kFlagDealtDamage, 20, false, 5.0f, 20.0f},
        {hit | F::kFlagGainGauge, 20, false, 0.0f, 0.0f},
        {hit, 0, false, 0.0f, 0.0f},
        {hit, 20, true, 0.0f, 0.0f},
        {F::kFlagStruckSomething, 20, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " power " << c.power);
        // Starts from fresh gauges, so gains do not add up over the cases. The maximum of 100 lies
        // well above the largest CC gain expected.
        Player(0).m_CCPower = PlayerCCPower{};
        Player(0).m_CCPower.m_MaxValue = 100.0f;
        Player(0).m_CCPower.m_FlgConsumeMode = c.consume;
        Player(0).m_SkillPower = PlayerSkillPower{};
        Launch(1);
        Controller().OnCollision(Result(c.flags, c.power));
        EXPECT_EQ(Player(0).m_CCPower.m_Value, c.cc);
        EXPECT_EQ(Player(0).m_SkillPower.m_Value, c.skill);
        EXPECT_EQ(Player(1).m_CCPower.m_Value, 0.0f);
    }
}

// --- Frame steps -----------------------------------------------------------------

TEST_F(MissileHookTest, AJointOfCategoryOneMakesTheObjectStickyForGood)
{
    AnimObj& obj = Launch(1, 50.0f);
    Body(1).m_Position = halde::HdVector3(300.0f, 0.0f, 0.0f);
    // Category 1 places the object along X only: 300 - 20 = 280, while Y keeps its 100 and the
    // offset of 5 is ignored.
    m_Hook->SetJoint(obj, 1, 20.0f, 5.0f);
    m_Hook->OnMove(obj);
    EXPECT_EQ(obj.m_Position.GetX(), 280.0f);
    EXPECT_EQ(obj.m_Position.GetY(), 100.0f);
    EXPECT_TRUE(m_Hook->m_FlgStickyMissile);
    EXPECT_EQ(m_AI.m_SenseFlags[1], AiShared::kSenseStickyMissile);

    for (int frame = 0; frame < 3; ++frame) {
        // The step after the frame drops the joint, but the sticky flag remains. The AI flags are
        // cleared by hand here, so the next OnMove has to raise the opponent's again by itself.
        m_Hook->OnPostStep(obj);
        EXPECT_EQ(m_Hook->m_JointParam.m_Category, PlayerController::JointParam::kNone);
        m_AI.m_SenseFlags = {};
        m_Hook->OnMove(obj);
        EXPECT_EQ(m_AI.m_SenseFlags[1], AiShared::kSenseStickyMissile);
        EXPECT_EQ(m_AI.m_SenseFlags[0], 0u);
    }
}

// Category 2 works along Y: 40 - 5 = 35, with X left at 50. A kind of 5 is refused and the earlier
// joint stays in force.
TEST_F(MissileHookTest, OtherJointsPlaceTheObjectWithoutStickingAndKindsFromFiveAreIgnored)
{
    AnimObj& obj = Launch(1, 50.0f);
    Body(1).m_Position = halde::HdVector3(300.0f, 40.0f, 0.0f);
    m_Hook->SetJoint(obj, 2, 20.0f, 5.0f);
    m_Hook->OnMove(obj);
    EXPECT_EQ(obj.m_Position.GetX(), 50.0f);
    EXPECT_EQ(obj.m_Position.GetY(), 35.0f);
    EXPECT_FALSE(m_Hook->m_FlgStickyMissile);
    m_Hook->SetJoint(obj, 5, 1.0f, 1.0f);
    EXPECT_EQ(m_Hook->m_JointParam.m_Category, PlayerController::JointParam::kPlaceY);
}

// Landing takes both a height of zero or less and a downward velocity, so -5 at rest and 10 while
// falling post nothing. The edge test is strict: 366 is still inside, 370 is not. During a camera
// zoom the view's edge of 400 counts instead, which lets 370 pass but not 420.
TEST_F(MissileHookTest, MovesPostLandingAndScreenEdgesWithoutHoldingTheObject)
{
    struct Case {
        float x;
        float y;
        float vy;
        bool zooming;
        std::vector<int> events;
    };
    // The view spans -400..400; the screen bound is 366 either way of a
    // camera focus of 0.
    const Case cases[] = {
        {0.0f, 0.0f, -1.0f, false, {kLanding}},
        {0.0f, -5.0f, 0.0f, false, {}},
        {0.0f, 10.0f, -1.0f, false, {}},
        {370.0f, 50.0f, 0.0f, false, {kScreenEdge}},
        {-370.0f, 50.0f, 0.0f, false, {kScreenEdge}},
        {370.0f, 50.0f, 0.0f, true, {}},
        {420.0f, 50.0f, 0.0f, true, {kScreenEdge}},
        {366.0f, 50.0f, 0.0f, false, {}},
    };
    m_Environment.m_ViewLeft = -400.0f;
    m_Environment.m_ViewRight = 400.0f;
    m_Environment.m_ViewBottom = -100.0f;
    m_Environment.m_ViewTop = 500.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y << " zooming " << c.zooming);
        m_Environment.m_FlgCameraZooming = c.zooming;
        AnimObj& obj = Launch(0);
        obj.m_Position = halde::HdVector3(c.x, c.y, 0.0f);
        obj.m_Velocity = halde::HdVector3(3.0f, c.vy, 0.0f);
        m_Hook->OnMove(obj);
        EXPECT_EQ(EventsOf(obj), c.events);
        // The hook only reports. Position and velocity must come back unchanged, so any reaction
        // is left to the object.
        EXPECT_EQ(obj.m_Position, halde::HdVector3(c.x, c.y, 0.0f));
        EXPECT_EQ(obj.m_Velocity, halde::HdVector3(3.0f, c.vy, 0.0f));
    }
}

// With the view's edge at 400, the limit lies about 150 further out: 549 is left alone and 551
// gets event -1, on either side. Categories 0 and 2 are never told in these cases, not even at
// 900.
TEST_F(MissileHookTest, OnlyAProjectileFarOutOfViewIsToldToGo)
{
    struct Case {
        int category;
        float x;
        bool told;
    };
    const Case cases[] = {
        {1, 551.0f, true}, {1, -551.0f, true}, {1, 549.0f, false}, {0, 551.0f, false}, {2, 900.0f, false},
    };
    m_Environment.m_ViewLeft = -400.0f;
    m_Environment.m_ViewRight = 400.0f;
    m_Environment.m_ViewBottom = -100.0f;
    m_Environment.m_ViewTop = 500.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "category " << c.category << " x " << c.x);
        AnimObj& obj = Launch(c.category, c.x);
        m_Hook->OnPreStep(obj);
        EXPECT_EQ(EventsOf(obj), c.told ? std::vector<int>{-1} : std::vector<int>{});
    }
}

// For category 1 the action categories 1 and 3 count, 0 and 2 do not. An object on side 2 is
// counted for neither player.
TEST_F(MissileHookTest, OnlyProjectilesInFlightCountAsTheirSidesActiveProjectiles)
{
    struct Case {
        int category;
        std::int32_t actionCategory;
        int side;
        std::int32_t count0;
        std::int32_t count1;
    };
    const Case cases[] = {
        {1, 1, 0, 1, 0}, {1, 3, 1, 0, 1}, {1, 0, 0, 0, 0}, {1, 2, 0, 0, 0}, {0, 1, 0, 0, 0}, {1, 1, 2, 0, 0},
    };
    PlayerPort& port = PlayerPort::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "category " << c.category << " action category " << c.actionCategory
                                        << " side " << c.side);
        // Moves on from whatever the previous case counted. The second call after OnFrameBegin
        // makes the new count readable as the previous frame's.
        port.PostCollisionStep();
        AnimObj& obj = Launch(c.category);
        obj.m_ActionCategory = c.actionCategory;
        obj.m_CollisionGroup = c.side;
        m_Hook->OnFrameBegin(obj);
        port.PostCollisionStep();
        EXPECT_EQ(port.GetPreviousMissileCount(0), c.count0);
        EXPECT_EQ(port.GetPreviousMissileCount(1), c.count1);
    }
}

TEST_F(MissileHookTest, TheEndOfAWeakPauseEndsTheObjectsOwnIgnoring)
{
    AnimObj& obj = Launch(1);
    obj.m_FlgIgnoreWeakPause = true;
    // Without the trigger the flag must survive a frame, so the change further down can be put
    // down to the trigger.
    m_Hook->OnFrameBegin(obj);
    EXPECT_TRUE(obj.m_FlgIgnoreWeakPause);
    GamePause::GetInstance().m_FlgWeakPauseOffTrigger = true;
    m_Hook->OnFrameBegin(obj);
    EXPECT_FALSE(obj.m_FlgIgnoreWeakPause);
}

TEST_F(MissileHookTest, ANewActionRenewsTheFreshnessStamp)
{
    AnimObj& obj = Launch(1);
    // The stamp expected below is twice the tick: 21 gives 42.
    collision::AgingTimer::GetInstance().m_Tick = 21;
    m_Hook->OnActionChanged(obj);
    EXPECT_EQ(Controller().CollisionReactor::GetProxy().m_OwnerFreshness.m_TickAge, 42u);
}

// --- Rect registration ---------------------------------------------------------------

class MissileRegisterTest : public MissileHookTest {
protected:
    MissileRegisterTest() : m_Engine(LoadedEngine())
    {
        EXPECT_TRUE(m_Engine.IsLoaded());
        // The engine is shared by the whole process, so rects left by an earlier test would spoil
        // the counts.
        m_Engine.Clear();
    }
    // Runs before the base destructor releases the missiles, so the engine's lists are emptied
    // while the objects behind them still exist.
    ~MissileRegisterTest() override { m_Engine.Clear(); }

    // Adds up the lists of every kind under index 0, the side Launch gives its objects, so a test
    // need not know which list a row ends up in.
    std::size_t CountRects() const
    {
        std::size_t count = 0;
        for (int kind = 0; kind < CollisionEngine::kListCount; ++kind) {
            count += m_Engine.GetList(0, static_cast<CollisionEngine::ListKind>(kind)).size();
        }
        return count;
    }

    CollisionEngine& m_Engine;
};

// The first two cases warn, and the others change one condition of the first. Speed must exceed
// 12, the distance must exceed 400, and velocity counts relative to facing: -13 with a flip of -1
// is 13 towards an opponent at 500.
TEST_F(MissileRegisterTest, AFastAttackFromAfarWarnsTheOpponentsAI)
{
    struct Case {
        float vx;
        float flip;
        float opponentX;
        std::int32_t rank;
        std::uint32_t row;
        bool warned;
    };
    const Case cases[] = {
        {13.0f, 1.0f, 500.0f, 0, kAttackRow, true},
        {-13.0f, -1.0f, 500.0f, 7, kAttackRow, true},
        {13.0f, 1.0f, -500.0f, 0, kAttackRow, false}, // flying away
        {12.0f, 1.0f, 500.0f, 0, kAttackRow, false},   // not fast enough
        {13.0f, 1.0f, 400.0f, 0, kAttackRow, false},   // not far enough
        {13.0f, 1.0f, 500.0f, 3, kAttackRow, false},   // a super move
        {13.0f, 1.0f, 500.0f, 0, kBodyRow, false},     // no attack
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "vx " << c.vx << " opponent " << c.opponentX << " rank " << c.rank);
        Player(0).m_LastAcceptedCommandRank = c.rank;
        // The distance is taken from this stored position of the opponent, so moving the body
        // alone would not set up the case.
        Player(1).m_PositionOnNewFrame = halde::HdVector3(c.opponentX, 0.0f, 0.0f);
        AnimObj& obj = Launch(1);
        obj.m_Position = halde::HdVector3(0.0f, 0.0f, 0.0f);
        obj.m_Velocity = halde::HdVector3(c.vx, 0.0f, 0.0f);
        obj.m_Flip = halde::HdVector3(c.flip, 1.0f, 1.0f);
        // Cleared after the launch, so a flag seen below comes from RegisterRect. It must appear
        // for the opponent, side 1, and not for side 0.
        m_AI.m_SenseFlags = {};
        m_Hook->RegisterRect(obj, kBox, Param{0, c.row});
        EXPECT_EQ(m_AI.m_SenseFlags[1], c.warned ? AiShared::kSenseJumpableMissile : 0u);
        EXPECT_EQ(m_AI.m_SenseFlags[0], 0u);
    }
}

TEST_F(MissileRegisterTest, DisabledAttacksAreNotRegisteredButTheBodyIs)
{
    Player(0).m_LastAcceptedCommandRank = 2;
    AnimObj& obj = Launch(1);
    m_Hook->RegisterRect(obj, kBox, Param{0, kAttackRow});
    EXPECT_EQ(CountRects(), 1u);
    const collision::CollisionReactorProxy& proxy = Controller().CollisionReactor::GetProxy();
    EXPECT_EQ(proxy.m_RegisterFlags, 0u);
    EXPECT_NE(proxy.m_RegisterID, 0u);

    // Empties the lists, so the next count starts from zero.
    m_Engine.Clear();
    // Disables the attack. The attack row then adds nothing, while the body row is still
    // registered and brings the count to one.
    m_Hook->OnOpt70(obj);
    m_Hook->RegisterRect(obj, kBox, Param{0, kAttackRow});
    EXPECT_EQ(CountRects(), 0u);
    m_Hook->RegisterRect(obj, kBox, Param{0, kBodyRow});
    EXPECT_EQ(CountRects(), 1u);
}

} // namespace
} // namespace fighter_hit_test
