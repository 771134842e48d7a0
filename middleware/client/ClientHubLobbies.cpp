/*
 * Carries each client's lobby requests to rules run inside the hub, and brings back answers,
 * events and statistics deliveries, each way late by the client's delay. A link call becomes a
 * closure in one request queue shared by the clients; any client's poll runs the closures that are
 * due, under m_Mutex. What the rules answer or raise goes into the receiver's inbox, and the
 * receiver's own poll hands it over with m_Mutex released. The link must be created first:
 * attaching, setting a delay and delivering do nothing for an id without one.
 */
#include "middleware/client/ClientHub.h"

#include <algorithm>
#include <ctime>

namespace middleware::client {

namespace hub_detail {

// Hands the lobby rules' events for one user to the hub, which delivers
// them after the user's delay.
class HubLobbyListener final : public lobby::LobbyListener {
public:
    HubLobbyListener(ClientHub& hub, std::uint64_t id) : m_Hub(hub), m_Id(id) {}

    void OnLobbyEvent(const lobby::LobbyEvent& event) override
    {
        // The event is captured by value because the delivery runs in a later step, when the
        // rules' own object may be gone. The rules are called with m_Mutex held, so this must use
        // the Locked form; taking the mutex again would deadlock.
        m_Hub.DeliverLobbyLocked(m_Id, [event](LobbyLinkEvents& events) { events.OnLobbyEvent(event); });
    }

private:
    // The hub owns the listener through its LobbyUser entry, so the reference stays valid for the
    // listener's life.
    ClientHub& m_Hub;
    std::uint64_t m_Id;
};

// One client's lobby link into the hub: every request runs on the hub's
// lobby rules once its delay has passed. A request holds the hub and the id,
// never the link, which may be gone by then.
class HubLobbyLink final : public LobbyLink {
public:
    HubLobbyLink(ClientHub& hub, std::uint64_t id) : m_Hub(hub), m_Id(id) {}
    ~HubLobbyLink() override { m_Hub.UnregisterLobby(m_Id); }

    void Attach(LobbyLinkEvents* events) override { m_Hub.AttachLobby(m_Id, events); }

    void CreateLobby(std::uint64_t call, std::int32_t type, std::int32_t capacity) override
    {
        // The closure copies the arguments, since it runs only once the delay has passed. The call
        // number comes back with the answer, so the client can match the two.
        Answer(call,
               [=](Rules& rules, std::uint64_t id) { return LobbyAnswer(rules.CreateLobby(id, type, capacity)); });
    }
    void JoinLobby(std::uint64_t call, std::uint64_t lobbyId) override
    {
        Answer(call, [=](Rules& rules, std::uint64_t id) { return LobbyAnswer(rules.JoinLobby(id, lobbyId)); });
    }
    void SearchLobbies(std::uint64_t call, const lobby::LobbySearch& search) override
    {
        Answer(call, [=](Rules& rules, std::uint64_t id) { return LobbyAnswer(rules.SearchLobbies(id, search)); });
    }
    void RequestLobbyData(std::uint64_t call, std::uint64_t lobbyId) override
    {
        Answer(call, [=](Rules& rules, std::uint64_t id) { return LobbyAnswer(rules.RequestLobbyData(id, lobbyId)); });
    }

    void LeaveLobby(std::uint64_t lobbyId) override
    {
        // No answer goes back for this kind of request, and the sign-in state is not checked here:
        // the rules get the id whatever has happened to the user since the call.
        Request([=](Rules& rules, std::uint64_t id) { rules.LeaveLobby(id, lobbyId); });
    }
    void SetLobbyData(std::uint64_t lobbyId, const std::string& key, const std::string& value) override
    {
        Request([=](Rules& rules, std::uint64_t id) { rules.SetLobbyData(id, lobbyId, key, value); });
    }
    void SetMemberData(std::uint64_t lobbyId, const std::string& key, const std::string& value) override
    {
        Request([=](Rules& rules, std::uint64_t id) { rules.SetMemberData(id, lobbyId, key, value); });
    }
    void SendChat(std::uint64_t lobbyId, const std::vector<std::uint8_t>& entry) override
    {
        Request([=](Rules& rules, std::uint64_t id) { rules.SendChat(id, lobbyId, entry); });
    }
    void RegisterTicket(const std::vector<std::uint8_t>& ticket, std::uint64_t target) override
    {
        Request([=](Rules& rules, std::uint64_t id) { rules.RegisterTicket(id, ticket, target); });
    }
    void CancelTicket(const std::vector<std::uint8_t>& ticket) override
    {
        Request([=](Rules& rules, std::uint64_t id) { rules.CancelTicket(id, ticket); });
    }
    void CheckTicket(const std::vector<std::uint8_t>& ticket, std::uint64_t claimedOwner) override
    {
        Request([=](Rules& rules, std::uint64_t id) { rules.CheckTicket(id, ticket, claimedOwner); });
    }

