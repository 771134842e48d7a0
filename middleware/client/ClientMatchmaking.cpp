#include "middleware/client/ClientMatchmaking.h"

#include "middleware/client/ClientFriends.h"
#include "middleware/client/ClientUser.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <cstring>
#include <type_traits>
#include <utility>

namespace middleware::client {

namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    // Without getrandom the C++ library's random device fills the rest.
    std::random_device device;
    for (; filled < count; ++filled) bytes[filled] = static_cast<std::uint8_t>(device());
    return bytes;
}

lobby::LobbyMember* FindMember(lobby::LobbySnapshot& lobby, std::uint64_t id)
{
    const auto found = std::find_if(lobby.m_Members.begin(), lobby.m_Members.end(),
                                    [&](const lobby::LobbyMember& member) { return member.m_Id == id; });
    return found == lobby.m_Members.end() ? nullptr : &*found;
}

} // namespace

ClientMatchmaking::ClientMatchmaking(ClientUser& user, ClientFriends& friends, ClientCallbacks& callbacks)
    : m_User(user), m_Friends(friends), m_Callbacks(callbacks)
{
}

void ClientMatchmaking::SetLink(std::shared_ptr<LobbyLink> link)
{
    std::shared_ptr<LobbyLink> previous;
    std::lock_guard lock(m_Mutex);
    previous = std::exchange(m_Link, std::move(link));
}

std::shared_ptr<LobbyLink> ClientMatchmaking::GetLink() const
{
    std::lock_guard lock(m_Mutex);
    return m_Link;
}

void ClientMatchmaking::Poll()
{
    // Outside the lock: the link reports into this service from Poll.
    if (const std::shared_ptr<LobbyLink> link = GetLink()) link->Poll();
    std::lock_guard lock(m_Mutex);
    if (!m_Link) return;
    const std::int64_t now = m_Link->NowMs();
    for (auto call = m_PendingCalls.begin(); call != m_PendingCalls.end();) {
        if (call->second.m_DeadlineMs > now) {
            ++call;
            continue;
        }
        FailCall(call->first, call->second);
        call = m_PendingCalls.erase(call);
    }
    while (!m_PendingChecks.empty() && m_PendingChecks.front().m_DeadlineMs <= now) {
        const std::uint64_t steamId = m_PendingChecks.front().m_SteamId;
        m_PendingChecks.pop_front();
        PostVerdictLocked(steamId, lobby::kAuthNoVerdict);
    }
}

// ----- Calls -----

std::uint64_t ClientMatchmaking::StartCall(CallKind kind, std::uint64_t lobbyId)
{
    const std::uint64_t call = m_Callbacks.IssueCall();
    const PendingCall pending{kind, lobbyId, m_Link ? m_Link->NowMs() + kAnswerTimeoutMs : 0};
    if (!m_Link) {
        FailCall(call, pending);
    } else {
        m_PendingCalls[call] = pending;
    }
    return call;
}

void ClientMatchmaking::FailCall(std::uint64_t call, const PendingCall& pending)
{
    switch (pending.m_Kind) {
    case CallKind::Create: m_Callbacks.PostCallResult(call, LobbyCreated_t{lobby::kCreateTimeout, 0}, false); break;
    case CallKind::Join:
        m_Callbacks.PostCallResult(call, LobbyEnter_t{pending.m_LobbyId, 0, false, lobby::kEnterError}, true);
        break;
    case CallKind::Search: m_Callbacks.PostCallResult(call, LobbyMatchList_t{0}, true); break;
    case CallKind::Data: m_Callbacks.Post(LobbyDataUpdate_t{pending.m_LobbyId, pending.m_LobbyId, 0}); break;
    }
}

