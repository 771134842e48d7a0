#include "middleware/client/lobby/LobbyDirectory.h"

#include "middleware/client/ClientIdentity.h"

#include <algorithm>

namespace middleware::client::lobby {

namespace {

bool HasMember(const LobbySnapshot& lobby, std::uint64_t user)
{
    return std::any_of(lobby.m_Members.begin(), lobby.m_Members.end(),
                       [&](const LobbyMember& member) { return member.m_Id == user; });
}

LobbyMember* FindMember(LobbySnapshot& lobby, std::uint64_t user)
{
    const auto found = std::find_if(lobby.m_Members.begin(), lobby.m_Members.end(),
                                    [&](const LobbyMember& member) { return member.m_Id == user; });
    return found == lobby.m_Members.end() ? nullptr : &*found;
}

std::vector<std::uint8_t> ToBytes(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

} // namespace

LobbyDirectory::LobbyDirectory(LobbyStore& store, Clock clock) : m_Store(store), m_Clock(std::move(clock)) {}

// ----- Users -----

void LobbyDirectory::SignIn(std::uint64_t user, std::string_view personaName, LobbyListener& listener)
{
    User& entry = m_Users[user];
    entry.m_Listener = &listener;
    entry.m_PersonaName = CleanPersonaName(personaName);
    if (const std::optional<std::uint32_t> number = m_Store.FindAccountNumber(user)) {
        m_Store.SetPersonaName(*number, entry.m_PersonaName);
    }
    SendFriends(user);
    // Friends who are signed in learn the name this user signed in with.
    for (const LobbyFriend& friendEntry : CollectFriends(user)) {
        if (m_Users.contains(friendEntry.m_Id)) SendFriends(friendEntry.m_Id);
    }
}

void LobbyDirectory::SignOut(std::uint64_t user, std::uint32_t change)
{
    const auto found = m_Users.find(user);
    if (found == m_Users.end()) return;
    const std::vector<std::uint64_t> lobbies = found->second.m_Lobbies;
    for (const std::uint64_t lobbyId : lobbies) RemoveMember(lobbyId, user, change);
    std::erase_if(m_Tickets, [&](const auto& entry) { return entry.second.m_Owner == user; });
    m_Users.erase(user);
    // Checks waiting for this owner's registration will not see it now.
    std::vector<WaitingCheck> answered;
    std::erase_if(m_WaitingChecks, [&](const WaitingCheck& check) {
        if (check.m_Asker == user) return true;
        if (check.m_ClaimedOwner != user) return false;
        answered.push_back(check);
        return true;
    });
    for (const WaitingCheck& check : answered) {
        Send(check.m_Asker, LobbyTicketVerdictEvent{check.m_ClaimedOwner, kAuthOwnerSignedOut});
    }
}

bool LobbyDirectory::IsSignedIn(std::uint64_t user) const { return m_Users.contains(user); }

std::string LobbyDirectory::GetPersonaName(std::uint64_t user) const
{
    const auto found = m_Users.find(user);
    if (found != m_Users.end()) return found->second.m_PersonaName;
    const std::optional<std::uint32_t> number = m_Store.FindAccountNumber(user);
    if (!number) return {};
    const std::optional<LobbyAccount> account = m_Store.FindAccount(*number);
    return account ? account->m_PersonaName : std::string();
}

void LobbyDirectory::Send(std::uint64_t user, const LobbyEvent& event)
{
    const auto found = m_Users.find(user);
    if (found != m_Users.end() && found->second.m_Listener) found->second.m_Listener->OnLobbyEvent(event);
}

void LobbyDirectory::SendToMembers(const LobbySnapshot& lobby, const LobbyEvent& event, std::uint64_t except)
{
    for (const LobbyMember& member : lobby.m_Members) {
        if (member.m_Id != except) Send(member.m_Id, event);
    }
}

// ----- Lobbies -----

std::optional<std::uint64_t> LobbyDirectory::NextLobbyId()
{
    if (m_NextLobbyNumber == m_BlockEnd) {
        if (!m_NextBlock) m_NextBlock = m_Store.ReserveLobbyNumbers(kLobbyNumberBlock);
        if (!m_NextBlock) return {};
        m_NextLobbyNumber = *m_NextBlock;
        m_BlockEnd = *m_NextBlock + kLobbyNumberBlock; // wraps to 0 only for the very last block
        m_NextBlock.reset();
    }
    const std::uint32_t number = m_NextLobbyNumber++;
    // Ahead of use: the next block is asked for while half of this one is left.
    if (!m_NextBlock && m_BlockEnd - m_NextLobbyNumber <= kLobbyNumberBlock / 2) {
        m_NextBlock = m_Store.ReserveLobbyNumbers(kLobbyNumberBlock);
    }
    return MakeLobbyId(number);
}

LobbyCreateAnswer LobbyDirectory::CreateLobby(std::uint64_t user, std::int32_t type, std::int32_t capacity)
{
    const auto found = m_Users.find(user);
    if (found == m_Users.end()) return {kCreateFail, {}};
    if (!IsLobbyType(type)) return {kCreateInvalidParam, {}};
    if (found->second.m_Lobbies.size() >= kMaxLobbiesPerUser) return {kCreateLimitExceeded, {}};
    const std::optional<std::uint64_t> id = NextLobbyId();
    if (!id) return {kCreateFail, {}};

    LobbySnapshot& lobby = m_Lobbies[*id];
    lobby.m_Id = *id;
    lobby.m_Type = static_cast<LobbyType>(type);
    lobby.m_Capacity = capacity <= 0 || capacity > kMaxLobbyMembers ? kMaxLobbyMembers : capacity;
    lobby.m_Owner = user;
    lobby.m_Members.push_back({user, found->second.m_PersonaName, {}});
    found->second.m_Lobbies.push_back(*id);
    return {kCreateOk, lobby};
}

LobbyJoinAnswer LobbyDirectory::JoinLobby(std::uint64_t user, std::uint64_t lobbyId)
{
    const auto userEntry = m_Users.find(user);
    if (userEntry == m_Users.end()) return {lobbyId, kEnterError, {}};
    const auto found = m_Lobbies.find(lobbyId);
    if (found == m_Lobbies.end()) return {lobbyId, kEnterDoesntExist, {}};
    LobbySnapshot& lobby = found->second;
    if (HasMember(lobby, user)) return {lobbyId, kEnterSuccess, lobby};
    if (static_cast<std::int32_t>(lobby.m_Members.size()) >= lobby.m_Capacity) return {lobbyId, kEnterFull, {}};
    if (userEntry->second.m_Lobbies.size() >= kMaxLobbiesPerUser) return {lobbyId, kEnterError, {}};

    const std::string& name = userEntry->second.m_PersonaName;
    lobby.m_Members.push_back({user, name, {}});
    userEntry->second.m_Lobbies.push_back(lobbyId);
    // The entrant hears of itself through its answer only.
    SendToMembers(lobby, LobbyMemberEvent{lobbyId, user, name, kMemberEntered, lobby.m_Owner}, user);
    return {lobbyId, kEnterSuccess, lobby};
}

LobbyRefusal LobbyDirectory::LeaveLobby(std::uint64_t user, std::uint64_t lobbyId)
{
    const LobbyRefusal refusal = CheckMember(user, lobbyId);
    if (refusal != LobbyRefusal::None) return refusal;
    RemoveMember(lobbyId, user, kMemberLeft);
    return LobbyRefusal::None;
}

void LobbyDirectory::RemoveMember(std::uint64_t lobbyId, std::uint64_t user, std::uint32_t change)
{
    const auto userEntry = m_Users.find(user);
    if (userEntry != m_Users.end()) std::erase(userEntry->second.m_Lobbies, lobbyId);
    const auto found = m_Lobbies.find(lobbyId);
    if (found == m_Lobbies.end()) return;
    LobbySnapshot& lobby = found->second;
    const auto member = std::find_if(lobby.m_Members.begin(), lobby.m_Members.end(),
                                     [&](const LobbyMember& m) { return m.m_Id == user; });
    if (member == lobby.m_Members.end()) return;
    const std::string name = member->m_PersonaName;
    lobby.m_Members.erase(member);
    if (lobby.m_Members.empty()) {
        m_Lobbies.erase(found);
        return;
    }
    // The earliest-joined member owns the lobby before anyone hears of the
    // change, so a handler asking for the owner gets the new one.
    if (lobby.m_Owner == user) lobby.m_Owner = lobby.m_Members.front().m_Id;
    SendToMembers(lobby, LobbyMemberEvent{lobbyId, user, name, change, lobby.m_Owner}, 0);
}

LobbyRefusal LobbyDirectory::CheckMember(std::uint64_t user, std::uint64_t lobbyId) const
{
    if (!m_Users.contains(user)) return LobbyRefusal::NotSignedIn;
    const auto found = m_Lobbies.find(lobbyId);
    if (found == m_Lobbies.end()) return LobbyRefusal::NoSuchLobby;
    return HasMember(found->second, user) ? LobbyRefusal::None : LobbyRefusal::NotMember;
}

LobbyRefusal LobbyDirectory::SetLobbyData(std::uint64_t user, std::uint64_t lobbyId, std::string_view key,
                                          std::string_view value)
{
    const LobbyRefusal refusal = CheckMember(user, lobbyId);
    if (refusal != LobbyRefusal::None) return refusal;
    LobbySnapshot& lobby = m_Lobbies.at(lobbyId);
    if (lobby.m_Owner != user) return LobbyRefusal::NotOwner;
    bool changed = false;
    const LobbyRefusal limit = ApplyDataSet(lobby.m_Data, kMaxLobbyDataBytes, key, value, changed);
    if (limit != LobbyRefusal::None || !changed) return limit;
    SendToMembers(lobby, LobbyDataEvent{lobbyId, lobbyId, lobby.m_Data}, 0);
    return LobbyRefusal::None;
}

LobbyRefusal LobbyDirectory::SetMemberData(std::uint64_t user, std::uint64_t lobbyId, std::string_view key,
                                           std::string_view value)
{
    const LobbyRefusal refusal = CheckMember(user, lobbyId);
    if (refusal != LobbyRefusal::None) return refusal;
    LobbySnapshot& lobby = m_Lobbies.at(lobbyId);
    LobbyMember& member = *FindMember(lobby, user);
    bool changed = false;
    const LobbyRefusal limit = ApplyDataSet(member.m_Data, kMaxMemberDataBytes, key, value, changed);
    if (limit != LobbyRefusal::None || !changed) return limit;
    // The setter hears it too: the echo says the service took the value.
    SendToMembers(lobby, LobbyDataEvent{lobbyId, user, member.m_Data}, 0);
    return LobbyRefusal::None;
}

LobbyRefusal LobbyDirectory::SendChat(std::uint64_t user, std::uint64_t lobbyId, std::span<const std::uint8_t> entry)
{
    const LobbyRefusal refusal = CheckMember(user, lobbyId);
    if (refusal != LobbyRefusal::None) return refusal;
    if (entry.empty() || entry.size() > kMaxChatBytes) return LobbyRefusal::BadChat;
    SendToMembers(m_Lobbies.at(lobbyId), LobbyChatEvent{lobbyId, user, ToBytes(entry)}, 0);
    return LobbyRefusal::None;
}

LobbySearchAnswer LobbyDirectory::SearchLobbies(std::uint64_t user, const LobbySearch& search,
                                                LobbyRefusal* refusal) const
{
    const auto refuse = [&](LobbyRefusal why) {
        if (refusal) *refusal = why;
        return LobbySearchAnswer{};
    };
    if (!m_Users.contains(user)) return refuse(LobbyRefusal::NotSignedIn);
    if (search.m_Filters.size() > kMaxSearchFilters) return refuse(LobbyRefusal::BadFilters);
    for (const LobbyNumericalFilter& filter : search.m_Filters) {
        if (filter.m_Key.empty() || filter.m_Key.size() > kMaxKeyBytes ||
            !IsLobbyComparison(static_cast<std::int32_t>(filter.m_Comparison))) {
            return refuse(LobbyRefusal::BadFilters);
        }
    }
    if (refusal) *refusal = LobbyRefusal::None;
    LobbySearchAnswer answer;
    // The map's order is the id order.
    for (const auto& [id, lobby] : m_Lobbies) {
        if (answer.m_Lobbies.size() >= kMaxSearchResults) break;
        if (lobby.m_Type == LobbyType::Private) continue;
        const auto& data = lobby.m_Data;
        const bool passes = std::all_of(search.m_Filters.begin(), search.m_Filters.end(),
                                        [&data](const LobbyNumericalFilter& f) { return PassesFilter(data, f); });
        if (passes) {
            answer.m_Lobbies.push_back({id, lobby.m_Data, static_cast<std::int32_t>(lobby.m_Members.size())});
        }
    }
    return answer;
}

LobbyDataAnswer LobbyDirectory::RequestLobbyData(std::uint64_t user, std::uint64_t lobbyId) const
{
    const auto found = m_Lobbies.find(lobbyId);
    if (!m_Users.contains(user) || found == m_Lobbies.end()) return {lobbyId, false, {}};
    return {lobbyId, true, found->second.m_Data};
}

std::optional<LobbySnapshot> LobbyDirectory::FindLobby(std::uint64_t lobbyId) const
{
    const auto found = m_Lobbies.find(lobbyId);
    if (found == m_Lobbies.end()) return {};
    return found->second;
}

std::vector<std::uint64_t> LobbyDirectory::GetLobbiesOf(std::uint64_t user) const
{
    const auto found = m_Users.find(user);
    return found == m_Users.end() ? std::vector<std::uint64_t>{} : found->second.m_Lobbies;
}

// ----- Friends -----

std::vector<LobbyFriend> LobbyDirectory::CollectFriends(std::uint64_t user) const
{
    std::vector<LobbyFriend> friends;
    const std::optional<std::uint32_t> number = m_Store.FindAccountNumber(user);
    if (!number) return friends;
    const std::uint32_t own = *number;
    for (const auto& [a, b] : m_Store.ListFriendships()) {
        if (a != own && b != own) continue;
        const std::uint64_t other = m_Store.GetUserId(a == own ? b : a);
        friends.push_back({other, GetPersonaName(other)});
    }
    return friends;
}

std::vector<std::uint64_t> LobbyDirectory::ListFriends(std::uint64_t user) const
{
    std::vector<std::uint64_t> ids;
    for (const LobbyFriend& friendEntry : CollectFriends(user)) ids.push_back(friendEntry.m_Id);
    return ids;
}

void LobbyDirectory::SendFriends(std::uint64_t user) { Send(user, LobbyFriendsEvent{CollectFriends(user)}); }

bool LobbyDirectory::AddFriendship(std::uint64_t a, std::uint64_t b)
{
    const std::optional<std::uint32_t> first = m_Store.FindAccountNumber(a);
    const std::optional<std::uint32_t> second = m_Store.FindAccountNumber(b);
    if (!first || !second || !m_Store.AddFriendship(*first, *second)) return false;
    SendFriends(a);
    SendFriends(b);
    return true;
}

bool LobbyDirectory::RemoveFriendship(std::uint64_t a, std::uint64_t b)
{
    const std::optional<std::uint32_t> first = m_Store.FindAccountNumber(a);
    const std::optional<std::uint32_t> second = m_Store.FindAccountNumber(b);
    if (!first || !second || !m_Store.RemoveFriendship(*first, *second)) return false;
    SendFriends(a);
    SendFriends(b);
    return true;
}

bool LobbyDirectory::AreFriends(std::uint64_t a, std::uint64_t b) const
{
    const std::optional<std::uint32_t> first = m_Store.FindAccountNumber(a);
    const std::optional<std::uint32_t> second = m_Store.FindAccountNumber(b);
    return first && second && m_Store.AreFriends(*first, *second);
}

// ----- Auth tickets -----

namespace {

bool IsTicketLength(std::size_t size) { return size >= 1 && size <= kMaxAuthTicketBytes; }

} // namespace

bool LobbyDirectory::TicketOrder::operator()(const std::vector<std::uint8_t>& left,
                                             const std::vector<std::uint8_t>& right) const noexcept
{
    if (left.size() != right.size()) return left.size() < right.size();
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] != right[i]) return left[i] < right[i];
    }
    return false;
}

