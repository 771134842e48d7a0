/*
 * Looks up the game's leaderboards by name, keeps their handles and follows the monthly board as
 * the UTC month changes. Update sends a limited number of finds; each successful result comes back
 * through OnFindResult, which calls Update again until all boards are counted. Update then lowers
 * the finding flag, wakes the waiters and asks for the user's statistics. CheckMonth puts the
 * monthly board back into this cycle. The callback lock is taken before m_Mutex, and methods
 * ending in Locked expect m_Mutex to be held.
 */
#include "app/online/services/SteamLeaderboardDetails.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/onlinebase/OnlineClock.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"

namespace application {

namespace {

using middleware::client::ClientCallbacks;
using middleware::client::LeaderboardEntry_t;
using middleware::client::LeaderboardFindResult_t;
using middleware::client::LeaderboardScoresDownloaded_t;

// Sizes both the details buffer in OnMonthlyEntry and the count passed with it, so the two cannot
// drift apart.
constexpr int kMonthlyEntryDetails = 5;

struct YearMonth {
    int m_Year;
    int m_Month; // from 0
};

// The calendar counts months from 1, so one is taken off: 1704067200, the start of January 2024 in
// UTC, gives year 2024 and month 0.
YearMonth ToUtcYearMonth(std::uint32_t seconds)
{
    using namespace std::chrono;
    const year_month_day day{floor<days>(sys_seconds{std::chrono::seconds{seconds}})};
    return {static_cast<int>(day.year()), static_cast<int>(static_cast<unsigned>(day.month())) - 1};
}

bool IsSameMonth(std::uint32_t a, std::uint32_t b)
{
    const YearMonth first = ToUtcYearMonth(a);
    const YearMonth second = ToUtcYearMonth(b);
    // The year is compared as well, or January of one year would pass for January of the next.
    return first.m_Year == second.m_Year && first.m_Month == second.m_Month;
}

} // namespace

SteamLeaderboardDetails& SteamLeaderboardDetails::GetInstance()
{
    static SteamLeaderboardDetails instance(middleware::client::Client::GetInstance(), nullptr);
    return instance;
}

SteamLeaderboardDetails::SteamLeaderboardDetails(middleware::client::Client& client, UserStatsRequester* stats)
    : m_Client(client), m_Stats(stats)
{
}

SteamLeaderboardDetails::~SteamLeaderboardDetails()
{
    // The call results leave the client's tables before the state they
    // write goes.
    ClientCallbacks::ScopedLock callbacks(m_Client.Callbacks());
    std::lock_guard lock(m_Mutex);
    for (BoardFind& find : m_Finds) find.m_Call.reset();
    m_MonthlyEntryCall.reset();
}

// Null turns statistics requests off; RequestStatsIfIdle loads the pointer once and uses that copy
// throughout.
void SteamLeaderboardDetails::SetStatsRequester(UserStatsRequester* stats) { m_Stats.store(stats); }

// The name is the monthly board's base name, the year and the month from 0, so January 2024 ends
// in "_2024_0". Changing this format would lead to different boards.
std::string SteamLeaderboardDetails::FormatMonthlyName(std::uint32_t serverTime)
{
    const YearMonth month = ToUtcYearMonth(serverTime);
    char name[kMonthlyNameSize];
    std::snprintf(name, sizeof name, "%s_%d_%d", kBoardNames[kBoardMonthlyWins], month.m_Year, month.m_Month);
    return name;
}

// ---------------------------------------------------------------------------
// Finding

void SteamLeaderboardDetails::Update()
{
    if (!m_Client.User().BLoggedOn()) return;
    ClientCallbacks::ScopedLock callbacks(m_Client.Callbacks());
    {
        std::lock_guard lock(m_Mutex);
        if (CountFoundLocked() < kBoardCount) {
            const std::int64_t nowMs = OnlineClock::NowMs();
            // The number in flight is counted again after each find. Boards left over wait for a
            // later Update, such as the one a successful result makes.
            for (int index = 0; index < kBoardCount && CountInFlightLocked() < kMaxFindsInFlight; ++index) {
                if (MayIssueLocked(index, nowMs)) FindBoardLocked(index);
            }
            return;
        }
        // Reached on each signed-in call once all boards are counted, so later calls to Update
        // also ask for statistics again.
        ClearFindRequestsLocked();
        m_FlgFinding.store(false, std::memory_order_release);
    }
    // The flag is lowered before the wake, so a woken waiter sees that finding has ended.
    WakeFindingWaiters();
    // Outside the mutex: the statistics service keeps locks of its own and
    // reads board handles.
    RequestStatsIfIdle();
}

// Returns true when finding has ended, and false when the bound ran out or stop was set first.
// Setting stop alone does not wake the waiter: without WakeFindingWaiters it may be noticed only
// when the bound ends.
bool SteamLeaderboardDetails::WaitWhileFinding(const std::atomic<bool>& stop, std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_FindingMutex);
    m_FindingChanged.wait_for(lock, bound, [&] { return !IsFinding() || stop.load(std::memory_order_acquire); });
    return !IsFinding();
}