    void AttachUserStats(UserStatsLinkEvents* events) override { m_Hub.AttachUserStats(m_Id, events); }
    void RequestUserStats(std::uint64_t call, UserStatsRequest request) override
    {
        m_Hub.RequestUserStats(m_Id, call, std::move(request));
    }

    std::optional<std::int64_t> GetRoundTripMs() const override { return m_Hub.GetLobbyRoundTripMs(m_Id); }
    std::optional<std::uint32_t> GetServerRealTime() const override { return m_Hub.GetLobbyServerTime(m_Id); }
    // Reads an atomic, so it takes no lock, unlike the two getters above.
    std::int64_t NowMs() const override { return m_Hub.NowMs(); }
    void Poll() override { m_Hub.PollLobby(m_Id); }

private:
    using Rules = lobby::LobbyDirectory;

    template <class Run>
    void Request(Run run)
    {
        // The closure runs in PumpLobbyLocked with m_Mutex held: it may use m_Lobbies directly,
        // but must not call a hub method that locks the mutex itself.
        m_Hub.RequestLobby(m_Id, [hub = &m_Hub, id = m_Id, run] { run(hub->m_Lobbies, id); });
    }

    // A request with an answer: a user no longer signed in gets an empty one.
    template <class Run>
    void Answer(std::uint64_t call, Run run)
    {
        m_Hub.RequestLobby(m_Id, [hub = &m_Hub, id = m_Id, call, run] {
            // Checked when the request runs, not when it was made: a client that logs off while
            // its request is under way still gets an answer, with no value, so the call does not
            // stay open.
            if (!hub->m_Lobbies.IsSignedIn(id)) {
                hub->AnswerLobbyLocked(id, call, std::nullopt);
                return;
            }
            hub->AnswerLobbyLocked(id, call, run(hub->m_Lobbies, id));
        });
    }

    ClientHub& m_Hub;
    std::uint64_t m_Id;
};

} // namespace hub_detail

// Here, where the lobby listener is a complete type.
ClientHub::ClientHub(std::uint32_t seed)
    : m_Random(seed),
      m_Lobbies(m_LobbyStore, [this] { return NowMs(); }),
      m_StartSeconds(static_cast<std::int64_t>(std::time(nullptr)))
{
    // The test names the hub's users; none registers an account.
    m_LobbyStore.SetAcceptUnknownAccounts(true);
}

ClientHub::~ClientHub() = default;

std::unique_ptr<LobbyLink> ClientHub::CreateLobbyLink(std::uint64_t id)
{
    // Declared before the lock, so that if a later step throws, the mutex is released before the
    // link's destructor takes it in UnregisterLobby.
    auto link = std::make_unique<hub_detail::HubLobbyLink>(*this, id);
    std::lock_guard<std::mutex> lock(m_Mutex);
    LobbyUser& user = m_LobbyUsers[id];
    user.m_Listener = std::make_unique<hub_detail::HubLobbyListener>(*this, id);
    return link;
}

void ClientHub::SetLobbyDelayMs(std::uint64_t id, std::int64_t delayMs)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_LobbyUsers.find(id);
    // A negative delay counts as 0. What is already queued keeps its due time, so a shorter delay
    // lets later traffic pass it: queued at 0 with delay 100 it is due at 100, while a delivery at
    // 20 with delay 10 is due at 30.
    if (found != m_LobbyUsers.end()) found->second.m_DelayMs = std::max<std::int64_t>(0, delayMs);
}

bool ClientHub::MakeFriends(std::uint64_t a, std::uint64_t b)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Takes effect at once, not through the request queue; events the rules raise for it still
    // wait out each receiver's delay.
    return m_Lobbies.AddFriendship(a, b);
}

bool ClientHub::EndFriendship(std::uint64_t a, std::uint64_t b)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Lobbies.RemoveFriendship(a, b);
}