void ClientMatchmaking::OnLobbyAnswer(std::uint64_t call, std::optional<LobbyAnswer> answer)
{
    std::lock_guard lock(m_Mutex);
    const auto found = m_PendingCalls.find(call);
    if (found == m_PendingCalls.end()) return; // timed out already
    const PendingCall pending = found->second;
    m_PendingCalls.erase(found);
    if (answer) {
        AnswerCall(call, pending, std::move(*answer));
    } else {
        FailCall(call, pending);
    }
}

void ClientMatchmaking::AnnounceNames(const lobby::LobbySnapshot& lobby)
{
    for (const lobby::LobbyMember& member : lobby.m_Members) {
        m_Friends.AnnouncePersonaName(member.m_Id, member.m_PersonaName);
    }
}

// The lobby's chat starts anew with the answer that makes this client a
// member, here on the link's thread: the service sends what the members
// say after that answer, and those entries must not be dropped with the
// older ones (those of an earlier membership, or heard after leaving)
// when the answer is delivered at a later pump. The ids count on, so an
// announcement of an older entry still to be delivered reads nothing
// rather than a newer entry.
void ClientMatchmaking::StartChatLogLocked(std::uint64_t lobbyId)
{
    m_Chat[lobbyId].m_Entries.clear();
}

void ClientMatchmaking::AnswerCall(std::uint64_t call, const PendingCall& pending, LobbyAnswer answer)
{
    if (pending.m_Kind == CallKind::Create && std::holds_alternative<lobby::LobbyCreateAnswer>(answer)) {
        auto created = std::get<lobby::LobbyCreateAnswer>(std::move(answer));
        const std::uint64_t id = created.m_Result == lobby::kCreateOk ? created.m_Lobby.m_Id : 0;
        if (id != 0) StartChatLogLocked(id);
        m_Callbacks.PostCallResult(call, LobbyCreated_t{created.m_Result, id}, false,
                                   [this, id, lobby = std::move(created.m_Lobby)] {
                                       if (id == 0) return;
                                       std::lock_guard lock(m_Mutex);
                                       m_Joined[id] = lobby;
                                   });
    } else if (pending.m_Kind == CallKind::Join && std::holds_alternative<lobby::LobbyJoinAnswer>(answer)) {
        auto joined = std::get<lobby::LobbyJoinAnswer>(std::move(answer));
        // The members' names are known before the entry is announced.
        AnnounceNames(joined.m_Lobby);
        const bool entered = joined.m_Response == lobby::kEnterSuccess;
        const auto response = static_cast<std::uint32_t>(joined.m_Response);
        // A lobby this client is in already keeps what it heard there.
        if (entered && !m_Joined.contains(pending.m_LobbyId)) StartChatLogLocked(pending.m_LobbyId);
        m_Callbacks.PostCallResult(call, LobbyEnter_t{pending.m_LobbyId, 0, false, response}, false,
                                   [this, entered, id = pending.m_LobbyId, lobby = std::move(joined.m_Lobby)] {
                                       if (!entered) return;
                                       std::lock_guard lock(m_Mutex);
                                       m_Joined[id] = lobby;
                                   });
    } else if (pending.m_Kind == CallKind::Search && std::holds_alternative<lobby::LobbySearchAnswer>(answer)) {
        auto found = std::get<lobby::LobbySearchAnswer>(std::move(answer));
        const auto count = static_cast<std::uint32_t>(found.m_Lobbies.size());
        m_Callbacks.PostCallResult(call, LobbyMatchList_t{count}, false,
                                   [this, lobbies = std::move(found.m_Lobbies)] {
                                       std::lock_guard lock(m_Mutex);
                                       m_SearchResults = lobbies;
                                   });
    } else if (pending.m_Kind == CallKind::Data && std::holds_alternative<lobby::LobbyDataAnswer>(answer)) {
        auto data = std::get<lobby::LobbyDataAnswer>(std::move(answer));
        const std::uint64_t id = pending.m_LobbyId;
        const bool found = data.m_FlgFound;
        m_Callbacks.Post(LobbyDataUpdate_t{id, id, static_cast<std::uint8_t>(found ? 1 : 0)},
                         [this, id, found, values = std::move(data.m_Data)] {
                             if (!found) return;
                             std::lock_guard lock(m_Mutex);
                             m_RequestedData[id] = values;
                             const auto joined = m_Joined.find(id);
                             if (joined != m_Joined.end() && joined->second.m_Owner != m_User.GetSteamID()) {
                                 joined->second.m_Data = values;
                             }
                         });
    } else {
        // An answer of the wrong kind is no answer.
        FailCall(call, pending);
    }
}

