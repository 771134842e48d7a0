// The ranking browse on the hub: a seeded board of 1,000 entries, the
// browse's worker threads reading it while the test pumps the client and
// moves the manual clock. Run under ThreadSanitizer by scripts/test.

#include "tests/online/services/ServicesHub.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/online/services/OnlineRankingBrowseImpl.h"

#include <gtest/gtest.h>

namespace application::services_test {
namespace {

using Browse = OnlineRankingBrowseImpl;
using Details = SteamLeaderboardDetails;

constexpr int kBoard = Details::kBoardPlayerRank;
constexpr int kEntries = 1000;
constexpr int kOtherBoard = Details::kBoardTotalWins;
constexpr int kOtherEntries = 40;
// The player's own entry.
constexpr std::int32_t kPlayerRank = 500;
constexpr std::uint32_t kFirstSeededAccount = 20'000;
// Detail word 0 carries bits above the icon's; word 2 is negative.
constexpr std::int32_t kSeededIconWord = 0x18000 | 77;
constexpr std::int32_t kSeededDetail2 = -3;
// Bounds that let the failure cases end quickly.
const SteamRangeReadTask::WaitBounds kShortBounds{std::chrono::milliseconds(50), std::chrono::milliseconds(50)};

// Rank 3 is account 20,003 on both seeded boards, so a test can befriend the holder of a rank by
// its number.
std::uint64_t SeededUser(int rank) { return client::MakeUserId(kFirstSeededAccount + static_cast<std::uint32_t>(rank)); }

// Waits, pumping, until `done` holds; false after a generous bound.
bool PumpUntil(ServicesHub& hub, Browse& browse, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is tested before the first pump, so one that already holds returns at once and
    // pumps nothing. It runs again each round, which lets a caller move the manual clock from
    // inside it.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        hub.Pump(1);
        browse.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class OnlineRankingBrowseTest : public ::testing::Test {
protected:
    OnlineRankingBrowseTest()
    {
        // The boards must be found before a browse can read them. EXPECT is used because a fatal
        // assertion returns from its function and does not compile in a constructor.
        EXPECT_TRUE(m_Hub.FindAllBoards(Player()));
        const std::string board = Details::kBoardNames[kBoard];
        const std::int32_t details[] = {kSeededIconWord, 3, kSeededDetail2, -1, -1};
        // Scores fall by one per rank, from 99,999 at rank 1 to 99,000 at rank 1,000, so the
        // board's order matches the loop. Rank 500 goes to the player in place of a seeded user.
        for (int rank = 1; rank <= kEntries; ++rank) {
            const std::uint64_t user = rank == kPlayerRank ? Player().Id() : SeededUser(rank);
            EXPECT_TRUE(m_Hub.Hub().SeedLeaderboardEntry(board, user, 100'000 - rank, details));
        }
        // A board without the player.
        for (int rank = 1; rank <= kOtherEntries; ++rank) {
            EXPECT_TRUE(m_Hub.Hub().SeedLeaderboardEntry(Details::kBoardNames[kOtherBoard], SeededUser(rank),
                                                         1000 - rank, details));
        }
    }

    HubPlayer& Player() { return m_Hub.At(0); }
    // A new browse starts with no cached views, so the download counts of a case do not depend on
    // the case before it.
    std::unique_ptr<Browse> MakeBrowse()
    {
        return std::make_unique<Browse>(Player().Client(), Player().m_Leaderboards);
    }
    // Waits until no read runs or waits.
    bool Settle(Browse& browse)
    {
        // Both are checked because a newer read can wait behind the running one; looking at the
        // current read alone could stop between the two.
        return PumpUntil(m_Hub, browse, [&] { return !browse.HasCurrentRead() && !browse.HasQueuedRead(); });
    }
    // The hub's count runs on over the whole test, so the tests compare it with a value taken
    // beforehand.
    int Downloads() { return m_Hub.Hub().GetEntryDownloadCount(); }

    ServicesHub m_Hub{1};
};

// One step a script would take, the browse settling after it.
struct Step {
    // The value is a board for kSelect, a position for kPosition and milliseconds for kAdvanceMs;
    // the other two kinds ignore it.
    enum Kind { kSelect, kPosition, kAdvanceMs, kMyRecord, kToggleFilter };
    Kind m_Kind;
    std::int64_t m_Value = 0;
};

// What is expected after the last step. Window positions count from 0 with the end excluded, so
// position 400 starts at rank 401. A scroll size of -1 marks a case that ends without a view.
struct ViewCase {
    const char* m_Name;
    std::vector<Step> m_Steps;
    int m_Downloads;
    std::int32_t m_WindowStart;
    std::int32_t m_WindowEnd;
    std::int32_t m_ScrollSize;
    std::int32_t m_FirstShownRank; // rank of window row 0; 0: the default row
};

TEST_F(OnlineRankingBrowseTest, WindowsAndDownloadsFollowTheCachedBlock)
{
    // Together with the player at rank 500, the friends at ranks 3 and 700 make the three rows of
    // the friend filter, of which rank 3 comes first.
    ASSERT_TRUE(m_Hub.Hub().MakeFriends(Player().Id(), SeededUser(3)));
    ASSERT_TRUE(m_Hub.Hub().MakeFriends(Player().Id(), SeededUser(700)));
    // A block of 31 rows starts 10 before the position: 400 loads positions 390 to 420, which
    // still hold the window 395 to 404. The two age cases differ by one millisecond, on either
    // side of the block's life. The player sits at position 499: outside the block the window
    // starts there and holds six rows, while after position 495 it stays 495 to 504 with the
    // player as fifth row. On the other board the window becomes empty, yet row 0 still reads rank
    // 16 from the block that was kept.
    const std::vector<ViewCase> cases = {
        {"a never-filled view asks ranks 1..31 and shows 0-9", {{Step::kSelect, kBoard}}, 1, 0, 10, kEntries, 1},
        {"a block younger than its life downloads nothing",
         {{Step::kSelect, kBoard}, {Step::kAdvanceMs, 300'999}, {Step::kPosition, 5}},
         1, 5, 15, kEntries, 6},
        {"an older block downloads again",
         {{Step::kSelect, kBoard}, {Step::kAdvanceMs, 301'000}, {Step::kPosition, 5}},
         2, 5, 15, kEntries, 6},
        {"a position outside the block asks around it",
         {{Step::kSelect, kBoard}, {Step::kPosition, 400}}, 2, 400, 410, kEntries, 401},
        {"p = 995 shows the last ten positions",
         {{Step::kSelect, kBoard}, {Step::kPosition, 995}}, 2, 990, 1000, kEntries, 991},
        {"scrolling by a row inside the block downloads nothing",
         {{Step::kSelect, kBoard}, {Step::kPosition, 400}, {Step::kPosition, 401}, {Step::kPosition, 395}},
         2, 395, 405, kEntries, 396},
        {"the player's record shows the player first",
         {{Step::kSelect, kBoard}, {Step::kMyRecord, 0}}, 2, kPlayerRank - 1, kPlayerRank + 5, kEntries,
         kPlayerRank},
        {"the next placement on that block downloads again",
         {{Step::kSelect, kBoard}, {Step::kMyRecord, 0}, {Step::kMyRecord, 0}}, 3, kPlayerRank - 1, kPlayerRank + 5,
         kEntries, kPlayerRank},
        {"the player's record inside a cached block shows it fifth",
         {{Step::kSelect, kBoard}, {Step::kPosition, 495}, {Step::kMyRecord, 0}}, 2, kPlayerRank - 5,
         kPlayerRank + 5, kEntries, kPlayerRank - 4},
        {"the friend filter starts at 0 over the friends returned",
         {{Step::kSelect, kBoard}, {Step::kToggleFilter, 0}}, 2, 0, 3, 3, 3},
        {"the friend filter off again asks the top of the board",
         {{Step::kSelect, kBoard}, {Step::kToggleFilter, 0}, {Step::kToggleFilter, 0}}, 3, 0, 10, kEntries, 1},
        {"an around-user read without the player keeps the block under an empty window",
         {{Step::kSelect, kOtherBoard}, {Step::kPosition, 15}, {Step::kMyRecord, 0}}, 2, 15, 15, kOtherEntries, 16},
        {"a position with no view asks nothing", {{Step::kPosition, 50}}, 0, 0, 0, -1, 0},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.m_Name);
        std::unique_ptr<Browse> browse = MakeBrowse();
        const int before = Downloads();
        for (const Step& step : c.m_Steps) {
            switch (step.m_Kind) {
            case Step::kSelect:
                browse->SelectViewTable(static_cast<int>(step.m_Value));
                break;
            case Step::kPosition:
                // Without a view the position is refused and 0 comes back. With one, the result
                // may be clamped, as 995 becomes 990, so it is left to the window checks below.
                if (browse->GetSelectedView() == nullptr) {
                    EXPECT_EQ(browse->SetViewPosition(static_cast<std::int32_t>(step.m_Value)), 0);
                } else {
                    browse->SetViewPosition(static_cast<std::int32_t>(step.m_Value));
                }
                break;
            case Step::kAdvanceMs:
                m_Hub.Clock().AdvanceMs(step.m_Value);
                break;
            case Step::kMyRecord:
                browse->PlaceOnMyRecord();
                break;
            case Step::kToggleFilter:
                browse->ToggleFriendFilter();
                break;
            }
            // Settling after every step lets its read finish; otherwise the next step could
            // replace that read and change the download count.
            ASSERT_TRUE(Settle(*browse));
        }
        EXPECT_EQ(Downloads() - before, c.m_Downloads);
        EXPECT_EQ(browse->GetLastError(), 0);
        EXPECT_EQ(browse->GetPendingKind(), Browse::kPendingNone);
        const RankingView* view = browse->GetSelectedView();
        if (c.m_ScrollSize < 0) {
            EXPECT_EQ(view, nullptr);
            EXPECT_EQ(browse->GetViewPosition(), 0);
        } else {
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view->m_WindowStart, c.m_WindowStart);
            EXPECT_EQ(view->m_WindowEnd, c.m_WindowEnd);
            EXPECT_EQ(view->m_ScrollSize, c.m_ScrollSize);
        }
        EXPECT_EQ(browse->GetRow(0).m_Rank, c.m_FirstShownRank);
    }
}

TEST_F(OnlineRankingBrowseTest, ABlockIsAskedAroundThePositionAndItsRowsCarryTheEntry)
{
    std::unique_ptr<Browse> browse = MakeBrowse();
    browse->SelectViewTable(kBoard);
    ASSERT_TRUE(Settle(*browse));
    browse->SetViewPosition(995);
    // Ranks 981..1011 are asked for; the board ends at 1,000.
    EXPECT_EQ(browse->GetPendingDownloadStart(), 980);
    // The position is clamped at once, before the rows arrive: the last full window of 1,000
    // entries starts at 990. The block start of 980 is counted from this clamped value, not from
    // 995.
    EXPECT_EQ(browse->GetViewPosition(), 990);
    ASSERT_TRUE(Settle(*browse));
    ASSERT_NE(browse->GetSelectedView(), nullptr);
    const RankingView& view = *browse->GetSelectedView();
    // Position 980 is rank 981, so 20 of the 31 ranks asked for exist.
    EXPECT_EQ(view.m_First, 980);
    EXPECT_EQ(view.GetRowCount(), 20);
    EXPECT_EQ(view.m_Total, kEntries);
    // The player's rank 500 is not among ranks 981 to 1,000, so the block has no index for the
    // player.
    EXPECT_EQ(view.m_MyIndex, -1);

    // Row numbers count from the window start: 990 + 9 is position 999, which is rank 1,000.
    const RankingRow last = browse->GetRow(9);
    EXPECT_EQ(last.m_Rank, 1000);
    // The seeded word is 0x18000 | 77; just the 77 may come through, without the bits above it.
    EXPECT_EQ(last.m_Icon, 77u);
    EXPECT_EQ(last.m_Flags, 0u);
    EXPECT_EQ(last.m_Score, 100'000 - 1000);
    EXPECT_EQ(last.m_Detail2, kSeededDetail2);
    EXPECT_EQ(last.m_ReplayUgc, client::kUgcHandleInvalid);
    EXPECT_EQ(last.m_TeamMembers, (std::array<std::int32_t, 6>{}));
    // Past the cached rows and before the window: the default row.
    for (int n : {10, 11, -11, 1000}) {
        // Rows 10 and 11 fall on positions 1,000 and 1,001, past the last entry. Row -11 falls on
        // 979, one before the block's first position.
        const RankingRow empty = browse->GetRow(n);
        EXPECT_EQ(empty.m_Rank, 0) << n;
        EXPECT_EQ(empty.m_PlayerName, "") << n;
    }

    browse->PlaceOnMyRecord();
    ASSERT_TRUE(Settle(*browse));
    ASSERT_NE(browse->GetSelectedView(), nullptr);
    // The cached block did not hold the player, so the new one is read around the user and starts
    // with the player's own row, in the window and in the block alike.
    const RankingRow mine = browse->GetRow(0);
    EXPECT_EQ(mine.m_Rank, kPlayerRank);
    EXPECT_EQ(mine.m_Flags, RankingRow::kFlagLocalPlayer);
    EXPECT_EQ(mine.m_PlayerName, "player0");
    EXPECT_EQ(browse->GetSelectedView()->m_MyIndex, 0);
}

TEST_F(OnlineRankingBrowseTest, NoViewGivesTheDefaultRowAndBoardsOutsideTheListReachNoView)
{
    std::unique_ptr<Browse> browse = MakeBrowse();
    EXPECT_EQ(browse->GetRow(0).m_Rank, 0);
    EXPECT_EQ(browse->GetSelectedBoard(), Browse::kNoView);
    const int before = Downloads();
    for (int board : {-1, 43, 1000}) {
        browse->SelectViewTable(board);
        EXPECT_EQ(browse->GetSelectedView(), nullptr) << board;
        // A nonzero result means the read was refused; the checks after the loop confirm that none
        // was started and nothing was downloaded.
        EXPECT_NE(browse->ReadRange(board, 0, 30), 0) << board;
        EXPECT_NE(browse->ReadFriends(board), 0) << board;
        EXPECT_EQ(browse->GetView(board), nullptr) << board;
    }
    EXPECT_FALSE(browse->HasCurrentRead());
    EXPECT_EQ(Downloads(), before);
    // Views are built stale, without the player's row.
    EXPECT_TRUE(browse->GetView(0)->m_FlgStale);
    EXPECT_EQ(browse->GetView(0)->m_MyIndex, -1);
}

TEST_F(OnlineRankingBrowseTest, AFailedReadEmptiesEveryViewUntilTheNextGoodRead)
{
    std::unique_ptr<Browse> browse = MakeBrowse();
    // A second board is loaded first, so the loop below can show that the failure also empties a
    // view the failed read had nothing to do with.
    browse->SelectViewTable(Details::kBoardTotalWins);
    ASSERT_TRUE(Settle(*browse));
    browse->SelectViewTable(kBoard);
    ASSERT_TRUE(Settle(*browse));
    ASSERT_NE(browse->GetSelectedView(), nullptr);
    ASSERT_EQ(browse->GetSelectedView()->GetRowCount(), 31);

    // Logged off, the download fails at the next pump.
    m_Hub.Hub().SetLoggedOn(Player().Id(), false);
    // Position 600 lies outside the cached ranks 1 to 31, so this must download and cannot be
    // served from the block.
    browse->SetViewPosition(600);
    ASSERT_TRUE(Settle(*browse));
    EXPECT_EQ(browse->GetLastError(), Browse::kErrorIo);
    // The selection yields no view after the failure, although GetView still returns the emptied
    // views in the loop below.
    EXPECT_EQ(browse->GetSelectedView(), nullptr);
    EXPECT_EQ(browse->GetPendingKind(), Browse::kPendingNone);
    EXPECT_EQ(browse->GetPendingBoard(), Browse::kNoView);
    for (int board = 0; board < Browse::kViewCount; ++board) {
        const RankingView& view = *browse->GetView(board);
        EXPECT_TRUE(view.m_Rows.empty()) << board;
        EXPECT_EQ(view.m_ScrollSize, 0) << board;
        EXPECT_TRUE(view.m_FlgStale) << board;
    }
    EXPECT_EQ(browse->GetRow(0).m_Rank, 0);

    m_Hub.Hub().SetLoggedOn(Player().Id(), true);
    m_Hub.Pump();
    // Logging on again does not clear the error; it stays until a read succeeds.
    EXPECT_EQ(browse->GetLastError(), Browse::kErrorIo);
    browse->SelectViewTable(kBoard);
    ASSERT_TRUE(Settle(*browse));
    EXPECT_EQ(browse->GetLastError(), 0);
    EXPECT_EQ(browse->GetRow(0).m_Rank, 1);
}

TEST_F(OnlineRankingBrowseTest, ANewerReadCancelsTheRunningOneAndOnlyItsRowsAreStored)
{
    std::unique_ptr<Browse> browse = MakeBrowse();
    browse->SelectViewTable(kBoard);
    ASSERT_TRUE(Settle(*browse));
    m_Hub.Clock().AdvanceMs(RankingView::kFreshMs + 1);

    // The service answers only after the clock moves: the first read is
    // still waiting when the second one comes.
    m_Hub.SetDelay(100);
    browse->SetViewPosition(100);
    ASSERT_TRUE(browse->HasCurrentRead());
    // The running read is not replaced on the spot: the new one is queued, and the pending values
    // already describe it, with 600 - 10 = 590 instead of the first read's 90.
    browse->SetViewPosition(600);
    EXPECT_TRUE(browse->HasQueuedRead());
    EXPECT_EQ(browse->GetPendingDownloadStart(), 590);
    // The first read ends at once, dropped; the second starts.
    ASSERT_TRUE(PumpUntil(m_Hub, *browse, [&] { return !browse->HasQueuedRead(); }));
    // The clock moves inside the condition, so the delayed answer falls due while this waits. The
    // wait before it leaves the clock alone, so there the first read could end only by being
    // cancelled.
    ASSERT_TRUE(PumpUntil(m_Hub, *browse, [&] {
        m_Hub.Clock().AdvanceMs(100);
        return !browse->HasCurrentRead();
    }));
    EXPECT_EQ(browse->GetLastError(), 0);
    ASSERT_NE(browse->GetSelectedView(), nullptr);
    const RankingView& view = *browse->GetSelectedView();
    // A start of 90 here would mean that the dropped read's rows had been stored.
    EXPECT_EQ(view.m_First, 590);
    EXPECT_EQ(view.m_WindowStart, 600);
    EXPECT_EQ(browse->GetRow(0).m_Rank, 601);
}

TEST_F(OnlineRankingBrowseTest, APositionInsideTheBlockOnItsWayAsksNothingMore)
{
    std::unique_ptr<Browse> browse = MakeBrowse();
    browse->SelectViewTable(kBoard);
    ASSERT_TRUE(Settle(*browse));
    // The delay keeps the next download on its way until the clock moves, so the second position
    // arrives while the first read is still running.
    m_Hub.SetDelay(100);
    const int before = Downloads();
    browse->SetViewPosition(100);
    EXPECT_EQ(browse->GetPendingDownloadStart(), 90);
    // Ranks 91..121 hold the windows at 90 to 111.
    EXPECT_EQ(browse->SetViewPosition(105), 105);
    EXPECT_FALSE(browse->HasQueuedRead());
    EXPECT_EQ(browse->GetPendingDownloadStart(), 90);
    ASSERT_TRUE(PumpUntil(m_Hub, *browse, [&] {
        m_Hub.Clock().AdvanceMs(100);
        return !browse->HasCurrentRead();
    }));
    // Two positions were set but one block was downloaded, and the window below follows the later
    // position, 105.
    EXPECT_EQ(Downloads() - before, 1);
    ASSERT_NE(browse->GetSelectedView(), nullptr);
    EXPECT_EQ(browse->GetSelectedView()->m_WindowStart, 105);
    EXPECT_EQ(browse->GetSelectedView()->m_WindowEnd, 115);

    // The block holds positions 90 to 120. The window at 111 ends with its last row, 120, and
    // needs no read; the window at 112 would need position 121, so a new block is asked from 112 -
    // 10 = 102.
    EXPECT_EQ(browse->SetViewPosition(111), 111);
    EXPECT_FALSE(browse->HasCurrentRead());
    EXPECT_EQ(browse->SetViewPosition(112), 112);
    EXPECT_TRUE(browse->HasCurrentRead());
    EXPECT_EQ(browse->GetPendingDownloadStart(), 102);
}

TEST_F(OnlineRankingBrowseTest, ReadsThatCannotEndEndWithError5WithinTheirBounds)
{
    // With m_FlgFreshFinder set the boards are not found beforehand, so the browse starts without
    // their handles.
    struct Case {
        const char* m_Name;
        int m_Board;
        std::function<void(ServicesHub&)> m_Break;
        bool m_FlgFreshFinder;
    };
    const std::vector<Case> cases = {
        // No handle: the client issues no call.
        {"a read whose call cannot be issued", kBoard, [](ServicesHub&) {}, true},
        // The service never answers while the clock stands.
        {"a read that is never answered", kBoard, [](ServicesHub& hub) { hub.SetDelay(1'000'000); }, false},
        // The monthly board waits for a finder that never finishes.
        {"a monthly read while the finder never finishes", Details::kBoardMonthlyWins,
         [](ServicesHub& hub) { hub.SetDelay(1'000'000); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        // Each case has its own hub, so a delay set in one reaches neither the next case nor the
        // fixture's seeded hub.
        ServicesHub hub(1);
        HubPlayer& player = hub.At(0);
        if (!c.m_FlgFreshFinder) {
            ASSERT_TRUE(hub.FindAllBoards(player));
        }
        // Comes after the finds, because the delay would hold back their answers as well and
        // FindAllBoards could not finish.
        c.m_Break(hub);
        Browse browse(player.Client(), player.m_Leaderboards);
        // Must precede the select, which already starts the read; the pending kind is checked
        // right after it.
        browse.SetWaitBounds(kShortBounds);
        browse.SelectViewTable(c.m_Board);
        EXPECT_EQ(browse.GetPendingKind(), Browse::kPendingRange);
        // A read that failed to end on its own would make this false after the pump's 60 seconds,
        // far beyond the 50 milliseconds set for each of its waits.
        ASSERT_TRUE(PumpUntil(hub, browse, [&] { return !browse.HasCurrentRead(); }));
        EXPECT_EQ(browse.GetLastError(), Browse::kErrorIo);
        EXPECT_EQ(browse.GetSelectedView(), nullptr);
        EXPECT_EQ(browse.GetPendingKind(), Browse::kPendingNone);
    }
}

TEST_F(OnlineRankingBrowseTest, AStopRequestEndsTheWaitsAtOnce)
{
    // Bounds far beyond the pump's own: only the stop ends these reads.
    const SteamRangeReadTask::WaitBounds kLongBounds{std::chrono::minutes(10), std::chrono::minutes(10)};
    struct Case {
        const char* m_Name;
        int m_Board;
        bool m_FlgFindBoards;
    };
    const std::vector<Case> cases = {
        {"waiting for the answer", kBoard, true},
        {"waiting for the finder", Details::kBoardMonthlyWins, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        ServicesHub hub(1);
        HubPlayer& player = hub.At(0);
        if (c.m_FlgFindBoards) {
            ASSERT_TRUE(hub.FindAllBoards(player));
        }
        // Set after the finds, which need their answers, and before the select, so that the read
        // has something to wait for.
        hub.SetDelay(1'000'000);
        // Held by pointer so that the case can destroy the browse itself while a read is running.
        auto browse = std::make_unique<Browse>(player.Client(), player.m_Leaderboards);
        browse->SetWaitBounds(kLongBounds);
        browse->SelectViewTable(c.m_Board);
        // Makes sure there is a read to stop; without one the wait below would succeed at once and
        // show nothing.
        ASSERT_TRUE(browse->HasCurrentRead());
        // This is the stop request: the read must end although neither an answer nor its
        // ten-minute bound has come.
        browse->ResetViews(0);
        ASSERT_TRUE(PumpUntil(hub, *browse, [&] { return !browse->HasCurrentRead(); }));
        // The stopped read was dropped, not reported.
        EXPECT_EQ(browse->GetLastError(), 0);
        // Nor does the destructor's join wait.
        browse->SelectViewTable(c.m_Board);
        // Destroys the browse with the second read just started. No check follows: a join that sat
        // out the bounds would show as a test hanging for minutes.
        browse.reset();
    }
}

} // namespace
} // namespace application::services_test
