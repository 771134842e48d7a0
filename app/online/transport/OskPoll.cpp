#include "app/online/transport/OskPoll.h"

#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskInterface.h"
#include "app/online/transport/OskLog.h"
#include "app/online/transport/OskSocket.h"
#include "app/online/transport/OskSocketInternal.h"

#include "middleware/client/Client.h"

#include <map>
#include <memory>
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

// Takes the channel's messages once for every socket (at most four each)
// and files each under the socket whose peer sent it. A message from anyone
// else is dropped, with one line per sender, so that no session the client
// accepted can feed a socket and nothing piles up unread. Under the
// socket-list lock.
std::map<OskSocket*, Batch> TakeMessages(OskContext& context)
{
    std::map<OskSocket*, Batch> batches;
    middleware::client::Client& client = context.GetClient();
    if (!client.IsRunning()) return batches;

    std::map<std::uint64_t, OskSocket*> bySender;
    for (OskSocket* s : context.GetSocketList()) {
        std::lock_guard<std::mutex> lock(s->m_Lock);
        if (!TakesTraffic(s->m_State)) continue;
        batches[s];
        if (s->m_PeerIdentity.IsValid()) bySender.emplace(s->m_PeerIdentity.m_SteamId, s);
    }
    if (batches.empty()) return batches;

    const int maxMessages = static_cast<int>(batches.size()) * osk_detail::kMaxMessagesPerPoll;
    std::vector<std::unique_ptr<PeerMessage>> messages(static_cast<std::size_t>(maxMessages));
    const int count = client.NetworkingMessages().ReceiveMessagesOnChannel(osk_detail::kChannel, messages.data(),
                                                                           maxMessages);
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<PeerMessage>& message = messages[static_cast<std::size_t>(i)];
        const auto found = message->m_Sender.IsValid() ? bySender.find(message->m_Sender.m_SteamId) : bySender.end();
        if (found != bySender.end()) {
            batches[found->second].push_back(std::move(message));
        } else if (context.GetLoggedStraySenders().insert(message->m_Sender.m_SteamId).second) {
            oskLogPrintf(context, kOskLogError, "oskPoll: dropped peer messages from %llu, the peer of no socket",
                         static_cast<unsigned long long>(message->m_Sender.m_SteamId));
        }
    }
    return batches;
}

// Step 2: a connecting socket is connected; a connected one receives what
// was filed for it and then sends. The peer of a connecting socket may
// already be sending (it accepted first): what was taken for it is received
// as the socket connects, so that nothing taken is lost.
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
