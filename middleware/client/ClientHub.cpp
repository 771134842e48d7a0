/*
 * Joins clients within one process through a simulated network with delay, loss, reordering and
 * cuts. Each transport forwards its calls here under its own id, and the hub turns them into
 * events in the receiver's queue, sorted by due time. Poll takes the events that are due and hands
 * them to the client. A connection's serial marks its events, so that those of a replaced or cut
 * connection can be told apart and dropped. State is guarded by one mutex, which is released
 * before any client is called.
 */
#include "middleware/client/ClientHub.h"

#include <algorithm>

namespace middleware::client {

namespace hub_detail {

// One client's end of the hub.
class HubTransport final : public PeerTransport {
public:
    HubTransport(ClientHub& hub, std::uint64_t id) : m_Hub(hub), m_Id(id) {}
    // Takes the endpoint and its queued events out of the hub, so the hub must outlive its
    // transports.
    ~HubTransport() override { m_Hub.Unregister(m_Id); }

    void Attach(PeerTransportEvents* events) override { m_Hub.Attach(m_Id, events); }
    std::uint64_t GetLocalId() const override { return m_Id; }
    bool CanReach(std::uint64_t peer) override { return m_Hub.CanReach(m_Id, peer); }
    void OpenSession(std::uint64_t peer) override { m_Hub.Open(m_Id, peer); }
    void SendMessage(std::uint64_t peer, int channel, std::span<const std::uint8_t> data,
                     PeerDelivery delivery) override
    {
        m_Hub.Send(m_Id, peer, channel, {data.begin(), data.end()}, delivery);
    }
    void CloseSession(std::uint64_t peer) override { m_Hub.Close(m_Id, peer); }
    void Poll() override { m_Hub.Poll(m_Id); }
    std::int64_t NowMs() const override { return m_Hub.NowMs(); }

private:
    ClientHub& m_Hub;
    std::uint64_t m_Id;
};

} // namespace hub_detail

namespace {

// Bounds the retransmissions of one message, so that a link set to lose
// everything still delivers.
constexpr int kMaxRetransmissions = 64;

} // namespace


std::unique_ptr<PeerTransport> ClientHub::CreateTransport(std::uint64_t id, std::string personaName)
{
    auto transport = std::make_unique<hub_detail::HubTransport>(*this, id);
    std::lock_guard<std::mutex> lock(m_Mutex);
    Endpoint& endpoint = m_Endpoints[id];
    // The caller owns the transport; the hub keeps only this bare pointer, until the destructor
    // unregisters the id.
    endpoint.m_Transport = transport.get();
    endpoint.m_Name = std::move(personaName);
    return transport;
}

void ClientHub::Unregister(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Endpoints.erase(id);
}

void ClientHub::Attach(std::uint64_t id, PeerTransportEvents* events)
{
    bool loggedOn = false;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto found = m_Endpoints.find(id);
        if (found == m_Endpoints.end()) return;
        found->second.m_Events = events;
        loggedOn = found->second.m_FlgLoggedOn;
        name = found->second.m_Name;
    }
    // Reported from copies, after the lock is released, because the client may call back into the
    // hub and the mutex is not recursive. The name goes first, so it is known when the log-on
    // arrives.
    if (!events) return;
    events->OnPersonaName(id, name);
    events->OnLoggedOnChanged(loggedOn);
}

void ClientHub::SetLoggedOn(std::uint64_t id, bool loggedOn)
{
    PeerTransportEvents* events = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto found = m_Endpoints.find(id);
        if (found == m_Endpoints.end()) return;
        found->second.m_FlgLoggedOn = loggedOn;
        events = found->second.m_Events;
        UpdateLobbySignInLocked(id);
    }
    // Called outside the lock for the same reason as in Attach.
    if (events) events->OnLoggedOnChanged(loggedOn);
}

void ClientHub::SetLinkConditions(std::uint64_t from, std::uint64_t to, const LinkConditions& conditions)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Conditions hold for one direction: a delay set from 1 to 2 does not slow what 2 sends to 1.
    m_Conditions[{from, to}] = conditions;
}

std::int64_t ClientHub::DelayLocked(std::uint64_t from, std::uint64_t to) const
{
    const auto found = m_Conditions.find({from, to});
    return found == m_Conditions.end() ? 0 : found->second.m_DelayMs;
}

