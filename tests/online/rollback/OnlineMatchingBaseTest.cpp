// The match layer's base over a real rollback session on the in-process
// hub: the synchronised input node it installs, the per-frame step it runs
// through the node, the rollback queries it answers and the battle's
// queries that follow them.

#include "RollbackSessionPair.h"

#include "app/battle/profile/BattleProfile.h"
#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "app/input/InputRootConstants.h"
#include "app/online/rollback/OnlineMatchingBase.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/onlinebase/PlatformNotify.h"

#include "tarn_test/FakeInputRoot.h"
#include "tarn_test/FakeRendererEnvironment.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application::test {
namespace {

using C = InputRootConstants;

// A layer over a session of the test's that notes each part of the frame
// step and each reading of the synchronised words ("update"), can be told
// that the session rolls back, and plays the local word the test gives. It
// may stand in a two-member room whose game sync runs.
class TracingLayer final : public OnlineMatchingBase {
public:
    TracingLayer(TitleGgpoMatch& session, InputRoot& root) : OnlineMatchingBase(session, root) {}

    halde::HdRefCountablePtr<Input> FindLocalUserInput() override { return m_LocalInput; }
    bool IsRollingBack() const override { return m_FlgForceRollingBack || OnlineMatchingBase::IsRollingBack(); }
    SyncInputNode::Words GetSyncWords() const override
    {
        Note("update");
        return OnlineMatchingBase::GetSyncWords();
    }
    int GetRoomMemberCount() const override { return m_FlgInRoom ? 2 : 0; }
    bool IsInGame() const override { return m_FlgInRoom; }
    bool IsGameSyncRunning() const override { return m_FlgInRoom; }

    // The parts noted since the last call; a part read twice in a row (the
    // words of both devices) counts once.
    std::vector<std::string> TakeTrace()
    {
        std::vector<std::string> trace;
        trace.swap(m_Trace);
        return trace;
    }

    halde::HdRefCountablePtr<Input> m_LocalInput;
    bool m_FlgForceRollingBack = false;
    bool m_FlgInRoom = false;

protected:
    void PollSession() override
    {
        Note("poll");
        OnlineMatchingBase::PollSession();
    }
    void StepSession(std::uint32_t localWord) override
    {
        Note("step");
        OnlineMatchingBase::StepSession(localWord);
    }
    void ResetSession() override
    {
        Note("reset");
        OnlineMatchingBase::ResetSession();
    }
    void MapSessionDelay() override
    {
        Note("delay");
        OnlineMatchingBase::MapSessionDelay();
    }
    void UpdateSessionRoundTrip() override
    {
        Note("round trip");
        OnlineMatchingBase::UpdateSessionRoundTrip();
    }

private:
    void Note(const char* part) const
    {
        if (m_Trace.empty() || m_Trace.back() != part) m_Trace.emplace_back(part);
    }

    mutable std::vector<std::string> m_Trace;
};

// Side 0 of a session pair played through the layer and the node of an
// input root on a fake platform; side 1 stepped by the pair. Each frame the
// pair runs side 1 (and side 0's network poll), then the input root steps
// side 0's node and side 0's game simulates the frame the session
// synchronised.
class OnlineMatchingBaseTest : public ::testing::Test {
protected:
    OnlineMatchingBaseTest()
    {
        auto platform = std::make_unique<tarn_test::FakeInputRoot>();
        m_Platform = platform.get();
        m_Root = std::make_unique<InputRoot>(m_Renderer, std::move(platform));
        m_Pair.SetWords([](int side, std::int32_t frame) { return VaryingWord(side, frame); });
        m_Pair.SetRunning(0, false);
        m_Layer = std::make_unique<TracingLayer>(Session(), *m_Root);
        m_Layer->m_LocalInput = m_Root->GetInput(0);
    }
    ~OnlineMatchingBaseTest() override { m_Layer.reset(); }

