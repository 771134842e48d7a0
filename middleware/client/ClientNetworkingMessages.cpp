#include "middleware/client/ClientNetworkingMessages.h"

#include "middleware/client/ClientUser.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace middleware::client {

namespace {

std::string FormatId(std::uint64_t id)
{
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIu64, id);
    return text;
}

} // namespace

ClientNetworkingMessages::ClientNetworkingMessages(const ClientUser& user, ClientCallbacks& callbacks, LogSink log)
    : m_User(user), m_Callbacks(callbacks), m_Log(std::move(log))
{
}

void ClientNetworkingMessages::SetTransport(PeerTransport* transport)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Transport = transport;
}

int ClientNetworkingMessages::CheckSend(const NetworkingIdentity& identity, std::uint32_t size, int sendFlags,
                                        int channel)
{
    const bool knownFlags = sendFlags == kSendFlagsReliableNoNagle || sendFlags == kSendFlagsUnreliableNoNagle;
    if (!knownFlags || channel < 0 || channel >= kChannelCount || !identity.IsValid()) return kResultInvalidParam;
    const std::uint32_t maxBytes = sendFlags == kSendFlagsUnreliableNoNagle ? kMaxUnreliableMessageBytes
                                                                              : GetMaxMessageBytes(channel);
    if (size == 0 || size > maxBytes) return kResultLimitExceeded;
    const std::uint64_t peer = identity.m_SteamId;
    if (!m_Transport || !m_User.BLoggedOn() || peer == m_User.GetSteamID()) return kResultNoConnection;
    if (!m_Sessions.contains(peer) && !m_Transport->CanReach(peer)) {
        if (m_UnreachableLogged.insert(peer).second && m_Log) {
            m_Log("client: no route to user " + FormatId(peer) + "; messages to it are refused\n");
        }
        return kResultNoConnection;
    }
    return kResultOk;
}

int ClientNetworkingMessages::SendMessageToUser(const NetworkingIdentity& identity, const void* data,
                                                std::uint32_t size, int sendFlags, int channel)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const int checked = CheckSend(identity, size, sendFlags, channel);
    if (checked != kResultOk) return checked;

    const std::uint64_t peer = identity.m_SteamId;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const PeerDelivery delivery =
        (sendFlags & kSendFlagsReliable) != 0 ? PeerDelivery::Reliable : PeerDelivery::Unreliable;
    auto found = m_Sessions.find(peer);
    if (found == m_Sessions.end() || found->second.m_Phase == Phase::Ended) {
        // A fresh session: the old one's end state gives way to "connecting".
        found = m_Sessions.insert_or_assign(peer, Session{}).first;
        m_Transport->OpenSession(peer);
    }
    Session& session = found->second;
    if (session.m_Phase == Phase::Requested) AcceptLocked(session);
    if (session.m_Phase == Phase::Opening) {
        session.m_Pending.push_back({channel, std::vector<std::uint8_t>(bytes, bytes + size), delivery});
    } else {
        m_Transport->SendMessage(peer, channel, {bytes, size}, delivery);
    }
    return kResultOk;
}

int ClientNetworkingMessages::ReceiveMessagesOnChannel(int channel, std::unique_ptr<PeerMessage>* messages,
                                                       int maxMessages)
{
    if (channel < 0 || channel >= kChannelCount || !messages || maxMessages <= 0) return 0;
    PollTransport();
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::deque<std::unique_ptr<PeerMessage>>& inbox = m_Inbox[channel];
    int count = 0;
    while (count < maxMessages && !inbox.empty()) {
        std::unique_ptr<PeerMessage> message = std::move(inbox.front());
        inbox.pop_front();
        const auto found = m_Sessions.find(message->m_Sender.m_SteamId);
        if (found != m_Sessions.end()) {
            Unread& unread = found->second.m_Unread[channel];
            unread.m_Messages -= std::min<std::size_t>(unread.m_Messages, 1);
            unread.m_Bytes -= std::min(unread.m_Bytes, message->m_Data.size());
        }
        messages[count++] = std::move(message);
    }
    return count;
}