bool ClientHub::CanReach(std::uint64_t from, std::uint64_t to)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Tells only that the endpoint exists. A peer that is logged off counts as reachable, and
    // StartConnectionLocked then refuses the session.
    return from != to && m_Endpoints.contains(to);
}

void ClientHub::Open(std::uint64_t from, std::uint64_t to)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Connection& connection = m_Connections[MakePair(from, to)];
    // Until the hello is delivered, a repeated open by the same end changes nothing. If 3 opened
    // first, a crossing open from 7 is ignored; if 7 opened first, an open from 3 replaces it and
    // the hello from 7 goes stale.
    if (connection.m_FlgOpen && !connection.m_FlgHelloDelivered) {
        // Both ends open at once: the connection opened by the lower id is
        // the one kept. Nothing has travelled on the other yet.
        if (connection.m_Opener == from || to < from) return;
    }
    StartConnectionLocked(from, to, connection);
}

void ClientHub::StartConnectionLocked(std::uint64_t opener, std::uint64_t receiver, Connection& connection)
{
    // The new serial makes queued requests, connects and messages of the former connection stale;
    // its end still arrives.
    connection = Connection{m_NextSerial++, opener, true, false};
    // The hello travels behind what the link still carries of an earlier
    // connection, its close included.
    std::int64_t helloDue = NowMs() + DelayLocked(opener, receiver);
    // The latest due time over all channels in this direction counts. At time 1000 with a delay of
    // 50 the hello would be due at 1050, but a message due at 1200 moves it to 1200, and
    // QueueLocked puts it behind that message.
    for (const auto& [key, lastDue] : m_LastDueMs) {
        if (std::get<0>(key) == opener && std::get<1>(key) == receiver) helloDue = std::max(helloDue, lastDue);
    }
    const auto receiverEndpoint = m_Endpoints.find(receiver);
    if (receiverEndpoint == m_Endpoints.end() || !receiverEndpoint->second.m_FlgLoggedOn) {
        // Nobody answers: the opener hears the refusal after a round trip.
        connection.m_FlgOpen = false;
        // With delays of 30 out and 40 back and an idle link, an open at 1000 is refused at 1070.
        // The receiver gets no event.
        QueueEndedLocked(opener, receiver, connection.m_Serial, helloDue + DelayLocked(receiver, opener),
                         SessionEndState::ClosedByPeer, SessionEndReason::ClosedByPeer);
        return;
    }
    const std::string& openerName = m_Endpoints[opener].m_Name;
    // Each end gets the other's name with its event: the receiver after one trip, the opener after
    // the round trip.
    QueueLocked(receiver, Event{EventKind::Request, helloDue, opener, connection.m_Serial, 0, {}, {}, {}, openerName});
    QueueLocked(opener, Event{EventKind::Connected, helloDue + DelayLocked(receiver, opener), receiver,
                              connection.m_Serial, 0, {}, {}, {}, receiverEndpoint->second.m_Name});
}

