/*
 * Drives the GamePause singleton pass by pass and checks which of its pauses replies for the
 * coming frame. A test sets requests or flags, calls Update with a renderer hook code, and reads
 * the resulting replies, off trigger and remaining weak pause frames. Longer sequences are tables
 * of passes handed to the fixture's Run, while the online cases set up a fake matching layer
 * first. Since the singleton outlives a test, the fixture clears its state before and after.
 */
#include "app/battle/common/GamePause.h"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/Renderer.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

using tarn_test::FakeOnlineMatching;

// The two codes on which Update decides the pause. OtherCodesChangeNothing covers three more that
// must leave requests and counts alone.
constexpr int kDrawn = Renderer::kHookAfterDraw;
constexpr int kCatchUp = Renderer::kHookCatchUp;

// One pass of the pause: what happens before it, the code the scene manager
// calls it with, and the state it leaves for the coming frame.
struct Pass {
    // Runs just before Update. The members after the code are what Run expects to find once Update
    // has returned.
    std::function<void(GamePause&, FakeOnlineMatching&)> m_Before;
    int m_Code;
    bool m_PauseReply;
    bool m_WeakPauseReply;
    bool m_OffTrigger;
    std::int32_t m_WeakPauseFrames;
};

// The helpers share one signature so that they fit m_Before. Those for the training pause set the
// flag directly and so bypass SetSceneAdvanceLock, which also notifies the UI.
void Nothing(GamePause&, FakeOnlineMatching&) {}
void RequestPause(GamePause& pause, FakeOnlineMatching&) { pause.SetPauseRequest(true); }
void RequestStep(GamePause& pause, FakeOnlineMatching&) { pause.RequestSingleStep(); }
void LiftPause(GamePause& pause, FakeOnlineMatching&) { pause.SetPauseRequest(false); }
void ArmThreeFrames(GamePause& pause, FakeOnlineMatching&) { pause.SetWeakPauseFrameCount(3); }
void TrainingPauseOn(GamePause& pause, FakeOnlineMatching&) { pause.m_FlgTrainingPause = true; }
void TrainingPauseOff(GamePause& pause, FakeOnlineMatching&) { pause.m_FlgTrainingPause = false; }
void Cancel(GamePause& pause, FakeOnlineMatching&) { pause.Cancel(); }

class GamePauseTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        GamePause& pause = GamePause::GetInstance();
        // A new state member of GamePause that can outlast a test has to be cleared here too, or
        // results would depend on the order of the tests.
        pause.m_FlgPauseRequested = pause.m_FlgPauseReply = pause.m_FlgStepRequested = false;
        pause.m_FlgWeakPauseReply = pause.m_FlgTrainingPause = pause.m_FlgWeakPauseOffTrigger = false;
        pause.m_WeakPauseFrameCount = 0;
    }
    static GamePause& Pause() { return GamePause::GetInstance(); }

    // Runs the passes in order and checks the state each one leaves.
    void Run(const std::vector<Pass>& passes)
    {
        // State carries over from pass to pass, so a row's expected values depend on the rows
        // before it. The trace counts passes from zero.
        for (std::size_t i = 0; i < passes.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "pass " << i);
            const Pass& pass = passes[i];
            pass.m_Before(Pause(), m_Online);
            Pause().Update(pass.m_Code);
            EXPECT_EQ(Pause().m_FlgPauseReply, pass.m_PauseReply);
            EXPECT_EQ(Pause().m_FlgWeakPauseReply, pass.m_WeakPauseReply);
            EXPECT_EQ(Pause().m_FlgWeakPauseOffTrigger, pass.m_OffTrigger);
            EXPECT_EQ(Pause().m_WeakPauseFrameCount, pass.m_WeakPauseFrames);
            EXPECT_FALSE(Pause().m_FlgStepRequested) << "every pass consumes the step request";
        }
    }

    FakeOnlineMatching m_Online;
};

// Had the first pass kept the step request, the second would let a frame run and reply false
// instead of true.
TEST_F(GamePauseTest, AStepRequestWithoutAPauseIsDropped)
{
    Run({
        {RequestStep, kDrawn, false, false, false, 0},
        {RequestPause, kDrawn, true, false, false, 0},
    });
}