bool ClientNetworkingMessages::AcceptSessionWithUser(const NetworkingIdentity& identity)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Sessions.find(identity.m_SteamId);
    if (!identity.IsValid() || found == m_Sessions.end() || found->second.m_Phase != Phase::Requested) return false;
    AcceptLocked(found->second);
    return true;
}

bool ClientNetworkingMessages::CloseSessionWithUser(const NetworkingIdentity& identity)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Sessions.find(identity.m_SteamId);
    if (!identity.IsValid() || found == m_Sessions.end()) return false;
    if (found->second.m_Phase != Phase::Ended && m_Transport) m_Transport->CloseSession(found->first);
    m_Sessions.erase(found);
    return true;
}

int ClientNetworkingMessages::GetSessionConnectionInfo(const NetworkingIdentity& identity) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Sessions.find(identity.m_SteamId);
    if (!identity.IsValid() || found == m_Sessions.end()) return kStateNone;
    switch (found->second.m_Phase) {
    case Phase::Opening:
    case Phase::Requested: return kStateConnecting;
    case Phase::Connected: return kStateConnected;
    case Phase::Ended: return found->second.m_EndState;
    }
    return kStateNone;
}

void ClientNetworkingMessages::PollTransport()
{
    PeerTransport* transport = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        transport = m_Transport;
    }
    // Outside the lock: the transport reports back into this service.
    if (transport) transport->Poll();
}

void ClientNetworkingMessages::HandleSessionRequested(std::uint64_t peer)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto found = m_Sessions.find(peer);
    if (found != m_Sessions.end() && found->second.m_Phase == Phase::Opening) {
        // Both opened at once and the peer's connection is the one kept: this
        // client's own sends already accept it.
        found->second.m_Phase = Phase::Connected;
        FlushPendingLocked(peer, found->second);
        return;
    }
    if (found != m_Sessions.end() && found->second.m_Phase != Phase::Ended) return;
    found = m_Sessions.insert_or_assign(peer, Session{}).first;
    found->second.m_Phase = Phase::Requested;
    PostRequestLocked(peer, found->second);
}

void ClientNetworkingMessages::HandleSessionConnected(std::uint64_t peer)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Sessions.find(peer);
    if (found == m_Sessions.end() || found->second.m_Phase != Phase::Opening) return;
    found->second.m_Phase = Phase::Connected;
    FlushPendingLocked(peer, found->second);
}

void ClientNetworkingMessages::HandleSessionMessage(std::uint64_t peer, int channel, std::vector<std::uint8_t> data,
                                                    PeerDelivery delivery)
{
    if (channel < 0 || channel >= kChannelCount) return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Sessions.find(peer);
    // Data of a session that is not open here (closed locally, ended) is late
    // traffic of a connection that is going away.
    if (found == m_Sessions.end()) return;
    Session& session = found->second;
    if (session.m_Phase != Phase::Connected && session.m_Phase != Phase::Requested) return;

    if (!MakeUnreadRoomLocked(peer, session, channel, data.size())) {
        if (delivery == PeerDelivery::Unreliable) {
            // Only the peer's reliable messages are unread: this one gives way.
            LogUnreadDropLocked(peer, session, channel);
            return;
        }
        if (m_Log) {
            m_Log("client: user " + FormatId(peer) + " sent more than a session holds unread on channel " +
                  std::to_string(channel) + "; the session is closed\n");
        }
        if (m_Transport) m_Transport->CloseSession(peer);
        FailLocked(peer, session, kStateProblemDetectedLocally, SessionEndReason::LimitExceeded);
        return;
    }
    Unread& unread = session.m_Unread[channel];
    ++unread.m_Messages;
    unread.m_Bytes += data.size();

    auto message = std::make_unique<PeerMessage>();
    message->m_Data = std::move(data);
    message->m_Sender = NetworkingIdentity::FromSteamId(peer);
    message->m_Channel = channel;
    message->m_Delivery = delivery;
    if (session.m_Phase == Phase::Connected) {
        m_Inbox[channel].push_back(std::move(message));
        return;
    }
    session.m_Held.push_back(std::move(message));
    const std::int64_t now = m_Transport ? m_Transport->NowMs() : 0;
    if (now - session.m_LastRequestMs >= kRequestRepeatMs) PostRequestLocked(peer, session);
}

