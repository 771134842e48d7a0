#include "middleware/client/service/ProgramLobbyService.h"

#include "middleware/client/ClientFriends.h"
#include "middleware/client/ClientStorage.h"
#include "middleware/client/EnetPeerTransport.h"
#include "middleware/client/LobbyConnection.h"
#include "middleware/client/service/LobbyService.h"
#include "middleware/client/service/LobbyServiceDatabase.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace middleware::client::service {

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

std::optional<std::uint32_t> ResolveHost(const std::string& host)
{
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1) return ntohl(address.s_addr);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return {};
    const std::uint32_t resolved = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return resolved;
}

// The service the program runs itself, kept until the program ends.
class EmbeddedService {
public:
    bool Start(const PeerEndpoint& address, const std::function<void(const std::string&)>& warn)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Service) return false;
        std::string fault;
        std::unique_ptr<lobby::LobbyStore> store = OpenEmbeddedLobbyStore(fault);
        if (!store) {
            // Logged once; the program stays signed out, trying again later
            // (another program's service may hold the file).
            if (!m_FlgWarned) warn("lobby: the program's own lobby service has no database: " + fault + "\n");
            m_FlgWarned = true;
            return false;
        }
        std::unique_ptr<lobby::LobbyStatsStore> stats = OpenEmbeddedStats(warn);
        std::optional<LobbyService::StatsSetup> setup;
        if (stats) setup = LobbyService::StatsSetup{stats.get(), *m_Schema};
        auto service = std::make_unique<LobbyService>(
            *store, [warn](const std::string& line) { warn(line + "\n"); }, std::move(setup));
        if (!service->Listen(address, fault)) return false; // another program won the address
        service->Start();
        m_Stats = std::move(stats);
        m_Store = std::move(store);
        m_Service = std::move(service);
        return true;
    }
    ~EmbeddedService()
    {
        if (m_Service) m_Service->Stop();
    }

private:
    // The statistics tables and the program's schema (online/schema.txt in
    // its data folder, the current folder); without either the service runs
    // without statistics, said once.
    std::unique_ptr<lobby::LobbyStatsStore> OpenEmbeddedStats(const std::function<void(const std::string&)>& warn)
    {
        std::string fault;
        if (!m_Schema) m_Schema = lobby::LobbyStatsSchema::Load(lobby::LobbyStatsSchema::kFileName, fault);
        std::unique_ptr<lobby::LobbyStatsStore> stats = m_Schema ? OpenEmbeddedStatsStore(fault) : nullptr;
        if (!stats && !m_FlgStatsWarned) {
            warn("lobby: the program's own lobby service keeps no statistics: " + fault + "\n");
            m_FlgStatsWarned = true;
        }
        return stats;
    }

    std::mutex m_Mutex;
    std::optional<lobby::LobbyStatsSchema> m_Schema;
    bool m_FlgStatsWarned = false;
    std::unique_ptr<lobby::LobbyStatsStore> m_Stats; // the stores outlive the service
    std::unique_ptr<lobby::LobbyStore> m_Store;
    std::unique_ptr<LobbyService> m_Service;
    bool m_FlgWarned = false;
};

EmbeddedService& GetEmbeddedService()
{
    static EmbeddedService instance;
    return instance;
}

// Gives the client its ENet transport the first time the connection signs
// in; later sign-ins name the same port.
class TransportOnFirstSignIn {
public:
    TransportOnFirstSignIn(Client& client, std::string name, std::function<void(const std::string&)> warn)
        : m_Client(client), m_Name(std::move(name)), m_Warn(std::move(warn))
    {
    }

    std::uint16_t PortFor(std::uint64_t userId, LobbyConnection& connection)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_FlgDone) return m_Port;
        m_FlgDone = true;
        auto transport =
            std::make_unique<EnetPeerTransport>(userId, m_Name, PeerEndpoint{0, 0}, connection.GetPeerDirectory());
        if (!transport->IsUp()) {
            m_Warn("lobby: no UDP port for peer messages; signed in without them\n");
            return 0;
        }
        m_Port = transport->GetBoundPort();
        if (!m_Client.SetTransport(std::move(transport))) m_Port = 0;
        if (m_Port != 0) m_Warn("lobby: peer messages on UDP port " + std::to_string(m_Port) + "\n");
        return m_Port;
    }