// The pause request stays set throughout the steps. A step turns the reply off for one pass, and
// the next pass pauses again without a new request, on drawn and catch-up frames alike.
TEST_F(GamePauseTest, AStepOutOfAPauseLetsExactlyOneFrameRun)
{
    Run({
        {RequestPause, kDrawn, true, false, false, 0},
        {Nothing, kDrawn, true, false, false, 0},
        {RequestStep, kDrawn, false, false, false, 0},
        {Nothing, kDrawn, true, false, false, 0},
        {RequestStep, kCatchUp, false, false, false, 0},
        {Nothing, kCatchUp, true, false, false, 0},
        {LiftPause, kDrawn, false, false, false, 0},
    });
}

// In these cases the reply is true when the layer is busy or the room has no members. The third
// and fourth differ only in m_MatchingTypeZero and agree, so that flag has no say.
TEST_F(GamePauseTest, OnlineTheHardPauseHoldsOnlyWhileTheLayerIsBusyOrTheRoomEmpty)
{
    struct Case {
        int m_Members;
        bool m_Busy;
        bool m_MatchingTypeZero;
        bool m_Reply;
    };
    const Case cases[] = {
        {0, false, false, true}, {2, false, false, false}, {2, true, false, true},
        {2, true, true, true},   {1, false, true, false},  {0, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m_Members << " members, busy " << c.m_Busy);
        m_Online.m_RoomMemberCount = c.m_Members;
        m_Online.m_FlgBusy = c.m_Busy;
        m_Online.m_FlgRankMatchRoom = c.m_MatchingTypeZero;
        Pause().SetPauseRequest(true);
        Pause().Update(kDrawn);
        EXPECT_EQ(Pause().IsPaused(), c.m_Reply);
        EXPECT_TRUE(Pause().IsPauseRequested()) << "a refused pause keeps its request";
    }
}

// The count drops in the same pass that replies: 3 gives replies with 2, 1 and 0 left. The fourth
// pass raises the trigger, the fifth clears it.
TEST_F(GamePauseTest, AWeakPauseRepliesForItsFramesThenRaisesTheOffTriggerForOne)
{
    Run({
        {ArmThreeFrames, kDrawn, false, true, false, 2},
        {Nothing, kDrawn, false, true, false, 1},
        {Nothing, kCatchUp, false, true, false, 0},
        {Nothing, kDrawn, false, false, true, 0},
        {Nothing, kDrawn, false, false, false, 0},
    });
}

// While suspended, the count stands still, at 2 and later at 1. The reply going false is thus not
// enough for the trigger; the count has to run out.
TEST_F(GamePauseTest, HardAndTrainingPausesSuspendTheWeakPauseWithoutItsTrigger)
{
    Run({
        {ArmThreeFrames, kDrawn, false, true, false, 2},
        {TrainingPauseOn, kDrawn, false, false, false, 2},
        {Nothing, kDrawn, false, false, false, 2},
        {TrainingPauseOff, kDrawn, false, true, false, 1},
        {RequestPause, kDrawn, true, false, false, 1},
        {LiftPause, kDrawn, false, true, false, 0},
        {Nothing, kDrawn, false, false, true, 0},
    });
}

TEST_F(GamePauseTest, CancelKeepsARunningWeakPauseAndEndsTheOthers)
{
    Run({
        {ArmThreeFrames, kDrawn, false, true, false, 2},
        {TrainingPauseOn, kDrawn, false, false, false, 2},
        {Cancel, kDrawn, false, true, false, 1},
    });
    // Cancelled between passes: the weak reply holds at once.
    Pause().m_FlgTrainingPause = true;
    // Cleared by hand, so the reply seen below can come only from Cancel, with no Update in
    // between.
    Pause().m_FlgWeakPauseReply = false;
    Pause().Cancel();
    EXPECT_FALSE(Pause().m_FlgTrainingPause);
    EXPECT_TRUE(Pause().m_FlgWeakPauseReply);
    // While the hard pause still replies, the weak one gives way.
    Pause().SetPauseRequest(true);
    // Makes the hard pause reply. Cancel then drops the request, but no further pass has withdrawn
    // the reply, so the weak pause stays silent with its one frame kept.
    Pause().Update(kDrawn);
    Pause().Cancel();
    EXPECT_FALSE(Pause().IsPauseRequested());
    EXPECT_FALSE(Pause().m_FlgWeakPauseReply);
    EXPECT_EQ(Pause().m_WeakPauseFrameCount, 1);
}

