#pragma once

#include "middleware/client/PeerDirectory.h"
#include "middleware/client/lobby/LobbyDirectory.h"
#include "middleware/client/lobby/LobbyFrame.h"
#include "middleware/client/lobby/LobbyStatsRules.h"
#include "middleware/client/lobby/LobbyStore.h"
#include "middleware/client/service/LobbyRateBucket.h"
#include "middleware/client/service/LobbyServiceLimits.h"

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <optional>

#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace boost::asio {
class io_context;
} // namespace boost::asio

namespace middleware::client::service {

namespace service_detail {
class ServiceConnection;
struct ServiceSockets;
class LoopGate;
class LobbyDatabaseWorker;
} // namespace service_detail

// The lobby service: clients sign in over TCP and meet in lobbies run by one
// LobbyDirectory on one event-loop thread (Boost.Asio), which also answers
// where each signed-in client's ENet host is.
//
// A connection opens with a hello each way; the client registers or signs
// in by challenge-response; then it may make lobby requests and resolve
// peers. Both ends ping every 5 s, and 20 s without a frame ends the
// connection. A malformed frame, an unknown kind or a request before sign-in
// closes the connection with one log line; a request the rules refuse is
// answered with a refusal and logged once per connection and fault.
//
// With a statistics store, signed-in users also keep statistics and
// achievements, find and create boards, upload scores, download rows and
// share files (LobbyStatsRules); each such request is answered with a result
// code, a refused one logged once per connection and fault. Without one,
// those requests answer Fail.
//
// Nothing is encrypted: for loopback and trusted networks.
class LobbyService {
public:
    using LogSink = std::function<void(const std::string& line)>;
    // Milliseconds of a steady clock.
    using Clock = std::function<std::int64_t()>;

    // The statistics tables and the game's schema; the store outlives the
    // service.
    struct StatsSetup {
        lobby::LobbyStatsStore* m_Store = nullptr;
        lobby::LobbyStatsSchema m_Schema;
    };

    static constexpr std::uint16_t kDefaultPort = 47650;
    static constexpr std::int64_t kPingIntervalMs = 5000;
    static constexpr std::int64_t kSilenceLimitMs = 20000;

    // The store outlives the service.
    LobbyService(lobby::LobbyStore& store, LogSink log, std::optional<StatsSetup> stats = std::nullopt);
    ~LobbyService();

    LobbyService(const LobbyService&) = delete;
    LobbyService& operator=(const LobbyService&) = delete;

    // Before Listen: other limits than the constants' (tests), and the
    // clock that the deadlines and rates read (a test's own).
    void SetLimits(const LobbyServiceLimits& limits);
    void SetClockForTesting(Clock clock);

    // Binds and listens on `address` ("a.b.c.d:port", port 0: any free one);
    // false with the fault when it cannot.
    bool Listen(const PeerEndpoint& address, std::string& fault);
    // Where it listens, its port the bound one.
    PeerEndpoint GetListenEndpoint() const noexcept { return m_Listening; }

    // Runs the event loop on the calling thread until the service stops.
    void Run();
    // Runs it on a thread of its own (the program's embedded service).
    void Start();
    // Warns the clients, closes every connection and ends the loop; any
    // thread, any number of times. Waits for the service's own thread.
    void Stop();
    // SIGINT and SIGTERM stop the service (tarn_lobby's own loop).
    void StopOnSignals();

    // Adds (or removes) a friendship through the running service, so that
    // both users hear of it when signed in; false when the store refuses.
    // Any thread but the service's; waits for the loop.
    bool ChangeFriendship(std::uint64_t a, std::uint64_t b, bool add);
    // Ends a signed-in user's connection as a loss. Any thread but the
    // service's; waits for the loop.
    void DropConnectionForTesting(std::uint64_t user);
    // Runs `work` on the event loop (the store's and the directory's thread)
    // and waits for it.
    void CallOnLoopForTesting(const std::function<void()>& work);