LobbyRefusal LobbyDirectory::RegisterTicket(std::uint64_t owner, std::span<const std::uint8_t> ticket,
                                            std::uint64_t target)
{
    if (!m_Users.contains(owner)) return LobbyRefusal::NotSignedIn;
    if (!IsTicketLength(ticket.size())) return LobbyRefusal::BadTicket;
    std::vector<std::uint8_t> bytes = ToBytes(ticket);
    const auto found = m_Tickets.find(bytes);
    // Another user's ticket cannot be taken over by registering its bytes.
    if (found != m_Tickets.end() && found->second.m_Owner != owner) return LobbyRefusal::BadTicket;
    m_Tickets[bytes] = Ticket{owner, target, false};

    std::vector<WaitingCheck> ready;
    std::erase_if(m_WaitingChecks, [&](const WaitingCheck& check) {
        if (check.m_Ticket != bytes) return false;
        ready.push_back(check);
        return true;
    });
    for (const WaitingCheck& check : ready) {
        Send(check.m_Asker, LobbyTicketVerdictEvent{check.m_ClaimedOwner, JudgeTicket(check.m_Asker, bytes,
                                                                                      check.m_ClaimedOwner)});
    }
    return LobbyRefusal::None;
}

void LobbyDirectory::CancelTicket(std::uint64_t owner, std::span<const std::uint8_t> ticket)
{
    const auto found = m_Tickets.find(ToBytes(ticket));
    if (found != m_Tickets.end() && found->second.m_Owner == owner) found->second.m_FlgCancelled = true;
}