// ----- Events -----

void ClientMatchmaking::OnLobbySignedIn(std::uint64_t userId)
{
    m_User.SetSteamId(userId);
    m_User.SetLoggedOn(true);
    // Lobbies kept in view from a lost connection are not joined any more:
    // the service took the user out of them when it lost it.
    std::lock_guard lock(m_Mutex);
    m_Joined.clear();
    m_Chat.clear();
}

void ClientMatchmaking::OnLobbySignedOut()
{
    m_User.SetLoggedOn(false);
    std::lock_guard lock(m_Mutex);
    for (const auto& [call, pending] : m_PendingCalls) FailCall(call, pending);
    m_PendingCalls.clear();
    while (!m_PendingChecks.empty()) {
        PostVerdictLocked(m_PendingChecks.front().m_SteamId, lobby::kAuthNoVerdict);
        m_PendingChecks.pop_front();
    }
    // Tickets die with the connection.
    m_Tickets.clear();
    // The service dropped this user from its lobbies: the others are gone as
    // far as this client can tell.
    const std::uint64_t self = m_User.GetSteamID();
    for (const auto& [id, lobby] : m_Joined) {
        for (const lobby::LobbyMember& member : lobby.m_Members) {
            if (member.m_Id == self) continue;
            m_Callbacks.Post(LobbyChatUpdate_t{id, member.m_Id, member.m_Id, lobby::kMemberDisconnected},
                             [this, lobbyId = id, gone = member.m_Id, self] {
                                 std::lock_guard lock(m_Mutex);
                                 const auto joined = m_Joined.find(lobbyId);
                                 if (joined == m_Joined.end()) return;
                                 std::erase_if(joined->second.m_Members,
                                               [&](const lobby::LobbyMember& m) { return m.m_Id == gone; });
                                 joined->second.m_Owner = self;
                             });
        }
    }
}

void ClientMatchmaking::OnLobbyEvent(lobby::LobbyEvent event)
{
    std::visit([this](const auto& e) { HandleEvent(e); }, event);
}

void ClientMatchmaking::HandleEvent(const lobby::LobbyMemberEvent& event)
{
    // Names are known before a callback announces their owner.
    m_Friends.AnnouncePersonaName(event.m_Member, event.m_PersonaName);
    m_Callbacks.Post(LobbyChatUpdate_t{event.m_LobbyId, event.m_Member, event.m_Member, event.m_Change},
                     [this, event] {
                         std::lock_guard lock(m_Mutex);
                         const auto joined = m_Joined.find(event.m_LobbyId);
                         if (joined == m_Joined.end()) return;
                         lobby::LobbySnapshot& lobby = joined->second;
                         if (event.m_Change == lobby::kMemberEntered) {
                             if (!FindMember(lobby, event.m_Member)) {
                                 lobby.m_Members.push_back({event.m_Member, event.m_PersonaName, {}});
                             }
                         } else {
                             std::erase_if(lobby.m_Members, [&](const lobby::LobbyMember& m) {
                                 return m.m_Id == event.m_Member;
                             });
                         }
                         lobby.m_Owner = event.m_Owner;
                     });
}

