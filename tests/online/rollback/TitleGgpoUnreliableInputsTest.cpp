#include "RollbackSessionPair.h"

#include "tarn_test/CapturingLog.h"

#include <string>

#include <gtest/gtest.h>

namespace application::test {
namespace {

using middleware::client::ClientHub;

int CountLines(const tarn_test::CapturingLog& log, const std::string& fragment)
{
    int count = 0;
    for (const std::string& line : log.GetLines()) count += line.find(fragment) != std::string::npos ? 1 : 0;
    return count;
}

bool BothConfirmed(RollbackSessionPair& pair, std::int32_t frame)
{
    return pair.Session(0).GetLastConfirmedFrame() >= frame && pair.Session(1).GetLastConfirmedFrame() >= frame;
}

bool BothStopped(RollbackSessionPair& pair)
{
    return pair.Stacks()[0].MainState() == OSK_MATCH_NSS_STOP && pair.Stacks()[1].MainState() == OSK_MATCH_NSS_STOP;
}

// Inputs travel unreliably: a link that loses some of them, delivers some
// twice and lets them overtake each other, as a real one does. The
// receiver takes each frame once and in order from whichever message
// brings it, and ignores the stale and doubled ones: both sides end with
// the same states and stop together.
TEST(TitleGgpoUnreliableInputsTest, AMatchOverALinkThatLosesDoublesAndReordersInputsEndsWithEqualStates)
{
    tarn_test::CapturingLog log;
    RollbackSessionPair pair(150);
    pair.Stacks().SetLinkConditions(
        {.m_DelayMs = 150, .m_LossPercent = 10, .m_JitterMs = 40, .m_DuplicatePercent = 10});
    pair.SetWords([](int side, std::int32_t frame) { return VaryingWord(side, frame); });
    ASSERT_TRUE(pair.BeginMatch());
    ASSERT_TRUE(pair.RunUntil([&] { return BothConfirmed(pair, 1200); }, 4000));
    EXPECT_EQ(pair.Session(0).GetStateHashes().FindLocal(1200), pair.Session(1).GetStateHashes().FindLocal(1200));
    EXPECT_NE(pair.Session(0).GetStateHashes().FindLocal(1200), 0u);

    pair.Session(1).RequestStop();
    ASSERT_TRUE(pair.RunUntil([&] { return BothStopped(pair); }, 1200));
    EXPECT_EQ(CountLines(log, "====== Stop(lockstep_test_game)."), 2);
    EXPECT_EQ(CountLines(log, "state mismatch"), 0);
    EXPECT_EQ(CountLines(log, "dropped a peer message"), 0) << "doubled and stale messages are no faults";
    for (std::size_t side = 0; side < 2; ++side) {
        EXPECT_GE(pair.Session(side).GetStateHashes().GetComparedCount(), 1101) << side;
        EXPECT_LE(pair.Session(side).GetDeepestRollback(), 31) << side;
    }
}

// A lost input message is not waited for: the next frame's message brings
// its inputs again. Were inputs reliable, each loss would hold back every
// later input until its retransmission, seconds on this link, and the
// sessions would stall at their prediction limit again and again.
TEST(TitleGgpoUnreliableInputsTest, ALostInputMessageIsNotWaitedFor)
{
    tarn_test::CapturingLog log;
    RollbackSessionPair pair(8);
    pair.SetWords([](int side, std::int32_t frame) { return VaryingWord(side, frame); });
    ASSERT_TRUE(pair.BeginMatch());
    const std::int32_t start = std::max(pair.Session(0).GetLastConfirmedFrame(), 0);
    pair.Stacks().SetLinkConditions({.m_DelayMs = 8, .m_LossPercent = 10, .m_RetransmitMs = 3000});
    // 600 frames take 600 steps and a few for time sync; a stalled input
    // stream would take minutes.
    EXPECT_TRUE(pair.RunUntil([&] { return BothConfirmed(pair, start + 600); }, 700));
    for (std::size_t side = 0; side < 2; ++side) EXPECT_LE(pair.Session(side).GetDeepestRollback(), 8) << side;
}

} // namespace
} // namespace application::test