void ClientHub::Send(std::uint64_t from, std::uint64_t to, int channel, std::vector<std::uint8_t> data,
                     PeerDelivery delivery)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto connection = m_Connections.find(MakePair(from, to));
    const auto receiver = m_Endpoints.find(to);
    // Without an open connection or a receiver the message is dropped silently. The hello need not
    // have been delivered yet.
    if (connection == m_Connections.end() || !connection->second.m_FlgOpen || receiver == m_Endpoints.end()) return;

    const LinkConditions conditions = m_Conditions.contains({from, to}) ? m_Conditions[{from, to}] : LinkConditions{};
    if (delivery == PeerDelivery::Unreliable) {
        SendUnreliableLocked(to, conditions,
                             Event{EventKind::Message, 0, from, connection->second.m_Serial, channel, std::move(data),
                                   {}, {}, {}, PeerDelivery::Unreliable});
        return;
    }
    std::uniform_int_distribution<int> percent(0, 99);
    std::int64_t due = NowMs() + conditions.m_DelayMs;
    // A lost reliable message arrives later instead of never: with a delay of 20 and a retransmit
    // time of 100, two losses make it due after 220. Draws run from 0 to 99, so 0 percent never
    // loses and 100 percent uses up all 64 retransmissions.
    for (int i = 0; i < kMaxRetransmissions && percent(m_Random) < conditions.m_LossPercent; ++i) {
        due += conditions.m_RetransmitMs;
    }
    // A discard, unlike a loss, is final even for a reliable message.
    if (percent(m_Random) < conditions.m_DiscardPercent) return;

    Event event{EventKind::Message, due, from, connection->second.m_Serial, channel, std::move(data), {}, {}, {}};
    std::list<Event>& queue = receiver->second.m_Queue;
    if (percent(m_Random) < conditions.m_OvertakePercent) {
        // Pass the channel's last message that is still in flight.
        const auto last = std::find_if(queue.rbegin(), queue.rend(), [&](const Event& e) {
            return e.m_Kind == EventKind::Message && e.m_Peer == from && e.m_Channel == channel;
        });
        if (last != queue.rend()) {
            // Takes the earlier of the two due times, since Poll stops at the first event not yet
            // due and a later one in front would hold back the message it passed.
            event.m_DueMs = std::min(event.m_DueMs, last->m_DueMs);
            // The base of a reverse iterator points one past its element, so the step back inserts
            // in front of the overtaken message.
            queue.insert(std::prev(last.base()), std::move(event));
            return;
        }
    }
    // Keeps the channel in order: if the last message is due at 220, one that would be due at 30
    // is raised to 220 and queued behind it. A channel not used before starts from 0, which holds
    // nothing back.
    std::int64_t& lastDue = m_LastDueMs[{from, to, channel}];
    event.m_DueMs = std::max(event.m_DueMs, lastDue);
    lastDue = event.m_DueMs;
    QueueLocked(to, std::move(event));
}

// An unreliable message is due after the delay and its own jitter, and is
// no part of its channel's stream: it neither waits for the stream's
// retransmissions nor holds back what is sent after it.
void ClientHub::SendUnreliableLocked(std::uint64_t to, const LinkConditions& conditions, Event event)
{
    std::uniform_int_distribution<int> percent(0, 99);
    const bool lost = percent(m_Random) < conditions.m_LossPercent;
    // The loss was drawn beforehand, so both draws are made for every message and the random
    // sequence does not depend on the outcome of the first.
    if (percent(m_Random) < conditions.m_DiscardPercent || lost) return;
    // The distribution needs an upper bound no lower than 0, so a negative jitter counts as none.
    std::uniform_int_distribution<std::int64_t> jitter(0, std::max<std::int64_t>(conditions.m_JitterMs, 0));
    const int copies = percent(m_Random) < conditions.m_DuplicatePercent ? 2 : 1;
    for (int copy = 0; copy < copies; ++copy) {
        Event sent = event;
        // Each copy draws its own jitter: with a delay of 50 and a jitter of 10 they fall due
        // between 50 and 60 from now, in either order.
        sent.m_DueMs = NowMs() + conditions.m_DelayMs + jitter(m_Random);
        QueueLocked(to, std::move(sent));
    }
}

void ClientHub::Close(std::uint64_t from, std::uint64_t to)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto connection = m_Connections.find(MakePair(from, to));
    // Only the first close counts; a second one, from either end, queues nothing.
    if (connection == m_Connections.end() || !connection->second.m_FlgOpen) return;
    // The flag stops new messages, but the serial stays, so those already in flight still pass
    // IsCurrentLocked. Only the other end is told of the close.
    connection->second.m_FlgOpen = false;
    // The close travels behind everything already sent on the link.
    std::int64_t due = NowMs() + DelayLocked(from, to);
    for (const auto& [key, lastDue] : m_LastDueMs) {
        if (std::get<0>(key) == from && std::get<1>(key) == to) due = std::max(due, lastDue);
    }
    QueueEndedLocked(to, from, connection->second.m_Serial, due, SessionEndState::ClosedByPeer,
                     SessionEndReason::ClosedByPeer);
}

void ClientHub::CutLink(std::uint64_t a, std::uint64_t b)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Connection& connection = m_Connections[MakePair(a, b)];
    // A new serial makes everything in flight stale.
    connection = Connection{m_NextSerial++, 0, false, false};
    // The messages behind these times are now stale; left in place, the times would make the next
    // connection's hello wait for them.
    std::erase_if(m_LastDueMs, [&](const auto& entry) {
        const auto& [from, to, channel] = entry.first;
        return (from == a && to == b) || (from == b && to == a);
    });
    const std::int64_t now = NowMs();
    // Due at once and without the link's delay, since both ends notice the cut themselves.
    QueueEndedLocked(a, b, connection.m_Serial, now, SessionEndState::ProblemDetectedLocally,
                     SessionEndReason::LinkCut);
    QueueEndedLocked(b, a, connection.m_Serial, now, SessionEndState::ProblemDetectedLocally,
                     SessionEndReason::LinkCut);
}

