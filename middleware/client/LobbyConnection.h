#pragma once

#include "middleware/client/LobbyLink.h"
#include "middleware/client/PeerDirectory.h"
#include "middleware/client/lobby/LobbyFrame.h"
#include "middleware/client/lobby/LobbyMessages.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace middleware::client {

namespace connection_detail {
struct Sockets;
struct PendingCall;
struct StatsPending;
struct ResolveWait;
struct DirectoryAnchor;
} // namespace connection_detail

class LobbyAccountFile;

// The client's link to a lobby service over TCP. One network I/O thread of
// its own (Boost.Asio) connects, signs in with the user folder's account
// (registering it on the first start at that service), pings every 5 s,
// carries requests and reads the service's answers and events, which it
// hands to the client in the service's order.
//
// A lost service (closed, silent for 20 s, or a malformed frame, logged
// once) fails the calls in flight and signs the client out; it signs in
// again after 1, 2, 4 ... 30 s. A sign-in that another connection of the
// same account displaces stays out, with one log line. Nothing is
// encrypted: for loopback and trusted networks.
class LobbyConnection final : public LobbyLink {
public:
    using WarningSink = std::function<void(const std::string& line)>;
    // Called on the link's thread with the user id before each sign-in: the
    // ENet port to name (0: none).
    using PeerPortSource = std::function<std::uint16_t(std::uint64_t userId)>;
    // Called on the link's thread when nothing answers at the service's
    // address: starts a service there; false when it cannot (another
    // program won the address, and the link signs in to that one).
    using EmbeddedServiceStarter = std::function<bool(const PeerEndpoint& address)>;

    struct Settings {
        PeerEndpoint m_Service;
        std::filesystem::path m_UserFolder;
        std::string m_PersonaName;
        PeerPortSource m_PeerPort;
        EmbeddedServiceStarter m_StartEmbeddedService;
        WarningSink m_Warn;
    };

    static constexpr std::int64_t kPingIntervalMs = 5000;
    static constexpr std::int64_t kSilenceLimitMs = 20000;
    static constexpr std::int64_t kConnectTimeoutMs = 5000;
    static constexpr std::int64_t kResolveTimeoutMs = 3000;
    static constexpr std::int64_t kMaxRetryDelayMs = 30000;

    explicit LobbyConnection(Settings settings);
    ~LobbyConnection() override;

    // Set before the first attach (they need the link itself).
    void SetPeerPortSource(PeerPortSource source) { m_Settings.m_PeerPort = std::move(source); }
    void SetEmbeddedServiceStarter(EmbeddedServiceStarter starter)
    {
        m_Settings.m_StartEmbeddedService = std::move(starter);
    }

    LobbyConnection(const LobbyConnection&) = delete;
    LobbyConnection& operator=(const LobbyConnection&) = delete;

    // The first attach starts the link's thread.
    void Attach(LobbyLinkEvents* events) override;

    void CreateLobby(std::uint64_t call, std::int32_t type, std::int32_t capacity) override;
    void JoinLobby(std::uint64_t call, std::uint64_t lobbyId) override;
    void SearchLobbies(std::uint64_t call, const lobby::LobbySearch& search) override;
    void RequestLobbyData(std::uint64_t call, std::uint64_t lobbyId) override;
    void LeaveLobby(std::uint64_t lobbyId) override;
    void SetLobbyData(std::uint64_t lobbyId, const std::string& key, const std::string& value) override;
    void SetMemberData(std::uint64_t lobbyId, const std::string& key, const std::string& value) override;
    void SendChat(std::uint64_t lobbyId, const std::vector<std::uint8_t>& entry) override;
    void RegisterTicket(const std::vector<std::uint8_t>& ticket, std::uint64_t target) override;
    void CancelTicket(const std::vector<std::uint8_t>& ticket) override;
    void CheckTicket(const std::vector<std::uint8_t>& ticket, std::uint64_t claimedOwner) override;
    void AttachUserStats(UserStatsLinkEvents* events) override;
    void RequestUserStats(std::uint64_t call, UserStatsRequest request) override;

    std::optional<std::int64_t> GetRoundTripMs() const override;
    std::optional<std::uint32_t> GetServerRealTime() const override;
    std::int64_t NowMs() const override;

    bool IsSignedIn() const noexcept { return m_FlgSignedIn.load(std::memory_order_acquire); }
    // Where a signed-in user's ENet host is, as the service says; waits up
    // to kResolveTimeoutMs. Never on the link's own thread.
    std::optional<PeerEndpoint> ResolvePeer(std::uint64_t userId);
    // A peer directory that asks this link.
    std::shared_ptr<const PeerDirectory> GetPeerDirectory();

private:
    using Frame = std::vector<std::uint8_t>;
    enum class Stage { Idle, Connecting, AwaitHello, Registering, SigningIn, SignedIn, StayOut };

