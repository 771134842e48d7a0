/*
 * Reads one range of a leaderboard on a worker thread and turns the answer into ranking rows. Run
 * waits for the finder when the board is the monthly one, issues the download, sleeps until
 * OnDownloaded has filled the rows in the pump, and then settles error, rows and total.
 * m_FlgWaiting ties the two threads together: it is set before the answer can arrive, and
 * whichever side clears it first decides whether the answer counts.
 */
#include "app/online/services/SteamRangeReadTask.h"

#include <limits>

#include "app/online/services/SteamLeaderboardDetails.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"

namespace application {

namespace {

namespace client = middleware::client;

// Detail words read per row, preset as an entry without details reads.
constexpr int kDetailWords = 5;
// ReadRows uses words 0 and 2 alone, so an entry whose details stay untouched gives icon 0 and
// detail -1.
constexpr std::int32_t kDetailPreset[kDetailWords] = {0, 0, -1, -1, -1};

} // namespace

SteamRangeReadTask::SteamRangeReadTask(client::Client& client, SteamLeaderboardDetails& boards, int board,
                                       std::int32_t request, std::int32_t start, std::int32_t count,
                                       WaitBounds bounds)
    : HdThread(kStackSize), m_Client(client), m_Boards(boards), m_Board(board), m_Request(request),
      m_RangeStart(start), m_RangeCount(count), m_Bounds(bounds),
      m_Call(std::make_unique<EntriesCall>(client.Callbacks()))
{
    m_Rows.reserve(kReservedRows);
}

SteamRangeReadTask::~SteamRangeReadTask()
{
    // The worker uses the members of this class, so it must have ended before any of them is
    // destroyed.
    RequestStop();
    Join();
    m_Call.reset();
}

int SteamRangeReadTask::Run()
{
    // Failure is the starting assumption: a finder that keeps finding, a download that was not
    // issued and a wait that ran out all leave this value standing.
    std::int32_t error = kErrorIo;
    if (m_Board == SteamLeaderboardDetails::kBoardMonthlyWins && !WaitForFinder()) {
        // The finder is still finding (or the read was stopped).
    } else if (IssueDownload()) {
        WaitForAnswer();
        // After this no answer writes the rows any more; one that came in
        // meanwhile still counts.
        m_Call->Cancel();
        // The flag is read again rather than the wait's result: an answer delivered between the
        // time-out and the cancel has cleared it, and its own error, 0 or kErrorIo, is then taken.
        std::lock_guard lock(m_Mutex);
        if (!m_FlgWaiting) error = m_Error;
        m_FlgWaiting = false;
    }
    std::lock_guard lock(m_Mutex);
    m_Error = error;
    // A failed read shows neither rows nor a total, whichever step failed.
    if (error != 0) {
        m_Rows.clear();
        m_Total = 0;
    }
    return 0;
}

bool SteamRangeReadTask::WaitForFinder()
{
    // CheckMonth takes the callback lock and the finder's mutex and returns
    // before the wait: nothing waits under either lock.
    m_Boards.CheckMonth();
    return m_Boards.WaitWhileFinding(m_FlgCancelled, m_Bounds.m_Finder);
}

bool SteamRangeReadTask::IssueDownload()
{
    const std::uint64_t board = m_Boards.GetHandle(m_Board);
    // Under the callback lock: the answer cannot be delivered before the
    // wait is marked.
    client::ClientCallbacks::ScopedLock callbacks(m_Client.Callbacks());
    // The sum is taken in 64 bits because it could overflow in 32: start 2147483647 with count 1
    // gives 2147483648, which is refused here instead of wrapping to a negative end.
    const std::int64_t end = std::int64_t{m_RangeStart} + m_RangeCount;
    if (end > std::numeric_limits<std::int32_t>::max()) return false;
    const std::uint64_t call = m_Client.UserStats().DownloadLeaderboardEntries(board, m_Request, m_RangeStart,
                                                                               static_cast<std::int32_t>(end));
    // A call that was not issued never answers.
    if (call == 0) return false;
    {
        std::lock_guard lock(m_Mutex);
        m_FlgWaiting = true;
    }
    // The handler is registered last, still under the callback lock, so by the time it can run
    // m_FlgWaiting is already true and OnDownloaded does not drop the answer.
    m_Call->Set(call, [this](const client::LeaderboardScoresDownloaded_t& result, bool ioFailure) {
        OnDownloaded(result, ioFailure);
    });
    return true;
}

bool SteamRangeReadTask::WaitForAnswer()
{
    std::unique_lock lock(m_Mutex);
    // The condition is checked before sleeping and after each wake, so an answer that came before
    // this line ends the wait at once and a spurious wake does not.
    m_Changed.wait_for(lock, m_Bounds.m_Answer, [this] { return !m_FlgWaiting || IsCancelled(); });
    return !m_FlgWaiting;
}

void SteamRangeReadTask::Wake()
{
    // The flag is set before the mutex is taken. A worker that has just found it false holds the
    // mutex until it sleeps, so the empty lock below delays the notify until that worker can hear
    // it. The finder's waiters are woken too, since the worker may be in either wait.
    m_FlgCancelled.store(true, std::memory_order_release);
    { std::lock_guard lock(m_Mutex); }
    m_Changed.notify_all();
    m_Boards.WakeFindingWaiters();
}

void SteamRangeReadTask::OnDownloaded(const client::LeaderboardScoresDownloaded_t& result, bool ioFailure)
{
    {
        std::lock_guard lock(m_Mutex);
        // Once Run has cleared the flag it owns the rows, so an answer arriving after that must
        // not touch them.
        if (!m_FlgWaiting) return;
        m_Rows.clear();
        m_Total = 0;
        if (ioFailure || !ReadRows(result)) {
            m_Rows.clear();
            m_Error = kErrorIo;
        } else {
            m_Total = m_Client.UserStats().GetLeaderboardEntryCount(result.m_hSteamLeaderboard);
            m_Error = 0;
        }
        m_FlgWaiting = false;
    }
    m_Changed.notify_all();
}

std::int32_t SteamRangeReadTask::GetMaxRows() const noexcept
{
    // The range is inclusive at both ends.
    if (m_Request == client::kLeaderboardRequestFriends) return client::ClientUserStats::kMaxRows;
    // Start 1 with count 49 asks for ranks 1 to 50, which is 50 rows. A friends request is not
    // limited by the range, so it gets the client's own maximum above.
    return m_RangeCount + 1;
}

bool SteamRangeReadTask::ReadRows(const client::LeaderboardScoresDownloaded_t& result)
{
    // The count is checked before the loop, so an answer larger than the request never grows
    // m_Rows.
    if (result.m_cEntryCount < 0 || result.m_cEntryCount > GetMaxRows()) return false;
    auto& stats = m_Client.UserStats();
    const std::uint64_t self = m_Client.User().GetSteamID();
    std::int32_t lastRank = 0;
    for (std::int32_t i = 0; i < result.m_cEntryCount; ++i) {
        client::LeaderboardEntry_t entry{};
        std::int32_t details[kDetailWords] = {kDetailPreset[0], kDetailPreset[1], kDetailPreset[2], kDetailPreset[3],
                                              kDetailPreset[4]};
        if (!stats.GetDownloadedLeaderboardEntry(result.m_hSteamLeaderboardEntries, i, &entry, details,
                                                 kDetailWords)) {
            return false;
        }
        // Ranks must rise strictly: 3 followed by 3 or 2 rejects the whole answer, and
        // OnDownloaded then clears the rows already built.
        if (entry.m_nGlobalRank < 1 || entry.m_nGlobalRank <= lastRank) return false;
        lastRank = entry.m_nGlobalRank;

        RankingRow row;
        row.m_Rank = entry.m_nGlobalRank;
        row.m_Icon = static_cast<std::uint32_t>(details[0]) & RankingRow::kPlayerIconMask;
        const bool local = entry.m_steamIDUser == self;
        row.m_Flags = (entry.m_hUGC != client::kUgcHandleInvalid ? RankingRow::kFlagReplay : 0) |
                      (local ? RankingRow::kFlagLocalPlayer : 0);
        row.m_Score = entry.m_nScore;
        row.m_Detail2 = details[2];
        row.m_PlayerName = CutRankingName(local ? m_Client.Friends().GetPersonaName()
                                                : m_Client.Friends().GetFriendPersonaName(entry.m_steamIDUser));
        row.m_ReplayUgc = entry.m_hUGC;
        m_Rows.push_back(std::move(row));
    }
    return true;
}

} // namespace application
