// The ranking browse's replay side on the hub: a row's replay downloads on a
// worker thread, Update takes it, and the replay store takes it from the
// browse; the replay detail never arrives on this platform.

#include "tests/online/services/ServicesHub.h"

#include "tarn_test/WaitFor.h"

#include <chrono>
#include <functional>
#include <thread>

#include "app/io/SaveScrambler.h"
#include "app/online/services/OnlineRankingBrowseImpl.h"
#include "app/online/services/RankingReplayReadThread.h"
#include "app/online/services/RankingReplaySource.h"
#include "app/online/services/SteamReplayDownloader.h"
#include "app/replay/ReplayUpload.h"
#include "middleware/client/ClientCallResult.h"

#include <gtest/gtest.h>

namespace application::services_test {
namespace {

using namespace std::chrono_literals;
using Details = SteamLeaderboardDetails;
using Browse = OnlineRankingBrowseImpl;

// Waits, with a generous bound, for a condition the worker threads make
// true while `step` moves the hub on.
bool WaitFor(const std::function<bool()>& condition, const std::function<void()>& step)
{
    return tarn_test::WaitFor(condition, 30s, step);
}

// The upload time in an upload form's header.
std::uint64_t ReadUploadTime(const std::vector<std::uint8_t>& form)
{
    std::uint64_t time = 0;
    for (int i = 7; i >= 0; --i) {
        time = (time << 8) |
               form[ReplayUpload::kTagSize + ReplayUpload::kHeaderUploadTimeOffset + static_cast<std::size_t>(i)];
    }
    return time;
}

// Puts the replay store's source in place while it lives.
class ScopedDownloadSource {
public:
    explicit ScopedDownloadSource(ReplayDownloadSource& source)
        : m_Previous(ReplayFile::GetInstance().SetDownloadSource(&source))
    {
    }
    ~ScopedDownloadSource() { ReplayFile::GetInstance().SetDownloadSource(m_Previous); }
    ScopedDownloadSource(const ScopedDownloadSource&) = delete;
    ScopedDownloadSource& operator=(const ScopedDownloadSource&) = delete;

private:
    ReplayDownloadSource* m_Previous;
};

// Two players on the hub: the sharer's monthly entry (rank 1) carries a
// replay; the reader browses the monthly board with a browse of its own.
class RankingBrowseReplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Hub.FindAllBoards(Sharer()));
        ASSERT_TRUE(m_Hub.FindAllBoards(Reader()));
        Sharer().m_Scores.UploadScore(Sharer().m_Leaderboards.GetHandle(Details::kBoardMonthlyWins), 9, 0, {0, 0, 0},
                                      SteamScoreUploader::kKindRanked, nullptr);
        ASSERT_TRUE(m_Hub.SettleUploads(Sharer()));
    }
    void TearDown() override { ClearReplayStore(); }

    HubPlayer& Sharer() { return m_Hub.At(0); }
    HubPlayer& Reader() { return m_Hub.At(1); }

    // Shares `record` as the game does after a won match: the replay
    // store's upload form, attached to the sharer's monthly entry. Answers
    // the form's upload time.
    std::uint64_t ShareReplay(const ReplayRecord& record)
    {
        PrepareUploadForm(record);
        const std::uint64_t time = ReadUploadTime(ReplayFile::GetInstance().GetFileBuffer());
        Sharer().m_Replays.ShareFile();
        SettleShare();
        ClearReplayStore();
        return time;
    }
    // Attaches a file of these bytes (scrambled as shared files are) to
    // the sharer's monthly entry.
    void AttachBytes(std::vector<std::uint8_t> bytes)
    {
        SaveScrambler::GetProgramScrambler().Scramble(bytes);
        client::Client& sharer = Sharer().Client();
        ASSERT_TRUE(sharer.Storage().FileWrite("TARN/bad.bin", bytes.data(), static_cast<std::int32_t>(bytes.size())));
        client::ClientCallResult<client::RemoteStorageFileShareResult_t> share(sharer.Callbacks());
        std::uint64_t file = 0;
        share.Set(sharer.UserStats().FileShare("TARN/bad.bin"),
                  [&](const client::RemoteStorageFileShareResult_t& result, bool ioFailure) {
                      if (!ioFailure && result.m_eResult == client::kResultOk) file = result.m_hFile;
                  });
        for (int step = 0; step < 10 && share.IsActive(); ++step) m_Hub.Step();
        ASSERT_NE(file, 0u);
        Sharer().m_Replays.SetUgcHandle(file);
        Sharer().m_Replays.AttachToMonthlyBoard();
        SettleShare();
    }
    void SettleShare()
    {
        for (int step = 0; step < 10 && Sharer().m_Replays.GetState() != SteamReplayUploader::kStateDone; ++step) {
            m_Hub.Step();
        }
        ASSERT_EQ(Sharer().m_Replays.GetState(), SteamReplayUploader::kStateDone);
    }

    // The reader's view of the monthly board, its window on rank 1.
    void ShowMonthlyBoard()
    {
        m_Browse.SelectViewTable(Details::kBoardMonthlyWins);
        ASSERT_EQ(m_Browse.GetPendingKind(), Browse::kPendingRange);
        ASSERT_TRUE(WaitFor([&] { return m_Browse.GetPendingKind() == Browse::kPendingNone; }, [&] { Step(); }));
        ASSERT_EQ(m_Browse.GetLastError(), 0);
        const RankingRow top = m_Browse.GetRow(0);
        ASSERT_EQ(top.m_Rank, 1);
        ASSERT_NE(top.m_Flags & RankingRow::kFlagReplay, 0u);
    }
    // Moves the hub on and runs the browse's frame step.
    void Step()
    {
        m_Hub.Step();
        m_Browse.Update();
    }
    bool WaitWhileDownloading()
    {
        return WaitFor([&] { return m_Browse.GetReplayState() != Browse::kReplayDownloading; }, [&] { Step(); });
    }

    ServicesHub m_Hub{2};
    SteamReplayDownloader m_Downloader{*m_Hub.At(1).m_Client};
    Browse m_Browse{*m_Hub.At(1).m_Client, m_Hub.At(1).m_Leaderboards, &m_Downloader};
    RankingReplaySource m_Source{m_Browse};
};

