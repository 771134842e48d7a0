#pragma once

#include <cstdint>

#include "app/online/OnlineMatching.h"

namespace application {

// The match layer of the sync test, in place of the program's while it
// lives: a two-member room whose synchronised game runs from the match
// start, never waiting for a peer. The sync test sets the frame being
// simulated, the confirmed frame and whether it re-simulates; every other
// query answers as an empty room record and an empty peer.
class SyncTestMatching final : public OnlineMatching {
public:
    bool IsWatchGameRunning() const override { return false; }
    bool IsFrameSkipAllowed() const override { return false; }
    void OnMainLoopEnd() override {}
    void StopNetworkThread() override {}
    void LeaveLobbyIfJoined() override {}
    void ResetPeerTable() override {}
    void Disconnect(std::uint64_t /*steamId*/, int /*flag*/) override {}

    bool IsBusy() const override { return false; }
    int GetRoomMemberCount() const override { return 2; }
    bool IsInGame() const override { return true; }
    bool IsGameSyncRunning() const override { return true; }
    bool IsSyncWaiting() const override { return false; }
    bool IsRollingBack() const override { return m_FlgRollingBack; }
    std::int32_t GetSyncFrame() const override { return m_SyncFrame; }
    std::int32_t GetConfirmedFrame() const override { return m_ConfirmedFrame; }
    bool IsRankMatchRoom() const override { return false; }
    bool IsWatchGameStart() const override { return false; }

    OnlineRoomOption GetRoomOption() const override { return {}; }
    OnlineRoomOption GetJoinedRoomOption() const override { return {}; }
    int GetSearchResultCount() const override { return 0; }
    OnlineRoomOption GetSearchResult(int /*index*/) const override { return {}; }

    OnlineCustomColor UnpackCustomizeColor(int /*character*/, int /*set*/) const override { return {}; }
    OnlineTeamEntries UnpackTeamEntries() const override { return {}; }

    int GetWatchGameConfirmFrame(int /*round*/) const override { return 0; }
    int GetWatchGameLastFrame(int /*round*/) const override { return 0; }
    void WatchGamePushOperation(int /*side*/, std::uint32_t /*operation*/) override {}
    void WatchGameDropOperations(int /*side*/, int /*count*/) override {}
    OnlineCustomColor WatchGameGetCustomColor(int /*side*/, int /*character*/, int /*set*/) const override
    {
        return {};
    }
    void WatchGamePushSelectMember(int /*side*/, int /*character*/, int /*color*/, bool /*colorUndecided*/,
                                   bool /*alternativeColor*/) override
    {
    }
    bool WatchGameTeamAppendMember(int /*side*/) override { return false; }
    int WatchGameGetTeamMemberAvatarID(int /*side*/, int /*index*/) const override { return -1; }
    OnlineTeamMember WatchGameGetRegisteredTeamMember(int /*side*/, int /*index*/) const override { return {}; }

    std::int32_t m_SyncFrame = 0;
    std::int32_t m_ConfirmedFrame = -1;
    bool m_FlgRollingBack = false;

private:
    ScopedOnlineMatching m_Install{*this};
};

} // namespace application