    // The service's clock, UTC: what clients read as the server time and
    // what entries are stamped with. Setting it (tests, tarn_lobby
    // --server-time) moves the clock, which runs on from there; any thread.
    void SetServerTime(std::uint64_t seconds);
    std::uint64_t GetServerTime() const;
    std::int64_t GetServerTimeMs() const;

    // For the connections, on the event-loop thread.
    void HandleFrame(service_detail::ServiceConnection& connection, const lobby::LobbyFrame& frame);
    void HandleClosed(service_detail::ServiceConnection& connection);
    void Log(const std::string& line) const;
    std::int64_t NowMs() const;

private:
    using Connection = service_detail::ServiceConnection;

    void Accept();
    // LobbyServiceAdmission.cpp: takes an accepted socket as a connection,
    // or refuses it at the connection caps.
    void Admit(boost::asio::ip::tcp::socket socket);
    void BackOffAccepting(const boost::system::error_code& error);
    std::size_t GetConnectionCap() const;
    void CloseLateSignIns(std::int64_t now);
    // LobbyServiceQuotas.cpp: the rates and caps of signed-in requests,
    // checked before a request reaches its handler; false when the request
    // was refused (and answered).
    bool CheckRequestQuota(Connection& connection, const lobby::LobbyFrame& frame);
    bool CheckUpload(Connection& connection, const lobby::LobbyFrame& frame);
    // Counts the bytes a connection's unfinished upload parks.
    void NoteUnfinished(Connection& connection);
    void DropStaleUploads(std::int64_t now);
    bool MayResolve(std::uint64_t asker, std::uint64_t peer);
    // Takes `count` from the key's bucket; false when the rate refuses,
    // logging `line` at the first refusal since the key's last take.
    template <class Key>
    bool TakeRate(service_detail::LobbyRateTable<Key>& table, const Key& key, std::uint64_t count,
                  const std::string& line)
    {
        const auto verdict = table.Take(key, NowMs(), count);
        if (verdict == service_detail::LobbyRateTable<Key>::Verdict::FirstRefusal) Log("lobby: " + line);
        return verdict == service_detail::LobbyRateTable<Key>::Verdict::Taken;
    }
    void ScheduleTick();
    void Tick();
    void BeginStop();

    void HandleHello(Connection& connection, const lobby::LobbyFrame& frame);
    void HandleBeforeSignIn(Connection& connection, const lobby::LobbyFrame& frame);
    void HandleRegister(Connection& connection, const lobby::LobbyFrame& frame);
    void HandleRegisterHash(Connection& connection, const lobby::LobbyFrame& frame);
    // Answers a registration once its account is stored, or busy when that
    // takes too long (LobbyServiceDatabaseAnswers.cpp).
    void AnswerWhenStored(Connection& connection, std::uint32_t requestId, std::uint32_t accountNumber);
    // A connection's requests are answered in order: while one of its
    // requests waits for the database, its later frames wait behind it (the
    // other connections go on). Hold starts the wait; Resume ends it and
    // handles the frames that came meanwhile.
    void HoldFrames(Connection& connection);
    void ResumeFrames(const std::weak_ptr<Connection>& connection);
    // Runs `job` on the database worker with the connection's frames held
    // until its reply (or `busy`) ran on the loop.
    void SubmitToWorker(Connection& connection, std::function<std::function<void()>()> job,
                        std::function<void()> busy);
    void HandleSignIn(Connection& connection, const lobby::LobbyFrame& frame);
    void HandleSignInAnswer(Connection& connection, const lobby::LobbyFrame& frame);
    // Whether the account or the address gave too many wrong answers of
    // late (logged once when that starts).
    bool IsSignInSlowed(Connection& connection, std::uint64_t user);
    void CompleteSignIn(Connection& connection, std::uint64_t user, std::uint16_t peerPort, const std::string& name);
    void HandleSignedIn(Connection& connection, const lobby::LobbyFrame& frame);
    void HandleResolvePeer(Connection& connection, const lobby::LobbyFrame& frame);
    void HandleLobbyRequest(Connection& connection, const lobby::LobbyFrame& frame);
    // A search's answer in pages of at most m_MaxSearchAnswerBytes
    // (LobbyServiceSearch.cpp).
    void HandleSearchLobbies(Connection& connection, const lobby::LobbyFrame& frame);
    // Statistics, boards and files (LobbyServiceStats.cpp); false for a
    // kind that is not one of theirs.
    bool HandleStatsRequest(Connection& connection, const lobby::LobbyFrame& frame);
    // Runs a statistics request on the database worker (LobbyServiceStats.cpp).
    template <class Answer, class Work>
    void AskWorker(Connection& connection, std::uint32_t id, const char* what, Work work);
    void HandleFileChunk(Connection& connection, const lobby::LobbyFrame& frame);
    void HandleShareFile(Connection& connection, const lobby::LobbyFrame& frame);
    void HandleDownloadFile(Connection& connection, const lobby::LobbyFrame& frame);