TEST_F(RankingBrowseReplayTest, ASharedReplayDownloadsAndTheReplayStoreTakesItByteForByte)
{
    const ReplayRecord record = MakePatternRecord(11);
    const std::uint64_t uploadTime = ShareReplay(record);
    ShowMonthlyBoard();
    EXPECT_EQ(m_Browse.GetRow(0).m_ReplayUgc, Sharer().m_Replays.GetUgcHandle());

    m_Browse.BeginReplayDownload(0);
    EXPECT_EQ(m_Browse.GetReplayState(), Browse::kReplayDownloading);
    EXPECT_EQ(m_Browse.GetReplayError(), 0);
    ASSERT_TRUE(WaitWhileDownloading());
    ASSERT_EQ(m_Browse.GetReplayState(), Browse::kReplayReady);
    EXPECT_EQ(m_Browse.GetReplayError(), 0);
    EXPECT_FALSE(m_Browse.HasCurrentReplayThread());
    ASSERT_NE(m_Browse.GetReplayData(), nullptr);

    ReplayFile& replays = ReplayFile::GetInstance();
    ScopedDownloadSource source(m_Source);
    replays.SetDownloadData();
    {
        std::lock_guard lock(replays.GetRecordMutex());
        ASSERT_NE(replays.GetRecord(), nullptr);
        EXPECT_EQ(replays.GetRecord()->GetBytes(), record.GetBytes());
    }
    EXPECT_EQ(replays.GetSaveTime(), uploadTime);
    EXPECT_NE(uploadTime, 0u);
    // The browse holds none afterwards.
    EXPECT_EQ(m_Browse.GetReplayState(), Browse::kReplayNone);
    EXPECT_EQ(m_Browse.GetReplayError(), 0);
    EXPECT_EQ(m_Browse.GetReplayData(), nullptr);
    replays.SetDownloadData();
    std::lock_guard lock(replays.GetRecordMutex());
    ASSERT_NE(replays.GetRecord(), nullptr);
    EXPECT_EQ(replays.GetRecord()->GetBytes(), ReplayRecord().GetBytes());
}

