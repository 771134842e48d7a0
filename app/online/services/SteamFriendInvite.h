#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/core/RendererHook.h"

namespace middleware::client {
class Client;
struct GameLobbyJoinRequested_t;
struct LobbyDataUpdate_t;
template <class Record>
class ClientCallback;
} // namespace middleware::client

namespace application {

class OnlineMatching;

// The lobby the player was invited to: an accepted invitation, or the lobby
// the command line names ("+connect_lobby <id>"). An invitation is taken
// only once the invited lobby's data arrived, and never for a ranked room
// (matching type "0"); the lobby code takes the invited lobby and clears it.
//
// The handlers run on the thread that pumps the client; an invited lobby
// they find waits in a mailbox until the end of the next frame (hook list
// 5, game thread), which makes it the invited lobby. The flags are atomics.
//
// The command line's lobby is asked for again once the client has signed in
// to the lobby service when the first question came before (the service
// never saw it). When the service answers that it has no such lobby, one
// log line says so, the invitation is dropped (the lobby cannot be joined,
// and a set invitation would keep later ones out) and a notice shows it on
// screen for five seconds.
class SteamFriendInvite final : public RendererHook {
public:
    static constexpr int kApplyHook = 5;
    // How long the notice of a lobby not found shows: five seconds of frames.
    static constexpr int kNoticeFrames = 300;

    // The program's invitations on the program's client and match layer,
    // joined to the program renderer's hook list 5; built on first use.
    static SteamFriendInvite& GetInstance();

    // Registers the handlers on `client`'s pump; `matching` null asks the
    // installed match layer (GetOnlineMatching) at each invitation.
    explicit SteamFriendInvite(middleware::client::Client& client, OnlineMatching* matching = nullptr);
    ~SteamFriendInvite() override;

    SteamFriendInvite(const SteamFriendInvite&) = delete;
    SteamFriendInvite& operator=(const SteamFriendInvite&) = delete;

    // Set by the scripts once they can take an invitation.
    void SetInvitesReady(bool ready) noexcept { m_FlgInvitesReady.store(ready, std::memory_order_release); }
    bool AreInvitesReady() const noexcept { return m_FlgInvitesReady.load(std::memory_order_acquire); }

    // The command line named a lobby: it is the invited lobby at once, and
    // its data are asked for. Game thread.
    void ConnectFromCommandLine(std::uint64_t lobbyId);

    // The invited lobby, 0 for none. Game thread.
    std::uint64_t GetInvitedLobbyId() const noexcept { return m_InvitedLobbyId.load(std::memory_order_acquire); }
    void SetInvitedLobbyId(std::uint64_t lobbyId) noexcept;
    void ClearInvitation() noexcept { SetInvitedLobbyId(0); }

    bool IsJoinRequested() const noexcept { return m_FlgJoinRequested.load(std::memory_order_acquire); }
    bool IsConnectRequested() const noexcept { return m_FlgConnectRequested.load(std::memory_order_acquire); }

    // Hook 5: an invited lobby found since the last frame becomes the
    // invited lobby; the command line's lobby is asked for again once signed
    // in, and one found missing drops the invitation and starts the notice.
    void OnRendererEvent(int code) override;
    void ApplyArrived();

    // "LOBBY NOT FOUND: <id>" while the notice shows, else empty. Game thread.
    std::string GetNoticeText() const;

private:
    void OnGameLobbyJoinRequested(const middleware::client::GameLobbyJoinRequested_t& request);
    void OnLobbyDataUpdate(const middleware::client::LobbyDataUpdate_t& update);
    // Asks the service for the command line's lobby, counting the question.
    void AskForConnectLobby();
    // An answer without data for the command line's lobby.
    void OnConnectLobbyMissing(std::uint64_t lobby);
    void AdvanceNotice();
    // Whether the match layer is in a game it must not leave for a lobby.
    bool IsPlaying() const;

    middleware::client::Client& m_Client;
    OnlineMatching* m_Matching;
    std::atomic<bool> m_FlgInvitesReady{false};
    std::atomic<bool> m_FlgJoinRequested{false};
    std::atomic<bool> m_FlgConnectRequested{false};
    std::atomic<std::uint64_t> m_InvitedLobbyId{0};
    // The lobby whose data were asked for; updates of other lobbies (the
    // room's own) are not the answer.
    std::atomic<std::uint64_t> m_RequestedLobbyId{0};
    // The questions for the command line's lobby and the answers seen, in
    // the order the client delivers them; the first question asked while
    // signed in (0: none yet) is the first whose "none" means not found.
    std::atomic<int> m_ConnectAsks{0};
    std::atomic<int> m_ConnectAnswers{0};
    std::atomic<int> m_SignedInAsk{0};
    // A lobby found missing, for the game thread; 0 for none.
    std::atomic<std::uint64_t> m_MissingLobbyId{0};
    // The notice: its lobby and the frames it still shows. Game thread.
    std::uint64_t m_NoticeLobbyId = 0;
    int m_NoticeFramesLeft = 0;
    std::mutex m_MailboxMutex;
    std::uint64_t m_ArrivedLobbyId = 0; // under m_MailboxMutex
    std::unique_ptr<middleware::client::ClientCallback<middleware::client::GameLobbyJoinRequested_t>> m_JoinCallback;
    std::unique_ptr<middleware::client::ClientCallback<middleware::client::LobbyDataUpdate_t>> m_DataCallback;
};

} // namespace application
