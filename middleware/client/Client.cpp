/*
 * Builds one client from its services and carries the transport's events into them. The
 * constructor wires the services to each other, then SetTransport and SetLobbyLink connect them to
 * the outside, each publishing its flag before it attaches the event receiver. Transport events go
 * to the user, friends or messages service; the two pump methods poll the services and then
 * deliver the queued callbacks. Shutdown and the destructor detach the receivers before the
 * services lose their links.
 */
#include "middleware/client/Client.h"

namespace middleware::client {

namespace {
constexpr int kSeverityWarning = 1;
} // namespace

// Storage refusals and failures and the transports' refusals reach the
// program as client warnings.
Client::Client(std::unique_ptr<PeerTransport> transport)
    : m_Friends(m_User),
      m_Matchmaking(m_User, m_Friends, m_Callbacks),
      m_Storage([this](const char* text) { ReportWarning(kSeverityWarning, text); }),
      m_UserStats(m_User, m_Friends, m_Storage, m_Utils, m_Callbacks),
      m_NetworkingMessages(m_User, m_Callbacks,
                           [this](const std::string& line) { ReportWarning(kSeverityWarning, line.c_str()); }),
      m_NetworkingUtils(m_User, m_FlgHasTransport, [this] { return m_Matchmaking.GetRoundTripMs(); })
{
    // The user service exists before matchmaking, which is built on it, so the way back is set
    // once both are there.
    m_User.SetTicketService(&m_Matchmaking);
    m_Utils.SetServerClock([this] { return m_Matchmaking.GetServerRealTime(); });
    // Comes last because attaching can report a name and log-on at once, and these need the
    // finished services.
    if (transport) SetTransport(std::move(transport));
}

Client::~Client()
{
    // The transport's thread stops before the services it reports to go.
    if (m_Transport) m_Transport->Attach(nullptr);
    m_NetworkingMessages.SetTransport(nullptr);
    // Null after Shutdown, which has already detached and dropped the link.
    if (m_LobbyLink) {
        m_LobbyLink->Attach(nullptr);
        m_LobbyLink->AttachUserStats(nullptr);
    }
    m_Matchmaking.SetLink(nullptr);
    m_UserStats.SetLink(nullptr);
}

Client& Client::GetInstance()
{
    static Client instance;
    return instance;
}

bool Client::SetTransport(std::unique_ptr<PeerTransport> transport)
{
    // A refused transport is destroyed with the parameter; the one in use stays untouched.
    if (!transport || m_Transport) {
        ReportWarning(kSeverityWarning, "client: the peer transport is given only once\n");
        return false;
    }
    m_Transport = std::move(transport);
    // The id must be set before Attach: OnPersonaName compares against it, and the own name would
    // otherwise be filed as another player's.
    m_User.SetSteamId(m_Transport->GetLocalId());
    m_NetworkingMessages.SetTransport(m_Transport.get());
    m_FlgHasTransport.store(true, std::memory_order_release);
    m_Transport->Attach(this);
    return true;
}

bool Client::SetLobbyLink(std::unique_ptr<LobbyLink> link)
{
    if (!link || m_LobbyLink) {
        ReportWarning(kSeverityWarning, "client: the lobby link is given only once\n");
        return false;
    }
    m_LobbyLink = std::move(link);
    m_Matchmaking.SetLink(m_LobbyLink);
    m_UserStats.SetLink(m_LobbyLink);
    m_FlgHasLobbyLink.store(true, std::memory_order_release);
    m_LobbyLink->AttachUserStats(&m_UserStats);
    m_LobbyLink->Attach(&m_Matchmaking);
    return true;
}

bool Client::Init()
{
    if (m_FlgFailInitForTesting) {
        ReportWarning(kSeverityWarning, "client: start-up refused\n");
        return false;
    }
    m_FlgRunning = true;
    return true;
}

void Client::Shutdown()
{
    m_FlgRunning = false;
    // The lobby link's thread ends here, while everything it calls is still
    // alive: the service a program runs itself is a static that goes before
    // the client does.
    if (m_LobbyLink) {
        m_LobbyLink->Attach(nullptr);
        m_LobbyLink->AttachUserStats(nullptr);
    }
    m_Matchmaking.SetLink(nullptr);
    m_UserStats.SetLink(nullptr);
    m_LobbyLink.reset();
}

bool Client::RunCallbacks()
{
    // The polls run ahead of the delivery, so whatever they post can go out in this same pump.
    m_NetworkingMessages.PollTransport();
    m_Matchmaking.Poll();
    m_UserStats.Poll();
    return m_Callbacks.RunCallbacks();
}

bool Client::TryRunCallbacks()
{
    m_NetworkingMessages.PollTransport();
    m_Matchmaking.Poll();
    m_UserStats.Poll();
    return m_Callbacks.TryRunCallbacks();
}

void Client::ReportWarning(int severity, const char* text) const
{
    // The hook is loaded once, so a change to null on another thread cannot fall between the test
    // and the call.
    if (const WarningMessageHook hook = m_WarningHook.load()) hook(severity, text);
}

void Client::OnLoggedOnChanged(bool loggedOn)
{
    m_User.SetLoggedOn(loggedOn);
}

void Client::OnPersonaName(std::uint64_t id, const std::string& name)
{
    // The own name is kept apart from the announced ones, and GetFriendPersonaName answers the own
    // id from it.
    if (id == m_User.GetSteamID()) {
        m_Friends.SetPersonaName(name);
    } else {
        m_Friends.AnnouncePersonaName(id, name);
    }
}

void Client::OnSessionRequested(std::uint64_t peer)
{
    m_NetworkingMessages.HandleSessionRequested(peer);
}

void Client::OnSessionConnected(std::uint64_t peer)
{
    m_NetworkingMessages.HandleSessionConnected(peer);
}

void Client::OnSessionMessage(std::uint64_t peer, int channel, std::vector<std::uint8_t> data,
                              PeerDelivery delivery)
{
    m_NetworkingMessages.HandleSessionMessage(peer, channel, std::move(data), delivery);
}

void Client::OnSessionEnded(std::uint64_t peer, SessionEndState state, SessionEndReason reason)
{
    m_NetworkingMessages.HandleSessionEnded(peer, state, reason);
}

void Client::OnTransportWarning(const std::string& line)
{
    ReportWarning(kSeverityWarning, line.c_str());
}

} // namespace middleware::client