void ClientMatchmaking::HandleEvent(const lobby::LobbyDataEvent& event)
{
    m_Callbacks.Post(LobbyDataUpdate_t{event.m_LobbyId, event.m_Member, 1}, [this, event] {
        std::lock_guard lock(m_Mutex);
        const auto joined = m_Joined.find(event.m_LobbyId);
        if (joined == m_Joined.end()) return;
        // What this client writes itself (the data of a lobby it owns, its
        // own member data) it holds already: with several sets in flight,
        // the echo of an earlier one would take back the later ones until
        // their echoes came.
        const std::uint64_t self = m_User.GetSteamID();
        if (event.m_Member == event.m_LobbyId) {
            if (joined->second.m_Owner != self) joined->second.m_Data = event.m_Data;
        } else if (lobby::LobbyMember* member = FindMember(joined->second, event.m_Member);
                   member && event.m_Member != self) {
            member->m_Data = event.m_Data;
        }
    });
}

void ClientMatchmaking::HandleEvent(const lobby::LobbyChatEvent& event)
{
    std::lock_guard lock(m_Mutex);
    ChatLog& log = m_Chat[event.m_LobbyId];
    const std::uint32_t chatId = log.m_NextId++;
    log.m_Entries.push_back({event.m_Sender, event.m_Entry});
    while (log.m_Entries.size() > kKeptChatEntries) log.m_Entries.pop_front();
    m_Callbacks.Post(LobbyChatMsg_t{event.m_LobbyId, event.m_Sender, kChatEntryTypeMessage, chatId});
}

void ClientMatchmaking::HandleEvent(const lobby::LobbyFriendsEvent& event)
{
    std::vector<std::uint64_t> ids;
    for (const lobby::LobbyFriend& entry : event.m_Friends) {
        m_Friends.AnnouncePersonaName(entry.m_Id, entry.m_PersonaName);
        ids.push_back(entry.m_Id);
    }
    m_Friends.SetFriends(std::move(ids));
}

void ClientMatchmaking::HandleEvent(const lobby::LobbyTicketVerdictEvent& event)
{
    if (m_FlgDropVerdicts.load(std::memory_order_acquire)) return;
    std::lock_guard lock(m_Mutex);
    const auto found = std::find_if(m_PendingChecks.begin(), m_PendingChecks.end(),
                                    [&](const PendingCheck& check) { return check.m_SteamId == event.m_ClaimedOwner; });
    // A check that was ended or timed out hears nothing more.
    if (found == m_PendingChecks.end()) return;
    m_PendingChecks.erase(found);
    PostVerdictLocked(event.m_ClaimedOwner, event.m_Verdict);
}

void ClientMatchmaking::PostVerdictLocked(std::uint64_t steamId, std::int32_t verdict)
{
    m_Callbacks.Post(ValidateAuthTicketResponse_t{steamId, verdict, steamId});
}

// ----- Lobbies -----

const lobby::LobbySnapshot* ClientMatchmaking::FindJoinedLocked(std::uint64_t lobbyId) const
{
    const auto found = m_Joined.find(lobbyId);
    return found == m_Joined.end() ? nullptr : &found->second;
}

lobby::LobbyMember* ClientMatchmaking::FindOwnEntryLocked(std::uint64_t lobbyId)
{
    const auto found = m_Joined.find(lobbyId);
    return found == m_Joined.end() ? nullptr : FindMember(found->second, m_User.GetSteamID());
}

std::uint64_t ClientMatchmaking::CreateLobby(std::int32_t lobbyType, std::int32_t maxMembers)
{
    std::lock_guard lock(m_Mutex);
    const std::uint64_t call = StartCall(CallKind::Create, 0);
    if (m_Link) m_Link->CreateLobby(call, lobbyType, maxMembers);
    return call;
}

std::uint64_t ClientMatchmaking::JoinLobby(std::uint64_t lobbyId)
{
    std::lock_guard lock(m_Mutex);
    const std::uint64_t call = StartCall(CallKind::Join, lobbyId);
    if (m_Link) m_Link->JoinLobby(call, lobbyId);
    return call;
}