void ClientHub::AttachLobby(std::uint64_t id, LobbyLinkEvents* events)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_LobbyUsers.find(id);
    if (found == m_LobbyUsers.end()) return;
    found->second.m_Events = events;
    // Detaching drops the lobby deliveries still waiting but keeps the statistics ones, which have
    // their own receiver in the same inbox.
    if (!events) std::erase_if(found->second.m_Inbox, [](const LobbyDelivery& d) { return bool(d.m_Deliver); });
    UpdateLobbySignInLocked(id);
}

void ClientHub::UnregisterLobby(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_LobbyUsers.find(id);
    if (found == m_LobbyUsers.end()) return;
    // The order matters: without receivers the user counts as signed out, so the update below
    // signs it out of the rules while its listener still exists. Erasing the entry first would
    // destroy the listener the rules were given.
    found->second.m_Events = nullptr;
    found->second.m_StatsEvents = nullptr;
    UpdateLobbySignInLocked(id);
    m_LobbyUsers.erase(id);
    // The connection is closed: what it still carried goes with it.
    std::erase_if(m_LobbyRequests, [&](const LobbyRequest& r) { return r.m_From == id; });
}

void ClientHub::UpdateLobbySignInLocked(std::uint64_t id)
{
    const auto user = m_LobbyUsers.find(id);
    if (user == m_LobbyUsers.end()) return;
    const auto endpoint = m_Endpoints.find(id);
    // Signed in means both a receiver attached and the client logged on. The endpoint is used
    // below only when this is true, so it is never the end iterator there.
    const bool wanted = user->second.m_Events && endpoint != m_Endpoints.end() && endpoint->second.m_FlgLoggedOn;
    // Only a change acts, so repeated calls neither sign in twice nor repeat the notice.
    if (wanted == user->second.m_FlgSignedIn) return;
    user->second.m_FlgSignedIn = wanted;
    if (wanted) {
        m_Lobbies.SignIn(id, endpoint->second.m_Name, *user->second.m_Listener);
        DeliverLobbyLocked(id, [id](LobbyLinkEvents& events) { events.OnLobbySignedIn(id); });
    } else {
        // To the others it is a lost connection.
        m_Lobbies.SignOut(id, lobby::kMemberDisconnected);
        // Reaches a client that was logged off but is still attached; after a detach there is no
        // receiver and the notice is dropped.
        DeliverLobbyLocked(id, [](LobbyLinkEvents& events) { events.OnLobbySignedOut(); });
    }
}

void ClientHub::RequestLobby(std::uint64_t id, std::function<void()> run)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto user = m_LobbyUsers.find(id);
    const std::int64_t due = NowMs() + (user == m_LobbyUsers.end() ? 0 : user->second.m_DelayMs);
    // Searches from the back for the last request due no later than this one and inserts right
    // behind it, so equal times keep the order of the calls. With 10, 20, 30 queued, a new 20 goes
    // between the old 20 and 30; if none is due as early, it goes to the front.
    const auto after = std::find_if(m_LobbyRequests.rbegin(), m_LobbyRequests.rend(),
                                    [&](const LobbyRequest& r) { return r.m_DueMs <= due; });
    m_LobbyRequests.insert(after.base(), LobbyRequest{due, id, std::move(run)});
}

void ClientHub::AnswerLobbyLocked(std::uint64_t id, std::uint64_t call, std::optional<LobbyAnswer> answer)
{
    DeliverLobbyLocked(id, [call, answer = std::move(answer)](LobbyLinkEvents& events) {
        events.OnLobbyAnswer(call, answer);
    });
}

void ClientHub::DeliverLobbyLocked(std::uint64_t id, std::function<void(LobbyLinkEvents&)> deliver)
{
    const auto user = m_LobbyUsers.find(id);
    if (user == m_LobbyUsers.end() || !user->second.m_Events) return;
    // The delay counts from the moment the rules run, not from when the request was due. With a
    // delay of 50, a request made at 0 and polled at 50 is answered at 100; if the first poll
    // comes at 80, at 130.
    InsertDeliveryLocked(id, LobbyDelivery{NowMs() + user->second.m_DelayMs, std::move(deliver), {}});
}

