// Who may hold a connection to the service: the caps per address and in
// total, the accept loop's wait when the process has no descriptor left,
// and the deadline to sign in.

#include "middleware/client/service/LobbyService.h"
#include "middleware/client/service/LobbyServiceConnection.h"


#include <sys/resource.h>

#include <algorithm>
#include <vector>

namespace middleware::client::service {

namespace asio = boost::asio;
using service_detail::ServiceConnection;

namespace {

// The refusal frame a socket over a cap hears before it is closed; written
// at once, since a fresh socket's buffer takes a frame this small.
void RefuseSocket(asio::ip::tcp::socket& socket, const std::string& why)
{
    const std::vector<std::uint8_t> frame = lobby::EncodeLobbyMessage(
        lobby::RefusalMessage{static_cast<std::uint16_t>(lobby::LobbyRefusalCode::Busy), why}, 0);
    boost::system::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(asio::buffer(frame), ignored);
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

std::uint32_t RemoteAddress(const asio::ip::tcp::socket& socket)
{
    boost::system::error_code error;
    const asio::ip::tcp::endpoint remote = socket.remote_endpoint(error);
    return error || !remote.address().is_v4() ? 0 : remote.address().to_v4().to_uint();
}

} // namespace

std::size_t LobbyService::GetConnectionCap() const
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return m_Limits.m_MaxConnections;
    const std::size_t reserved = LobbyServiceLimits::kReservedDescriptors;
    const std::size_t descriptors = static_cast<std::size_t>(limit.rlim_cur);
    // A process with hardly any descriptors still takes a few clients.
    return std::min(m_Limits.m_MaxConnections, std::max<std::size_t>(descriptors > reserved ? descriptors - reserved : 0, 8));
}

void LobbyService::Admit(asio::ip::tcp::socket socket)
{
    const std::uint32_t address = RemoteAddress(socket);
    const std::size_t cap = std::min(m_Limits.m_MaxConnections, m_DescriptorCap);
    if (m_Connections.size() >= cap) {
        if (!m_FlgRefusingAll) {
            Log("lobby: refusing connections: " + std::to_string(m_Connections.size()) + " open, the most at once");
        }
        m_FlgRefusingAll = true;
        RefuseSocket(socket, "too many connections; try again later");
        return;
    }
    std::size_t& fromAddress = m_PerAddress[address];
    if (fromAddress >= m_Limits.m_MaxConnectionsPerAddress) {
        if (m_RefusedAddresses.insert(address).second) {
            Log("lobby: refusing connections from " + service_detail::FormatAddress(address) + ": " +
                std::to_string(fromAddress) + " open, the most from one address");
        }
        RefuseSocket(socket, "too many connections from this address; try again later");
        return;
    }
    ++fromAddress;
    auto connection = std::make_shared<Connection>(*this, std::move(socket), m_NextSerial++);
    m_Connections.insert(connection);
    connection->Start();
}

void LobbyService::CloseLateSignIns(std::int64_t now)
{
    const std::vector<std::shared_ptr<Connection>> connections(m_Connections.begin(), m_Connections.end());
    for (const std::shared_ptr<Connection>& connection : connections) {
        const bool signingIn = connection->m_Stage != Connection::Stage::SignedIn &&
                               connection->m_Stage != Connection::Stage::SignedOut;
        if (signingIn && now - connection->GetAcceptedMs() >= m_Limits.m_SignInDeadlineMs) {
            connection->Close("not signed in within " + std::to_string(m_Limits.m_SignInDeadlineMs / 1000) + " s");
        }
    }
}

} // namespace middleware::client::service