void ClientMatchmaking::LeaveLobby(std::uint64_t lobbyId)
{
    std::lock_guard lock(m_Mutex);
    if (m_Joined.erase(lobbyId) == 0) return;
    m_Chat.erase(lobbyId);
    if (m_Link) m_Link->LeaveLobby(lobbyId);
}

void ClientMatchmaking::AddRequestLobbyListNumericalFilter(const std::string& key, std::int32_t value,
                                                           std::int32_t comparison)
{
    std::lock_guard lock(m_Mutex);
    m_NextSearchCalls.push_back({key, value, comparison, false});
    // A filter the service would refuse is dropped here, so the search goes on.
    if (key.empty() || key.size() > lobby::kMaxKeyBytes || !lobby::IsLobbyComparison(comparison)) return;
    if (m_NextSearch.m_Filters.size() >= lobby::kMaxSearchFilters) return;
    m_NextSearch.m_Filters.push_back({key, value, static_cast<lobby::LobbyComparison>(comparison)});
}

void ClientMatchmaking::AddRequestLobbyListDistanceFilter(std::int32_t distance)
{
    std::lock_guard lock(m_Mutex);
    m_NextSearchCalls.push_back({std::string(), distance, 0, true});
}

std::uint64_t ClientMatchmaking::RequestLobbyList()
{
    std::lock_guard lock(m_Mutex);
    lobby::LobbySearch search = std::move(m_NextSearch);
    m_NextSearch = {};
    m_LastSearchCalls = std::move(m_NextSearchCalls);
    m_NextSearchCalls.clear();
    const std::uint64_t call = StartCall(CallKind::Search, 0);
    if (m_Link) m_Link->SearchLobbies(call, search);
    return call;
}

std::uint64_t ClientMatchmaking::GetLobbyByIndex(std::int32_t index) const
{
    std::lock_guard lock(m_Mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= m_SearchResults.size()) return 0;
    return m_SearchResults[static_cast<std::size_t>(index)].m_Id;
}

bool ClientMatchmaking::RequestLobbyData(std::uint64_t lobbyId)
{
    std::lock_guard lock(m_Mutex);
    m_RequestedLobbies.push_back(lobbyId);
    // Offline the request is only remembered: no answer comes.
    if (!m_Link) return true;
    const std::uint64_t call = StartCall(CallKind::Data, lobbyId);
    m_Link->RequestLobbyData(call, lobbyId);
    return true;
}

std::string ClientMatchmaking::GetLobbyData(std::uint64_t lobbyId, const std::string& key) const
{
    std::lock_guard lock(m_Mutex);
    const lobby::LobbyData* data = nullptr;
    if (const lobby::LobbySnapshot* joined = FindJoinedLocked(lobbyId)) {
        data = &joined->m_Data;
    } else if (const auto listed = std::find_if(m_SearchResults.begin(), m_SearchResults.end(),
                                                [&](const lobby::LobbySearchEntry& e) { return e.m_Id == lobbyId; });
               listed != m_SearchResults.end()) {
        data = &listed->m_Data;
    } else if (const auto requested = m_RequestedData.find(lobbyId); requested != m_RequestedData.end()) {
        data = &requested->second;
    }
    if (!data) return {};
    const auto value = data->find(key);
    return value == data->end() ? std::string() : value->second;
}

bool ClientMatchmaking::SetLobbyData(std::uint64_t lobbyId, const std::string& key, const std::string& value)
{
    std::lock_guard lock(m_Mutex);
    const auto joined = m_Joined.find(lobbyId);
    if (joined == m_Joined.end() || joined->second.m_Owner != m_User.GetSteamID()) return false;
    bool changed = false;
    if (lobby::ApplyDataSet(joined->second.m_Data, lobby::kMaxLobbyDataBytes, key, value, changed) !=
        lobby::LobbyRefusal::None) {
        return false;
    }
    if (changed && m_Link) m_Link->SetLobbyData(lobbyId, key, value);
    return true;
}

