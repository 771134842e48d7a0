/*
 * Runs a match session as a state machine: operations check the main and sub state and begin a
 * change, and repeated calls of Poll carry it through. The usual path is Init, Connect, polling
 * until ready, Start, polling through the match, Stop, polling until stopped, Close, another Poll
 * and Term. For a start or stop, a request goes out, the local client counts as agreed, and Poll
 * repeats the request until every client has agreed or time runs out. An operation called in the
 * wrong state puts the context in the error state, from which Close leads out.
 */
#include "app/online/transport/OskMatchImpl.h"

#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskInterface.h"
#include "app/online/transport/OskLog.h"
#include "app/online/transport/OskMatchFixedWorkArea.h"
#include "app/online/transport/OskMatchInternal.h"
#include "app/online/transport/OskMatchMessage.h"
#include "app/online/transport/OskSocket.h"

#include <algorithm>
#include <array>

namespace application {

namespace msg = OskMatchMessage;
using osk_match_detail::HasPassed;
using osk_match_detail::NowMs;

namespace {

// Shortest wait before a start or stop request is repeated to a client; the real pace also depends
// on how often Poll runs.
constexpr std::int32_t kResendIntervalMs = 10;
// Frame counters run from 0 to 0xFFFE: 65534 is followed by 0.
constexpr std::uint32_t kFrameCounterModulo = 0xFFFF;
constexpr std::uint16_t kFramesPerTick = 60;
// What oskMatchConnect's log line shows for the socket count and the time-out.
constexpr int kConnectLogPeers = 1;
constexpr int kConnectLogTimeOutMs = 10000;

struct StateName {
    std::int32_t m_Value;
    const char* m_Name;
};

constexpr StateName kMainStateNames[] = {
    {OSK_MATCH_NSS_ERROR, "OSK_MATCH_NSS_ERROR"},
    {OSK_MATCH_NSS_NONE, "OSK_MATCH_NSS_NONE"},
    {OSK_MATCH_NSS_INIT, "OSK_MATCH_NSS_INIT"},
    {OSK_MATCH_NSS_CONNECTING, "OSK_MATCH_NSS_CONNECTING"},
    {OSK_MATCH_NSS_CONNECTED, "OSK_MATCH_NSS_CONNECTED"},
    {OSK_MATCH_NSS_WAITING, "OSK_MATCH_NSS_WAITING"},
    {OSK_MATCH_NSS_READY, "OSK_MATCH_NSS_READY"},
    {OSK_MATCH_NSS_MATCH_WAIT, "OSK_MATCH_NSS_MATCH_WAIT"},
    {OSK_MATCH_NSS_MATCH, "OSK_MATCH_NSS_MATCH"},
    {OSK_MATCH_NSS_STOP, "OSK_MATCH_NSS_STOP"},
    {OSK_MATCH_NSS_CLOSE, "OSK_MATCH_NSS_CLOSE"},
    {OSK_MATCH_NSS_TERM, "OSK_MATCH_NSS_TERM"},
    {OSK_MATCH_NSS_CLOSING, "OSK_MATCH_NSS_CLOSING"},
};

// Sub state 10 has a slot in the table but no name.
constexpr StateName kSubStateNames[] = {
    {OSK_MATCH_NSC_NONE, "OSK_MATCH_NSC_NONE"},
    {OSK_MATCH_NSC_P2P, "OSK_MATCH_NSC_P2P"},
    {OSK_MATCH_NSC_OSK, "OSK_MATCH_NSC_OSK"},
    {OSK_MATCH_NSC_MCS, "OSK_MATCH_NSC_MCS"},
    {OSK_MATCH_NSC_NEWENTRY, "OSK_MATCH_NSC_NEWENTRY"},
    {OSK_MATCH_NSC_START, "OSK_MATCH_NSC_START"},
    {OSK_MATCH_NSC_FRAME, "OSK_MATCH_NSC_FRAME"},
    {OSK_MATCH_NSC_WAIT_SYNC, "OSK_MATCH_NSC_WAIT_SYNC"},
    {OSK_MATCH_NSC_WAIT_PAUSE, "OSK_MATCH_NSC_WAIT_PAUSE"},
    {OSK_MATCH_NSC_PAUSE, "OSK_MATCH_NSC_PAUSE"},
    {10, ""},
    {OSK_MATCH_NSC_WAIT_STOP, "OSK_MATCH_NSC_WAIT_STOP"},
    {OSK_MATCH_NSC_WAIT_PING, "OSK_MATCH_NSC_WAIT_PING"},
    {OSK_MATCH_NSC_WAIT_CLOSE, "OSK_MATCH_NSC_WAIT_CLOSE"},
    {OSK_MATCH_NSC_WAIT_LOGIC_CONNECT, "OSK_MATCH_NSC_WAIT_LOGIC_CONNECT"},
    {OSK_MATCH_NSC_WAIT_COMPULSION_CLOSE, "OSK_MATCH_NSC_WAIT_COMPULSION_CLOSE"},
};

// Searches by value, so the order of the table entries does not matter. The result is never null
// and can go straight into a %s.
template <std::size_t N>
const char* FindName(const StateName (&names)[N], std::int32_t value) noexcept
{
    for (const StateName& name : names) {
        if (name.m_Value == value) return name.m_Name;
    }
    return "(unknown)";
}

} // namespace

const char* oskMatchMainStateName(std::int32_t state) noexcept
{
    return FindName(kMainStateNames, state);
}

const char* oskMatchSubStateName(std::int32_t state) noexcept
{
    return FindName(kSubStateNames, state);
}

// ---- Contexts ----

OskMatchImpl& OskMatchImpl::GetMain()
{
    return GetMain(OskContext::GetInstance());
}

OskMatchImpl* OskMatchImpl::GetWatcher(int index)
{
    return GetWatcher(OskContext::GetInstance(), index);
}

OskMatchImpl& OskMatchImpl::GetMain(OskContext& stack)
{
    return stack.GetMatchContexts()[0];
}

// Watcher 0 is entry 1 of the stack's contexts, since entry 0 is the main one. An index outside 0
// to kWatcherCount - 1 gives null.
OskMatchImpl* OskMatchImpl::GetWatcher(OskContext& stack, int index)
{
    return index >= 0 && index < kWatcherCount ? &stack.GetMatchContexts()[static_cast<std::size_t>(index) + 1]
                                               : nullptr;
}

// Selector 0 is the main context and selector n is watcher n - 1. A negative selector becomes a
// negative index, which is logged and answered with null like one that is too large.
OskMatchImpl* OskMatchImpl::FromSelector(OskContext& stack, int selector)
{
    if (selector == 0) return &GetMain(stack);
    OskMatchImpl* context = GetWatcher(stack, selector - 1);
    if (context == nullptr) oskLogPrintf(stack, kOskLogError, "Error:oskMatch - no context for selector %d.", selector);
    return context;
}

OskMatchImpl::OskMatchImpl() = default;

OskMatchImpl::~OskMatchImpl()
{
    // The destructor has no stack to ask, so it uses the free callback that Init kept.
    if (m_FlgOwnsWorkArea && m_FreeWorkArea != nullptr) m_FreeWorkArea(m_WorkArea);
}

std::uint16_t OskMatchImpl::GetLocalFrameCounter() const noexcept
{
    for (const OskMatchClient& client : m_Clients) {
        if (client.m_Index == m_LocalClientIndex) return client.m_FrameCounter;
    }
    return 0;
}

// ---- States ----

void OskMatchImpl::SetState(OskContext& stack, std::int32_t mainState, std::int32_t subState)
{
    oskLogPrintf(stack, kOskLogTrace, "oskMatchSetState: (main: %s -> %s, sub: %s -> %s)",
                 oskMatchMainStateName(m_MainState), oskMatchMainStateName(mainState),
                 oskMatchSubStateName(m_SubState), oskMatchSubStateName(subState));
    m_PreviousMainState = m_MainState;
    m_PreviousSubState = m_SubState;
    m_MainState = mainState;
    m_SubState = subState;
}

// Keeps the states it came from, but a second error in a row overwrites them with the error state
// itself.
void OskMatchImpl::SetError(OskContext& stack, std::int32_t code)
{
    m_PreviousMainState = m_MainState;
    m_PreviousSubState = m_SubState;
    m_ErrorCode = code;
    m_MainState = OSK_MATCH_NSS_ERROR;
    m_SubState = OSK_MATCH_NSC_NONE;
    oskLogPrintf(stack, kOskLogError, "oskMatchSetError: %d", code);
}

// A call in the wrong state is not just ignored: Stop on a ready context, for example, leaves it
// in the error state. The result is false so that callers can return it directly.
bool OskMatchImpl::Refuse(OskContext& stack)
{
    SetError(stack, kOskErrorNotAllowed);
    return false;
}

bool OskMatchImpl::IsIn(std::int32_t mainState, std::int32_t subState) const noexcept
{
    return m_MainState == mainState && m_SubState == subState;
}

// ---- Clients and the work area ----

OskMatchClient* OskMatchImpl::FindClient(int index)
{
    for (OskMatchClient& client : m_Clients) {
        if (client.m_Index == index) return &client;
    }
    return nullptr;
}

// A client counts as remote only when it is reached through this very socket. The local client has
// socket index -1, so it never matches.
OskMatchClient* OskMatchImpl::FindRemoteClient(int index, std::size_t socketIndex)
{
    OskMatchClient* client = FindClient(index);
    const bool remote = client != nullptr && client->m_SocketIndex >= 0 &&
                        static_cast<std::size_t>(client->m_SocketIndex) == socketIndex;
    return remote ? client : nullptr;
}

OskMatchClient* OskMatchImpl::FindLocalClient()
{
    return FindClient(m_LocalClientIndex);
}

// A view over the block, made anew for each use. m_WorkArea must not be null, which holds from a
// successful Init until Term.
OskMatchFixedWorkArea OskMatchImpl::GetWorkArea()
{
    return OskMatchFixedWorkArea(std::span<std::uint8_t, OskMatchFixedWorkArea::kSize>(m_WorkArea,
                                                                                      OskMatchFixedWorkArea::kSize));
}

bool OskMatchImpl::HasPingRecord(const OskMatchClient& client) const
{
    return m_WorkArea != nullptr && client.m_SocketIndex >= 0 &&
           static_cast<std::size_t>(client.m_SocketIndex) < std::min(m_Sockets.size(), OskMatchFixedWorkArea::kSockets);
}

// ---- Operations ----

bool OskMatchImpl::Init(OskContext& stack)
{
    // Allowed on a new context or after Term, so one context can serve several sessions in turn.
    if (!(IsIn(OSK_MATCH_NSS_NONE, OSK_MATCH_NSC_NONE) || IsIn(OSK_MATCH_NSS_TERM, OSK_MATCH_NSC_NONE))) {
        return Refuse(stack);
    }
    // A block that is already there is kept. Term sets the pointer to null, so the next Init
    // allocates again.
    if (m_WorkArea == nullptr) {
        const OskMemoryCallbacks memory = stack.GetMemoryCallbacks();
        void* block = memory.m_Allocate != nullptr
                          ? memory.m_Allocate(static_cast<std::uint32_t>(OskMatchFixedWorkArea::kSize), 0)
                          : nullptr;
        if (block == nullptr) {
            // A stack without the device's memory callbacks (or out of
            // memory) cannot hold a session: the init fails as a refused
            // operation does, so its owner sees the error state.
            oskLogPrintf(stack, kOskLogError, "Error:oskMatchInit() - no memory for the work area.");
            return Refuse(stack);
        }
        m_WorkArea = static_cast<std::uint8_t*>(block);
        m_WorkAreaSize = OskMatchFixedWorkArea::kSize;
        m_FlgOwnsWorkArea = true;
        m_FreeWorkArea = memory.m_Free;
    }
    m_MaxClients = kMaxClients;
    // Cleared whether new or reused, so the message queue starts empty and the ping id at 0.
    GetWorkArea().Clear();
    DropHeldUserMessages();
    oskLogPrintf(stack, kOskLogError, "OskMatchFixedWorkArea Init");
    SetState(stack, OSK_MATCH_NSS_INIT, OSK_MATCH_NSC_NONE);
    oskLogPrintf(stack, kOskLogTrace, "-------- oskMatchInit(%d, %d, %d, %d, work_area, %d)", 2, 0, 0, 0, 0);
    return true;
}

bool OskMatchImpl::SetMinDelay(OskContext& stack)
{
    if (!IsIn(OSK_MATCH_NSS_INIT, OSK_MATCH_NSC_NONE)) return Refuse(stack);
    m_MinDelayFrames = 1;
    return true;
}

bool OskMatchImpl::Connect(OskContext& stack, OskSocket* socket, int localClientIndex)
{
    if (!IsIn(OSK_MATCH_NSS_INIT, OSK_MATCH_NSC_NONE) || socket == nullptr || localClientIndex < 0 ||
        static_cast<std::uint32_t>(localClientIndex) >= m_MaxClients) {
        return Refuse(stack);
    }
    // Only the pointer is kept, so the socket must stay alive for as long as the context polls it
    // or sends through it.
    m_Sockets.assign(1, socket);
    GetWorkArea().GetPingRecord(0).Clear();
    m_LocalClientIndex = static_cast<std::uint8_t>(localClientIndex);
    m_Clients.clear();
    for (std::uint32_t i = 0; i < m_MaxClients; ++i) {
        OskMatchClient client;
        client.m_Index = static_cast<std::uint8_t>(i);
        // The local client gets -1 for no socket, and every other one shares socket 0: with local
        // index 1, client 0 has socket 0 and client 1 has -1.
        client.m_SocketIndex = static_cast<int>(i) == localClientIndex ? -1 : 0;
        client.m_State = kOskMatchClientConnected;
        m_Clients.push_back(client);
    }
    SetState(stack, OSK_MATCH_NSS_CONNECTING, OSK_MATCH_NSC_P2P);
    oskLogPrintf(stack, kOskLogTrace, "-------- oskMatchConnect(s[], %d, addr[], port[], %d, player_info, %d, %d)",
                 kConnectLogPeers, localClientIndex, 0, kConnectLogTimeOutMs);
    return true;
}

bool OskMatchImpl::Start(OskContext& stack)
{
    oskLogPrintf(stack, kOskLogTrace, "-------- oskMatchStart()");
    if (!(IsIn(OSK_MATCH_NSS_READY, OSK_MATCH_NSC_NONE) || IsIn(OSK_MATCH_NSS_STOP, OSK_MATCH_NSC_NONE))) {
        return Refuse(stack);
    }
    // When the send fails, the state stays as it was and no error is set, so Start can be called
    // again.
    if (!SendRequestToAll(stack, msg::kTypeStartRequest, kOskMatchClientStartAgreed)) return false;
    SetState(stack, OSK_MATCH_NSS_MATCH_WAIT, OSK_MATCH_NSC_NONE);
    return true;
}

bool OskMatchImpl::Stop(OskContext& stack)
{
    oskLogPrintf(stack, kOskLogTrace, "-------- oskMatchStop()");
    if (!IsIn(OSK_MATCH_NSS_MATCH, OSK_MATCH_NSC_NONE)) return Refuse(stack);
    if (!SendRequestToAll(stack, msg::kTypeStopRequest, kOskMatchClientStopAgreed)) return false;
    // The main state stays at match, but the new sub state makes Poll skip PollMatchFrame, so the
    // frame callback and the counter stand still while the stop is being agreed.
    SetState(stack, OSK_MATCH_NSS_MATCH, OSK_MATCH_NSC_WAIT_STOP);
    return true;
}

bool OskMatchImpl::EndStop(OskContext& stack)
{
    oskLogPrintf(stack, kOskLogTrace, "-------- oskMatchEndStop()");
    if (!IsIn(OSK_MATCH_NSS_MATCH, OSK_MATCH_NSC_WAIT_STOP)) return Refuse(stack);
    // A clock of 0 means that no request is running, so neither the time-out nor a resend applies
    // any more.
    m_StartTimeMs = 0;
    for (OskMatchClient& client : m_Clients) client.m_RequestTimeMs = 0;
    SetState(stack, OSK_MATCH_NSS_STOP, OSK_MATCH_NSC_NONE);
    return true;
}

// A start or stop request: sent to all, then the local client agrees, the
// request's clock starts and every client is resent to until it agrees.
bool OskMatchImpl::SendRequestToAll(OskContext& stack, std::uint8_t type, std::int32_t localState)
{
    // Sending comes first: if it fails, no client state or clock has been touched.
    if (SendShort(stack, -1, type, 0) < 0) return false;
    if (OskMatchClient* local = FindLocalClient()) local->m_State = localState;
    const std::int64_t now = NowMs();
    m_StartTimeMs = now;
    for (OskMatchClient& client : m_Clients) {
        client.m_ResendIntervalMs = kResendIntervalMs;
        client.m_RequestTimeMs = now;
    }
    return true;
}

bool OskMatchImpl::Close(OskContext& stack)
{
    oskLogPrintf(stack, kOskLogTrace, "-------- oskMatchClose()");
    // The error state is allowed, which makes Close the way out of it. A refused Close leads there
    // too, so a Close during a match fails and a second one right after it succeeds.
    const bool stateAllows =
        m_MainState == OSK_MATCH_NSS_READY || m_MainState == OSK_MATCH_NSS_STOP || m_MainState == OSK_MATCH_NSS_ERROR;
    const bool subAllows = m_SubState == OSK_MATCH_NSC_NONE || m_SubState == OSK_MATCH_NSC_WAIT_PING;
    if (!stateAllows || !subAllows) return Refuse(stack);
    // The new sub state also ends a ping round in progress; with WAIT_PING left in place, Poll
    // would not get to its closing step.
    SetState(stack, OSK_MATCH_NSS_CLOSING, OSK_MATCH_NSC_WAIT_CLOSE);
    return true;
}

bool OskMatchImpl::Term(OskContext& stack)
{
    oskLogPrintf(stack, kOskLogTrace, "-------- oskMatchTerm()");
    if (!(IsIn(OSK_MATCH_NSS_INIT, OSK_MATCH_NSC_NONE) || IsIn(OSK_MATCH_NSS_CLOSE, OSK_MATCH_NSC_NONE))) {
        return Refuse(stack);
    }
    // Frees with the callback the stack has now, or else with the one kept at Init. The ownership
    // flag is cleared with the pointer, so the destructor does not free the block again.
    if (m_FlgOwnsWorkArea && m_WorkArea != nullptr) {
        const OskMemoryCallbacks memory = stack.GetMemoryCallbacks();
        if (memory.m_Free != nullptr) {
            memory.m_Free(m_WorkArea);
        } else if (m_FreeWorkArea != nullptr) {
            m_FreeWorkArea(m_WorkArea);
        }
        m_WorkArea = nullptr;
        m_WorkAreaSize = 0;
        m_FlgOwnsWorkArea = false;
        m_FreeWorkArea = nullptr;
    }
    DropHeldUserMessages();
    SetState(stack, OSK_MATCH_NSS_TERM, OSK_MATCH_NSC_NONE);
    return true;
}

bool OskMatchImpl::SetDelay(OskContext& stack, std::int32_t frames)
{
    // All three states need an empty sub state, so the delay cannot be changed during a ping round
    // or a pending stop.
    if (!(IsIn(OSK_MATCH_NSS_READY, OSK_MATCH_NSC_NONE) || IsIn(OSK_MATCH_NSS_MATCH, OSK_MATCH_NSC_NONE) ||
          IsIn(OSK_MATCH_NSS_STOP, OSK_MATCH_NSC_NONE))) {
        return Refuse(stack);
    }
    m_DelayFrames = frames;
    return true;
}

std::int32_t OskMatchImpl::ReadDelay(OskContext& stack)
{
    if (!(IsIn(OSK_MATCH_NSS_READY, OSK_MATCH_NSC_NONE) || IsIn(OSK_MATCH_NSS_MATCH, OSK_MATCH_NSC_NONE) ||
          IsIn(OSK_MATCH_NSS_STOP, OSK_MATCH_NSC_NONE))) {
        // A refusal does not change the return value: the stored delay comes back either way, and
        // only the context's error state shows the refusal.
        Refuse(stack);
    }
    return m_DelayFrames;
}

// Stamps the message in the caller's buffer, then sends it to the client with the index
// destination, or to each reachable client for -1. Returns the last send's result, or -1 when a
// send fails or nobody was reached, as when the destination is the local client.
std::int32_t OskMatchImpl::SendMsg(OskContext& stack, int destination, std::span<std::uint8_t> message,
                                   middleware::client::PeerDelivery delivery)
{
    const OskMatchClient* local = FindLocalClient();
    if (local == nullptr) {
        oskLogPrintf(stack, kOskLogError, "Error:oskMatchSendMsg() - client not found.");
        return -1;
    }
    if (message.size() < msg::kHeaderSize || message.size() > kOskMaxPayloadBytes) {
        oskLogPrintf(stack, kOskLogError, "Error:oskMatchSendMsg() - message of %d bytes.",
                     static_cast<int>(message.size()));
        return -1;
    }
    message[msg::kSenderOffset] = m_LocalClientIndex;
    // Read at send time, so a repeated request carries the current frame counter and not that of
    // the first try.
    msg::WriteU16(message, msg::kFrameCounterOffset, local->m_FrameCounter);
    msg::WriteU32(message, msg::kSessionValueOffset, m_SessionValue);
    std::int32_t result = -1;
    for (const OskMatchClient& client : m_Clients) {
        const bool addressed = destination == -1 || client.m_Index == destination;
        const bool reachable =
            client.m_SocketIndex >= 0 && static_cast<std::size_t>(client.m_SocketIndex) < m_Sockets.size();
        if (!addressed || !reachable) continue;
        OskSocket* socket = m_Sockets[static_cast<std::size_t>(client.m_SocketIndex)];
        const auto length = static_cast<std::int32_t>(message.size());
        result = delivery == middleware::client::PeerDelivery::Reliable
                     ? oskSockSend(stack, socket, message.data(), length)
                     : oskSockSendUnreliable(stack, socket, message.data(), length);
        // The first failure ends the loop; clients earlier in the list have already been sent the
        // message.
        if (result < 0) {
            oskLogPrintf(stack, kOskLogError, "Error:oskMatchSendMsg() - send message failed.");
            return -1;
        }
    }
    return result;
}

// A message of the layer with a 4-byte payload: a request or an
// acknowledgement, or a frame tick.
std::int32_t OskMatchImpl::SendShort(OskContext& stack, int destination, std::uint8_t type, std::uint32_t value)
{
    std::array<std::uint8_t, msg::kControlLength> message{};
    msg::WriteHeader(message, type);
    msg::WriteU32(message, msg::kHeaderSize, value);
    return SendMsg(stack, destination, message);
}

// ---- Poll ----

std::int32_t OskMatchImpl::Poll(OskContext& stack, std::int32_t* subState)
{
    // Messages are taken in before the state step, so that step works with whatever they changed.
    // The range test relies on the numeric order of the states from connected to stop.
    if (m_MainState >= OSK_MATCH_NSS_CONNECTED && m_MainState <= OSK_MATCH_NSS_STOP) ReceiveMessages(stack);
    // A ping round takes over the whole step, whatever the main state, until the sub state
    // changes.
    if (m_SubState == OSK_MATCH_NSC_WAIT_PING) {
        RunPingRound(stack);
    } else {
        switch (m_MainState) {
        case OSK_MATCH_NSS_CONNECTING:
            if (m_SubState == OSK_MATCH_NSC_P2P) PollConnecting(stack);
            break;
        case OSK_MATCH_NSS_CONNECTED:
            PollConnected(stack);
            break;
        case OSK_MATCH_NSS_WAITING:
            PollWaiting(stack);
            break;
        case OSK_MATCH_NSS_READY:
        case OSK_MATCH_NSS_STOP:
            TriggerPing(stack);
            break;
        case OSK_MATCH_NSS_MATCH_WAIT:
            PollAgreement(stack, kOskMatchClientStartAgreed, msg::kTypeStartRequest);
            break;
        case OSK_MATCH_NSS_MATCH:
            if (m_SubState == OSK_MATCH_NSC_NONE) {
                PollMatchFrame(stack);
            } else if (m_SubState == OSK_MATCH_NSC_WAIT_SYNC) {
                // In this sub state only the sync callback runs, if one is set; the frame callback
                // and the frame counter rest.
                if (m_SyncCallback) m_SyncCallback(m_SubState, m_MainState);
            } else if (m_SubState == OSK_MATCH_NSC_WAIT_STOP) {
                PollAgreement(stack, kOskMatchClientStopAgreed, msg::kTypeStopRequest);
            }
            break;
        case OSK_MATCH_NSS_CLOSING:
            SetState(stack, OSK_MATCH_NSS_CLOSE, OSK_MATCH_NSC_NONE);
            break;
        default:
            break;
        }
    }
    if (subState != nullptr) *subState = m_SubState;
    return m_MainState;
}

// A socket that is still connecting means waiting for the next poll, and a state other than
// connecting or connected fails the session. Only when the loop runs to its end are all sockets
// connected.
void OskMatchImpl::PollConnecting(OskContext& stack)
{
    for (OskSocket* socket : m_Sockets) {
        const std::int32_t state = socket->ReadState();
        if (state == OSK_FS_CONNECT) return;
        if (state != OSK_FS_CONNECTED) {
            SetError(stack, kOskMatchErrorSocketFailed);
            return;
        }
    }
    SetState(stack, OSK_MATCH_NSS_CONNECTED, OSK_MATCH_NSC_NEWENTRY);
}

void OskMatchImpl::PollConnected(OskContext& stack)
{
    for (OskMatchClient& client : m_Clients) {
        client.m_State = kOskMatchClientReadying;
        client.m_State = kOskMatchClientReady;
    }
    SetState(stack, OSK_MATCH_NSS_READY, OSK_MATCH_NSC_NONE);
}

void OskMatchImpl::PollWaiting(OskContext& stack)
{
    for (OskMatchClient& client : m_Clients) client.m_State = kOskMatchClientReady;
    SetState(stack, OSK_MATCH_NSS_READY, m_SubState);
}

// Waits for every client to agree to the pending start or stop, fails the
// context when the time-out passes first, and meanwhile repeats the request
// to each client that has not agreed yet.
void OskMatchImpl::PollAgreement(OskContext& stack, std::int32_t agreedState, std::uint8_t requestType)
{
    const bool allAgreed = std::all_of(m_Clients.begin(), m_Clients.end(),
                                       [agreedState](const OskMatchClient& c) { return c.m_State == agreedState; });
    if (allAgreed) {
        // The same code completes a start and a stop. Only a start resets the clients, so that
        // each begins the match at frame 0; after a stop the counters keep their last values.
        const bool starting = agreedState == kOskMatchClientStartAgreed;
        for (OskMatchClient& client : m_Clients) {
            client.m_RequestTimeMs = 0;
            if (starting) {
                client.m_State = kOskMatchClientInMatch;
                client.m_FrameCounter = 0;
            }
        }
        SetState(stack, starting ? OSK_MATCH_NSS_MATCH : OSK_MATCH_NSS_STOP, OSK_MATCH_NSC_NONE);
        return;
    }
    // A time-out of 0 turns the check off, and a start time of 0 means that no request is running.
    if (m_StartStopTimeoutMs != 0 && m_StartTimeMs != 0 && HasPassed(m_StartTimeMs, m_StartStopTimeoutMs)) {
        m_StartTimeMs = 0;
        for (OskMatchClient& client : m_Clients) client.m_RequestTimeMs = 0;
        SetError(stack, kOskMatchErrorNotAgreed);
        return;
    }
    for (OskMatchClient& client : m_Clients) {
        if (client.m_State == agreedState || client.m_ResendIntervalMs == 0 || client.m_RequestTimeMs == 0) continue;
        if (!HasPassed(client.m_RequestTimeMs, client.m_ResendIntervalMs)) continue;
        // The clock restarts only after a successful send, so a failed one is tried again on the
        // next poll instead of after another 10 ms.
        if (SendShort(stack, client.m_Index, requestType, 0) >= 0) client.m_RequestTimeMs = NowMs();
    }
}

void OskMatchImpl::PollMatchFrame(OskContext& stack)
{
    // The callback runs before the counter moves: in the first frame it sees 0, and the counter
    // becomes 1 afterwards. The client is looked up only then, so a client list changed by the
    // callback leaves no stale pointer.
    if (m_FrameCallback) m_FrameCallback();
    OskMatchClient* local = FindLocalClient();
    if (local == nullptr) return;
    local->m_FrameCounter = static_cast<std::uint16_t>((local->m_FrameCounter + 1u) % kFrameCounterModulo);
    // Tested after the increment, so the first tick goes out at frame 60, not at 0. The gap is
    // shorter at the wrap: a tick at 65520 is followed by one at 0, just 15 frames later.
    if (local->m_FrameCounter % kFramesPerTick == 0) SendShort(stack, -1, msg::kTypeFrameTick, 0);
}

} // namespace application