    // On the link's thread.
    void Connect();
    void HandleConnected();
    void Read();
    void Write();
    void Send(Frame frame);
    template <class Message>
    void SendMessage(const Message& message, std::uint32_t requestId = 0)
    {
        Send(lobby::EncodeLobbyMessage(message, requestId));
    }
    void ScheduleTick();
    void Tick();
    void SendPing();
    void HandleFrame(const lobby::LobbyFrame& frame);
    void HandleHello(const lobby::LobbyFrame& frame);
    void BeginSignIn();
    // Signs in as the account file's next account, or registers a new one
    // when none is left.
    void SignInAsNextAccount();
    void Register();
    void RememberSalt();
    void HandleSignInFrame(const lobby::LobbyFrame& frame);
    void HandleRefusal(const lobby::LobbyFrame& frame);
    void HandleSignedOut(const lobby::LobbyFrame& frame);
    void HandleAnswerPart(const lobby::LobbyFrame& frame);
    // Adds a part to the pending call; fills `answer` when the frame is its
    // answer. False with the fault for a part out of turn or out of bounds.
    bool AssembleAnswer(const lobby::LobbyFrame& frame, connection_detail::PendingCall& pending,
                        std::optional<LobbyAnswer>& answer, std::string& fault);
    static std::optional<lobby::LobbyEvent> DecodeEvent(const lobby::LobbyFrame& frame, std::string& fault);
    void HandleEvent(const lobby::LobbyFrame& frame);
    // The statistics service's answers and the file chunks around them.
    static bool IsStatsKind(std::uint16_t kind) noexcept;
    void HandleStatsFrame(const lobby::LobbyFrame& frame);
    void HandleFileChunk(const lobby::LobbyFrame& frame);
    void AnswerStats(std::uint32_t requestId, std::optional<UserStatsAnswer> answer);
    void FailStatsPending();
    void Lose(const std::string& why, bool stayOut = false);
    void ScheduleRetry();
    void FailPending();
    void Warn(const std::string& line) const;
    void Report(const std::function<void(LobbyLinkEvents&)>& report);
    void ReportUserStats(const std::function<void(UserStatsLinkEvents&)>& report);
    // Runs `work` on the link's thread; a request while signed out is
    // answered empty (`call` != 0) or dropped.
    void PostRequest(std::uint64_t call, std::function<void(std::uint32_t requestId)> work);
    std::uint32_t NextRequestId();

    Settings m_Settings;
    std::unique_ptr<connection_detail::Sockets> m_Sockets;
    std::unique_ptr<LobbyAccountFile> m_Account;
    std::size_t m_AccountIndex = 0; // the account signing in, of the file's
    lobby::Salt m_RegisterSalt{};
    lobby::Salt m_ChallengeSalt{};

    // The link thread's own state.
    Stage m_Stage = Stage::Idle;
    lobby::LobbyFrameSplitter m_Splitter;
    std::deque<Frame> m_Writes;
    bool m_FlgWriting = false;
    std::int64_t m_StageStartMs = 0;
    std::int64_t m_LastHeardMs = 0;
    std::int64_t m_LastPingMs = 0;
    std::int64_t m_RetryDelayMs = 1000;
    bool m_FlgLoggedDown = false;
    bool m_FlgTriedEmbedded = false; // in this attempt
    std::uint32_t m_NextRequestId = 1;
    std::map<std::uint32_t, connection_detail::PendingCall> m_Pending;
    std::map<std::uint32_t, connection_detail::StatsPending> m_StatsPending;

    std::atomic<bool> m_FlgSignedIn{false};
    std::atomic<bool> m_FlgStarted{false};
    mutable std::mutex m_StateMutex;
    std::optional<std::int64_t> m_RoundTripMs;      // under m_StateMutex
    std::optional<std::uint64_t> m_ServerTimeAtSignIn; // under m_StateMutex
    std::int64_t m_SignInSteadyMs = 0;              // under m_StateMutex

    std::mutex m_ResolveMutex;
    std::condition_variable m_ResolveAnswered;
    std::map<std::uint32_t, std::shared_ptr<connection_detail::ResolveWait>> m_Resolves; // under m_ResolveMutex

    std::mutex m_EventsMutex; // held while reporting, so that Attach(null) waits for a report to end
    LobbyLinkEvents* m_Events = nullptr;
    UserStatsLinkEvents* m_StatsEvents = nullptr; // under m_EventsMutex
    std::mutex m_DirectoryMutex;
    std::shared_ptr<connection_detail::DirectoryAnchor> m_Anchor; // under m_DirectoryMutex
    std::shared_ptr<const PeerDirectory> m_Directory;             // under m_DirectoryMutex
    std::thread m_Thread;
};

} // namespace middleware::client
