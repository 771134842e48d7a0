/*
 * Keeps the user's status, id and name in step with the client's log-on, and loads the play record
 * on request. The constructor takes a first reading; after that UpdateLogOn, run from the
 * frame-start hook, steps the leaderboard finder and moves the status between idle and online. A
 * successful record load is remembered, so later requests return the same data.
 */
#include "app/online/transport/OnlinePlayAccountImpl.h"

#include <utility>

#include "app/online/services/SteamFriendInvite.h"
#include "app/online/services/SteamLeaderboardDetails.h"
#include "app/online/services/SteamStats.h"
#include "app/progress/GameProgress.h"
#include "app/save/OwnerSetting.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientIdentity.h"

namespace application {

namespace {

// The program's statistics: those of the statistics service.
class ServiceStatistics final : public OnlinePlayStatistics {
public:
    bool IsReceived() const override { return SteamStats::GetInstance().IsReceived(); }
};

} // namespace

OnlinePlayStatistics& OnlinePlayStatistics::GetInstance()
{
    static ServiceStatistics instance;
    return instance;
}

OnlinePlayAccount& OnlinePlayAccount::GetInstance() { return OnlinePlayAccountImpl::GetInstance(); }

void OnlinePlayAccount::GetPlayerNameOrUnknown(std::string& name) const
{
    // The status decides, not the stored name: after a log-off the old name is still held, but
    // callers get "unknown".
    if (GetStatus() == kStatusOnline) {
        GetPlayerName(name);
        return;
    }
    name = "unknown";
}

std::string OnlinePlayAccount::GetPlayerNameOrUnknown() const
{
    std::string name;
    GetPlayerNameOrUnknown(name);
    return name;
}

OnlinePlayAccountImpl& OnlinePlayAccountImpl::GetInstance()
{
    static OnlinePlayAccountImpl instance(middleware::client::Client::GetInstance(),
                                          OnlinePlayStatistics::GetInstance());
    return instance;
}

OnlinePlayAccountImpl::OnlinePlayAccountImpl(middleware::client::Client& client, OnlinePlayStatistics& statistics,
                                             bool joinFrameStart, SteamLeaderboardDetails* leaderboards)
    : m_Client(client), m_Statistics(statistics), m_Leaderboards(leaderboards)
{
    ReadIdentity();
    m_AccountFlags = kFlagPlayable;
    // Online only on a client that is logged on: an account made before
    // the first frame's log-on check must not pass a signed-out player
    // for a signed-in one.
    m_Status = m_Client.User().BLoggedOn() ? kStatusOnline : kStatusIdle;
    // Joins last, so that the hook finds the id, name and status already set.
    if (joinFrameStart) JoinRendererList(Renderer::kHookFrameStart);
}

void OnlinePlayAccountImpl::ReadIdentity()
{
    // The id comes first because the name is looked up by it.
    m_SteamId = m_Client.User().GetSteamID();
    // The client cuts names to 63 bytes at a character boundary.
    m_PlayerName = m_Client.Friends().GetFriendPersonaName(m_SteamId);
}

void OnlinePlayAccountImpl::OnRendererEvent(int /*code*/) { UpdateLogOn(); }

void OnlinePlayAccountImpl::UpdateLogOn()
{
    const bool loggedOn = m_Client.User().BLoggedOn();
    // Stepped before the callback lock is taken, so the lock covers only the status and identity
    // changes below.
    if (loggedOn) Leaderboards().Update();
    // The match layer's call results read the status and the name on the
    // thread that pumps the client, under the client's callback lock.
    middleware::client::ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    if (!loggedOn) {
        m_Status = kStatusIdle;
        return;
    }
    // Only the step from idle to logged on reads the identity again; in later frames the status is
    // already online and the read is skipped.
    if (m_Status == kStatusIdle) ReadIdentity();
    m_Status = kStatusOnline;
}

void OnlinePlayAccountImpl::Confirm(int /*userId*/)
{
    // Log-on is tested first, so a signed-out user gets kErrorNoOnlineAccount even when the
    // statistics are missing too.
    if (!m_Client.User().BLoggedOn()) {
        m_LastError = kErrorNoOnlineAccount;
    } else if (!m_Statistics.IsReceived()) {
        m_LastError = kErrorOnlineDataRequired;
    }
}

OnlineAccountData* OnlinePlayAccountImpl::GetPlayRecord()
{
    // Only success ends the work here; after a failure the state is kRecordLoadFailed, and the
    // next call tries the load again.
    if (m_RecordLoadState == kRecordLoaded) return &m_Loader.GetData();
    const std::uint64_t monthlyBoard = Leaderboards().GetHandle(SteamLeaderboardDetails::kBoardMonthlyWins);
    // The log-on test short-circuits, so no load starts for a signed-out user.
    if (!m_Client.User().BLoggedOn() ||
        !m_Loader.Load(OwnerSetting::GetInstance(), GameProgress::GetInstance(), monthlyBoard)) {
        m_RecordLoadState = kRecordLoadFailed;
        return nullptr;
    }
    m_RecordLoadState = kRecordLoaded;
    return &m_Loader.GetData();
}

SteamLeaderboardDetails& OnlinePlayAccountImpl::Leaderboards() const
{
    return m_Leaderboards != nullptr ? *m_Leaderboards : SteamLeaderboardDetails::GetInstance();
}

bool OnlinePlayAccountImpl::IsInviteAccepted() const
{
    return middleware::client::IsValidLobbyId(SteamFriendInvite::GetInstance().GetInvitedLobbyId());
}

void OnlinePlayAccountImpl::SetAccountForTesting(int status, std::string name)
{
    // Lasts only until the next UpdateLogOn, which sets the status from the client again.
    m_Status = status;
    m_PlayerName = std::move(name);
}

} // namespace application
