/*
 * Checks when playback of a watched online match must wait for frames that have not arrived, and
 * how many catch-up passes a frame advance asks for. Each test sets confirmed frames, last frames
 * or round counts on the fake online match, calls the store, and compares the returned wait flag
 * and often the log line. The store is a singleton, so its pause flag and pending passes outlive a
 * test unless they are reset. WatchGamePause and WatchGameNowRoundStartCheck take rounds counted
 * from 1, while WatchGameNextRoundPlayCheck counts from 0.
 */
#include <optional>

#include <gtest/gtest.h>

#include "ReplayTestSupport.h"
#include "app/replay/ReplayFile.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeOnlineMatching.h"

namespace application {
namespace {

// A watched match with a record; round 0 has 100 confirmed frames.
class ReplayFileWatchTest : public ::testing::Test {
protected:
    ReplayFileWatchTest()
    {
        m_Online.m_FlgWatchGameStart = true;
        m_Online.m_WatchGameConfirmFrames[0] = 100;
        // The body runs after m_Store has emptied the store, so the new record is not cleared
        // again before the test.
        Store().InitRecord();
    }
    ~ReplayFileWatchTest() override
    {
        // Both values live in the singleton; left set, they would carry over into the next test.
        Store().SetWatchGamePaused(false);
        Store().SetPendingCatchUpPasses(0);
    }

    static ReplayFile& Store() { return ReplayFile::GetInstance(); }