void ClientHub::QueueLocked(std::uint64_t receiver, Event event)
{
    const auto endpoint = m_Endpoints.find(receiver);
    if (endpoint == m_Endpoints.end()) return;
    std::list<Event>& queue = endpoint->second.m_Queue;
    // Searches from the back for the last event due no later and inserts behind it, so equal times
    // keep their sending order. A new 20 among 10, 20 and 30 lands just before the 30; if all are
    // later, it goes to the front.
    const auto after = std::find_if(queue.rbegin(), queue.rend(),
                                    [&](const Event& e) { return e.m_DueMs <= event.m_DueMs; });
    queue.insert(after.base(), std::move(event));
}

void ClientHub::QueueEndedLocked(std::uint64_t receiver, std::uint64_t peer, std::uint64_t serial,
                                 std::int64_t dueMs, SessionEndState state, SessionEndReason reason)
{
    QueueLocked(receiver, Event{EventKind::Ended, dueMs, peer, serial, 0, {}, state, reason, {}});
}

bool ClientHub::IsCurrentLocked(std::uint64_t receiver, const Event& event) const
{
    // An end always arrives, ahead of a later connection's hello.
    if (event.m_Kind == EventKind::Ended) return true;
    const auto connection = m_Connections.find(MakePair(receiver, event.m_Peer));
    // Compares the serial and not the open flag, so messages sent before a close still arrive.
    return connection != m_Connections.end() && connection->second.m_Serial == event.m_Connection;
}

void ClientHub::Poll(std::uint64_t id)
{
    std::shared_ptr<std::mutex> deliveryLock;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto endpoint = m_Endpoints.find(id);
        if (endpoint == m_Endpoints.end()) return;
        // The shared copy keeps the mutex alive if the endpoint is unregistered while this thread
        // waits for it. The mutex is not recursive, so an event handler must not poll the same id
        // again.
        deliveryLock = endpoint->second.m_DeliveryLock;
    }
    // A second poller waits here rather than delivering later events ahead
    // of the ones this poller has taken. The delivery lock comes before the
    // hub's and the client's own locks.
    std::lock_guard<std::mutex> delivering(*deliveryLock);
    std::vector<Event> due;
    PeerTransportEvents* events = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Looked up again, because the endpoint may have gone or been detached during the wait.
        // With no receiver attached, the queue is left as it is.
        const auto endpoint = m_Endpoints.find(id);
        if (endpoint == m_Endpoints.end() || !endpoint->second.m_Events) return;
        events = endpoint->second.m_Events;
        std::list<Event>& queue = endpoint->second.m_Queue;
        const std::int64_t now = NowMs();
        while (!queue.empty() && queue.front().m_DueMs <= now) {
            Event event = std::move(queue.front());
            queue.pop_front();
            // Stale events are taken off the queue and dropped here without a word to the client.
            if (!IsCurrentLocked(id, event)) continue;
            // Marked while the hub is still locked: from here on, an open from either end starts a
            // new connection instead of being settled as a crossing one.
            if (event.m_Kind == EventKind::Request) m_Connections[MakePair(id, event.m_Peer)].m_FlgHelloDelivered = true;
            due.push_back(std::move(event));
        }
    }
    // Outside the hub's lock: the client answers into the hub.
    for (Event& event : due) {
        switch (event.m_Kind) {
        case EventKind::Request:
            // The name comes before the session event, so the client can already show it when it
            // handles the session.
            events->OnPersonaName(event.m_Peer, event.m_PeerName);
            events->OnSessionRequested(event.m_Peer);
            break;
        case EventKind::Connected:
            events->OnPersonaName(event.m_Peer, event.m_PeerName);
            events->OnSessionConnected(event.m_Peer);
            break;
        case EventKind::Message:
            events->OnSessionMessage(event.m_Peer, event.m_Channel, std::move(event.m_Data), event.m_Delivery);
            break;
        case EventKind::Ended: events->OnSessionEnded(event.m_Peer, event.m_EndState, event.m_EndReason); break;
        }
    }
}

} // namespace middleware::client
