#pragma once

#include "middleware/client/ClientApps.h"
#include "middleware/client/ClientCallbacks.h"
#include "middleware/client/ClientFriends.h"
#include "middleware/client/ClientMatchmaking.h"
#include "middleware/client/ClientNetworkingMessages.h"
#include "middleware/client/ClientNetworkingUtils.h"
#include "middleware/client/ClientStorage.h"
#include "middleware/client/ClientUser.h"
#include "middleware/client/ClientUserStats.h"
#include "middleware/client/ClientUtils.h"
#include "middleware/client/LobbyLink.h"
#include "middleware/client/PeerTransport.h"

#include <atomic>
#include <memory>

namespace middleware::client {

// The online client: the owner of one object per service, of its callbacks
// and of its peer transport. The program's client (GetInstance) is started
// once by the program's main function and shut down at exit; tests make as
// many clients as they need, each on its own transport.
//
// Without a transport a client is logged off, its id the local id, with no
// peer traffic. A transport gives it its id, its log-on and its peers; a
// lobby link its lobbies (and, signing in, its id and log-on too).
class Client final : private PeerTransportEvents {
public:
    using WarningMessageHook = void (*)(int severity, const char* text);

    static Client& GetInstance();

    explicit Client(std::unique_ptr<PeerTransport> transport = {});
    ~Client();

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Gives the client its transport, once, before the online device starts;
    // a second call is refused.
    bool SetTransport(std::unique_ptr<PeerTransport> transport);
    bool HasTransport() const noexcept { return m_FlgHasTransport.load(std::memory_order_acquire); }

    // Gives the client its link to the lobby service, once; a second call is
    // refused. Lobbies, friends, auth tickets, ping locations, statistics,
    // leaderboards, shared files and the service's clock go through it.
    bool SetLobbyLink(std::unique_ptr<LobbyLink> link);
    bool HasLobbyLink() const noexcept { return m_FlgHasLobbyLink.load(std::memory_order_acquire); }

    // Starts the client. It always succeeds offline; the test seam makes it
    // fail so that the program's failure path can run.
    bool Init();
    void Shutdown();
    bool IsRunning() const noexcept { return m_FlgRunning.load(std::memory_order_acquire); }

    // The pump: delivers the queued callbacks and call results on the calling
    // thread; waits while another thread pumps. TryRunCallbacks returns at
    // once instead. Both return at once from inside a handler.
    bool RunCallbacks();
    bool TryRunCallbacks();

    // The client hands its warnings to this hook; null removes it.
    void SetWarningMessageHook(WarningMessageHook hook) noexcept { m_WarningHook.store(hook); }

    ClientCallbacks& Callbacks() noexcept { return m_Callbacks; }
    ClientApps& Apps() noexcept { return m_Apps; }
    ClientUtils& Utils() noexcept { return m_Utils; }
    ClientUser& User() noexcept { return m_User; }
    ClientFriends& Friends() noexcept { return m_Friends; }
    ClientMatchmaking& Matchmaking() noexcept { return m_Matchmaking; }
    ClientStorage& Storage() noexcept { return m_Storage; }
    ClientUserStats& UserStats() noexcept { return m_UserStats; }
    ClientNetworkingMessages& NetworkingMessages() noexcept { return m_NetworkingMessages; }
    ClientNetworkingUtils& NetworkingUtils() noexcept { return m_NetworkingUtils; }

    void SetInitFailureForTesting(bool fail) noexcept { m_FlgFailInitForTesting = fail; }

private:
    void ReportWarning(int severity, const char* text) const;

    void OnLoggedOnChanged(bool loggedOn) override;
    void OnPersonaName(std::uint64_t id, const std::string& name) override;
    void OnSessionRequested(std::uint64_t peer) override;
    void OnSessionConnected(std::uint64_t peer) override;
    void OnSessionMessage(std::uint64_t peer, int channel, std::vector<std::uint8_t> data,
                          PeerDelivery delivery) override;
    void OnSessionEnded(std::uint64_t peer, SessionEndState state, SessionEndReason reason) override;
    void OnTransportWarning(const std::string& line) override;

    std::atomic<WarningMessageHook> m_WarningHook{nullptr};
    ClientCallbacks m_Callbacks;
    ClientApps m_Apps;
    ClientUtils m_Utils;
    ClientUser m_User;
    ClientFriends m_Friends;
    ClientMatchmaking m_Matchmaking;
    ClientStorage m_Storage;
    ClientUserStats m_UserStats;
    ClientNetworkingMessages m_NetworkingMessages;
    std::atomic<bool> m_FlgHasTransport{false};
    ClientNetworkingUtils m_NetworkingUtils;
    std::unique_ptr<PeerTransport> m_Transport;
    std::atomic<bool> m_FlgHasLobbyLink{false};
    std::shared_ptr<LobbyLink> m_LobbyLink;
    std::atomic<bool> m_FlgRunning{false};
    bool m_FlgFailInitForTesting = false;
};

} // namespace middleware::client
