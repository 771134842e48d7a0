#pragma once

#include "middleware/client/PeerTransport.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace application {

class OskContext;
class OskMatchFixedWorkArea;
struct OskSocket;

// Main states of a match context.
enum OskMatchMainState : std::int32_t {
    OSK_MATCH_NSS_ERROR = -1,
    OSK_MATCH_NSS_NONE = 0,
    OSK_MATCH_NSS_INIT = 1,
    OSK_MATCH_NSS_CONNECTING = 2,
    OSK_MATCH_NSS_CONNECTED = 3,
    OSK_MATCH_NSS_WAITING = 4,
    OSK_MATCH_NSS_READY = 5,
    OSK_MATCH_NSS_MATCH_WAIT = 6,
    OSK_MATCH_NSS_MATCH = 7,
    OSK_MATCH_NSS_STOP = 8,
    OSK_MATCH_NSS_CLOSE = 9,
    OSK_MATCH_NSS_TERM = 10,
    OSK_MATCH_NSS_CLOSING = 11,
};

// Sub states of a match context; 10 is a slot without a name. The layer
// itself enters only NONE, P2P, NEWENTRY, WAIT_STOP, WAIT_PING and
// WAIT_CLOSE.
enum OskMatchSubState : std::int32_t {
    OSK_MATCH_NSC_NONE = 0,
    OSK_MATCH_NSC_P2P = 1,
    OSK_MATCH_NSC_OSK = 2,
    OSK_MATCH_NSC_MCS = 3,
    OSK_MATCH_NSC_NEWENTRY = 4,
    OSK_MATCH_NSC_START = 5,
    OSK_MATCH_NSC_FRAME = 6,
    OSK_MATCH_NSC_WAIT_SYNC = 7,
    OSK_MATCH_NSC_WAIT_PAUSE = 8,
    OSK_MATCH_NSC_PAUSE = 9,
    OSK_MATCH_NSC_WAIT_STOP = 11,
    OSK_MATCH_NSC_WAIT_PING = 12,
    OSK_MATCH_NSC_WAIT_CLOSE = 13,
    OSK_MATCH_NSC_WAIT_LOGIC_CONNECT = 14,
    OSK_MATCH_NSC_WAIT_COMPULSION_CLOSE = 15,
};

// Names for the state log line; other values give "(unknown)", the
// nameless sub state 10 an empty name.
const char* oskMatchMainStateName(std::int32_t state) noexcept;
const char* oskMatchSubStateName(std::int32_t state) noexcept;

// Error codes of a match context, besides the socket layer's -10001 for an
// operation its state does not allow.
inline constexpr std::int32_t kOskMatchErrorNotAgreed = -10003;   // start or stop not agreed in time
inline constexpr std::int32_t kOskMatchErrorSocketFailed = -30002; // the socket did not connect

// Client states of a client record.
inline constexpr std::int32_t kOskMatchClientConnected = 1;
inline constexpr std::int32_t kOskMatchClientReadying = 2;
inline constexpr std::int32_t kOskMatchClientPingRunning = 3;
inline constexpr std::int32_t kOskMatchClientPingDone = 4;
inline constexpr std::int32_t kOskMatchClientReady = 5;
inline constexpr std::int32_t kOskMatchClientStartAgreed = 6;
inline constexpr std::int32_t kOskMatchClientInMatch = 7;
inline constexpr std::int32_t kOskMatchClientStopAgreed = 9;

// One client of a match session, the local one included.
struct OskMatchClient {
    std::uint8_t m_Index = 0;
    std::int32_t m_SocketIndex = -1; // in the context's socket list; -1 for the local client
    std::int32_t m_State = 0;
    // The local client's counts up once per frame of a running match, modulo
    // 0xFFFF; a remote client's is the highest seen in its messages.
    std::uint16_t m_FrameCounter = 0;
    std::int32_t m_DelayFrames = 0; // measured by the last ping round
    std::int32_t m_ResendIntervalMs = 0;
    std::int64_t m_RequestTimeMs = 0; // of the last request sent to it; 0 = none
};

