// The room's stop step on two real rollback sessions: a running match is
// asked to stop and both sides reach the stop state; outside a match and
// outside the ready state the step changes nothing. A stalled match fails
// and the room's close ends it.
#include "RollbackSessionPair.h"

#include <gtest/gtest.h>

namespace application::test {
namespace {

TEST(TitleGgpoRoomStopTest, TheStopStepEndsARunningMatchOnBothSides)
{
    RollbackSessionPair pair;
    // Not connected: nothing to stop.
    pair.Session(0).StopForRoom();
    EXPECT_FALSE(pair.Session(0).IsLocalStopRequested());
    EXPECT_EQ(pair.Session(0).GetMainState(), OSK_MATCH_NSS_NONE);

    ASSERT_TRUE(pair.BeginMatch());
    pair.RunFrames(30);
    pair.Session(1).StopForRoom();
    EXPECT_TRUE(pair.Session(1).IsLocalStopRequested());
    EXPECT_EQ(pair.Session(1).GetWaitCount(), 0);
    EXPECT_EQ(pair.Session(1).GetRunCount(), 0);
    ASSERT_TRUE(pair.RunUntil([&] {
        return pair.Stacks()[0].MainState() == OSK_MATCH_NSS_STOP && pair.Stacks()[1].MainState() == OSK_MATCH_NSS_STOP;
    }, 1200));
}

// The room closes the session when the peer leaves it. A side whose stop
// still waits for the peer's answer ends the stop first (the peer asked for
// it, and every frame up to it is confirmed) and then closes; the peer, not
// gone here, still stops on this side's request. Closing a waiting stop
// failed the context.
TEST(TitleGgpoRoomStopTest, AStopWaitingForALeavingPeersAnswerEndsAndThenCloses)
{
    RollbackSessionPair pair(60);
    ASSERT_TRUE(pair.BeginMatch());
    pair.RunFrames(30);
    pair.Session(0).RequestStop();
    const auto waiting = [&](std::size_t side) {
        return pair.Stacks()[side].MainState() == OSK_MATCH_NSS_MATCH &&
               pair.Stacks()[side].SubState() == OSK_MATCH_NSC_WAIT_STOP;
    };
    ASSERT_TRUE(pair.RunUntil([&] { return waiting(0) || waiting(1); }, 1200));
    const std::size_t side = waiting(0) ? 0 : 1;
    pair.Session(side).OskClose();
    EXPECT_EQ(pair.Stacks()[side].MainState(), OSK_MATCH_NSS_STOP);
    pair.Session(side).OskClose();
    EXPECT_EQ(pair.Stacks()[side].MainState(), OSK_MATCH_NSS_CLOSING);
    EXPECT_EQ(pair.Stacks()[side].Main().GetErrorCode(), 0);

    const std::size_t other = 1 - side;
    EXPECT_TRUE(pair.RunUntil([&] { return pair.Stacks()[other].MainState() == OSK_MATCH_NSS_STOP; }, 1200));
}

// A match that stalls for 15 seconds ends in the error state (the context
// refuses a close while a match runs); the room's procedures then close the
// failed context, which moves on to CLOSE, and terminate it.
TEST(TitleGgpoRoomStopTest, AStalledMatchFailsAndTheRoomsCloseThenEndsIt)
{
    RollbackSessionPair pair;
    ASSERT_TRUE(pair.BeginMatch());
    pair.RunFrames(10);
    pair.SetRunning(1, false);
    ASSERT_TRUE(pair.RunUntil([&] { return pair.Stacks()[0].MainState() != OSK_MATCH_NSS_MATCH; }, 2000));
    EXPECT_EQ(pair.Stacks()[0].MainState(), OSK_MATCH_NSS_ERROR);
    EXPECT_EQ(pair.Stacks()[0].Main().GetErrorCode(), kOskErrorNotAllowed);
    pair.Session(0).OskClose();
    EXPECT_EQ(pair.Stacks()[0].MainState(), OSK_MATCH_NSS_CLOSING);
    EXPECT_EQ(oskMatchPoll(pair.Stacks()[0].Stack(), nullptr, 0), OSK_MATCH_NSS_CLOSE);
    pair.Session(0).Term();
    EXPECT_EQ(pair.Stacks()[0].MainState(), OSK_MATCH_NSS_TERM);
}

TEST(TitleGgpoRoomStopTest, TheStopStepOfAReadySessionStopsItsContextAndClearsTheStopFlags)
{
    RollbackSessionPair pair;
    ASSERT_TRUE(pair.ConnectAndMeasure());
    pair.Session(0).Poll();
    ASSERT_EQ(pair.Session(0).GetMainState(), OSK_MATCH_NSS_READY);
    pair.Session(0).RequestStop();
    pair.Session(0).StopForRoom();
    EXPECT_FALSE(pair.Session(0).IsLocalStopRequested());
    EXPECT_FALSE(pair.Session(0).IsPeerStopped());
    EXPECT_EQ(pair.Session(0).GetMainState(), pair.Stacks()[0].MainState());
}

} // namespace
} // namespace application::test