std::int32_t LobbyDirectory::JudgeTicket(std::uint64_t asker, const std::vector<std::uint8_t>& ticket,
                                         std::uint64_t claimedOwner) const
{
    const auto found = m_Tickets.find(ticket);
    if (found == m_Tickets.end()) return m_Users.contains(claimedOwner) ? kAuthInvalid : kAuthOwnerSignedOut;
    const Ticket& entry = found->second;
    if (entry.m_Owner != claimedOwner) return kAuthInvalid;
    if (entry.m_FlgCancelled) return kAuthCancelled;
    if (entry.m_Target != 0 && entry.m_Target != asker) return kAuthInvalid;
    return kAuthOk;
}

LobbyRefusal LobbyDirectory::CheckTicket(std::uint64_t asker, std::span<const std::uint8_t> ticket,
                                         std::uint64_t claimedOwner)
{
    if (!m_Users.contains(asker)) return LobbyRefusal::NotSignedIn;
    if (!IsTicketLength(ticket.size())) return LobbyRefusal::BadTicket;
    std::vector<std::uint8_t> bytes = ToBytes(ticket);
    if (!m_Tickets.contains(bytes) && m_Users.contains(claimedOwner)) {
        // The owner's registration may still be on its way.
        m_WaitingChecks.push_back({asker, std::move(bytes), claimedOwner, m_Clock() + kTicketRegistrationWaitMs});
        return LobbyRefusal::None;
    }
    Send(asker, LobbyTicketVerdictEvent{claimedOwner, JudgeTicket(asker, bytes, claimedOwner)});
    return LobbyRefusal::None;
}

void LobbyDirectory::ExpireWaits()
{
    const std::int64_t now = m_Clock();
    std::vector<WaitingCheck> expired;
    std::erase_if(m_WaitingChecks, [&](const WaitingCheck& check) {
        if (check.m_DeadlineMs > now) return false;
        expired.push_back(check);
        return true;
    });
    for (const WaitingCheck& check : expired) {
        Send(check.m_Asker, LobbyTicketVerdictEvent{check.m_ClaimedOwner, kAuthInvalid});
    }
}

std::optional<std::int64_t> LobbyDirectory::NextWakeMs() const
{
    std::optional<std::int64_t> next;
    for (const WaitingCheck& check : m_WaitingChecks) {
        if (!next || check.m_DeadlineMs < *next) next = check.m_DeadlineMs;
    }
    return next;
}

} // namespace middleware::client::lobby
