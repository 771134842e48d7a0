#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/online/OnlineMatching.h"

namespace application {

// The match layer of a program without online play: no room, no match, no
// watched game, no network thread; every query answers "offline". Its
// shutdown operations only log; tests read which were called, in order.
class OnlineMatchingImpl final : public OnlineMatching {
public:
    static OnlineMatchingImpl& GetInstance();

    OnlineMatchingImpl(const OnlineMatchingImpl&) = delete;
    OnlineMatchingImpl& operator=(const OnlineMatchingImpl&) = delete;

    bool IsWatchGameRunning() const override { return m_flgWatchGameStart.load(std::memory_order_acquire); }
    bool IsFrameSkipAllowed() const override { return m_flgFrameSkipAllowed.load(std::memory_order_acquire); }
    void OnMainLoopEnd() override;
    void StopNetworkThread() override;
    void LeaveLobbyIfJoined() override;
    void ResetPeerTable() override;
    void Disconnect(std::uint64_t steamId, int flag) override;

    bool IsBusy() const override { return false; }
    int GetRoomMemberCount() const override { return 0; }
    bool IsInGame() const override { return false; }
    bool IsGameSyncRunning() const override { return false; }
    bool IsSyncWaiting() const override { return false; }
    bool IsRollingBack() const override { return false; }
    std::int32_t GetSyncFrame() const override { return 0; }
    std::int32_t GetConfirmedFrame() const override { return -1; }
    bool IsRankMatchRoom() const override { return false; }
    bool IsWatchGameStart() const override { return m_flgWatchGameStart.load(std::memory_order_acquire); }

    // Never in a room: the local player's record is the layer's own.
    OnlineMemberInfo GetLocalMemberInfo() const override { return m_OwnPlayerInfo; }
    OnlineMemberInfo GetOwnPlayerInfo() const override { return m_OwnPlayerInfo; }

    OnlineRoomOption GetRoomOption() const override { return m_OwnRoomOption; }
    OnlineRoomOption GetJoinedRoomOption() const override { return m_OwnRoomOption; }
    int GetSearchResultCount() const override { return 0; }
    OnlineRoomOption GetSearchResult(int /*index*/) const override { return m_OwnRoomOption; }
    OnlineRoomSearchDetail GetSearchResultDetail(int /*index*/) const override { return m_OwnSearchDetail; }
    OnlineRoomSearchDetail GetOwnSearchDetail() const override { return m_OwnSearchDetail; }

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
    // Offline there is no room whose game is in play: nothing is stored.
    void WatchGamePushSelectMember(int /*side*/, int /*character*/, int /*color*/, bool /*colorUndecided*/,
                                   bool /*alternativeColor*/) override
    {
    }
    bool WatchGameTeamAppendMember(int side) override;
    int WatchGameGetTeamMemberAvatarID(int side, int index) const override;
    OnlineTeamMember WatchGameGetRegisteredTeamMember(int /*side*/, int /*index*/) const override { return {}; }

    void SetWatchGameRunningForTesting(bool running) { m_flgWatchGameStart.store(running, std::memory_order_release); }
    void SetFrameSkipAllowedForTesting(bool allowed) { m_flgFrameSkipAllowed.store(allowed, std::memory_order_release); }

    // Names of the operations called since the last clear, oldest first.
    std::vector<std::string> GetCallLogForTesting() const;
    void ClearCallLogForTesting();

private:
    OnlineMatchingImpl() = default;

    void RecordCall(const char* operation);

    // Byte flags written by the network thread of a real match layer and read
    // by the game thread.
    std::atomic<bool> m_flgWatchGameStart{false};
    std::atomic<bool> m_flgFrameSkipAllowed{false};

    // The records answered when no room, search result or member applies:
    // a room of matching type 3 with the option defaults, an empty detail
    // and the local player's empty record. Game thread only.
    const OnlineRoomOption m_OwnRoomOption{};
    const OnlineRoomSearchDetail m_OwnSearchDetail{};
    const OnlineMemberInfo m_OwnPlayerInfo{};

    mutable std::mutex m_CallLogMutex;
    std::vector<std::string> m_CallLog;
};

} // namespace application