TEST_F(GamePauseTest, CatchUpsWhileTheSynchroniserWaitsConsumeNoWeakPauseFrames)
{
    m_Online.EnterSyncedGame();
    Pause().SetWeakPauseFrameCount(2);
    Pause().Update(kDrawn);
    // The drawn pass took the count from 2 to 1. From here the catch-ups keep replying without
    // using up that last frame.
    m_Online.m_FlgSyncWaitFrame = true;
    for (int i = 0; i < 4; ++i) {
        Pause().Update(kCatchUp);
        EXPECT_EQ(Pause().m_WeakPauseFrameCount, 1) << i;
        EXPECT_TRUE(Pause().m_FlgWeakPauseReply) << i;
    }
    // The hard pause is still decided during the wait: the room is idle with
    // members, so it is refused.
    Pause().SetPauseRequest(true);
    Pause().Update(kCatchUp);
    EXPECT_FALSE(Pause().IsPaused());
    m_Online.m_FlgSyncWaitFrame = false;
    // With the wait over, the same code counts again, 1 to 0. The refused hard pause does not hold
    // it back, although its request is still set.
    Pause().Update(kCatchUp);
    EXPECT_EQ(Pause().m_WeakPauseFrameCount, 0);
}

TEST_F(GamePauseTest, OtherCodesChangeNothing)
{
    Pause().SetPauseRequest(true);
    Pause().SetWeakPauseFrameCount(1);
    for (int code : {Renderer::kHookFrameStart, Renderer::kHookAfterUpdate, Renderer::kHookEndOfFrame}) {
        Pause().Update(code);
    }
    EXPECT_FALSE(Pause().IsPaused());
    EXPECT_EQ(Pause().m_WeakPauseFrameCount, 1);
}

TEST_F(GamePauseTest, ANegativeWeakPauseCountIsStoredAsNone)
{
    Pause().SetWeakPauseFrameCount(-5);
    EXPECT_EQ(Pause().m_WeakPauseFrameCount, 0);
    Pause().Update(kDrawn);
    EXPECT_FALSE(Pause().m_FlgWeakPauseReply);
}

TEST_F(GamePauseTest, TheSceneAdvanceLockHoldsTheTrainingPauseAndTellsTheUi)
{
    // Must exist before the lock is touched, since it has to record both events.
    tarn_test::RecordingUiReceiver receiver;
    Pause().SetWeakPauseFrameCount(3);
    Pause().Update(kDrawn);
    Pause().SetSceneAdvanceLock(true);
    EXPECT_TRUE(Pause().m_FlgTrainingPause);
    // The lock changes the weak reply at once, without waiting for an Update, and releasing it
    // restores the reply the same way.
    EXPECT_FALSE(Pause().m_FlgWeakPauseReply);
    Pause().SetSceneAdvanceLock(false);
    EXPECT_FALSE(Pause().m_FlgTrainingPause);
    EXPECT_TRUE(Pause().m_FlgWeakPauseReply);
    // Stops the test before the indexing below if an event is missing.
    ASSERT_EQ(receiver.m_Events.size(), 2u);
    EXPECT_EQ(receiver.m_Events[0].m_Name, "NodeEventScenePause");
    EXPECT_THAT(receiver.m_Events[0].m_Args, testing::ElementsAre(tarn_test::RecordingUiReceiver::Bool(true)));
    EXPECT_THAT(receiver.m_Events[1].m_Args, testing::ElementsAre(tarn_test::RecordingUiReceiver::Bool(false)));
}

// A frame held by the scene advance lock right after a weak pause ran out
// (a watched match waiting for its data) leaves its off trigger for the
// frame played after the release, which ends the weak pause as it would
// have unheld; the trigger still lasts that one frame.
TEST_F(GamePauseTest, AHoldAfterAWeakPauseRanOutGivesItsOffTriggerBackOnRelease)
{
    for (const int held : {1, 3}) {
        SCOPED_TRACE(testing::Message() << held << " held frames");
        Pause().SetWeakPauseFrameCount(1);
        // The first pass uses up the single frame, the second raises the off trigger that the hold
        // must preserve.
        Pause().Update(kDrawn);
        Pause().Update(kDrawn);
        ASSERT_TRUE(Pause().m_FlgWeakPauseOffTrigger);
        Pause().SetSceneAdvanceLock(true);
        for (int i = 0; i < held; ++i) Pause().Update(kDrawn);
        Pause().SetSceneAdvanceLock(false);
        EXPECT_TRUE(Pause().m_FlgWeakPauseOffTrigger);
        EXPECT_FALSE(Pause().m_FlgWeakPauseReply);
        Pause().Update(kDrawn);
        EXPECT_FALSE(Pause().m_FlgWeakPauseOffTrigger);
    }
}

} // namespace
} // namespace application
