// The Online table's ranking functions over the program's ranking browse on
// the hub: a seeded board of 100 entries with the player at rank 50, the
// browse's worker threads reading it while the test pumps the client.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tarn_test/ProcessCpuClock.h"
#include "OnlineLibraryServicesFixture.h"
#include "app/online/services/OnlineRankingBrowseImpl.h"
#include "app/online/services/SteamLeaderboardDetails.h"
#include "tests/online/services/ServicesHub.h"

namespace application {
namespace {

using services_test::HubPlayer;
using services_test::ServicesHub;
using Details = SteamLeaderboardDetails;

// The index serves twice: it picks the board's name for seeding and is the number the scripts pass
// to RankingSelectViewTable, so both sides address the same board.
constexpr int kBoard = Details::kBoardTotalWins;
constexpr int kEntries = 100;
constexpr int kPlayerRank = 50;
constexpr std::uint32_t kFirstSeededAccount = 30'000;

// Gives the same id for a rank each time, so a test can name a seeded row's owner again: rank 3 is
// account 30003, as the constructor seeded it.
std::uint64_t SeededUser(int rank)
{
    return middleware::client::MakeUserId(kFirstSeededAccount + static_cast<std::uint32_t>(rank));
}

// Tests drive the browse through Lua calls and let time pass only in Settle or a loop of their
// own. Between two script calls nothing is pumped or updated, which is why a pending state can be
// checked right after the call that caused it.
class OnlineLibraryRankingTest : public tarn_test::OnlineLibraryServicesFixture {
protected:
    // Runs after the members are built, so the browse is already installed while the board is
    // filled. Fatal assertions cannot be used in a constructor; a failed expectation here marks
    // the test as failed, but its body still runs.
    OnlineLibraryRankingTest()
    {
        EXPECT_TRUE(m_Hub.FindAllBoards(Player()));
        const std::int32_t details[] = {7, 3, 0, -1, -1};
        // The score falls by one with each rank, from 9999 at rank 1 to 9900 at rank 100, so there
        // are no ties and each row's rank is known. The player takes rank 50 with 9950 in place of
        // a seeded user.
        for (int rank = 1; rank <= kEntries; ++rank) {
            const std::uint64_t user = rank == kPlayerRank ? Player().Id() : SeededUser(rank);
            EXPECT_TRUE(m_Hub.Hub().SeedLeaderboardEntry(Details::kBoardNames[kBoard], user, 10'000 - rank, details));
        }
    }

    HubPlayer& Player() { return m_Hub.At(0); }

    // Pumps until the browse has no request pending (bounded generously).
    bool Settle()
    {
        const auto deadline = tarn_test::ProcessCpuClock::now() + std::chrono::seconds(60);
        // All three conditions must be clear: a read that is running or queued counts as unsettled
        // even when no request kind is pending. With nothing outstanding it returns true without
        // pumping.
        while (m_Browse.GetPendingKind() != OnlineRankingBrowse::kPendingNone || m_Browse.HasCurrentRead() ||
               m_Browse.HasQueuedRead()) {
            if (tarn_test::ProcessCpuClock::now() >= deadline) return false;
            // The client is pumped before the browse is updated, and the short sleep leaves the
            // worker threads time to run between rounds.
            m_Hub.Pump(1);
            m_Browse.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The order of these members matters: m_Browse is built from Player(), which reads m_Hub, and
    // m_Install refers to m_Browse. Destruction runs the other way, so the installation ends
    // before the browse, and the browse before the hub.
    ServicesHub m_Hub{1};
    OnlineRankingBrowseImpl m_Browse{Player().Client(), Player().m_Leaderboards};
    ScopedOnlineRankingBrowse m_Install{m_Browse};
};

TEST_F(OnlineLibraryRankingTest, WithoutAViewEveryQueryAnswersEmpty)
{
    Expect({
        {"return Online.RankingStatus()", "0"},
        {"return Online.RankingIsBusy()", "false"},
        {"return Online.RankingScrollSize()", "-1"},
        {"return Online.RankingViewPosition()", "0"},
        {"return Online.RankingViewRange()", "0"},
        {"return Online.RankingCheckMyRecord()", "-1"},
        {"return Online.RankingSetViewPosition(30)", "0"},
        {"return Online.RankingToggleFriendFilter()", "false"},
        {"return Online.RankingIsFriendFilter()", "false"},
        {"return Online.RankingRowRank(0)", "0"},
        {"return Online.RankingRowReplayFlg(0)", "false"},
        {"return Online.GetRankingPlayerName(0)", ""},
        {"return Online.RankingLastError()", "0"},
        {"return Online.RankingSetViewToMyRecord()", "nil"},
    });
    // The position, filter and own-record calls above must not have left a request behind either.
    EXPECT_EQ(m_Browse.GetPendingKind(), OnlineRankingBrowse::kPendingNone);
}

TEST_F(OnlineLibraryRankingTest, TheStatusRunsPendingReadyAndBackToNoView)
{
    RunLua("Online.RankingSelectViewTable(" + std::to_string(kBoard) + ")");
    // Still pending for certain, since nothing has been pumped since the select.
    Expect({
        {"return Online.RankingStatus()", "1"},
        {"return Online.RankingIsBusy()", "true"},
    });
    ASSERT_TRUE(Settle());
    // A row's rank is view position + row + 1, and a numeric string works as a row. Row 10 still
    // answers 11 although the view shows ten rows, because it reads past the window. The player's
    // record at rank 50 is outside positions 0 to 9, hence -1.
    Expect({
        {"return Online.RankingStatus()", "2"},
        {"return Online.RankingIsBusy()", "false"},
        {"return Online.RankingScrollSize()", "100"},
        {"return Online.RankingViewPosition()", "0"},
        {"return Online.RankingViewRange()", "10"},
        {"return Online.RankingRowRank(0)", "1"},
        {"return Online.RankingRowRank('9')", "10"},
        {"return Online.RankingRowRank(10)", "11"},
        {"return Online.RankingCheckMyRecord()", "-1"},
    });
    RunLua("Online.RankingReleaseView()");
    EXPECT_EQ(RunLua("return Online.RankingStatus()"), "0");

    // A board the browse has cached and still fresh answers at once.
    RunLua("Online.RankingSelectViewTable(" + std::to_string(kBoard) + ")");
    ASSERT_TRUE(Settle());
    // The settle before this second select guarantees a finished read, so status 2 without another
    // pump can only come from the cache.
    RunLua("Online.RankingSelectViewTable(" + std::to_string(kBoard) + ")");
    EXPECT_EQ(RunLua("return Online.RankingStatus()"), "2");
}

// m_Board is Lua source pasted into the call, so it can hold a table as well as a number.
// m_StatusAfter is the status right after the call, before anything is pumped.
struct BoardCase {
    const char* m_Board;
    const char* m_StatusAfter;
};

TEST_F(OnlineLibraryRankingTest, Board42ReleasesAndBoardsOutsideChangeNothing)
{
    // Each case starts from a ready view, so 2 means the call left it alone. The "{}" case needs
    // kBoard to differ from 0 and no earlier case to load board 0; otherwise the board would be
    // cached and the status 2.
    const BoardCase cases[] = {
        {"42", "0"},
        {"43", "2"},
        {"-1", "2"},
        {"{}", "1"}, // reads as board 0, which is not cached yet
    };
    for (const BoardCase& c : cases) {
        SCOPED_TRACE(c.m_Board);
        RunLua("Online.RankingSelectViewTable(" + std::to_string(kBoard) + ")");
        ASSERT_TRUE(Settle());
        RunLua(std::string("Online.RankingSelectViewTable(") + c.m_Board + ")");
        EXPECT_EQ(RunLua("return Online.RankingStatus()"), c.m_StatusAfter);
        // Finishes the read that the "{}" case begins, so that no case hands a pending request to
        // the next.
        ASSERT_TRUE(Settle());
        RunLua("Online.RankingReleaseView()");
    }
}

TEST_F(OnlineLibraryRankingTest, ThePendingPositionShowsWhileTheWindowMoves)
{
    RunLua("Online.RankingSelectViewTable(" + std::to_string(kBoard) + ")");
    ASSERT_TRUE(Settle());
    // Outside the cached block: the pending position answers until the rows
    // arrive, then the window start.
    EXPECT_EQ(RunLua("return Online.RankingSetViewPosition(70)"), "70");
    EXPECT_EQ(RunLua("return Online.RankingStatus()"), "1");
    EXPECT_EQ(RunLua("return Online.RankingViewPosition()"), "70");
    ASSERT_TRUE(Settle());
    // The entry that moves the view stands last, as the queries before it describe position 70.
    // With 100 entries and ten rows shown, the last start is 100 - 10 = 90, so 95 is cut to 90.
    Expect({
        {"return Online.RankingViewPosition()", "70"},
        {"return Online.RankingRowRank(0)", "71"},
        {"return Online.RankingViewRange()", "10"},
        // Near the end the window keeps ten rows inside the board.
        {"return Online.RankingSetViewPosition(95)", "90"},
    });
    ASSERT_TRUE(Settle());
    // The last row of the last window: 90 + 9 + 1 = 100.
    EXPECT_EQ(RunLua("return Online.RankingRowRank(9)"), "100");
}

TEST_F(OnlineLibraryRankingTest, MyRecordIsFoundInsideTheWindowOnly)
{
    RunLua("Online.RankingSelectViewTable(" + std::to_string(kBoard) + ")");
    ASSERT_TRUE(Settle());
    RunLua("Online.RankingSetViewToMyRecord()");
    ASSERT_TRUE(Settle());
    // Positions count from 0 and ranks from 1, so rank 50 is position 49.
    const std::string position = std::to_string(kPlayerRank - 1);
    // RankingCheckMyRecord answers a position on the board, while the row functions take a row
    // within the view, so the view position is subtracted first. This holds wherever the window
    // was placed around the record.
    Expect({
        {"return Online.RankingCheckMyRecord()", position},
        {"return Online.RankingRowRank(Online.RankingCheckMyRecord() - Online.RankingViewPosition())",
         std::to_string(kPlayerRank)},
        {"return Online.GetRankingPlayerName(Online.RankingCheckMyRecord() - Online.RankingViewPosition())",
         "player0"},
    });
    // Back at the top the window covers positions 0 to 9, and the record at 49 is no longer
    // reported although it was found before.
    RunLua("Online.RankingSetViewPosition(0)");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(RunLua("return Online.RankingCheckMyRecord()"), "-1");
}

TEST_F(OnlineLibraryRankingTest, TheFriendFilterShowsThePlayersFriends)
{
    ASSERT_TRUE(m_Hub.Hub().MakeFriends(Player().Id(), SeededUser(3)));
    RunLua("Online.RankingSelectViewTable(" + std::to_string(kBoard) + ")");
    // Nothing flips while the first read is pending.
    EXPECT_EQ(RunLua("return Online.RankingToggleFriendFilter()"), "false");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(RunLua("return Online.RankingToggleFriendFilter()"), "true");
    ASSERT_TRUE(Settle());
    // The filtered list holds the friend and the player, and the rows keep their ranks on the
    // whole board, 3 and 50, not 1 and 2. The toggle answers the filter's new setting and stands
    // last because it changes the view.
    Expect({
        {"return Online.RankingIsFriendFilter()", "true"},
        {"return Online.RankingScrollSize()", "2"},
        {"return Online.RankingRowRank(0)", "3"},
        {"return Online.RankingRowRank(1)", std::to_string(kPlayerRank)},
        {"return Online.RankingToggleFriendFilter()", "false"},
    });
    ASSERT_TRUE(Settle());
    EXPECT_EQ(RunLua("return Online.RankingScrollSize()"), "100");
}

struct DownloadCase {
    const char* m_Row;
    const char* m_State;
    const char* m_Ready;
};

// A row's detail starts (state 1, no detail arrives on this platform) only
// for a row inside the window; other rows leave the state as it was.
TEST_F(OnlineLibraryRankingTest, ADetailDownloadStartsOnlyForARowInsideTheWindow)
{
    // The window holds rows 0 to 9, so 9 and 10 test its end and -1 its start. Row 10 is refused
    // here even though RankingRowRank answers for it.
    const DownloadCase cases[] = {
        {"0", "1", "false"}, {"9", "1", "false"}, {"'3'", "1", "false"},
        {"10", "0", "true"}, {"-1", "0", "true"},
    };
    for (const DownloadCase& c : cases) {
        SCOPED_TRACE(c.m_Row);
        RunLua("Online.RankingSelectViewTable(" + std::to_string(kBoard) + ")");
        ASSERT_TRUE(Settle());
        RunLua(std::string("Online.RankingDetailDownloadStart(") + c.m_Row + ")");
        Expect({
            {"return Online.RankingDetailDownloadState()", c.m_State},
            {"return Online.RankingIsReadyDetailDownload()", c.m_Ready},
            {"return Online.RankingDetailDownloadError()", "0"},
        });
        RunLua("Online.RankingReleaseView()");
        // The release must clear a started detail: the cases expecting state 0 follow those that
        // leave it at 1.
        EXPECT_EQ(RunLua("return Online.RankingDetailDownloadState()"), "0");
    }
}

// Rows of this board carry no replay: the download of a row inside the
// window starts (state 1) and ends without data (state 0); a row outside
// starts nothing.
TEST_F(OnlineLibraryRankingTest, AReplayDownloadStartsOnlyForARowInsideTheWindow)
{
    // Keeps the wait for a replay that does not come far below the 60 seconds the loop further
    // down allows.
    m_Browse.SetReplayWaitBound(std::chrono::milliseconds(50));
    RunLua("Online.RankingSelectViewTable(" + std::to_string(kBoard) + ")");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(RunLua("return Online.RankingRowReplayFlg(0)"), "false");
    // The row outside goes first, while state and error are still untouched; after the failing
    // download below, the error would no longer be 0.
    RunLua("Online.RankingReplayDownloadStart(10)");
    Expect({
        {"return Online.RankingReplayDownloadState()", "0"},
        {"return Online.RankingIsReadyReplayDownload()", "true"},
        {"return Online.RankingReplayDownloadError()", "0"},
    });
    // The start goes ahead although the row's replay flag is false; the missing replay shows only
    // later, as an error.
    RunLua("Online.RankingReplayDownloadStart(0)");
    Expect({
        {"return Online.RankingReplayDownloadState()", "1"},
        {"return Online.RankingIsReadyReplayDownload()", "false"},
        {"return Online.RankingReplayDownloadError()", "0"},
    });
    // Settle does not look at the replay state, so the download needs its own loop. On a timeout
    // the loop just ends, and the state check after it fails.
    const auto deadline = tarn_test::ProcessCpuClock::now() + std::chrono::seconds(60);
    while (m_Browse.GetReplayState() == OnlineRankingBrowse::kReplayDownloading &&
           tarn_test::ProcessCpuClock::now() < deadline) {
        m_Hub.Pump(1);
        m_Browse.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Expect({
        {"return Online.RankingReplayDownloadState()", "0"},
        {"return Online.RankingIsReadyReplayDownload()", "true"},
    });
    // State 0 and ready also describe a download that never began, as for row 10; the error is
    // what tells the failed one apart.
    EXPECT_NE(RunLua("return Online.RankingReplayDownloadError()"), "0");
}

} // namespace
} // namespace application