private:
    Client& m_Client;
    const std::string m_Name;
    const std::function<void(const std::string&)> m_Warn;
    std::mutex m_Mutex;
    bool m_FlgDone = false;
    std::uint16_t m_Port = 0;
};

} // namespace

std::optional<LobbyServiceChoice> ReadLobbyServiceChoice(std::string& fault)
{
    LobbyServiceChoice choice;
    const char* value = std::getenv("TARN_LOBBY_SERVICE");
    if (!value || !*value) {
        choice.m_FlgEmbedded = true;
        choice.m_Address = {kLoopback, LobbyService::kDefaultPort};
        return choice;
    }
    const std::string text = value;
    if (text == "off") {
        choice.m_FlgOff = true;
        return choice;
    }
    const std::size_t colon = text.rfind(':');
    unsigned port = 0;
    const char* portEnd = text.data() + text.size();
    if (colon == std::string::npos ||
        std::from_chars(text.data() + colon + 1, portEnd, port).ptr != portEnd || port == 0 || port > 65535) {
        fault = "TARN_LOBBY_SERVICE \"" + text + "\" is neither HOST:PORT nor off";
        return {};
    }
    const std::optional<std::uint32_t> address = ResolveHost(text.substr(0, colon));
    if (!address) {
        fault = "TARN_LOBBY_SERVICE \"" + text + "\": no IPv4 address for the host";
        return {};
    }
    choice.m_Address = {*address, static_cast<std::uint16_t>(port)};
    return choice;
}

bool ConnectProgramClient(Client& client, const std::function<void(const std::string&)>& warn)
{
    std::string fault;
    const std::optional<LobbyServiceChoice> choice = ReadLobbyServiceChoice(fault);
    if (!choice) {
        warn("lobby: " + fault + "; staying signed out\n");
        return false;
    }
    if (choice->m_FlgOff) return false;
    // The sign-in key and the program's own service's database live in the
    // user folder; without one there is nowhere of the user's to keep them
    // (a relative path would land in the bundled data folder).
    const std::filesystem::path userFolder = ClientStorage::GetStorageFolder();
    if (userFolder.empty()) {
        warn("lobby: no user folder (TARN_HOME, XDG_DATA_HOME and HOME are unset); staying signed out\n");
        return false;
    }

    const std::string name = ClientFriends::GetDefaultPersonaName();
    auto transports = std::make_shared<TransportOnFirstSignIn>(client, name, warn);
    LobbyConnection::Settings settings;
    settings.m_Service = choice->m_Address;
    settings.m_UserFolder = userFolder;
    settings.m_PersonaName = name;
    settings.m_Warn = warn;
    auto connection = std::make_unique<LobbyConnection>(std::move(settings));
    LobbyConnection* link = connection.get();
    // Set before the link's thread starts (at SetLobbyLink's attach).
    connection->SetPeerPortSource(
        [transports, link](std::uint64_t userId) { return transports->PortFor(userId, *link); });
    if (choice->m_FlgEmbedded) {
        connection->SetEmbeddedServiceStarter(
            [warn](const PeerEndpoint& address) { return GetEmbeddedService().Start(address, warn); });
    }
    // Statistics: the service answers only the values ever set; the
    // program's schema names the others (read 0).
    std::string schemaFault;
    if (const auto schema = lobby::LobbyStatsSchema::Load(lobby::LobbyStatsSchema::kFileName, schemaFault)) {
        client.UserStats().SetSchema(*schema);
    } else {
        warn("lobby: " + schemaFault + "; statistics never set are unknown here\n");
    }
    return client.SetLobbyLink(std::move(connection));
}

} // namespace middleware::client::service