void ClientHub::DeliverUserStatsLocked(std::uint64_t id, std::function<void(UserStatsLinkEvents&)> deliver)
{
    const auto user = m_LobbyUsers.find(id);
    if (user == m_LobbyUsers.end() || !user->second.m_StatsEvents) return;
    InsertDeliveryLocked(id, LobbyDelivery{NowMs() + user->second.m_DelayMs, {}, std::move(deliver)});
}

// Both services share one inbox, so the client hears the service in its order.
void ClientHub::InsertDeliveryLocked(std::uint64_t id, LobbyDelivery delivery)
{
    // The callers above have already found the id; for an unknown one, operator[] would add an
    // empty user.
    std::list<LobbyDelivery>& inbox = m_LobbyUsers[id].m_Inbox;
    const auto after = std::find_if(inbox.rbegin(), inbox.rend(),
                                    [&](const LobbyDelivery& d) { return d.m_DueMs <= delivery.m_DueMs; });
    inbox.insert(after.base(), std::move(delivery));
}

void ClientHub::PumpLobbyLocked()
{
    const std::int64_t now = NowMs();
    while (!m_LobbyRequests.empty() && m_LobbyRequests.front().m_DueMs <= now) {
        // Taken out of the queue before it runs, so the closure lives in the local and the loop
        // looks at the front afresh each time.
        const std::function<void()> run = std::move(m_LobbyRequests.front().m_Run);
        m_LobbyRequests.pop_front();
        run();
    }
    // Runs at each pump, even with no request due, because waits in the rules run out by the clock
    // alone.
    m_Lobbies.ExpireWaits();
}

void ClientHub::PollLobby(std::uint64_t id)
{
    std::shared_ptr<std::mutex> deliveryLock;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto user = m_LobbyUsers.find(id);
        if (user == m_LobbyUsers.end()) {
            // A poll for an unknown id still moves the service on for the other clients.
            PumpLobbyLocked();
            return;
        }
        // The shared pointer keeps the mutex alive if the user is unregistered meanwhile. m_Mutex
        // is released before waiting on it, because a poller holding the delivery lock takes
        // m_Mutex next; holding both in the other order could deadlock.
        deliveryLock = user->second.m_DeliveryLock;
    }
    // As for peer events: one poller at a time takes and delivers, so the
    // lobby's updates arrive in the order the service sent them.
    std::lock_guard<std::mutex> delivering(*deliveryLock);
    std::vector<LobbyDelivery> due;
    LobbyLinkEvents* events = nullptr;
    UserStatsLinkEvents* statsEvents = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Pumping before emptying the inbox lets a client with delay 0 get the answer to its
        // request in the same poll.
        PumpLobbyLocked();
        // Looked up again, since the user may have been removed while this thread waited for the
        // delivery lock.
        const auto user = m_LobbyUsers.find(id);
        if (user == m_LobbyUsers.end()) return;
        events = user->second.m_Events;
        statsEvents = user->second.m_StatsEvents;
        std::list<LobbyDelivery>& inbox = user->second.m_Inbox;
        const std::int64_t now = NowMs();
        while (!inbox.empty() && inbox.front().m_DueMs <= now) {
            due.push_back(std::move(inbox.front()));
            inbox.pop_front();
        }
    }
    // Outside the hub's lock: the client answers into the hub.
    for (LobbyDelivery& delivery : due) {
        // Each delivery has just one of the two functions set. The delivery lock is still held
        // here and is not recursive, so a callback must not poll the same client again on this
        // thread.
        if (delivery.m_Deliver && events) delivery.m_Deliver(*events);
        if (delivery.m_DeliverStats && statsEvents) delivery.m_DeliverStats(*statsEvents);
    }
}

std::optional<std::int64_t> ClientHub::GetLobbyRoundTripMs(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto user = m_LobbyUsers.find(id);
    // Empty while signed out, so a delay of 0 can be told from no connection.
    if (user == m_LobbyUsers.end() || !user->second.m_FlgSignedIn) return {};
    return 2 * user->second.m_DelayMs;
}

std::optional<std::uint32_t> ClientHub::GetLobbyServerTime(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto user = m_LobbyUsers.find(id);
    if (user == m_LobbyUsers.end() || !user->second.m_FlgSignedIn) return {};
    // Whole seconds only: with a start of 1000 and the hub's clock at 2999 ms, this gives 1002.
    return static_cast<std::uint32_t>(m_StartSeconds + NowMs() / 1000);
}

} // namespace middleware::client
