#pragma once

// The lobby link's insides, shared by its source files only.

#include "middleware/client/LobbyConnection.h"
#include "middleware/client/lobby/LobbyRecords.h"
#include "middleware/client/lobby/LobbyWireRecords.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <mutex>
#include <optional>
#include <vector>

namespace middleware::client {

namespace asio = boost::asio;

namespace connection_detail {

struct Sockets {
    asio::io_context m_Io{1};
    asio::ip::tcp::socket m_Socket{m_Io};
    asio::steady_timer m_TickTimer{m_Io};
    asio::steady_timer m_RetryTimer{m_Io};
    std::array<std::uint8_t, 16384> m_ReadBuffer{};
    // Keeps the loop running while the link waits between attempts.
    asio::executor_work_guard<asio::io_context::executor_type> m_Work{m_Io.get_executor()};
};

// A request whose answer the client waits for, with the parts that came
// ahead of the answer.
struct PendingCall {
    std::uint64_t m_Call = 0;
    lobby::LobbyKind m_Kind = lobby::LobbyKind::CreateLobby;
    lobby::LobbySnapshot m_Lobby;
    bool m_FlgHasHead = false;
    std::size_t m_MembersWithData = 0;
    std::vector<lobby::LobbySearchEntry> m_Entries;
    // A search answered in pages: its filters, and where this page began.
    std::vector<lobby::WireFilter> m_Filters;
    std::size_t m_PageStart = 0;
};

// A statistics request whose answer the client waits for. A download's
// bytes follow its head in chunks; a download refused for its size has its
// chunks skipped.
struct StatsPending {
    std::uint64_t m_Call = 0;
    lobby::LobbyKind m_AnswerKind = lobby::LobbyKind::StatsAnswer;
    std::optional<FileDownloadAnswer> m_Download; // the head, while its chunks come
    std::optional<lobby::FileChunkCollector> m_Chunks;
    std::size_t m_ExpectedBytes = 0;
    std::uint64_t m_SkipBytes = 0; // chunks still to skip
};

struct ResolveWait {
    bool m_FlgDone = false;
    std::optional<PeerEndpoint> m_Endpoint;
};

// The peer directory of a client signed in to a lobby service. It holds the
// link through an anchor that the link clears when it goes, so that a
// transport that outlives the link resolves nothing.
struct DirectoryAnchor {
    std::mutex m_Mutex;
    LobbyConnection* m_Connection = nullptr;
};

class ServicePeerDirectory final : public PeerDirectory {
public:
    explicit ServicePeerDirectory(std::shared_ptr<DirectoryAnchor> anchor) : m_Anchor(std::move(anchor)) {}

    std::optional<PeerEndpoint> Resolve(std::uint64_t id) const override
    {
        std::lock_guard<std::mutex> lock(m_Anchor->m_Mutex);
        return m_Anchor->m_Connection ? m_Anchor->m_Connection->ResolvePeer(id) : std::nullopt;
    }
    // A hello passes when it comes from where the service says its claimed
    // id's host is.
    bool CheckHello(std::uint64_t claimedId, const PeerEndpoint& from) const override
    {
        const std::optional<PeerEndpoint> endpoint = Resolve(claimedId);
        return endpoint && *endpoint == from;
    }

private:
    std::shared_ptr<DirectoryAnchor> m_Anchor;
};

} // namespace connection_detail

} // namespace middleware::client