std::string ClientMatchmaking::GetLobbyMemberData(std::uint64_t lobbyId, std::uint64_t member,
                                                  const std::string& key) const
{
    std::lock_guard lock(m_Mutex);
    const lobby::LobbySnapshot* joined = FindJoinedLocked(lobbyId);
    if (!joined) return {};
    for (const lobby::LobbyMember& entry : joined->m_Members) {
        if (entry.m_Id != member) continue;
        const auto value = entry.m_Data.find(key);
        return value == entry.m_Data.end() ? std::string() : value->second;
    }
    return {};
}

bool ClientMatchmaking::SetLobbyMemberData(std::uint64_t lobbyId, const std::string& key, const std::string& value)
{
    std::lock_guard lock(m_Mutex);
    lobby::LobbyMember* own = FindOwnEntryLocked(lobbyId);
    if (!own) return false;
    bool changed = false;
    if (lobby::ApplyDataSet(own->m_Data, lobby::kMaxMemberDataBytes, key, value, changed) !=
        lobby::LobbyRefusal::None) {
        return false;
    }
    if (changed && m_Link) m_Link->SetMemberData(lobbyId, key, value);
    return true;
}

std::int32_t ClientMatchmaking::GetNumLobbyMembers(std::uint64_t lobbyId) const
{
    std::lock_guard lock(m_Mutex);
    if (const lobby::LobbySnapshot* joined = FindJoinedLocked(lobbyId)) {
        return static_cast<std::int32_t>(joined->m_Members.size());
    }
    for (const lobby::LobbySearchEntry& entry : m_SearchResults) {
        if (entry.m_Id == lobbyId) return entry.m_MemberCount;
    }
    return 0;
}

std::uint64_t ClientMatchmaking::GetLobbyMemberByIndex(std::uint64_t lobbyId, std::int32_t index) const
{
    std::lock_guard lock(m_Mutex);
    const lobby::LobbySnapshot* joined = FindJoinedLocked(lobbyId);
    if (!joined || index < 0 || static_cast<std::size_t>(index) >= joined->m_Members.size()) return 0;
    return joined->m_Members[static_cast<std::size_t>(index)].m_Id;
}

std::uint64_t ClientMatchmaking::GetLobbyOwner(std::uint64_t lobbyId) const
{
    std::lock_guard lock(m_Mutex);
    const lobby::LobbySnapshot* joined = FindJoinedLocked(lobbyId);
    return joined ? joined->m_Owner : 0;
}

std::int32_t ClientMatchmaking::GetLobbyMemberLimit(std::uint64_t lobbyId) const
{
    std::lock_guard lock(m_Mutex);
    const lobby::LobbySnapshot* joined = FindJoinedLocked(lobbyId);
    return joined ? joined->m_Capacity : 0;
}

bool ClientMatchmaking::SendLobbyChatMsg(std::uint64_t lobbyId, const void* data, std::int32_t size)
{
    if (!data || size <= 0 || static_cast<std::size_t>(size) > lobby::kMaxChatBytes) return false;
    std::lock_guard lock(m_Mutex);
    if (!m_Joined.contains(lobbyId) || !m_Link) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_Link->SendChat(lobbyId, std::vector<std::uint8_t>(bytes, bytes + size));
    return true;
}

