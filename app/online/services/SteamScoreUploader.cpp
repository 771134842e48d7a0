/*
 * Posts scores to the leaderboards one after another and hands the new global ranks back to the
 * game thread. UploadScore resolves a request on the caller's thread, then sends or queues it;
 * OnScoreUploaded finishes it on the pump thread and sends the next. Ranks collect in
 * m_ArrivedRanks until ApplyRanks writes them out at the end of a frame. The queue, the
 * outstanding flag and the arrived ranks share m_Mutex; where the client's callback lock is needed
 * too, it is taken first.
 */
#include "app/online/services/SteamScoreUploader.h"

#include "app/online/services/SteamLeaderboardDetails.h"
#include "app/online/services/SteamReplayUploader.h"
#include "app/onlinebase/OnlineAccountData.h"
#include "app/progress/GameProgress.h"
#include "app/progress/GameProgressOnline.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"

namespace application {

namespace {

using middleware::client::ClientCallbacks;
using middleware::client::LeaderboardScoreUploaded_t;

// A caller detail word that a kind does not carry.
constexpr std::int32_t kNoDetail = -1;

bool IsPlayerBoard(int index) noexcept
{
    return index >= SteamLeaderboardDetails::kBoardPlayerRank &&
           index <= SteamLeaderboardDetails::kBoardMonthlyWins;
}

} // namespace

SteamScoreUploader& SteamScoreUploader::GetInstance()
{
    static SteamScoreUploader instance(middleware::client::Client::GetInstance(),
                                       SteamLeaderboardDetails::GetInstance(), SteamReplayUploader::GetInstance(),
                                       GameProgress::GetInstance(), &Renderer::GetInstance());
    return instance;
}

SteamScoreUploader::SteamScoreUploader(middleware::client::Client& client, SteamLeaderboardDetails& leaderboards,
                                       SteamReplayUploader& replays, GameProgress& progress, Renderer* renderer)
    : m_Client(client), m_Leaderboards(leaderboards), m_Replays(replays), m_Progress(progress),
      m_Call(std::make_unique<UploadCall>(client.Callbacks()))
{
    if (renderer != nullptr) JoinRendererList(*renderer, Renderer::kHookEndOfFrame);
}

SteamScoreUploader::~SteamScoreUploader()
{
    // The call's handler captures this, and the queue and arrived ranks are declared after m_Call,
    // so they would be destroyed before it. Resetting the call here, under the callback lock, ends
    // that use while they still exist.
    ClientCallbacks::ScopedLock callbacks(m_Client.Callbacks());
    m_Call.reset();
}

std::int32_t SteamScoreUploader::ComputeTier(std::int64_t points, std::int32_t current) noexcept
{
    std::int32_t tier = 0;
    // The scan starts at the top, so the first threshold met is the highest rank reached; negative
    // points meet none and leave tier 0.
    for (int rank = kRankCount - 1; rank >= 0; --rank) {
        if (points >= RankPointThreshold[static_cast<std::size_t>(rank)]) {
            tier = rank;
            break;
        }
    }
    if (current < 0 || current >= kRankCount) return tier;
    // With 9500 points the scan gives 6 (7000), but a current rank of 7 is kept because 9500 is
    // above its 9000; at exactly 9000 it drops to 6. Ranks 1 to 6 have a keep threshold of 0, so a
    // single point holds them.
    if (tier < current && points > RankKeepThreshold[static_cast<std::size_t>(current)]) tier = current;
    return tier;
}

// The request as it is sent, resolved on the caller's thread: the tier reads
// the progress record and the account, which belong to the game thread.
SteamScoreUploader::Request SteamScoreUploader::ResolveRequest(std::uint64_t board, std::int32_t score,
                                                               std::int32_t value, const CallerDetails& details,
                                                               std::int32_t kind) const
{
    Request request;
    request.m_Board = board;
    request.m_Score = score;
    const int index = m_Leaderboards.FindBoardIndex(board);
    if (IsPlayerBoard(index)) {
        request.m_Method = kMethodForceUpdate;
        const std::int32_t current = m_Progress.GetOnlineRecord().m_RankWord;
        std::int64_t points = score;
        // Only on the player rank board is the score itself the points. The other two player
        // boards take them from the account's play record; without an account they count as 0,
        // which gives tier 0 whatever the current rank, since 0 is above no keep threshold.
        if (index != SteamLeaderboardDetails::kBoardPlayerRank) {
            GameProgressOnline* online = m_Progress.GetOnline();
            const OnlineAccountData* account = online != nullptr ? online->GetPlayRecord() : nullptr;
            points = account != nullptr ? account->m_PlayRecord.m_RankPoints : 0;
        }
        request.m_Details[2] = ComputeTier(points, current);
    } else {
        request.m_Method = kMethodKeepBest;
        request.m_Details[2] = details[0];
    }
    request.m_Details[0] = value;
    request.m_Details[1] = kind;
    request.m_Details[3] = kind == kKindRanked ? details[1] : kNoDetail;
    request.m_Details[4] = kind == kKindRanked ? details[2] : kNoDetail;
    return request;
}

void SteamScoreUploader::UploadScore(std::uint64_t board, std::int32_t score, std::int32_t value,
                                     const CallerDetails& details, std::int32_t kind, std::int32_t* rank)
{
    Request request = ResolveRequest(board, score, value, details, kind);
    request.m_Rank = rank;
    // Held across issuing the call and registering its handler, so that the result cannot be
    // delivered in between.
    ClientCallbacks::ScopedLock callbacks(m_Client.Callbacks());
    std::lock_guard lock(m_Mutex);
    if (m_FlgOutstanding) {
        m_Queue.push_back(request);
        return;
    }
    SendLocked(request);
}

void SteamScoreUploader::SendLocked(const Request& request)
{
    // An upload that cannot be issued is done at once; the queue goes on.
    for (Request next = request;;) {
        const std::uint64_t call = m_Client.UserStats().UploadLeaderboardScore(
            next.m_Board, next.m_Method, next.m_Score, next.m_Details.data(), kDetailCount);
        m_OutstandingRank = next.m_Rank;
        if (call != 0) {
            m_FlgOutstanding = true;
            m_Call->Set(call, [this](const LeaderboardScoreUploaded_t& result, bool ioFailure) {
                OnScoreUploaded(result, ioFailure);
            });
            return;
        }
        // A call of 0 brings no result, so the failure rank is reported here. Looping instead of
        // going through FinishLocked keeps a long run of refused uploads from recursing.
        if (m_OutstandingRank != nullptr) m_ArrivedRanks.emplace_back(m_OutstandingRank, kRankOutsideTop);
        m_OutstandingRank = nullptr;
        if (m_Queue.empty()) {
            m_FlgOutstanding = false;
            return;
        }
        next = m_Queue.front();
        m_Queue.pop_front();
    }
}

// Ends the outstanding upload with its rank and sends the next queued one.
void SteamScoreUploader::FinishLocked(std::int32_t rank)
{
    if (m_OutstandingRank != nullptr) m_ArrivedRanks.emplace_back(m_OutstandingRank, rank);
    m_OutstandingRank = nullptr;
    m_FlgOutstanding = false;
    if (m_Queue.empty()) return;
    // A copy, because pop_front destroys the element.
    const Request next = m_Queue.front();
    m_Queue.pop_front();
    SendLocked(next);
}

void SteamScoreUploader::OnScoreUploaded(const LeaderboardScoreUploaded_t& result, bool ioFailure)
{
    const bool succeeded = !ioFailure && result.m_bSuccess != 0;
    const std::uint64_t monthly = m_Leaderboards.GetHandle(SteamLeaderboardDetails::kBoardMonthlyWins);
    if (succeeded && result.m_hSteamLeaderboard == monthly) {
        // The new monthly entry keeps the replay the old one had.
        const std::uint64_t replay = m_Leaderboards.GetMonthlyReplayUgc();
        if (replay != SteamLeaderboardDetails::kNoUgc) {
            // The attach takes no handle of its own, so the uploader's is set first. Both calls
            // come before m_Mutex is taken, which keeps it out of the replay uploader's work.
            m_Replays.SetUgcHandle(replay);
            m_Replays.AttachToMonthlyBoard();
        }
    }
    std::lock_guard lock(m_Mutex);
    FinishLocked(succeeded ? result.m_nGlobalRankNew : kRankOutsideTop);
}

bool SteamScoreUploader::IsBusy() const
{
    std::lock_guard lock(m_Mutex);
    // This can turn false before the last rank is written: the value still waits in m_ArrivedRanks
    // for ApplyRanks.
    return m_FlgOutstanding || !m_Queue.empty();
}

void SteamScoreUploader::ForgetRankDestination(const std::int32_t* rank)
{
    if (rank == nullptr) return;
    std::lock_guard lock(m_Mutex);
    // A destination can sit in the outstanding upload, in queued requests and among arrived ranks,
    // so all three are cleared; the uploads themselves still go out. Call this on the game thread,
    // because ApplyRanks writes from a list it has already taken out of m_ArrivedRanks.
    if (m_OutstandingRank == rank) m_OutstandingRank = nullptr;
    for (Request& request : m_Queue) {
        if (request.m_Rank == rank) request.m_Rank = nullptr;
    }
    std::erase_if(m_ArrivedRanks, [rank](const auto& arrived) { return arrived.first == rank; });
}

void SteamScoreUploader::ApplyRanks()
{
    std::vector<std::pair<std::int32_t*, std::int32_t>> arrived;
    {
        std::lock_guard lock(m_Mutex);
        arrived.swap(m_ArrivedRanks);
    }
    for (const auto& [destination, rank] : arrived) *destination = rank;
}

void SteamScoreUploader::OnRendererEvent(int /*code*/) { ApplyRanks(); }

} // namespace application