void SteamLeaderboardDetails::WakeFindingWaiters()
{
    // Taking the mutex orders the flags set before it ahead of a waiter's
    // next check.
    { std::lock_guard lock(m_FindingMutex); }
    m_FindingChanged.notify_all();
}

void SteamLeaderboardDetails::RequestStatsIfIdle()
{
    UserStatsRequester* stats = m_Stats.load();
    if (stats == nullptr) return;
    // A pending request holds back a new one only while signed in.
    if (stats->IsRequestPending() && m_Client.User().BLoggedOn()) return;
    stats->RequestStats();
}

// A board is asked for while it has no counted result, no find on its way
// and no retry time still running.
bool SteamLeaderboardDetails::MayIssueLocked(int index, std::int64_t nowMs) const
{
    const BoardFind& find = m_Finds[static_cast<std::size_t>(index)];
    if (find.m_FlgCounted) return false;
    if (find.m_Call && find.m_Call->IsActive()) return false;
    return nowMs >= find.m_RetryAtMs;
}

int SteamLeaderboardDetails::CountFoundLocked() const
{
    int count = 0;
    for (const BoardFind& find : m_Finds) count += find.m_FlgCounted ? 1 : 0;
    return count;
}

int SteamLeaderboardDetails::CountInFlightLocked() const
{
    int count = 0;
    for (const BoardFind& find : m_Finds) count += find.m_Call && find.m_Call->IsActive() ? 1 : 0;
    return count;
}

void SteamLeaderboardDetails::FindBoardLocked(int index)
{
    auto& stats = m_Client.UserStats();
    std::uint64_t call = 0;
    if (index == kBoardMonthlyWins) {
        // The time is taken once and kept, so a retry asks for the same month's board until
        // CheckMonth moves it on.
        if (m_ServerTime == 0) m_ServerTime = m_Client.Utils().GetServerRealTime();
        m_MonthlyName = FormatMonthlyName(m_ServerTime);
        // The monthly board is created if it does not exist yet; the other boards are only looked
        // up.
        call = stats.FindOrCreateLeaderboard(m_MonthlyName, kMonthlySortMethod, kMonthlyDisplayType);
    } else {
        call = stats.FindLeaderboard(kBoardNames[static_cast<std::size_t>(index)]);
    }
    BoardFind& find = m_Finds[static_cast<std::size_t>(index)];
    // The holder is made once and reused, because this can run inside the handler that the same
    // holder is running.
    if (!find.m_Call) find.m_Call = std::make_unique<FindCall>(m_Client.Callbacks());
    find.m_Call->Set(call, [this, index](const LeaderboardFindResult_t& result, bool ioFailure) {
        OnFindResult(index, result, ioFailure);
    });
    // A call that could not be issued never answers: it waits as a failed
    // one does.
    find.m_RetryAtMs = call == 0 ? OnlineClock::NowMs() + kFindRetryMs : 0;
    // Raised for each find, including one from CheckMonth long after the first search ended, so
    // waiters wait again.
    m_FlgFinding.store(true, std::memory_order_release);
}

// Cancels the finds still on their way. The holders stay: this runs inside
// a find's own handler, which must not free the holder that runs it.
void SteamLeaderboardDetails::ClearFindRequestsLocked()
{
    for (BoardFind& find : m_Finds) {
        if (find.m_Call) find.m_Call->Cancel();
    }
}

int SteamLeaderboardDetails::MatchBoardNameLocked(const std::string& name) const
{
    for (int index = 0; index < kBoardCount; ++index) {
        if (name == kBoardNames[static_cast<std::size_t>(index)]) return index;
        // The monthly board answers to its base name or to the dated name last asked for. An empty
        // dated name is skipped, so that an empty name from the service cannot match it.
        if (index == kBoardMonthlyWins && !m_MonthlyName.empty() && name == m_MonthlyName) return index;
    }
    return -1;
}