// The ping rounds' timer, one per stack, shared by its match contexts.
struct OskMatchPingTimer {
    bool m_FlgRunning = false;
    std::int64_t m_StartMs = 0;
};

// A match context of the session layer: runs a two-player match session
// over one connected socket. It brings the peers to ready, measures the
// round trip with ping rounds and turns it into an input delay, agrees on
// the start and the stop of a match, counts frames and keeps the user
// messages it receives until they are popped. Its stack holds eight: the
// main context (selector 0) and seven watcher contexts (selectors 1 to 7).
// All of it runs on the game thread; the socket layer's locks guard the
// socket traffic against the network thread.
class OskMatchImpl {
public:
    static constexpr int kWatcherCount = 7;
    static constexpr std::int32_t kInitialDelayFrames = 6;
    static constexpr std::int32_t kInitialMaxDelayFrames = 20;
    static constexpr std::uint32_t kMaxClients = 2;
    static constexpr std::size_t kRawDataPayloadSize = 144;
    // What may wait behind a full receive buffer: some 6,000 messages of an
    // input's size, far more than a game thread that a busy machine holds
    // back leaves unread.
    static constexpr std::size_t kMaxHeldUserBytes = 1u << 20;

    // The program's stack's contexts.
    static OskMatchImpl& GetMain();
    // Null for an index outside 0 to 6.
    static OskMatchImpl* GetWatcher(int index);
    // A stack's contexts: selector 0 the main one, 1 to 7 the watchers.
    static OskMatchImpl& GetMain(OskContext& stack);
    static OskMatchImpl* GetWatcher(OskContext& stack, int index);
    static OskMatchImpl* FromSelector(OskContext& stack, int selector);

    OskMatchImpl();
    ~OskMatchImpl();
    OskMatchImpl(const OskMatchImpl&) = delete;
    OskMatchImpl& operator=(const OskMatchImpl&) = delete;

    // The operations behind the oskMatch functions. A refused operation
    // puts the context into OSK_MATCH_NSS_ERROR with -10001.
    bool Init(OskContext& stack);
    bool SetMinDelay(OskContext& stack);
    bool Connect(OskContext& stack, OskSocket* socket, int localClientIndex);
    bool Start(OskContext& stack);
    bool Stop(OskContext& stack);
    bool EndStop(OskContext& stack);
    bool Close(OskContext& stack);
    bool Term(OskContext& stack);
    std::int32_t Poll(OskContext& stack, std::int32_t* subState);
    bool SetDelay(OskContext& stack, std::int32_t frames);
    std::int32_t ReadDelay(OskContext& stack);
    std::int32_t RecvRawData(OskContext& stack, void* buffer, std::uint8_t bufferSize, int* sender);
    // Fills in the sender, its frame counter and the session value and
    // sends the message to one client (-1: every client), reliably unless
    // asked otherwise (see oskSockSendUnreliable).
    std::int32_t SendMsg(OskContext& stack, int destination, std::span<std::uint8_t> message,
                         middleware::client::PeerDelivery delivery = middleware::client::PeerDelivery::Reliable);

    std::int32_t GetMainState() const noexcept { return m_MainState; }
    std::int32_t GetSubState() const noexcept { return m_SubState; }
    std::int32_t GetPreviousMainState() const noexcept { return m_PreviousMainState; }
    std::int32_t GetPreviousSubState() const noexcept { return m_PreviousSubState; }
    std::int32_t GetErrorCode() const noexcept { return m_ErrorCode; }
    // The local client's index; the number this machine's log lines show.
    std::uint8_t GetClientNumber() const noexcept { return m_LocalClientIndex; }
    std::uint32_t GetMaxClients() const noexcept { return m_MaxClients; }
    std::int32_t GetAgreedDelay() const noexcept { return m_DelayFrames; }
    std::int32_t GetMinDelay() const noexcept { return m_MinDelayFrames; }
    std::int32_t GetMaxDelay() const noexcept { return m_MaxDelayFrames; }
    // The last ping round's average round trip (the main context keeps it).
    std::uint32_t GetLastRoundTripMs() const noexcept { return m_LastRoundTripMs; }
    const std::vector<OskMatchClient>& GetClients() const noexcept { return m_Clients; }
    // The local client's frame counter; 0 without a local client.
    std::uint16_t GetLocalFrameCounter() const noexcept;
    bool HasWorkArea() const noexcept { return m_WorkArea != nullptr; }

