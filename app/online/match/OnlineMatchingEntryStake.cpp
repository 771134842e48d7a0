// The quit count and the entry stake of online games: taken at the start of
// each game, settled by its end or given back by a restore, and the quit
// restriction that keeps a player who left too many games out of rooms.

#include <algorithm>
#include <limits>

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/services/SteamLeaderboardDetails.h"
#include "app/online/services/SteamScoreUploader.h"
#include "app/online/transport/OnlinePlayAccount.h"
#include "app/onlinebase/OnlineAccountData.h"
#include "app/onlinebase/OnlineEntryStake.h"
#include "app/save/OwnerSetting.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

namespace {

using middleware::client::ClientCallbacks;

// The stake's upload names no team.
constexpr SteamScoreUploader::CallerDetails kNoDetails = {0, 0, 0};

} // namespace

void OnlineMatchingImpl::DoSubtractEntryPoints()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    Trace("DoSubtractEntryPoints");
    OnlineAccountData* data = GetReadyPlayRecord();
    if (data == nullptr) {
        halde::DebugLogPrintf("OnlineMatchingImpl::DoSubtractEntryPoints: no play record\n");
        return;
    }
    const bool ranked = IsRankMatchRoom();
    m_EntryStake = OnlineEntryStake::TakeStake(*data, ranked);
    m_FlgEntryStakeOutstanding = true;
    const int weekday = OnlineEntryStake::CountQuit(*data, m_Client.Utils().GetServerRealTime());
    PublishQuitCheck(*data, weekday);
    if (ranked) UploadStakeRankPoints(*data);
    StoreAllStatistics();
}

// Only a stake of this run that nothing settled yet is given back: a second
// restore, or one after the game's end, would otherwise take quits back
// that later games counted.
void OnlineMatchingImpl::DoRestoreEntryPoints()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    Trace("DoRestoreEntryPoints");
    if (!m_Client.User().BLoggedOn() || !m_FlgEntryStakeOutstanding) return;
    OnlineAccountData* data = GetReadyPlayRecord();
    if (data == nullptr) return;
    const bool ranked = IsRankMatchRoom();
    OnlineEntryStake::ReturnStake(*data, ranked, m_EntryStake);
    m_EntryStake = 0;
    m_FlgEntryStakeOutstanding = false;
    const int weekday = OnlineEntryStake::UncountQuit(*data, m_Client.Utils().GetServerRealTime());
    PublishQuitCheck(*data, weekday);
    if (ranked) UploadStakeRankPoints(*data);
    StoreAllStatistics();
}

bool OnlineMatchingImpl::IsQuitRestricted() const
{
    const OnlineAccountData* data = GetAccount().GetPlayRecord();
    return data != nullptr && OnlineEntryStake::IsRestricted(*data);
}

OnlineAccountData* OnlineMatchingImpl::GetReadyPlayRecord() const
{
    OnlinePlayAccount& account = GetAccount();
    return account.GetStatus() == OnlinePlayAccount::kStatusOnline ? account.GetPlayRecord() : nullptr;
}

void OnlineMatchingImpl::PublishQuitCheck(const OnlineAccountData& data, int weekday)
{
    middleware::client::ClientUserStats& stats = m_Client.UserStats();
    const bool checkSet = stats.SetStat(OnlineAccountData::kStatLastQuitCheck,
                                        static_cast<std::int32_t>(data.m_LastQuitCheck));
    const bool countSet = stats.SetStat(OnlineAccountData::kStatQuitCountByWeekday[static_cast<std::size_t>(weekday)],
                                        data.m_QuitCountByWeekday[static_cast<std::size_t>(weekday)]);
    if (!checkSet || !countSet) {
        halde::DebugLogPrintf("OnlineMatchingImpl: quit count of weekday %d not set\n", weekday);
    }
}

void OnlineMatchingImpl::UploadStakeRankPoints(const OnlineAccountData& data)
{
    Trace("UploadScore 0");
    SteamScoreUploader& uploader = GetScoreUploader();
    uploader.UploadScore(uploader.GetLeaderboards().GetHandle(SteamLeaderboardDetails::kBoardPlayerRank),
                         static_cast<std::int32_t>(std::min<std::uint32_t>(data.m_PlayRecord.m_RankPoints,
                                                                           std::numeric_limits<std::int32_t>::max())),
                         static_cast<std::int32_t>(OwnerSetting::GetInstance().GetOnlineIcon()), kNoDetails,
                         SteamScoreUploader::kKindRanked, nullptr);
}

} // namespace application