void SteamLeaderboardDetails::OnFindResult(int index, const LeaderboardFindResult_t& result, bool ioFailure)
{
    {
        std::lock_guard lock(m_Mutex);
        BoardFind& find = m_Finds[static_cast<std::size_t>(index)];
        if (ioFailure || result.m_bLeaderboardFound == 0) {
            // A failure returns without calling Update, so the retry needs a later Update call
            // made after this time has passed.
            find.m_RetryAtMs = OnlineClock::NowMs() + kFindRetryMs;
            return;
        }
        find.m_FlgCounted = true;
        // A name that matches no board counts, but its board stays without
        // a handle for the run.
        const int board = MatchBoardNameLocked(m_Client.UserStats().GetLeaderboardName(result.m_hSteamLeaderboard));
        // The handle is filed under the board the service names, not under the index asked for,
        // while the count above belongs to the index.
        if (board >= 0) {
            std::uint64_t& handle = m_Handles[static_cast<std::size_t>(board)];
            // Finding the same board again keeps its replay; only a changed handle resets it and
            // downloads the user's own entry.
            const bool newMonthlyBoard = board == kBoardMonthlyWins && handle != result.m_hSteamLeaderboard;
            handle = result.m_hSteamLeaderboard;
            if (newMonthlyBoard) {
                // A new month's board: its own entry decides the replay.
                SetMonthlyReplayUgc(kNoUgc);
                if (!m_MonthlyEntryCall) m_MonthlyEntryCall = std::make_unique<EntryCall>(m_Client.Callbacks());
                const std::uint64_t call = m_Client.UserStats().DownloadLeaderboardEntries(
                    handle, middleware::client::kLeaderboardRequestGlobalAroundUser, 0, 0);
                m_MonthlyEntryCall->Set(call, [this](const LeaderboardScoresDownloaded_t& entries, bool failed) {
                    OnMonthlyEntry(entries, failed);
                });
            }
        }
    }
    // Update takes m_Mutex itself, so it is called only after the block above has released it.
    Update();
}

void SteamLeaderboardDetails::OnMonthlyEntry(const LeaderboardScoresDownloaded_t& result, bool ioFailure)
{
    // With no entry of the user's own, the replay stays at kNoUgc as OnFindResult set it.
    if (ioFailure || result.m_cEntryCount != 1) return;
    // The month may have changed while the entry was on its way; an answer for the former board is
    // dropped. GetHandle locks m_Mutex, so this handler must not hold it.
    if (result.m_hSteamLeaderboard != GetHandle(kBoardMonthlyWins)) return;
    LeaderboardEntry_t entry{};
    std::int32_t details[kMonthlyEntryDetails] = {};
    if (!m_Client.UserStats().GetDownloadedLeaderboardEntry(result.m_hSteamLeaderboardEntries, 0, &entry, details,
                                                            kMonthlyEntryDetails)) {
        return;
    }
    SetMonthlyReplayUgc(entry.m_hUGC);
}

void SteamLeaderboardDetails::CheckMonth()
{
    ClientCallbacks::ScopedLock callbacks(m_Client.Callbacks());
    std::lock_guard lock(m_Mutex);
    const std::uint32_t now = m_Client.Utils().GetServerRealTime();
    // A kept time of 31 January 23:59 UTC and a current one of 1 February 00:00 differ in month,
    // so the board is found again.
    if (m_ServerTime != 0 && IsSameMonth(m_ServerTime, now)) return;
    BoardFind& find = m_Finds[static_cast<std::size_t>(kBoardMonthlyWins)];
    // With no time kept yet, a monthly find already on its way is left to finish.
    if (m_ServerTime == 0 && find.m_Call && find.m_Call->IsActive()) return;
    // The board is found again: it leaves the found count until its result
    // arrives, and the finding flag stays set until then.
    m_ServerTime = now;
    find.m_FlgCounted = false;
    // This find goes out at once, without the in-flight limit that Update applies. GetHandle gives
    // the former month's handle until the result arrives.
    FindBoardLocked(kBoardMonthlyWins);
}

// ---------------------------------------------------------------------------
// Readers

std::uint64_t SteamLeaderboardDetails::GetHandle(int index) const
{
    // An index out of range gives 0, the value that stands for no handle.
    if (index < 0 || index >= kBoardCount) return 0;
    std::lock_guard lock(m_Mutex);
    return m_Handles[static_cast<std::size_t>(index)];
}

int SteamLeaderboardDetails::FindBoardIndex(std::uint64_t handle) const
{
    // Turned away before the loop, where 0 would match a board that has no handle yet.
    if (handle == 0) return -1;
    std::lock_guard lock(m_Mutex);
    for (int index = 0; index < kBoardCount; ++index) {
        if (m_Handles[static_cast<std::size_t>(index)] == handle) return index;
    }
    return -1;
}

// The count can fall again: CheckMonth takes the monthly board out of it until its new find is
// answered.
int SteamLeaderboardDetails::GetFoundCount() const
{
    std::lock_guard lock(m_Mutex);
    return CountFoundLocked();
}

int SteamLeaderboardDetails::GetFindsInFlight() const
{
    std::lock_guard lock(m_Mutex);
    return CountInFlightLocked();
}

std::string SteamLeaderboardDetails::GetMonthlyName() const
{
    std::lock_guard lock(m_Mutex);
    // The copy is made under the lock, since FindBoardLocked may rewrite the name on another
    // thread.
    return m_MonthlyName;
}

std::uint32_t SteamLeaderboardDetails::GetServerTime() const
{
    std::lock_guard lock(m_Mutex);
    // This is the time kept for the monthly name, not a running clock: it moves on only when
    // CheckMonth sees a new month.
    return m_ServerTime;
}

} // namespace application
