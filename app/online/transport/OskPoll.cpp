#include "app/online/transport/OskPoll.h"

#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskInterface.h"
#include "app/online/transport/OskLog.h"
#include "app/online/transport/OskSocket.h"
#include "app/online/transport/OskSocketInternal.h"

#include "middleware/client/Client.h"

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace application {
namespace {

using middleware::client::PeerMessage;
using Batch = std::vector<std::unique_ptr<PeerMessage>>;

// Step 1: a logged-off user turns an up or starting interface to -1; a
// starting one comes up once the user is logged on.
void PollInterfaces(OskContext& context)
{
    const bool loggedOn = context.GetClient().User().BLoggedOn();
    std::lock_guard<std::mutex> listLock(context.GetInterfaceListLock());
    for (OskInterface* dev : context.GetInterfaceList()) {
        std::lock_guard<std::mutex> lock(dev->m_Lock);
        if (dev->m_State == kOskIfStateUp && !loggedOn) {
            dev->m_ErrorCode = kOskErrorNotLoggedOn;
            dev->m_PreviousState = kOskIfStateUp;
            dev->m_State = kOskIfStateError;
        } else if (dev->m_State == kOskIfStateStarting) {
            dev->m_PreviousState = kOskIfStateStarting;
            if (loggedOn) {
                dev->m_State = kOskIfStateUp;
            } else {
                dev->m_ErrorCode = kOskErrorNotLoggedOn;
                dev->m_State = kOskIfStateError;
            }
        }
    }
}

bool TakesTraffic(std::int32_t state) { return state == OSK_FS_CONNECT || state == OSK_FS_CONNECTED; }

// The early data of peers whose sockets are being set up is held up to as
// much as one socket's receive backlog; past it, it is dropped.
constexpr std::size_t kMaxEarlyBytes = kOskMaxRecvBacklogBytes;

// Whom the poll files messages for: the sockets that take traffic, by their
// peer, and the sockets being set up (initialised, not connected yet), whose
// peer's early data waits for them. One whose peer is not written yet may
// be any sender's.
struct Recipients {
    std::map<std::uint64_t, OskSocket*> m_Connected;
    std::set<std::uint64_t> m_Awaited;
    bool m_FlgAwaitingAnyPeer = false;

    bool Awaits(std::uint64_t sender) const { return m_FlgAwaitingAnyPeer || m_Awaited.count(sender) != 0; }
};

Recipients FindRecipients(OskContext& context, std::map<OskSocket*, Batch>& batches)
{
    Recipients recipients;
    for (OskSocket* s : context.GetSocketList()) {
        std::lock_guard<std::mutex> lock(s->m_Lock);
        const bool known = s->m_PeerIdentity.IsValid();
        if (TakesTraffic(s->m_State)) {
            batches[s];
            if (known) recipients.m_Connected.emplace(s->m_PeerIdentity.m_SteamId, s);
        } else if (s->m_State == OSK_FS_CLOSED) {
            if (known) recipients.m_Awaited.insert(s->m_PeerIdentity.m_SteamId);
            recipients.m_FlgAwaitingAnyPeer = recipients.m_FlgAwaitingAnyPeer || !known;
        }
    }
    return recipients;
}

// Files one taken message: into its socket's batch while the socket has had
// fewer than four this poll, else back into the held messages in order; the
// early data of an awaited peer is held too, up to its bound. Anything else
// is dropped, with one line per sender.
class MessageFiler {
public:
    MessageFiler(OskContext& context, const Recipients& recipients, std::map<OskSocket*, Batch>& batches)
        : m_Context(context), m_Recipients(recipients), m_Batches(batches)
    {
    }

    void File(std::unique_ptr<PeerMessage> message)
    {
        const std::uint64_t sender = message->m_Sender.IsValid() ? message->m_Sender.m_SteamId : 0;
        const auto connected = sender != 0 ? m_Recipients.m_Connected.find(sender) : m_Recipients.m_Connected.end();
        if (connected != m_Recipients.m_Connected.end()) {
            Batch& batch = m_Batches[connected->second];
            if (batch.size() < static_cast<std::size_t>(osk_detail::kMaxMessagesPerPoll)) {
                batch.push_back(std::move(message));
            } else {
                ++m_HeldForSockets;
                m_Context.GetHeldMessages().push_back(std::move(message));
            }
        } else if (sender != 0 && m_Recipients.Awaits(sender)) {
            Hold(sender, std::move(message));
        } else {
            Drop(sender, "the peer of no socket");
        }
    }

    // Held messages of connected peers: what the sockets' shares of the next
    // take must leave room for.
    std::size_t GetHeldForSockets() const noexcept { return m_HeldForSockets; }

private:
    void Hold(std::uint64_t sender, std::unique_ptr<PeerMessage> message)
    {
        if (m_EarlyBytes + message->m_Data.size() > kMaxEarlyBytes) {
            Drop(sender, "too many before its socket connected");
            return;
        }
        m_EarlyBytes += message->m_Data.size();
        m_Context.GetHeldMessages().push_back(std::move(message));
    }

    void Drop(std::uint64_t sender, const char* why)
    {
        if (!m_Context.NoteStraySender(sender)) return;
        oskLogPrintf(m_Context, kOskLogError, "oskPoll: dropped peer messages from %llu, %s",
                     static_cast<unsigned long long>(sender), why);
    }

    OskContext& m_Context;
    const Recipients& m_Recipients;
    std::map<OskSocket*, Batch>& m_Batches;
    std::size_t m_HeldForSockets = 0;
    std::size_t m_EarlyBytes = 0;
};

// Hands every socket that takes traffic at most four messages per poll, in
// the order its peer sent them: the client's channel holds the messages of
// all peers in one queue, so what was taken past a socket's four waits in
// the stack for the next poll, and only as many new ones are taken as the
// sockets' shares leave room for. A peer whose socket is being set up may
// already be sending (it accepted first): its data waits for the socket. A
// message from anyone else is dropped, with one line per sender, so that no
// session the client accepted can feed a socket and nothing piles up
// unread. Under the socket-list lock.
std::map<OskSocket*, Batch> TakeMessages(OskContext& context)
{
    std::map<OskSocket*, Batch> batches;
    middleware::client::Client& client = context.GetClient();
    if (!client.IsRunning()) return batches;

    const Recipients recipients = FindRecipients(context, batches);
    MessageFiler filer(context, recipients, batches);
    OskContext::HeldMessages waiting;
    waiting.swap(context.GetHeldMessages());
    for (std::unique_ptr<PeerMessage>& message : waiting) filer.File(std::move(message));

    const std::size_t shares = recipients.m_Connected.size() * osk_detail::kMaxMessagesPerPoll;
    if (shares <= filer.GetHeldForSockets()) return batches;
    const int room = static_cast<int>(shares - filer.GetHeldForSockets());
    std::vector<std::unique_ptr<PeerMessage>> messages(static_cast<std::size_t>(room));
    const int count = client.NetworkingMessages().ReceiveMessagesOnChannel(osk_detail::kChannel, messages.data(), room);
    for (int i = 0; i < count; ++i) filer.File(std::move(messages[static_cast<std::size_t>(i)]));
    return batches;
}

// Step 2: a connecting socket is connected; a connected one receives what
// was filed for it and then sends. What was taken for a connecting socket
// is received as the socket connects, so that nothing taken is lost.
void PollSockets(OskContext& context)
{
    std::lock_guard<std::mutex> listLock(context.GetSocketListLock());
    std::map<OskSocket*, Batch> batches = TakeMessages(context);
    for (OskSocket* s : context.GetSocketList()) {
        std::lock_guard<std::mutex> lock(s->m_Lock);
        const auto found = batches.find(s);
        if (s->m_State == OSK_FS_CONNECT) {
            s->m_ConnectStartMs = 0;
            osk_detail::oskSockSetStatus(context, *s, OSK_FS_CONNECTED);
            if (found != batches.end()) osk_detail::oskSockPollRecvBuff(context, *s, found->second);
        } else if (s->m_State == OSK_FS_CONNECTED) {
            if (found != batches.end()) osk_detail::oskSockPollRecvBuff(context, *s, found->second);
            osk_detail::oskSockSendInternal(context, *s);
        }
    }
}

} // namespace

std::int32_t oskPoll(OskContext& context)
{
    PollInterfaces(context);
    PollSockets(context);
    // The pump runs under none of the layer's locks: a handler on another
    // thread's callback lock may be sending on a socket.
    middleware::client::Client& client = context.GetClient();
    if (client.IsRunning()) client.RunCallbacks();
    return context.GetLayerState();
}

std::int32_t oskPoll() { return oskPoll(OskContext::GetInstance()); }

} // namespace application