    replay_test::ScopedEmptyStore m_Store;
    tarn_test::FakeOnlineMatching m_Online;
};

// The frames left are confirmed minus played, and playback waits while that is at most speed + 1.
// At speed 1 with 98 of 100 played, 2 are left and it waits; with 97 played, 3 are left and it
// runs. With 101 played the unsigned difference wraps to 4294967295, so it runs.
TEST_F(ReplayFileWatchTest, PlaybackWaitsWhenTheFightersAreWithinSpeedPlusOneOfTheConfirmedFrames)
{
    struct Case {
        int m_Round;
        int m_Speed;
        std::uint32_t m_Played;
        bool m_FlgPaused;
    };
    const Case cases[] = {
        {1, 1, 98, true},   // 2 left is not above 2
        {1, 1, 97, false},  // 3 left
        {1, 0, 99, true},
        {1, 1, 101, false}, // ahead of the confirmed frames: unsigned, far
        {0, 1, 98, false},  // no round 0
        {6, 1, 98, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Store().WatchGamePause(c.m_Round, c.m_Speed, c.m_Played), c.m_FlgPaused) << c.m_Played;
        EXPECT_EQ(Store().IsWatchGamePaused(), c.m_FlgPaused);
    }

    // A round that has fully arrived never waits.
    m_Online.m_WatchGameLastFrames[0] = 100;
    EXPECT_FALSE(Store().WatchGamePause(1, 1, 98));
    // Not watching: never; without a record: always.
    m_Online.m_WatchGameLastFrames[0] = 0;
    m_Online.m_FlgWatchGameStart = false;
    EXPECT_FALSE(Store().WatchGamePause(1, 1, 98));
    m_Online.m_FlgWatchGameStart = true;
    Store().FinalizeReplay();
    EXPECT_TRUE(Store().WatchGamePause(1, 1, 0));
}

// A line is written only when the pause state flips, so the repeated calls add nothing. The second
// Play line differs from the first because the round's last frame, not a larger lead, ended the
// wait.
TEST_F(ReplayFileWatchTest, ThePauseLogsOnlyItsChanges)
{
    tarn_test::CapturingLog log;
    Store().WatchGamePause(1, 1, 98);
    Store().WatchGamePause(1, 1, 98);
    Store().WatchGamePause(1, 1, 97);
    Store().WatchGamePause(1, 1, 97);
    m_Online.m_WatchGameLastFrames[0] = 100;
    Store().WatchGamePause(1, 1, 98); // stays playing: no line
    m_Online.m_WatchGameLastFrames[0] = 0;
    Store().WatchGamePause(1, 1, 99);
    Store().WatchGamePause(1, 1, 99);
    m_Online.m_WatchGameLastFrames[0] = 100;
    Store().WatchGamePause(1, 1, 99);
    EXPECT_EQ(log.GetLines(),
              (std::vector<std::string>{
                  "WatchGamePause: Stop. NextFrame Null. confirmFrame(100), nowFrame(98), playSpeed(1)\n",
                  "WatchGamePause: Play. confirmFrame(100), nowFrame(97)\n",
                  "WatchGamePause: Stop. NextFrame Null. confirmFrame(100), nowFrame(99), playSpeed(1)\n",
                  "WatchGamePause: Play. confirmFrame(100), lastFrame(100).\n",
              }));
}

TEST_F(ReplayFileWatchTest, TheNextRoundWaitsUntilItsHeaderHasArrived)
{
    tarn_test::CapturingLog log;
    // The record holds rounds 0 and 1, so asking for round 1 plays at once and round 2 has to
    // wait. The logged match_finalRound is the match's round count less one: with a count of 3 it
    // is 2, which ends the wait for round 3 but not for round 2.
    Store().GetRecord()->SetFinalRound(1);
    struct Case {
        int m_Round;
        int m_MatchRounds;
        bool m_FlgWait;
        const char* m_Line;
    };
    const Case cases[] = {
        {1, 0, false, "Play. save_finalRound(1), match_finalRound(-1)\n"},
        {2, 0, true, "Stop. Next Round Null. save_finalRound(1), match_finalRound(-1)\n"},
        {2, 1, true, "Stop. Next Round Null. save_finalRound(1), match_finalRound(0)\n"},
        {3, 3, false, "Play. FinalRound Over. save_finalRound(1), match_finalRound(2)\n"},
        {2, 3, true, "Stop. Next Round Null. save_finalRound(1), match_finalRound(2)\n"},
        {5, 3, false, "Play. nowRound(5) >= Max_Round_Count\n"},
        {-1, 3, false, "Play. nowRound(-1) >= Max_Round_Count\n"},
    };
    for (const Case& c : cases) {
        log.Clear();
        m_Online.m_WatchGameFinalRound = c.m_MatchRounds;
        EXPECT_EQ(Store().WatchGameNextRoundPlayCheck(c.m_Round), c.m_FlgWait) << c.m_Line;
        EXPECT_EQ(log.GetLines().back(), c.m_Line);
    }
    m_Online.m_FlgWatchGameStart = false;
    EXPECT_FALSE(Store().WatchGameNextRoundPlayCheck(2));
    m_Online.m_FlgWatchGameStart = true;
    Store().FinalizeReplay();
    EXPECT_TRUE(Store().WatchGameNextRoundPlayCheck(0));
}

// Speed 0 needs 10 confirmed frames and speed 2 needs 12, so 11 are not enough there. A round
// whose last frame is already confirmed starts regardless, as with 5 of 5. Round 6 is logged as 5
// because the check turns it into an index from 0.
TEST_F(ReplayFileWatchTest, TheRoundStartsOnceSpeedPlusTenFramesHaveArrived)
{
    tarn_test::CapturingLog log;
    struct Case {
        int m_Confirmed;
        int m_Last;
        int m_Round;
        int m_Speed;
        bool m_FlgWait;
        const char* m_Line;
    };
    const Case cases[] = {
        {9, 0, 1, 0, true, "Stop. Frame not enough. confirmFrame(9)\n"},
        {10, 0, 1, 0, false, "Play. confirmFrame(10)\n"},
        {11, 0, 1, 2, true, "Stop. Frame not enough. confirmFrame(11)\n"},
        {5, 5, 1, 2, false, "Play. confirmFrame(5), lastFrame(5).\n"},
        {0, 0, 6, 0, false, "Play. nowRound(5) >= Max_Round_Count\n"},
    };
    for (const Case& c : cases) {
        log.Clear();
        m_Online.m_WatchGameConfirmFrames[0] = c.m_Confirmed;
        m_Online.m_WatchGameLastFrames[0] = c.m_Last;
        EXPECT_EQ(Store().WatchGameNowRoundStartCheck(c.m_Round, c.m_Speed), c.m_FlgWait) << c.m_Line;
        EXPECT_EQ(log.GetLines().back(), c.m_Line);
    }
}

// No value behaves like 0 and gives -1. The smallest int comes back unchanged, since taking one
// from it would overflow.
TEST_F(ReplayFileWatchTest, AnAdvanceOfNFramesAsksForNMinusOneCatchUpPasses)
{
    const std::pair<std::optional<int>, int> cases[] = {
        {3, 2}, {1, 0}, {std::nullopt, -1}, {0, -1}, {-2147483647 - 1, -2147483647 - 1},
        // At most a second of passes, whatever a script asks.
        {61, 60}, {62, 60}, {2147483647, 60}};
    for (const auto& [frames, passes] : cases) {
        Store().ReplayAdvanceFrame(frames);
        EXPECT_EQ(Store().TakePendingCatchUpPasses(), passes);
    }
}

} // namespace
} // namespace application
