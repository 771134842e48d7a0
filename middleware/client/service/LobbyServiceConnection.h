#pragma once

#include "middleware/client/PeerDirectory.h"
#include "middleware/client/lobby/LobbyDirectory.h"
#include "middleware/client/lobby/LobbyFrame.h"
#include "middleware/client/lobby/LobbyMessages.h"
#include "middleware/client/lobby/LobbyWireRecords.h"

#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace middleware::client::service {

class LobbyService;

namespace service_detail {

// One client's TCP connection to the lobby service: reads frames and hands
// them to the service, writes frames in order, and hears the lobby events
// meant for its signed-in user. Lives on the service's event-loop thread.
class ServiceConnection final : public std::enable_shared_from_this<ServiceConnection>, public lobby::LobbyListener {
public:
    enum class Stage {
        AwaitHello,
        AwaitSignIn,  // hello exchanged; registration or sign-in next
        Registering,  // the salt sent; the hash next
        Challenged,   // the challenge sent; the answer next
        SignedIn,
        SignedOut,    // closing: another sign-in took its user, or the service stops
    };

    ServiceConnection(LobbyService& service, boost::asio::ip::tcp::socket socket, std::uint64_t serial);

    // What may wait to be written to one client: a client that reads
    // nothing while this much piles up is closed, so that it cannot make the
    // service hold its answers without end.
    static constexpr std::size_t kMaxQueuedBytes = 8u << 20;

    void Start();
    void Send(std::vector<std::uint8_t> frame);
    template <class Message>
    void SendMessage(const Message& message, std::uint32_t requestId)
    {
        Send(lobby::EncodeLobbyMessage(message, requestId));
    }
    // Closes once what is queued is written.
    void CloseAfterWrites();
    // Closes at once, with one log line.
    void Close(const std::string& why);
    bool IsClosed() const noexcept { return m_FlgClosed; }

    // Logs a refused request once per connection and fault.
    void LogRefusalOnce(const std::string& fault);
    // Logs a line about this connection once.
    void LogOnce(const std::string& line);
    // Answers a request with a refusal (and logs it once).
    void Refuse(std::uint32_t requestId, lobby::LobbyRefusalCode code, const std::string& fault);

    void OnLobbyEvent(const lobby::LobbyEvent& event) override;
    // While held, events wait behind the frames sent meanwhile; releasing
    // sends them.
    void HoldEvents(bool hold);

    const std::string& Describe() const noexcept { return m_Description; }
    const PeerEndpoint& GetRemote() const noexcept { return m_Remote; }
    bool IsLoopback() const noexcept { return (m_Remote.m_Address >> 24) == 127; }
    std::int64_t GetAcceptedMs() const noexcept { return m_AcceptedMs; }
    std::int64_t GetLastHeardMs() const noexcept { return m_LastHeardMs; }
    std::int64_t GetLastPingMs() const noexcept { return m_LastPingMs; }
    void SetLastPingMs(std::int64_t ms) noexcept { m_LastPingMs = ms; }

    Stage m_Stage = Stage::AwaitHello;
    std::uint64_t m_User = 0;          // the account signing in or signed in
    std::uint16_t m_PeerPort = 0;      // its ENet port
    lobby::Salt m_Salt{};              // of the registration or the sign-in
    lobby::Challenge m_Challenge{};
    // The file chunks sent ahead of a share, under the share's request id;
    // one share gathers at a time.
    std::uint32_t m_UploadRequestId = 0;
    std::optional<lobby::FileChunkCollector> m_Upload;
    std::int64_t m_UploadStartMs = 0;
    std::size_t m_UnfinishedBytes = 0; // of m_Upload, as the service counts them
    // A share whose chunks a limit refused: answered as over the limit.
    std::optional<std::uint32_t> m_RefusedUpload;

private:
    void Read();
    void Write();
    void Shutdown();

    LobbyService& m_Service;
    boost::asio::ip::tcp::socket m_Socket;
    std::string m_Description;
    PeerEndpoint m_Remote;
    std::array<std::uint8_t, 16384> m_ReadBuffer{};
    lobby::LobbyFrameSplitter m_Splitter;
    std::deque<std::vector<std::uint8_t>> m_Writes;
    std::size_t m_QueuedBytes = 0;
    bool m_FlgWriting = false;
    bool m_FlgCloseAfterWrites = false;
    bool m_FlgClosed = false;
    bool m_FlgOverflowed = false;
    std::int64_t m_AcceptedMs = 0;
    std::int64_t m_LastHeardMs = 0;
    std::int64_t m_LastPingMs = 0;
    std::set<std::string> m_LoggedFaults;
    bool m_FlgHoldEvents = false;
    std::vector<std::vector<std::uint8_t>> m_HeldEvents;
};

// "a.b.c.d" of an IPv4 address.
std::string FormatAddress(std::uint32_t address);

// Decodes the frame as Message, or closes the connection with the fault.
template <class Message>
bool DecodeOrClose(ServiceConnection& connection, const lobby::LobbyFrame& frame, Message& message)
{
    std::string fault;
    if (lobby::DecodeLobbyMessage(frame, message, fault)) return true;
    connection.Close("bad frame: " + fault);
    return false;
}

} // namespace service_detail
} // namespace middleware::client::service