void ClientNetworkingMessages::HandleSessionEnded(std::uint64_t peer, SessionEndState state, SessionEndReason reason)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Sessions.find(peer);
    if (found == m_Sessions.end() || found->second.m_Phase == Phase::Ended) return;
    FailLocked(peer, found->second, static_cast<int>(state), reason);
}

void ClientNetworkingMessages::AcceptLocked(Session& session)
{
    session.m_Phase = Phase::Connected;
    for (std::unique_ptr<PeerMessage>& message : session.m_Held) {
        const int channel = message->m_Channel;
        m_Inbox[channel].push_back(std::move(message));
    }
    session.m_Held.clear();
}

void ClientNetworkingMessages::FlushPendingLocked(std::uint64_t peer, Session& session)
{
    for (const OutgoingMessage& message : session.m_Pending) {
        if (m_Transport) m_Transport->SendMessage(peer, message.m_Channel, message.m_Data, message.m_Delivery);
    }
    session.m_Pending.clear();
}

void ClientNetworkingMessages::PostRequestLocked(std::uint64_t peer, Session& session)
{
    session.m_LastRequestMs = m_Transport ? m_Transport->NowMs() : 0;
    m_Callbacks.Post(SessionRequest{NetworkingIdentity::FromSteamId(peer)});
}

void ClientNetworkingMessages::FailLocked(std::uint64_t peer, Session& session, int endState,
                                          SessionEndReason reason)
{
    session.m_Phase = Phase::Ended;
    session.m_EndState = endState;
    session.m_Pending.clear();
    session.m_Held.clear();
    session.m_Unread = {};
    m_Callbacks.Post(SessionFailed{NetworkingIdentity::FromSteamId(peer), reason});
}

// Whether a message of `bytes` fits the channel's unread bounds once the
// peer's oldest unread unreliable messages there have given way: a reader
// that falls behind loses stale unreliable data, never the session.
bool ClientNetworkingMessages::MakeUnreadRoomLocked(std::uint64_t peer, Session& session, int channel,
                                                    std::size_t bytes)
{
    const Unread& unread = session.m_Unread[channel];
    while (unread.m_Messages + 1 > kMaxUnreadMessages || unread.m_Bytes + bytes > kMaxUnreadBytes) {
        if (!DropOldestUnreliableLocked(peer, session, channel)) return false;
    }
    return true;
}

bool ClientNetworkingMessages::DropOldestUnreliableLocked(std::uint64_t peer, Session& session, int channel)
{
    // A session's unread messages wait in its held list until it is
    // accepted, in the inbox after.
    std::deque<std::unique_ptr<PeerMessage>>& waiting =
        session.m_Phase == Phase::Connected ? m_Inbox[channel] : session.m_Held;
    const auto oldest = std::find_if(waiting.begin(), waiting.end(), [&](const std::unique_ptr<PeerMessage>& m) {
        return m->m_Channel == channel && m->m_Sender.m_SteamId == peer && m->m_Delivery == PeerDelivery::Unreliable;
    });
    if (oldest == waiting.end()) return false;
    Unread& unread = session.m_Unread[channel];
    unread.m_Messages -= std::min<std::size_t>(unread.m_Messages, 1);
    unread.m_Bytes -= std::min(unread.m_Bytes, (*oldest)->m_Data.size());
    waiting.erase(oldest);
    LogUnreadDropLocked(peer, session, channel);
    return true;
}

void ClientNetworkingMessages::LogUnreadDropLocked(std::uint64_t peer, Session& session, int channel)
{
    if (session.m_FlgUnreadDropLogged || !m_Log) return;
    session.m_FlgUnreadDropLogged = true;
    m_Log("client: the reader falls behind user " + FormatId(peer) + " on channel " + std::to_string(channel) +
          "; its oldest unread unreliable messages are dropped\n");
}

} // namespace middleware::client
