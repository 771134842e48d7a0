#pragma once

#include <cstdint>
#include <string>

#include "app/core/RendererHook.h"
#include "app/online/transport/OnlinePlayAccount.h"
#include "app/online/services/OnlinePlayRecordLoader.h"
#include "app/online/transport/OnlinePlayStatistics.h"
#include "halde/HdThread.h"

namespace middleware::client {
class Client;
}

namespace application {

class SteamLeaderboardDetails;

// The play account on the client: it reads the user's id and name at
// construction and follows the client's log-on at every frame start (hook
// 2). While logged on the leaderboard details are stepped and the status is
// online; otherwise it is idle. A log-on after start-up reads id and name
// again: the lobby service may sign the client in after the account was
// built, and a stale id would name another player.
class OnlinePlayAccountImpl final : public OnlinePlayAccount, public RendererHook {
public:
    // Load state of the play record.
    static constexpr int kRecordNotLoaded = 0;
    static constexpr int kRecordLoaded = 2;
    static constexpr int kRecordLoadFailed = 3;
    static constexpr std::uint32_t kFlagPlayable = 1u << 3;
    static constexpr std::size_t kThreadStackSize = 16 * 1024;

    static OnlinePlayAccountImpl& GetInstance();

    // An account on `client`; joins the frame-start list of the program's
    // renderer when `joinFrameStart` is set. It steps `leaderboards` (the
    // program's finder when null).
    OnlinePlayAccountImpl(middleware::client::Client& client, OnlinePlayStatistics& statistics,
                          bool joinFrameStart = true, SteamLeaderboardDetails* leaderboards = nullptr);

    int GetStatus() const override { return m_Status; }
    int GetLastError() const override { return m_LastError; }
    void PlayableConfirm(int /*userId*/) override {}
    void Confirm(int userId) override;
    bool IsPlayable() const override { return (m_AccountFlags & kFlagPlayable) != 0; }
    void GetPlayerName(std::string& name) const override { name = m_PlayerName; }
    // Loads for a signed-in user only.
    OnlineAccountData* GetPlayRecord() override;
    bool IsInviteAccepted() const override;
    int GetIdleAccountInviteAccepted() const override { return -1; }
    int GetAnyAccountInviteAccepted() const override { return IsInviteAccepted() ? 0 : -1; }
    void ShowGamerCardUI(std::int32_t /*userId*/, std::uint64_t /*playerId*/) override { m_FlgGamerCardShown = true; }
    bool IsGamerCardUIShown() const override { return m_FlgGamerCardShown; }
    bool IsGuestUser() const override { return false; }
    // A platform operation this platform does not use.
    virtual void NotifyPlatformAccount(std::int32_t /*first*/, std::int32_t /*second*/) {}

    // Frame start: follows the client's log-on.
    void OnRendererEvent(int code) override;
    void UpdateLogOn();

    const std::string& GetPlayerName() const noexcept { return m_PlayerName; }
    std::uint64_t GetSteamId() const noexcept { return m_SteamId; }
    int GetRecordLoadState() const noexcept { return m_RecordLoadState; }

    // Gives the account a status and a player name (tests).
    void SetAccountForTesting(int status, std::string name);

private:
    void ReadIdentity();
    // The finder given at construction, else the program's.
    SteamLeaderboardDetails& Leaderboards() const;

    middleware::client::Client& m_Client;
    OnlinePlayStatistics& m_Statistics;
    SteamLeaderboardDetails* m_Leaderboards;
    int m_Status = kStatusIdle;
    int m_LastError = kErrorNone;
    OnlinePlayRecordLoader m_Loader;
    int m_RecordLoadState = kRecordNotLoaded;
    std::uint64_t m_SteamId = 0;
    std::string m_PlayerName;
    std::uint32_t m_Reserved = 0;
    std::uint32_t m_AccountFlags = 0;
    bool m_FlgGamerCardShown = false;
    // Built for the platform's account work; this platform never starts it.
    halde::HdThread m_Thread{kThreadStackSize};
};

} // namespace application