std::int32_t ClientMatchmaking::GetLobbyChatEntry(std::uint64_t lobbyId, std::int32_t chatId, std::uint64_t* user,
                                                  void* data, std::int32_t capacity, std::int32_t* entryType) const
{
    std::lock_guard lock(m_Mutex);
    const auto log = m_Chat.find(lobbyId);
    if (log == m_Chat.end() || chatId < 0) return 0;
    const std::uint32_t first = log->second.m_NextId - static_cast<std::uint32_t>(log->second.m_Entries.size());
    const auto id = static_cast<std::uint32_t>(chatId);
    if (id < first || id >= log->second.m_NextId) return 0;
    const ChatEntry& entry = log->second.m_Entries[id - first];
    if (user) *user = entry.m_Sender;
    if (entryType) *entryType = kChatEntryTypeMessage;
    const std::size_t copied = data && capacity > 0 ? std::min(entry.m_Bytes.size(), static_cast<std::size_t>(capacity))
                                                    : 0;
    if (copied > 0) std::memcpy(data, entry.m_Bytes.data(), copied);
    return static_cast<std::int32_t>(copied);
}

// ----- Auth tickets -----

std::uint32_t ClientMatchmaking::GetAuthSessionTicket(void* ticket, std::int32_t maxLength, std::uint32_t* length,
                                                      std::uint64_t target)
{
    if (length) *length = 0;
    if (!ticket || maxLength < static_cast<std::int32_t>(lobby::kAuthTicketBytes)) return 0;
    std::vector<std::uint8_t> bytes = RandomBytes(lobby::kAuthTicketBytes);
    std::memcpy(ticket, bytes.data(), bytes.size());
    if (length) *length = static_cast<std::uint32_t>(bytes.size());
    std::lock_guard lock(m_Mutex);
    const std::uint32_t handle = m_NextTicketHandle++;
    if (m_NextTicketHandle == 0) m_NextTicketHandle = 1;
    if (m_Link && !m_FlgUnregisteredTickets.load(std::memory_order_acquire)) m_Link->RegisterTicket(bytes, target);
    m_Tickets[handle] = std::move(bytes);
    return handle;
}

void ClientMatchmaking::CancelAuthTicket(std::uint32_t handle)
{
    std::lock_guard lock(m_Mutex);
    const auto found = m_Tickets.find(handle);
    if (found == m_Tickets.end()) return;
    if (m_Link) m_Link->CancelTicket(found->second);
    m_Tickets.erase(found);
}

std::int32_t ClientMatchmaking::BeginAuthSession(const void* ticket, std::int32_t length, std::uint64_t steamId)
{
    if (!ticket || length < 1 || static_cast<std::size_t>(length) > lobby::kMaxAuthTicketBytes) {
        return kBeginAuthInvalidTicket;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(ticket);
    std::lock_guard lock(m_Mutex);
    if (!m_Link) {
        // Nobody can judge the ticket.
        PostVerdictLocked(steamId, lobby::kAuthNoVerdict);
        return kBeginAuthOk;
    }
    m_PendingChecks.push_back({steamId, m_Link->NowMs() + kAnswerTimeoutMs});
    m_Link->CheckTicket(std::vector<std::uint8_t>(bytes, bytes + length), steamId);
    return kBeginAuthOk;
}

void ClientMatchmaking::EndAuthSession(std::uint64_t steamId)
{
    std::lock_guard lock(m_Mutex);
    std::erase_if(m_PendingChecks, [&](const PendingCheck& check) { return check.m_SteamId == steamId; });
}

// ----- The service -----

std::optional<std::int64_t> ClientMatchmaking::GetRoundTripMs() const
{
    std::lock_guard lock(m_Mutex);
    return m_Link ? m_Link->GetRoundTripMs() : std::nullopt;
}

std::optional<std::uint32_t> ClientMatchmaking::GetServerRealTime() const
{
    std::lock_guard lock(m_Mutex);
    return m_Link ? m_Link->GetServerRealTime() : std::nullopt;
}

std::vector<std::uint64_t> ClientMatchmaking::GetRequestedLobbiesForTesting() const
{
    std::lock_guard lock(m_Mutex);
    return m_RequestedLobbies;
}

std::vector<ClientMatchmaking::SearchFilterCall> ClientMatchmaking::GetLastSearchFiltersForTesting() const
{
    std::lock_guard lock(m_Mutex);
    return m_LastSearchCalls;
}

} // namespace middleware::client