    // Every received message must carry the session value.
    std::uint32_t GetSessionValue() const noexcept { return m_SessionValue; }
    void SetSessionValue(std::uint32_t value) noexcept { m_SessionValue = value; }
    // How long a start or stop may wait for the peer's agreement; 0: no limit.
    void SetStartStopTimeoutMs(std::uint32_t timeoutMs) noexcept { m_StartStopTimeoutMs = timeoutMs; }
    // Called in a running match's frames and while it waits to sync; the
    // program sets neither.
    void SetFrameCallback(std::function<void()> callback) { m_FrameCallback = std::move(callback); }
    void SetSyncCallback(std::function<void(std::int32_t sub, std::int32_t main)> callback)
    {
        m_SyncCallback = std::move(callback);
    }
    // Receives every message that is not the layer's own.
    void SetOtherMessageCallback(std::function<void(std::span<const std::uint8_t>)> callback)
    {
        m_OtherMessageCallback = std::move(callback);
    }

private:
    void SetState(OskContext& stack, std::int32_t mainState, std::int32_t subState);
    void SetError(OskContext& stack, std::int32_t code);
    bool Refuse(OskContext& stack);
    bool IsIn(std::int32_t mainState, std::int32_t subState) const noexcept;

    OskMatchClient* FindClient(int index);
    OskMatchClient* FindRemoteClient(int index, std::size_t socketIndex);
    OskMatchClient* FindLocalClient();
    OskMatchFixedWorkArea GetWorkArea();
    bool HasPingRecord(const OskMatchClient& client) const;

    // Poll steps.
    void PollConnecting(OskContext& stack);
    void PollConnected(OskContext& stack);
    void PollWaiting(OskContext& stack);
    void PollAgreement(OskContext& stack, std::int32_t agreedState, std::uint8_t requestType);
    void PollMatchFrame(OskContext& stack);
    void TriggerPing(OskContext& stack);
    void RunPingRound(OskContext& stack);
    void StepPingClient(OskContext& stack, OskMatchClient& client);
    void FinishPing(OskContext& stack, OskMatchClient& client);
    bool SendPingRequest(OskContext& stack, OskMatchClient& client);
    bool SendRequestToAll(OskContext& stack, std::uint8_t type, std::int32_t localState);

    // The receive step and the layer's messages.
    void ReceiveMessages(OskContext& stack);
    bool ReceiveMessage(OskContext& stack, std::size_t socketIndex, std::span<std::uint8_t> message);
    bool ReceiveUserMessage(OskContext& stack, std::span<const std::uint8_t> message);
    void RefillReceiveBuffer();
    void DropHeldUserMessages();
    void HandleLayerMessage(OskContext& stack, std::size_t socketIndex, std::span<const std::uint8_t> message);
    void HandlePingReply(OskContext& stack, OskMatchClient& sender, std::span<const std::uint8_t> message);
    std::int32_t SendShort(OskContext& stack, int destination, std::uint8_t type, std::uint32_t value);

