#include "RollbackSessionPair.h"

#include "tarn_test/CapturingLog.h"

#include <string>

#include <gtest/gtest.h>

namespace application::test {
namespace {

struct HubCase {
    std::int64_t m_OneWayMs;
    int m_LossPercent;
    bool m_FlgFixed; // fixed delay 2, else adaptive capped at 8
};

std::string Describe(const HubCase& c)
{
    return std::to_string(c.m_OneWayMs) + " ms, " + std::to_string(c.m_LossPercent) + " % loss, " +
           (c.m_FlgFixed ? "fixed 2" : "adaptive");
}

int CountLines(const tarn_test::CapturingLog& log, const std::string& fragment)
{
    int count = 0;
    for (const std::string& line : log.GetLines()) count += line.find(fragment) != std::string::npos ? 1 : 0;
    return count;
}

// Plays 1,200 frames of the test game on both sides and stops: both hold
// the same states, every frame's hash was compared, rollbacks happened where
// the link is slower than the input delay and none went deeper than 31.
void PlayAndStop(const HubCase& c)
{
    SCOPED_TRACE(Describe(c));
    tarn_test::CapturingLog log;
    RollbackSessionPair pair(c.m_OneWayMs);
    pair.Stacks().SetLinkConditions({.m_DelayMs = c.m_OneWayMs, .m_LossPercent = c.m_LossPercent});
    pair.SetWords([](int side, std::int32_t frame) { return VaryingWord(side, frame); });
    for (std::size_t side = 0; side < 2; ++side) pair.Session(side).SetDelayInputMode(c.m_FlgFixed, c.m_FlgFixed ? 2 : 8);
    ASSERT_TRUE(pair.BeginMatch());
    const std::int32_t delay = std::min(pair.Session(0).GetDisplayedDelay(), pair.Session(1).GetDisplayedDelay());

    ASSERT_TRUE(pair.RunUntil([&] {
        return pair.Session(0).GetLastConfirmedFrame() >= 1200 && pair.Session(1).GetLastConfirmedFrame() >= 1200;
    }, 4000));
    // Equal states after 1,200 frames.
    EXPECT_EQ(pair.Session(0).GetStateHashes().FindLocal(1200), pair.Session(1).GetStateHashes().FindLocal(1200));
    EXPECT_NE(pair.Session(0).GetStateHashes().FindLocal(1200), 0u);

    pair.Session(0).RequestStop();
    ASSERT_TRUE(pair.RunUntil([&] {
        return pair.Stacks()[0].MainState() == OSK_MATCH_NSS_STOP && pair.Stacks()[1].MainState() == OSK_MATCH_NSS_STOP;
    }, 1200));
    EXPECT_EQ(CountLines(log, "====== Stop(lockstep_test_game)."), 2);
    EXPECT_EQ(CountLines(log, "state mismatch"), 0);
    EXPECT_EQ(CountLines(log, "dropped a peer message"), 0) << "a genuine peer's messages lie within the reach";

    for (std::size_t side = 0; side < 2; ++side) {
        const TitleGgpoStateHashes& hashes = pair.Session(side).GetStateHashes();
        EXPECT_GT(hashes.GetNextCompareFrame(), 1100) << side;
        EXPECT_GE(hashes.GetComparedCount(), 1101) << side << ": frames 0 to 1100, none skipped";
        EXPECT_LE(pair.Session(side).GetDeepestRollback(), 31) << side;
        EXPECT_EQ(pair.Game(side).GetLiveBlocks(), 32) << side << ": only the ring's states are held";
    }
    const std::int32_t common =
        std::min(pair.Session(0).GetLastConfirmedFrame(), pair.Session(1).GetLastConfirmedFrame());
    EXPECT_EQ(pair.Session(0).GetStateHashes().FindLocal(common), pair.Session(1).GetStateHashes().FindLocal(common));

    // A frame lasts 16.7 ms: a link slower than the delay makes predictions
    // that the late inputs correct.
    if (c.m_OneWayMs * 60 / 1000 > delay) {
        EXPECT_GT(pair.Session(0).GetRollbackCount() + pair.Session(1).GetRollbackCount(), 0);
    }
}

TEST(TitleGgpoMatchHubTest, TwoSessionsEndWithEqualStatesOverEveryLink)
{
    for (std::int64_t oneWay : {0, 50, 133}) {
        for (int loss : {0, 5}) {
            for (bool fixed : {true, false}) PlayAndStop({oneWay, loss, fixed});
        }
    }
}

} // namespace
} // namespace application::test
