#pragma once

#include "middleware/client/LobbyConnection.h"
#include "middleware/client/lobby/MemoryLobbyStore.h"
#include "middleware/client/service/LobbyService.h"
#include "tarn_test/TemporaryFolder.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace middleware::client::test {

constexpr std::uint32_t kLoopback = 0x7F000001;

// Lines collected from several threads.
class LineLog {
public:
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines.push_back(line);
    }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Lines;
    }
    std::size_t Count(const std::string& part) const
    {
        std::size_t count = 0;
        for (const std::string& line : Lines()) count += line.find(part) != std::string::npos ? 1 : 0;
        return count;
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
};

// Waits for a condition with a generous bound, never for a fixed time.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A lobby service on a free loopback port, on its own thread, over a memory
// store that outlives restarts of the service (and statistics when given).
class RunningService {
public:
    // `configure` runs on each service before it listens (limits, clock).
    using Configure = std::function<void(service::LobbyService&)>;

    explicit RunningService(std::uint16_t port = 0, std::uint32_t address = kLoopback,
                            std::shared_ptr<lobby::LobbyStore> store = {},
                            std::optional<service::LobbyService::StatsSetup> stats = {}, Configure configure = {})
        : m_Store(store ? std::move(store) : std::make_shared<lobby::MemoryLobbyStore>()), m_Address(address),
          m_Stats(std::move(stats)), m_Configure(std::move(configure))
    {
        Start(port);
    }
    ~RunningService() { Stop(); }

    void Start(std::uint16_t port)
    {
        m_Service = std::make_unique<service::LobbyService>(
            *m_Store, [this](const std::string& line) { m_Log.Add(line); }, m_Stats);
        if (m_Configure) m_Configure(*m_Service);
        std::string fault;
        m_FlgListening = m_Service->Listen({m_Address, port}, fault);
        if (m_FlgListening) m_Service->Start();
    }
    void Stop()
    {
        if (m_Service) m_Service->Stop();
        m_Service.reset();
    }

    bool IsListening() const { return m_FlgListening; }
    PeerEndpoint Endpoint() const { return m_Service ? m_Service->GetListenEndpoint() : PeerEndpoint{}; }
    // The store's accounts, read on the service's thread.
    std::vector<lobby::LobbyAccount> Accounts()
    {
        std::vector<lobby::LobbyAccount> accounts;
        m_Service->CallOnLoopForTesting([&] { accounts = m_Store->ListAccounts(); });
        return accounts;
    }
    LineLog& Log() { return m_Log; }
    service::LobbyService& Service() { return *m_Service; }

private:
    std::shared_ptr<lobby::LobbyStore> m_Store;
    std::uint32_t m_Address;
    std::optional<service::LobbyService::StatsSetup> m_Stats;
    Configure m_Configure;
    LineLog m_Log;
    std::unique_ptr<service::LobbyService> m_Service;
    bool m_FlgListening = false;
};

using tarn_test::TemporaryFolder;

// What a lobby link told its client, recorded from the link's thread.
class LinkRecorder final : public LobbyLinkEvents {
public:
    void OnLobbySignedIn(std::uint64_t userId) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_SignedIn.push_back(userId);
    }
    void OnLobbySignedOut() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_SignedOut;
    }
    void OnLobbyEvent(lobby::LobbyEvent event) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Events.push_back(std::move(event));
    }
    void OnLobbyAnswer(std::uint64_t call, std::optional<LobbyAnswer> answer) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Answers.emplace_back(call, std::move(answer));
    }

    std::vector<std::uint64_t> SignedIn() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_SignedIn;
    }
    int SignedOut() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_SignedOut;
    }
    std::vector<lobby::LobbyEvent> Events() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Events;
    }
    // The answer of `call` once it came.
    std::optional<std::optional<LobbyAnswer>> AnswerOf(std::uint64_t call) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const auto& [answered, answer] : m_Answers) {
            if (answered == call) return answer;
        }
        return {};
    }
    template <class Event>
    std::vector<Event> EventsOf() const
    {
        std::vector<Event> events;
        for (const lobby::LobbyEvent& event : Events()) {
            if (const Event* typed = std::get_if<Event>(&event)) events.push_back(*typed);
        }
        return events;
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<std::uint64_t> m_SignedIn;
    int m_SignedOut = 0;
    std::vector<lobby::LobbyEvent> m_Events;
    std::vector<std::pair<std::uint64_t, std::optional<LobbyAnswer>>> m_Answers;
};

// A lobby link to a service with its recorder and warnings.
class LinkProbe {
public:
    LinkProbe(const PeerEndpoint& service, const std::filesystem::path& folder, const std::string& name,
              std::uint16_t peerPort = 0)
    {
        LobbyConnection::Settings settings;
        settings.m_Service = service;
        settings.m_UserFolder = folder;
        settings.m_PersonaName = name;
        settings.m_PeerPort = [peerPort](std::uint64_t) { return peerPort; };
        settings.m_Warn = [this](const std::string& line) { m_Warnings.Add(line); };
        m_Link = std::make_unique<LobbyConnection>(std::move(settings));
        m_Link->Attach(&m_Recorder);
    }
    ~LinkProbe() { m_Link.reset(); }

    LobbyConnection& Link() { return *m_Link; }
    LinkRecorder& Recorder() { return m_Recorder; }
    LineLog& Warnings() { return m_Warnings; }
    bool WaitSignedIn(std::size_t times = 1)
    {
        return WaitFor([&] { return m_Recorder.SignedIn().size() >= times && m_Link->IsSignedIn(); });
    }
    std::uint64_t Id() const
    {
        const std::vector<std::uint64_t> ids = m_Recorder.SignedIn();
        return ids.empty() ? 0 : ids.back();
    }
    // Waits for the answer of `call`.
    std::optional<LobbyAnswer> Await(std::uint64_t call)
    {
        std::optional<std::optional<LobbyAnswer>> answer;
        WaitFor([&] { return (answer = m_Recorder.AnswerOf(call)).has_value(); });
        return answer ? *answer : std::nullopt;
    }

private:
    LinkRecorder m_Recorder;
    LineLog m_Warnings;
    std::unique_ptr<LobbyConnection> m_Link;
};

// A lobby of `owner` that every guest joined; its id, or 0 when a step
// failed. Calls `firstCall` onward.
inline std::uint64_t ShareLobby(LinkProbe& owner, const std::vector<LinkProbe*>& guests, std::uint64_t firstCall = 1000)
{
    owner.Link().CreateLobby(firstCall, 2, 0);
    const std::optional<LobbyAnswer> created = owner.Await(firstCall);
    if (!created || std::get<lobby::LobbyCreateAnswer>(*created).m_Result != lobby::kCreateOk) return 0;
    const std::uint64_t lobbyId = std::get<lobby::LobbyCreateAnswer>(*created).m_Lobby.m_Id;
    for (LinkProbe* guest : guests) {
        guest->Link().JoinLobby(++firstCall, lobbyId);
        const std::optional<LobbyAnswer> joined = guest->Await(firstCall);
        if (!joined || std::get<lobby::LobbyJoinAnswer>(*joined).m_Response != lobby::kEnterSuccess) return 0;
    }
    return lobbyId;
}

} // namespace middleware::client::test