    std::int32_t m_MainState = OSK_MATCH_NSS_NONE;
    std::int32_t m_SubState = OSK_MATCH_NSC_NONE;
    std::int32_t m_PreviousMainState = OSK_MATCH_NSS_NONE;
    std::int32_t m_PreviousSubState = OSK_MATCH_NSC_NONE;
    std::int32_t m_ErrorCode = 0;
    std::uint8_t m_LocalClientIndex = 0;
    std::uint32_t m_MaxClients = 0;
    std::function<void()> m_FrameCallback;
    std::function<void(std::int32_t, std::int32_t)> m_SyncCallback;
    std::function<void(std::span<const std::uint8_t>)> m_OtherMessageCallback;
    std::uint32_t m_StartStopTimeoutMs = 0;
    std::int64_t m_StartTimeMs = 0; // of the pending start or stop request; 0 = none
    std::int32_t m_DelayFrames = kInitialDelayFrames;
    std::int32_t m_MinDelayFrames = kInitialDelayFrames;
    std::int32_t m_MaxDelayFrames = kInitialMaxDelayFrames;
    std::uint32_t m_LastRoundTripMs = 0;
    std::uint8_t* m_WorkArea = nullptr;
    std::size_t m_WorkAreaSize = 0;
    bool m_FlgOwnsWorkArea = false;
    void (*m_FreeWorkArea)(void* block) = nullptr; // the free callback of the block's allocator
    std::vector<OskSocket*> m_Sockets;
    std::vector<OskMatchClient> m_Clients;
    std::uint32_t m_SessionValue = 0;
    // User messages that arrived while the receive buffer was full, in
    // arrival order; they move into it as the game reads.
    std::deque<std::vector<std::uint8_t>> m_HeldUserMessages;
    std::size_t m_HeldUserBytes = 0;
};

// The session layer's operations. Each takes the stack first; the form
// without it acts on the program's stack. A selector names the context:
// 0 the main context, 1 to 7 watcher contexts 0 to 6; an operation with
// another selector fails.
bool oskMatchInit(OskContext& stack, int selector);
bool oskMatchInit(int selector);
bool oskMatchSetMinDelay(OskContext& stack, int selector);
bool oskMatchSetMinDelay(int selector);
bool oskMatchConnect(OskContext& stack, OskSocket* s, int localClientIndex, int selector);
bool oskMatchConnect(OskSocket* s, int localClientIndex, int selector);
bool oskMatchStart(OskContext& stack);
bool oskMatchStart();
bool oskMatchStop(OskContext& stack);
bool oskMatchStop();
// Ends the stop under way without the answers still missing: the clients
// that did not answer have left.
bool oskMatchEndStop(OskContext& stack);
bool oskMatchClose(OskContext& stack, int selector);
bool oskMatchClose(int selector);
bool oskMatchTerm(OskContext& stack, int selector);
bool oskMatchTerm(int selector);
// One step; the main state, the sub state written to `subState` when given.
std::int32_t oskMatchPoll(OskContext& stack, std::int32_t* subState, int selector);
std::int32_t oskMatchPoll(std::int32_t* subState, int selector);
bool oskMatchSetDelay(OskContext& stack, std::int32_t frames);
bool oskMatchSetDelay(std::int32_t frames);
std::int32_t oskMatchGetDelay(OskContext& stack);
std::int32_t oskMatchGetDelay();
// Sends 144 payload bytes as one user message to every client of the main
// context; the payload length or -1.
using OskMatchRawPayload = std::span<const std::uint8_t, OskMatchImpl::kRawDataPayloadSize>;
std::int32_t oskMatchSendRawData(OskContext& stack, OskMatchRawPayload payload);
std::int32_t oskMatchSendRawData(OskMatchRawPayload payload);
// As oskMatchSendRawData, but the message travels unreliably: for a payload
// that repeats what the peer has not acknowledged, so that a lost datagram
// holds back none of the later ones.
std::int32_t oskMatchSendRawDataUnreliable(OskContext& stack, OskMatchRawPayload payload);
// Pops the oldest user message into `buffer`: its payload length, 0 when
// there is none (or the buffer size is 0), -1 when it does not fit (the
// message is gone).
std::int32_t oskMatchRecvRawData(OskContext& stack, void* buffer, std::uint8_t bufferSize, int* sender, int selector);
std::int32_t oskMatchRecvRawData(void* buffer, std::uint8_t bufferSize, int* sender, int selector);
std::int32_t oskMatchSendMsg(OskContext& stack, int destination, std::span<std::uint8_t> message, int selector);
std::int32_t oskMatchSendMsg(int destination, std::span<std::uint8_t> message, int selector);

} // namespace application
