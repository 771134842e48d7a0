/*
 * Pins down the small pieces around the collision pass: the wrapping activation stamps that decide
 * whether a blow counts, the tick counter, the detection rects, the cleared result and the counted
 * proxies that outlive their owners. The timer cases never call a tick method; they fire renderer
 * hooks and read m_Tick back, and the online case steers the outcome through flags on the fake
 * matching object. The proxy cases hold a counted pointer, destroy the owner and then check what
 * the proxy still answers.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "CollisionTestSupport.h"
#include "app/collision/AgingTimer.h"
#include "app/collision/CollisionFreshness.h"
#include "app/collision/HitEffectGenerator.h"
#include "tarn_test/FakeOnlineMatching.h"

namespace collision_test {
namespace {

using application::collision::AgingTimer;
using application::collision::CollisionFreshness;
using application::collision::CollisionReactorProxy;

// The expected answers follow the sign of the 32-bit difference owner minus last hit, provided the
// owner stamp is even. 0 - 0xFFFFFFFE wraps to 2, so the blow strikes; the reverse gives -2 and
// does not. 0x80000000 - 2 is 0x7FFFFFFE, still positive. A plain "greater than" would fail the
// two wrap rows.
TEST(CollisionFreshnessTest, EachActivationStrikesAParticipantOnceAcrossTheWrap)
{
    const struct {
        std::uint32_t m_Owner;
        std::uint32_t m_LastHit;
        bool m_Strikes;
    } cases[] = {
        {4, 1, true},               // never struck
        {4, 4, false},              // struck by this activation already
        {6, 4, true},               // a newer activation
        {4, 6, false},              // an older one
        {1, 1, false},              // no activation never strikes
        {1, 4, false},              //
        {3, 1, false},              // odd stamps are no activation
        {0, 0xFFFFFFFEu, true},     // the tick wrapped: 0 is newer
        {0xFFFFFFFEu, 0, false},    //
        {0x80000000u, 2, true},     // half the range apart still counts as newer
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CollisionFreshness::MayStrike({c.m_Owner}, {c.m_LastHit}), c.m_Strikes)
            << c.m_Owner << " on " << c.m_LastHit;
    }
}

// Doubling keeps each stamp even, which leaves the odd values free to mean "no activation".
TEST(CollisionFreshnessTest, ActivationsAreStampedWithTwiceTheTick)
{
    EXPECT_EQ(CollisionFreshness::FromTick(0).m_TickAge, 0u);
    EXPECT_EQ(CollisionFreshness::FromTick(7).m_TickAge, 14u);
    EXPECT_EQ(CollisionFreshness::FromTick(0x7FFFFFFFu).m_TickAge, 0xFFFFFFFEu);
    // The doubling drops the top bit, so this tick gets the same stamp as tick 0.
    EXPECT_EQ(CollisionFreshness::FromTick(0x80000000u).m_TickAge, 0u);
    EXPECT_TRUE(CollisionFreshness::FromTick(3).IsActivation());
    EXPECT_FALSE(CollisionFreshness{}.IsActivation());
}

TEST(AgingTimerTest, TicksAfterDrawingAndOnCatchUpPassesOnly)
{
    tarn_test::FakeRendererEnvironment environment;
    application::Renderer renderer(environment);
    AgingTimer timer(renderer);
    // Each hook code is fired once, yet the count is 2: one tick from the after-draw hook and one
    // from the catch-up hook. A hook that ticked by mistake would raise the total.
    for (int code = 0; code < application::Renderer::kHookCount; ++code) renderer.CallHooks(code);
    EXPECT_EQ(timer.m_Tick, 2u);
    timer.m_Tick = 0xFFFFFFFFu;
    renderer.CallHooks(application::Renderer::kHookAfterDraw);
    EXPECT_EQ(timer.m_Tick, 0u);
}

// The peers of an online battle wait different drawn frames for each
// other: such a frame ages nothing, a catch-up pass always does.
TEST(AgingTimerTest, AnOnlineFrameThatWaitsForThePeerDoesNotTick)
{
    tarn_test::FakeRendererEnvironment environment;
    application::Renderer renderer(environment);
    AgingTimer timer(renderer);
    tarn_test::FakeOnlineMatching online;
    // The timer is never handed this object, so the state set here reaches it by a shared route
    // and stays in force for every later hook call in the test.
    online.EnterSyncedGame();
    const struct {
        bool m_FlgWait;
        int m_Code;
        std::uint32_t m_Ticks;
    } cases[] = {
        {false, application::Renderer::kHookAfterDraw, 1},
        {true, application::Renderer::kHookAfterDraw, 0},
        {true, application::Renderer::kHookCatchUp, 1},
        {false, application::Renderer::kHookCatchUp, 1},
    };
    for (const auto& c : cases) {
        online.m_FlgSyncWaitFrame = c.m_FlgWait;
        // The timer is shared by all the rows and keeps counting, so each row measures the
        // difference and not the absolute tick.
        const std::uint32_t before = timer.m_Tick;
        renderer.CallHooks(c.m_Code);
        EXPECT_EQ(timer.m_Tick - before, c.m_Ticks) << "wait " << c.m_FlgWait << ", hook " << c.m_Code;
    }
    // Outside a synchronised game a waiting answer means nothing; an online
    // game whose sync has not begun yet ages nothing in a drawn frame.
    const struct {
        bool m_FlgInGame;
        int m_Code;
        std::uint32_t m_Ticks;
    } unsynced[] = {
        {false, application::Renderer::kHookAfterDraw, 1},
        {true, application::Renderer::kHookAfterDraw, 0},
        {true, application::Renderer::kHookCatchUp, 1},
    };
    // The wait flag stays true for all the rows below. The first row still ticks, which shows that
    // the flag is ignored outside a game, and the second does not tick because the game has begun
    // without its sync.
    online.m_FlgGameSyncRunning = false;
    online.m_FlgSyncWaitFrame = true;
    for (const auto& c : unsynced) {
        online.m_FlgInGame = c.m_FlgInGame;
        const std::uint32_t before = timer.m_Tick;
        renderer.CallHooks(c.m_Code);
        EXPECT_EQ(timer.m_Tick - before, c.m_Ticks) << "in game " << c.m_FlgInGame << ", hook " << c.m_Code;
    }
}

TEST(CollisionReactorTest, TheProxyOutlivesItsReactorWithAnEmptyBackPointer)
{
    std::vector<std::string> journal;
    auto reactor = std::make_unique<FakeReactor>("R", journal);
    const halde::HdRefCountablePtr<CollisionReactorProxy> proxy(&reactor->GetProxy());
    EXPECT_EQ(proxy->GetReactor(), reactor.get());
    // One reference belongs to the reactor and one to this test.
    EXPECT_EQ(proxy->GetRefCount(), 2);
    // 1 is odd, so a new proxy carries no activation and cannot strike until it is given an even
    // stamp.
    EXPECT_EQ(proxy->m_OwnerFreshness.m_TickAge, 1u);
    EXPECT_EQ(proxy->m_LastHitFreshness.m_TickAge, 1u);
    EXPECT_EQ(proxy->m_RegisterID, 0u);
    // Destroying the reactor gives up its reference and empties the back pointer. Whoever keeps a
    // proxy must therefore test GetReactor() for null before using it.
    reactor.reset();
    EXPECT_EQ(proxy->GetReactor(), nullptr);
    EXPECT_EQ(proxy->GetRefCount(), 1);
}

TEST(CollisionReactorTest, AddedDetectionRectsWatchNonFighters)
{
    std::vector<std::string> journal;
    FakeReactor reactor("R", journal);
    const float first[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const float second[4] = {-5.0f, -6.0f, 7.0f, 8.0f};
    reactor.AddRect(1, first, 10);
    reactor.AddRect(0, second, 11);
    const auto& rects = reactor.GetProxy().m_DetectRects;
    // This has to be a fatal check, because the lines below index both elements. Rects keep the
    // order of the AddRect calls, not the order of side or tag.
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].m_Side, 1);
    EXPECT_EQ(rects[0].m_Rect[2], 3.0f);
    EXPECT_EQ(rects[0].m_Tag, 10);
    EXPECT_EQ(rects[1].m_Rect[0], -5.0f);
    EXPECT_EQ(rects[1].m_Mode, CollisionReactorProxy::kDetectNonFighters);
}

TEST(CollisionResultTest, ResetClearsEveryFieldAndMarksNoCombo)
{
    application::CollisionResult result;
    EXPECT_EQ(result.combo_count, -1);
    // Each field is first set to a value other than its cleared one, so a field that Reset()
    // skipped would show up. The combo count goes back to -1 and not 0, the same value a newly
    // built result has.
    result.flags = 0x8000;
    result.damage = 3;
    result.hitback_velocity = 2.5f;
    result.hitback_reflect = true;
    result.combo_count = 4;
    result.attacked_rank = 9;
    result.Reset();
    EXPECT_EQ(result.flags, 0u);
    EXPECT_EQ(result.damage, 0);
    EXPECT_EQ(result.hitback_velocity, 0.0f);
    EXPECT_FALSE(result.hitback_reflect);
    EXPECT_EQ(result.attacked_rank, 0u);
    EXPECT_EQ(result.combo_count, -1);
}

class CountingGenerator final : public application::HitEffectGenerator {
public:
    void Generate(int&, float, float, bool, bool) override { ++m_Calls; }
    int m_Calls = 0;
};

TEST(HitEffectGeneratorTest, TheWeakProxyIsClearedWhenTheGeneratorDies)
{
    auto generator = std::make_unique<CountingGenerator>();
    // The count of 2 below shows that the generator keeps its own reference next to this one;
    // after its death only this one is left.
    const halde::HdRefCountablePtr<application::HitEffectGenerator::WeakProxy> proxy = generator->GetWeakProxy();
    EXPECT_EQ(proxy->GetGenerator(), generator.get());
    EXPECT_EQ(proxy->GetRefCount(), 2);
    generator.reset();
    EXPECT_EQ(proxy->GetGenerator(), nullptr);
    EXPECT_EQ(proxy->GetRefCount(), 1);
}

} // namespace
} // namespace collision_test