// Blocks the replay store's check refuses end in state 0 with error 1.
TEST_F(RankingBrowseReplayTest, ABadBlockEndsInStateZeroWithErrorOne)
{
    struct BadBlock {
        const char* m_Name;
        std::size_t m_Offset;
        std::uint32_t m_Word;
    };
    const BadBlock cases[] = {
        {"record size word", ReplayUpload::kHeaderRecordSizeOffset, ReplayRecord::kSize - 1},
        {"word at 4", 4, 1},
        {"header size", 0, 16},
    };
    for (const BadBlock& bad : cases) {
        SCOPED_TRACE(bad.m_Name);
        std::vector<std::uint8_t> bytes = ReplayUpload::BuildForm(MakePatternRecord(3), 77, Sharer().Id());
        for (int i = 0; i < 4; ++i) {
            bytes[ReplayUpload::kTagSize + bad.m_Offset + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(bad.m_Word >> (8 * i));
        }
        AttachBytes(bytes);
        ShowMonthlyBoard();
        m_Browse.BeginReplayDownload(0);
        ASSERT_TRUE(WaitWhileDownloading());
        EXPECT_EQ(m_Browse.GetReplayState(), Browse::kReplayNone);
        EXPECT_EQ(m_Browse.GetReplayError(), RankingReplayReadThread::kErrorBadData);
        EXPECT_EQ(m_Browse.GetReplayData(), nullptr);
        m_Browse.Release();
    }
}

TEST_F(RankingBrowseReplayTest, AReplayThatNeverArrivesEndsWithErrorFourAtTheBound)
{
    ShareReplay(MakePatternRecord(12));
    ShowMonthlyBoard();
    // The reader's answers wait for a clock that the test does not move.
    m_Hub.Hub().SetLobbyDelayMs(Reader().Id(), 60'000);
    m_Browse.SetReplayWaitBound(20ms);
    m_Browse.BeginReplayDownload(0);
    ASSERT_EQ(m_Browse.GetReplayState(), Browse::kReplayDownloading);
    ASSERT_TRUE(WaitFor([&] { return m_Browse.GetReplayState() != Browse::kReplayDownloading; },
                        [&] {
                            m_Hub.Pump();
                            m_Browse.Update();
                        }));
    EXPECT_EQ(m_Browse.GetReplayState(), Browse::kReplayNone);
    EXPECT_EQ(m_Browse.GetReplayError(), RankingReplayReadThread::kErrorTimeout);
    EXPECT_EQ(m_Browse.GetReplayData(), nullptr);
}

// The replay player takes the replay while it is still on its way: it gets
// none and the browse is back at state 0; the download goes on, and its
// replay appears at a later Update, for the next take.
TEST_F(RankingBrowseReplayTest, TakingTheReplayWhileItDownloadsLeavesTheLaterResultToUpdate)
{
    const ReplayRecord record = MakePatternRecord(13);
    const std::uint64_t uploadTime = ShareReplay(record);
    ShowMonthlyBoard();
    m_Hub.Hub().SetLobbyDelayMs(Reader().Id(), 5'000);
    m_Browse.BeginReplayDownload(0);
    // The download was asked for: the downloader waits for its answer.
    ASSERT_TRUE(WaitFor([&] { return m_Downloader.GetState() == SteamReplayDownloader::kStateWaiting; },
                        [] {}));

    ReplayFile& replays = ReplayFile::GetInstance();
    ScopedDownloadSource source(m_Source);
    replays.SetSaveTime(0);
    replays.SetDownloadData();
    {
        std::lock_guard lock(replays.GetRecordMutex());
        ASSERT_NE(replays.GetRecord(), nullptr);
        EXPECT_EQ(replays.GetRecord()->GetBytes(), ReplayRecord().GetBytes());
    }
    EXPECT_EQ(replays.GetSaveTime(), 0u);
    EXPECT_EQ(m_Browse.GetReplayState(), Browse::kReplayNone);
    EXPECT_EQ(m_Browse.GetReplayError(), 0);
    EXPECT_TRUE(m_Browse.HasCurrentReplayThread());

    ASSERT_TRUE(WaitFor([&] { return m_Browse.GetReplayState() == Browse::kReplayReady; },
                        [&] {
                            m_Hub.Clock().AdvanceMs(1'000);
                            m_Hub.Pump();
                            m_Browse.Update();
                        }));
    replays.SetDownloadData();
    {
        std::lock_guard lock(replays.GetRecordMutex());
        ASSERT_NE(replays.GetRecord(), nullptr);
        EXPECT_EQ(replays.GetRecord()->GetBytes(), record.GetBytes());
    }
    EXPECT_EQ(replays.GetSaveTime(), uploadTime);
    EXPECT_EQ(m_Browse.GetReplayState(), Browse::kReplayNone);
}

// A newer download stops the running one, whose result is dropped; only the
// newer one's reaches the browse.
TEST_F(RankingBrowseReplayTest, ANewerDownloadReplacesTheRunningOne)
{
    const ReplayRecord record = MakePatternRecord(14);
    ShareReplay(record);
    ShowMonthlyBoard();
    m_Hub.Hub().SetLobbyDelayMs(Reader().Id(), 60'000);
    m_Browse.BeginReplayDownload(0);
    ASSERT_TRUE(WaitFor([&] { return m_Downloader.GetState() == SteamReplayDownloader::kStateWaiting; },
                        [] {}));
    m_Hub.Hub().SetLobbyDelayMs(Reader().Id(), 0);
    m_Browse.BeginReplayDownload(0);
    EXPECT_EQ(m_Browse.GetReplayState(), Browse::kReplayDownloading);
    ASSERT_TRUE(WaitWhileDownloading());
    EXPECT_EQ(m_Browse.GetReplayState(), Browse::kReplayReady);
    EXPECT_EQ(m_Browse.GetReplayError(), 0);
    ASSERT_NE(m_Browse.GetReplayData(), nullptr);
    EXPECT_EQ(m_Browse.GetReplayData()->m_Record.GetBytes(), record.GetBytes());
}

// Rows outside the window start nothing; the detail download never leaves
// state 1 until the browse is released.
TEST_F(RankingBrowseReplayTest, RowsOutsideTheWindowStartNothingAndTheDetailStaysDownloading)
{
    ShareReplay(MakePatternRecord(15));
    // No view selected: nothing starts.
    m_Browse.BeginReplayDownload(0);
    m_Browse.BeginDetailDownload(0);
    EXPECT_EQ(m_Browse.GetReplayState(), Browse::kReplayNone);
    EXPECT_EQ(m_Browse.GetDetailState(), 0);
    EXPECT_EQ(m_Browse.StartReplayDownload(0), RankingReplayReadThread::kErrorNotFound);
    EXPECT_FALSE(m_Browse.HasCurrentReplayThread());

    ShowMonthlyBoard();
    // The window holds the sharer's and the reader's rows at most.
    for (const int row : {-1, 10, 2}) {
        SCOPED_TRACE(row);
        m_Browse.BeginReplayDownload(row);
        m_Browse.BeginDetailDownload(row);
        EXPECT_EQ(m_Browse.GetReplayState(), Browse::kReplayNone);
        EXPECT_EQ(m_Browse.GetDetailState(), 0);
        EXPECT_EQ(m_Browse.StartReplayDownload(row), RankingReplayReadThread::kErrorNotFound);
        EXPECT_FALSE(m_Browse.HasCurrentReplayThread());
    }

    m_Browse.BeginDetailDownload(0);
    EXPECT_EQ(m_Browse.GetDetailState(), 1);
    EXPECT_EQ(m_Browse.GetDetailError(), 0);
    for (int frame = 0; frame < 20; ++frame) Step();
    EXPECT_EQ(m_Browse.GetDetailState(), 1);
    EXPECT_EQ(m_Browse.GetReplayDetail().m_PlayerSkillPoint, 0u);
    m_Browse.Release();
    EXPECT_EQ(m_Browse.GetDetailState(), 0);
    EXPECT_EQ(m_Browse.GetSelectedBoard(), Browse::kNoView);
}

} // namespace
} // namespace application::services_test