    TitleGgpoMatch& Session() { return m_Pair.Session(0); }

    void Frame()
    {
        m_Pair.Frame();
        m_Platform->GetFakeNode().SetButtons(0, VaryingWord(0, Session().GetFrameCount()));
        m_Root->StepFrame();
        if (Session().IsSynchronized()) m_Pair.Game(0).Simulate(Session().GetSyncFrame(), Session().GetSyncInputs());
    }

    bool RunUntil(const std::function<bool()>& condition, int maxFrames)
    {
        for (int i = 0; i < maxFrames; ++i) {
            if (condition()) return true;
            Frame();
        }
        return condition();
    }

    // Both sessions started and side 0 in its match state, not yet stepped
    // in it.
    bool ReachMatchBeforeTheFirstStep()
    {
        if (!m_Pair.ConnectAndMeasure() || !Session().Start() || !m_Pair.Session(1).Start()) return false;
        for (int i = 0; i < 600; ++i) {
            m_Pair.Frame();
            Session().Poll();
            if (Session().GetMainState() == OSK_MATCH_NSS_MATCH) return true;
        }
        return false;
    }

    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    tarn_test::FakeInputRoot* m_Platform = nullptr;
    std::unique_ptr<InputRoot> m_Root;
    RollbackSessionPair m_Pair;
    std::unique_ptr<TracingLayer> m_Layer;
};

TEST(OnlineMatchingBaseLevelTest, ARoundTripGivesTheLevelOfTheFirstDelayThatCoversItsFrames)
{
    struct Case {
        int m_Ms;
        int m_Level;
    };
    // 50 ms are 2.997 frames (3), 84 ms 5.035 (6), 150 ms 8.991 (9), 151 ms
    // 9.051 (10), 200 ms 11.988 (12); never fewer than 2.
    const Case cases[] = {{0, 0},   {1, 0},   {50, 0},  {66, 1},  {83, 1},  {84, 2},
                          {150, 2}, {151, 3}, {200, 3}, {5000, 3}, {-40, 0}};
    for (const Case& c : cases) EXPECT_EQ(OnlineMatchingBase::GetConnectionLevel(c.m_Ms), c.m_Level) << c.m_Ms << " ms";
}

TEST_F(OnlineMatchingBaseTest, ItsNodeServesPortsMinusTwoAndMinusThreeAsDevicesZeroAndOneAndGoesWithIt)
{
    EXPECT_EQ(m_Root->GetCustomInputNode(), &m_Layer->GetSyncInputNode());
    EXPECT_EQ(m_Layer->GetSyncInputNode().GetSource(), m_Layer.get());
    const int ports[] = {C::kPortSyncPlayer0, C::kPortSyncPlayer1};
    for (int device = 0; device < 2; ++device) {
        const halde::HdRefCountablePtr<Input> input = m_Root->GetInput(ports[device]);
        ASSERT_TRUE(input);
        EXPECT_EQ(input->GetDeviceId(), device);
        EXPECT_EQ(input->GetPort(), ports[device]);
    }

    // Offline (the session never connected) both words stay 0, whatever the
    // local player presses.
    m_Platform->GetFakeNode().SetButtons(0, 0x100u);
    m_Root->StepFrame();
    EXPECT_EQ(m_Root->GetInput(C::kPortSyncPlayer0)->GetCurrentWord(), 0u);
    EXPECT_EQ(m_Root->GetInput(C::kPortSyncPlayer1)->GetCurrentWord(), 0u);
    EXPECT_FALSE(m_Layer->IsSyncWaitFrame());

    // A second layer replaces the node while it lives and puts the first
    // one's back when it goes; it listens to the platform's second list.
    PlatformNotify& notify = PlatformNotify::GetInstance();
    const int listeners = notify.GetListenerCount(OnlineMatchingBase::kNotifyListenerList);
    {
        TracingLayer second(Session(), *m_Root);
        EXPECT_EQ(m_Root->GetCustomInputNode(), &second.GetSyncInputNode());
        EXPECT_EQ(notify.GetListenerCount(OnlineMatchingBase::kNotifyListenerList), listeners + 1);
    }
    EXPECT_EQ(m_Root->GetCustomInputNode(), &m_Layer->GetSyncInputNode());
    EXPECT_EQ(notify.GetListenerCount(OnlineMatchingBase::kNotifyListenerList), listeners);
}

TEST_F(OnlineMatchingBaseTest, AFramePollsStepsOrResetsMapsTheDelayTimesTheRoundTripThenUpdatesAndARollbackOnlyUpdates)
{
    using Trace = std::vector<std::string>;
    m_Layer->TakeTrace();
    m_Root->StepFrame();
    EXPECT_EQ(m_Layer->TakeTrace(), (Trace{"poll", "reset", "delay", "round trip", "update"})) << "offline";

    ASSERT_TRUE(ReachMatchBeforeTheFirstStep());
    m_Layer->TakeTrace();
    Frame();
    EXPECT_EQ(m_Layer->TakeTrace(), (Trace{"poll", "step", "delay", "round trip", "update"})) << "in the match";

    m_Layer->m_FlgForceRollingBack = true;
    m_Root->StepFrame();
    EXPECT_EQ(m_Layer->TakeTrace(), (Trace{"update"})) << "while the session rolls back";
    m_Layer->m_FlgForceRollingBack = false;

    m_Root->StepExtraFrame();
    EXPECT_EQ(m_Layer->TakeTrace(), (Trace{"update"})) << "a catch-up pass";
}

TEST_F(OnlineMatchingBaseTest, TheSessionWaitsInMatchWaitBeforeItsFirstStepAndInAFrameItCouldNotSynchronise)
{
    ASSERT_TRUE(m_Pair.ConnectAndMeasure());
    ASSERT_TRUE(Session().Start());
    ASSERT_EQ(Session().GetMainState(), OSK_MATCH_NSS_MATCH_WAIT);
    EXPECT_TRUE(m_Layer->IsSyncWaitFrame()) << "in MATCH_WAIT";

    ASSERT_TRUE(m_Pair.Session(1).Start());
    bool inMatch = false;
    for (int i = 0; i < 600 && !inMatch; ++i) {
        m_Pair.Frame();
        Session().Poll();
        inMatch = Session().GetMainState() == OSK_MATCH_NSS_MATCH;
    }
    ASSERT_TRUE(inMatch);
    EXPECT_FALSE(Session().IsStarted());
    EXPECT_TRUE(m_Layer->IsSyncWaitFrame()) << "in MATCH before the first step";

    ASSERT_TRUE(RunUntil([&] { return Session().IsSynchronized() && Session().GetFrameCount() >= 30; }, 600));
    EXPECT_FALSE(m_Layer->IsSyncWaitFrame()) << "in a synchronised frame";
    // The rollback queries are the session's, and the fighters' ports read
    // the words it synchronised.
    EXPECT_EQ(m_Layer->GetSyncFrameCount(), Session().GetFrameCount());
    EXPECT_EQ(m_Layer->GetSyncConfirmedFrame(), Session().GetLastConfirmedFrame());
    EXPECT_GE(m_Layer->GetSyncConfirmedFrame(), 0);
    EXPECT_EQ(m_Layer->IsRollingBack(), Session().IsRollingBack());
    EXPECT_EQ(m_Root->GetInput(C::kPortSyncPlayer0)->GetCurrentWord(), Session().GetSyncInputs()[0]);
    EXPECT_EQ(m_Root->GetInput(C::kPortSyncPlayer1)->GetCurrentWord(), Session().GetSyncInputs()[1]);
    EXPECT_EQ(Session().GetSyncInputs()[0], VaryingWord(0, Session().GetSyncFrame()))
        << "the local player's word came through the node";

    // Side 1 stops: side 0 runs ahead until it cannot synchronise a frame.
    m_Pair.SetRunning(1, false);
    ASSERT_TRUE(RunUntil([&] { return Session().IsStarted() && !Session().IsSynchronized(); }, 600));
    EXPECT_TRUE(m_Layer->IsSyncWaitFrame()) << "in a waiting frame";
}

TEST_F(OnlineMatchingBaseTest, TheBattleFollowsTheLayersRollbackQueriesInARoomWhoseGameSyncRuns)
{
    ScopedOnlineMatching installed(*m_Layer);
    BattleProfile profile(*m_Root);
    m_Layer->m_FlgInRoom = true;
    ASSERT_TRUE(ReachMatchBeforeTheFirstStep());
    EXPECT_TRUE(IsOnlineSyncWaitFrame()) << "before the first step";
    ASSERT_TRUE(RunUntil([&] { return Session().IsSynchronized() && Session().GetFrameCount() >= 20; }, 600));
    EXPECT_FALSE(IsOnlineSyncWaitFrame());
    EXPECT_FALSE(IsOnlineRollingBack());

    profile.RoundTimeCountDown(false);
    const std::int32_t end = profile.m_RoundEndFrame;
    EXPECT_EQ(end, Session().GetFrameCount()) << "the round ends at the session's frame";
    ASSERT_TRUE(RunUntil([&] { return Session().GetFrameCount() > end; }, 60));
    EXPECT_EQ(profile.m_RoundEndFrame, end) << "and keeps it";

    m_Layer->m_FlgForceRollingBack = true;
    EXPECT_TRUE(IsOnlineRollingBack());
    m_Layer->m_FlgForceRollingBack = false;
    m_Pair.SetRunning(1, false);
    ASSERT_TRUE(RunUntil([&] { return !Session().IsSynchronized(); }, 600));
    EXPECT_TRUE(IsOnlineSyncWaitFrame());
}

TEST_F(OnlineMatchingBaseTest, TheDelayTheMainContextAgreedBoundsTheTargetAndMaximumDelaysUntilItCloses)
{
    ASSERT_TRUE(m_Pair.ConnectAndMeasure());
    struct Case {
        std::int32_t m_Agreed;
        std::int32_t m_Target;
        std::int32_t m_Max;
    };
    // Target: the agreed delay less half of what exceeds 2, in 3 to 16;
    // maximum: the agreed delay in 6 to 16.
    const Case cases[] = {{1, 3, 6}, {2, 3, 6}, {5, 4, 6}, {7, 5, 7}, {12, 7, 12}, {20, 11, 16}, {31, 16, 16}};
    for (const Case& c : cases) {
        ASSERT_TRUE(oskMatchSetDelay(m_Pair.Stacks()[0].Stack(), c.m_Agreed));
        m_Root->StepFrame();
        ASSERT_EQ(Session().GetMainState(), OSK_MATCH_NSS_READY);
        EXPECT_EQ(Session().GetAgreedDelay(), c.m_Agreed);
        EXPECT_EQ(Session().GetTargetDelay(), c.m_Target) << "agreed " << c.m_Agreed;
        EXPECT_EQ(Session().GetMaxDelay(), c.m_Max) << "agreed " << c.m_Agreed;
    }

    Session().OskClose();
    ASSERT_TRUE(RunUntil([&] {
        const std::int32_t state = Session().GetMainState();
        return state == OSK_MATCH_NSS_CLOSE || state == OSK_MATCH_NSS_TERM || state == OSK_MATCH_NSS_ERROR;
    }, 600));
    EXPECT_EQ(Session().GetAgreedDelay(), -1);
    EXPECT_EQ(Session().GetTargetDelay(), TitleGgpoMatch::kInitialTargetDelay);
    EXPECT_EQ(Session().GetMaxDelay(), TitleGgpoMatch::kInitialMaxDelay);
}

} // namespace
} // namespace application::test
