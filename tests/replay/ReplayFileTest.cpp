#include "app/replay/ReplayFile.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "ReplayTestSupport.h"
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

TEST(ReplayFileTest, OnlineKeyRecordingNeedsTheConfirmedFramePastItsBegin)
{
    tarn_test::FakeOnlineMatching matching;
    matching.EnterSyncedGame();
    matching.m_ConfirmLag = 2;
    for (int i = 0; i < 10; ++i) matching.StepSyncFrame();
    ASSERT_EQ(matching.GetConfirmedFrame(), 8);

    ReplayFile& replay = ReplayFile::GetInstance();
    replay.ReplayKeyRecord(true);
    // The begin frame itself is confirmed already: not again.
    EXPECT_FALSE(replay.IsKeyRecordActive());
    matching.StepSyncFrame();
    EXPECT_TRUE(replay.IsKeyRecordActive());

    replay.ReplayKeyRecord(false);
    EXPECT_FALSE(replay.IsKeyRecordActive());

    // Outside a game the switch alone decides.
    replay.ReplayKeyRecord(true);
    matching.m_FlgInGame = false;
    EXPECT_TRUE(replay.IsKeyRecordActive());
    replay.ReplayKeyRecord(false);
}

TEST(ReplayFileTest, SlotFilesAreNamedInTwoHexDigits)
{
    EXPECT_EQ(ReplayFile::MakeFileName(0), "\\REPLAY00.INF");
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
    const std::vector<std::uint8_t> form = replay.GetFileBuffer();
    ASSERT_EQ(form.size(), 730644u);
    replay.PadFileBuffer();
    ASSERT_EQ(replay.GetFileBuffer().size(), 733184u);
    EXPECT_TRUE(std::equal(form.begin(), form.end(), replay.GetFileBuffer().begin()));
}

} // namespace
} // namespace application
