/*
 * Covers the replay store's smaller duties: handing over pending catch-up passes, deciding whether
 * keys are recorded, naming slot files and padding the file buffer. Key recording is a switch plus
 * a window of sync frames, and the window matters only while the match layer re-simulates frames
 * after a rollback. The store is a singleton, so state set by one test is still there in the next
 * unless it is put back.
 */
#include "app/replay/ReplayFile.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "ReplayTestSupport.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeOnlineMatching.h"

namespace application {
namespace {

TEST(ReplayFileTest, PendingCatchUpPassesAreTakenOnce)
{
    ReplayFile& replay = ReplayFile::GetInstance();
    replay.SetPendingCatchUpPasses(3);
    EXPECT_EQ(replay.TakePendingCatchUpPasses(), 3);
    EXPECT_EQ(replay.TakePendingCatchUpPasses(), 0);

    replay.SetPendingCatchUpPasses(2);
    replay.SetPendingCatchUpPasses(5); // a newer request replaces an untaken one
    EXPECT_EQ(replay.TakePendingCatchUpPasses(), 5);
    EXPECT_EQ(replay.TakePendingCatchUpPasses(), 0);
}

TEST(ReplayFileTest, OfflineKeyRecordingFollowsTheSwitch)
{
    ReplayFile& replay = ReplayFile::GetInstance();
    replay.ReplayKeyRecord(true);
    EXPECT_TRUE(replay.IsKeyRecordActive());
    replay.ReplayKeyRecord(false);
    EXPECT_FALSE(replay.IsKeyRecordActive());
}

TEST(ReplayFileTest, OnlineKeyRecordingNotesItsSyncFramesAndHoldsARollbackInsideThem)
{
    tarn_test::CapturingLog log;
    tarn_test::FakeOnlineMatching matching;
    ReplayFile& replay = ReplayFile::GetInstance();
    // Outside a room whose game sync runs only the switch changes.
    replay.ReplayKeyRecord(true);
    EXPECT_FALSE(log.Contains("ReplayKeyRecord"));

    matching.EnterSyncedGame();
    matching.m_SyncFrame = 10;
    replay.ReplayKeyRecord(true);
    EXPECT_TRUE(log.Contains("> ReplayFile::ReplayKeyRecord(Begin) Frame: 10\n"));

    struct Case {
        std::int32_t m_SyncFrame;
        bool m_FlgRollingBack;
        bool m_FlgActive;
    };
    // The window opened at frame 10 and has no end yet. Its begin is exclusive: when rolling back,
    // 10 is refused and 11 accepted. Outside a rollback the window is not consulted, so frame 5
    // records although it lies before the begin.
    const Case cases[] = {
        {5, false, true},   // simulated normally: the switch alone
        {9, true, false},   // re-simulating the frame before the round
        {10, true, false},  // the begin frame itself
        {11, true, true},   // inside the window
        {-1, true, false},  // unsigned: past the open end
    };
    for (const Case& c : cases) {
        matching.m_SyncFrame = c.m_SyncFrame;
        matching.m_FlgRollingBack = c.m_FlgRollingBack;
        EXPECT_EQ(replay.IsKeyRecordActive(), c.m_FlgActive) << c.m_SyncFrame << " " << c.m_FlgRollingBack;
    }

    matching.m_FlgRollingBack = false;
    matching.m_SyncFrame = 20;
    replay.ReplayKeyRecord(false);
    EXPECT_TRUE(log.Contains("> ReplayFile::ReplayKeyRecord(End): Frame: 20\n"));
    EXPECT_FALSE(replay.IsKeyRecordActive());
}

// A match whose first round records from before its sync runs: a rollback
// to any sync frame, frame 0 included, records again what the first pass
// recorded, whatever window the match before left.
TEST(ReplayFileTest, ARecordingBegunBeforeTheSyncHoldsEveryRolledBackFrame)
{
    tarn_test::FakeOnlineMatching matching;
    ReplayFile& replay = ReplayFile::GetInstance();
    matching.EnterSyncedGame();
    // Leaves a window from 10 to 20 behind, which the next recording must not inherit.
    matching.m_SyncFrame = 10;
    replay.ReplayKeyRecord(true);
    matching.m_SyncFrame = 20;
    replay.ReplayKeyRecord(false);

    // The order matters: recording is switched on while the sync is stopped, so no begin frame can
    // be noted, and the sync starts afterwards.
    matching.m_FlgGameSyncRunning = false;
    replay.ReplayKeyRecord(true);
    matching.m_FlgGameSyncRunning = true;
    matching.m_FlgRollingBack = true;
    // 10 and 20 are the ends of the old window, 15 lies inside it and the rest outside. Any
    // remnant of it would refuse at least one of them.
    for (const std::int32_t frame : {0, 1, 10, 15, 20, 500}) {
        matching.m_SyncFrame = frame;
        EXPECT_TRUE(replay.IsKeyRecordActive()) << frame;
    }
    matching.m_FlgRollingBack = false;
    // Switches recording off, as the store outlives the test.
    replay.ReplayKeyRecord(false);
}

TEST(ReplayFileTest, SlotFilesAreNamedInTwoHexDigits)
{
    EXPECT_EQ(ReplayFile::MakeFileName(0), "\\REPLAY00.INF");
    // The letters are upper case. 255 is the slot that a load of a missing index position asks
    // for.
    EXPECT_EQ(ReplayFile::MakeFileName(10), "\\REPLAY0A.INF");
    EXPECT_EQ(ReplayFile::MakeFileName(49), "\\REPLAY31.INF");
    EXPECT_EQ(ReplayFile::MakeFileName(255), "\\REPLAYFF.INF");
}

TEST(ReplayFileTest, PaddingMakesAFileOfExactly733184BytesFromAnyBuffer)
{
    replay_test::ScopedEmptyStore store;
    ReplayFile& replay = ReplayFile::GetInstance();
    replay.PadFileBuffer();
    EXPECT_EQ(replay.GetFileBuffer(), std::vector<std::uint8_t>(733184, 0));

    replay.ClearWorkData();
    EXPECT_TRUE(replay.GetFileBuffer().empty());
    replay.AllocRecord();
    ASSERT_TRUE(replay.EntryReplayData(false, true));
    replay.WriteReplayData();
    // A copy, not a reference, because PadFileBuffer changes the buffer it is compared with.
    const std::vector<std::uint8_t> form = replay.GetFileBuffer();
    ASSERT_EQ(form.size(), 730644u);
    // The form is 2540 bytes short of 733184. Padding adds them at the end and leaves the bytes in
    // front as they were.
    replay.PadFileBuffer();
    ASSERT_EQ(replay.GetFileBuffer().size(), 733184u);
    EXPECT_TRUE(std::equal(form.begin(), form.end(), replay.GetFileBuffer().begin()));
}

} // namespace
} // namespace application