    lobby::LobbyStore& m_Store;
    LogSink m_Log;
    std::unique_ptr<boost::asio::io_context> m_Io;
    std::unique_ptr<service_detail::ServiceSockets> m_Sockets;
    lobby::LobbyDirectory m_Directory;
    std::atomic<std::int64_t> m_ClockOffsetMs{0}; // added to the system's UTC clock
    std::unique_ptr<lobby::LobbyStatsRules> m_Stats;
    PeerEndpoint m_Listening;
    std::uint64_t m_NextSerial = 1;
    std::set<std::shared_ptr<Connection>> m_Connections;
    std::map<std::uint64_t, Connection*> m_SignedIn; // the connection of each signed-in user
    std::map<const Connection*, std::deque<lobby::LobbyFrame>> m_HeldFrames; // behind a database request

    LobbyServiceLimits m_Limits;
    Clock m_Clock;
    std::size_t m_DescriptorCap = 0;                  // from the process's descriptor limit at Listen
    std::map<std::uint32_t, std::size_t> m_PerAddress; // open connections by IPv4 address
    std::set<std::uint32_t> m_RefusedAddresses;       // at their cap since the last line
    bool m_FlgRefusingAll = false;                    // at the total cap since the last line
    bool m_FlgBackingOff = false;                     // since the last accept
    std::size_t m_UnfinishedBytes = 0;                // parked by every connection's upload
    bool m_FlgUploadsFull = false;
    std::int64_t m_LastPruneMs = 0;
    service_detail::LobbyRateTable<std::uint32_t> m_Registrations{LobbyServiceLimits::kRegistrationsPerAddress};
    service_detail::LobbyRateTable<std::uint64_t> m_AccountFailures{LobbyServiceLimits::kWrongAnswersPerAccount};
    service_detail::LobbyRateTable<std::uint32_t> m_AddressFailures{LobbyServiceLimits::kWrongAnswersPerAddress};
    service_detail::LobbyRateTable<std::uint64_t> m_Chat{LobbyServiceLimits::kChatLines};
    service_detail::LobbyRateTable<std::uint64_t> m_Uploads{LobbyServiceLimits::kScoreUploads};
    service_detail::LobbyRateTable<std::uint64_t> m_BoardCreations{LobbyServiceLimits::kBoardCreations};
    service_detail::LobbyRateTable<std::uint64_t> m_Shares{LobbyServiceLimits::kSharedFiles};
    service_detail::LobbyRateTable<std::uint64_t> m_SharedBytes{LobbyServiceLimits::kSharedBytes};
    // Pairs (lower id first) that exchanged peer addresses through a lobby
    // they shared; kept while both are signed in.
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_Contacts;
    bool m_FlgStopping = false;
    std::thread m_Thread;
    // Last, so that they go first: the worker's job may use the rules.
    std::shared_ptr<service_detail::LoopGate> m_Gate;
    std::unique_ptr<service_detail::LobbyDatabaseWorker> m_Worker;
};

} // namespace middleware::client::service
