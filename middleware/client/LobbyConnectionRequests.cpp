// The lobby link's requests, the answers assembled from their parts, the
// service's events and the peer directory's questions.

#include "middleware/client/LobbyConnection.h"
#include "middleware/client/lobby/LobbyWireRecords.h"

#include "middleware/client/LobbyConnectionDetail.h"

namespace middleware::client {

using connection_detail::PendingCall;
using lobby::LobbyFrame;
using lobby::LobbyKind;

namespace {

// Only the call and kind are set; the rest keeps its defaults, so a fresh entry has no head, no
// member data, no entries and a page start of 0. AssembleAnswer relies on those to tell what may
// come next.
PendingCall MakePending(std::uint64_t call, LobbyKind kind)
{
    PendingCall pending;
    pending.m_Call = call;
    pending.m_Kind = kind;
    return pending;
}

// Copies the bytes one for one, zero bytes included, because the range and not a terminator sets
// the length. An empty vector gives an empty string.
std::string ToText(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

} // namespace

// Hands the work to the link's io_context and returns at once, so callers never wait. The maps of
// pending requests are touched only from work run there, and so `work` must capture by value
// whatever it needs: the caller's arguments may be gone when it runs.
void LobbyConnection::PostRequest(std::uint64_t call, std::function<void(std::uint32_t requestId)> work)
{
    asio::post(m_Sockets->m_Io, [this, call, work = std::move(work)] {
        // The stage is tested when the work runs and not when the request is made, as the link may
        // have been lost in between. Call 0 marks a request nobody waits for; it is dropped
        // without a report, while any other call is answered empty so that its caller does not
        // wait for good.
        if (m_Stage != Stage::SignedIn) {
            if (call != 0) Report([&](LobbyLinkEvents& events) { events.OnLobbyAnswer(call, std::nullopt); });
            return;
        }
        // The id is taken after the stage test, so a dropped request uses none up.
        work(NextRequestId());
    });
}

void LobbyConnection::CreateLobby(std::uint64_t call, std::int32_t type, std::int32_t capacity)
{
    PostRequest(call, [this, call, type, capacity](std::uint32_t id) {
        // The entry is stored before the message is sent, since HandleAnswerPart treats an answer
        // whose id has no entry as a fault and loses the link.
        m_Pending[id] = MakePending(call, LobbyKind::CreateLobby);
        SendMessage(lobby::CreateLobbyMessage{type, capacity}, id);
    });
}

void LobbyConnection::JoinLobby(std::uint64_t call, std::uint64_t lobbyId)
{
    PostRequest(call, [this, call, lobbyId](std::uint32_t id) {
        m_Pending[id] = MakePending(call, LobbyKind::JoinLobby);
        SendMessage(lobby::JoinLobbyMessage{lobbyId}, id);
    });
}

// The answer may take several pages. The filters stay with the pending entry, and AssembleAnswer
// asks for each further page itself, so the caller sees one answer to its one call.
void LobbyConnection::SearchLobbies(std::uint64_t call, const lobby::LobbySearch& search)
{
    // The wire message is built here, on the caller's thread, so the posted work does not refer to
    // `search` after this method returns.
    lobby::SearchLobbiesMessage message;
    for (const lobby::LobbyNumericalFilter& filter : search.m_Filters) {
        message.m_Filters.push_back({filter.m_Key, filter.m_Value, static_cast<std::int32_t>(filter.m_Comparison)});
    }
    PostRequest(call, [this, call, message](std::uint32_t id) {
        m_Pending[id] = MakePending(call, LobbyKind::SearchLobbies);
        // Each further page repeats these filters in its request, so they must last until the
        // final answer.
        m_Pending[id].m_Filters = message.m_Filters;
        SendMessage(message, id);
    });
}

void LobbyConnection::RequestLobbyData(std::uint64_t call, std::uint64_t lobbyId)
{
    PostRequest(call, [this, call, lobbyId](std::uint32_t id) {
        m_Pending[id] = MakePending(call, LobbyKind::RequestLobbyData);
        SendMessage(lobby::RequestLobbyDataMessage{lobbyId}, id);
    });
}

// No entry goes into the pending map for a request posted with call 0. When the service replies
// with Done or Refusal, HandleAnswerPart finds no entry for the id and drops the frame quietly.
void LobbyConnection::LeaveLobby(std::uint64_t lobbyId)
{
    PostRequest(0, [this, lobbyId](std::uint32_t id) { SendMessage(lobby::LeaveLobbyMessage{lobbyId}, id); });
}

void LobbyConnection::SetLobbyData(std::uint64_t lobbyId, const std::string& key, const std::string& value)
{
    PostRequest(0, [this, message = lobby::SetLobbyDataMessage{lobbyId, key, value}](std::uint32_t id) {
        SendMessage(message, id);
    });
}

void LobbyConnection::SetMemberData(std::uint64_t lobbyId, const std::string& key, const std::string& value)
{
    PostRequest(0, [this, message = lobby::SetMemberDataMessage{lobbyId, key, value}](std::uint32_t id) {
        SendMessage(message, id);
    });
}

void LobbyConnection::SendChat(std::uint64_t lobbyId, const std::vector<std::uint8_t>& entry)
{
    PostRequest(0, [this, message = lobby::SendChatMessage{lobbyId, ToText(entry)}](std::uint32_t id) {
        SendMessage(message, id);
    });
}

void LobbyConnection::RegisterTicket(const std::vector<std::uint8_t>& ticket, std::uint64_t target)
{
    PostRequest(0, [this, message = lobby::RegisterTicketMessage{ToText(ticket), target}](std::uint32_t id) {
        SendMessage(message, id);
    });
}

void LobbyConnection::CancelTicket(const std::vector<std::uint8_t>& ticket)
{
    // A cancel has no target user, so the second field is 0 where RegisterTicket sends one.
    PostRequest(0, [this, message = lobby::CancelTicketMessage{ToText(ticket), 0}](std::uint32_t id) {
        SendMessage(message, id);
    });
}

void LobbyConnection::CheckTicket(const std::vector<std::uint8_t>& ticket, std::uint64_t claimedOwner)
{
    // The verdict is not matched by request id. It arrives as a TicketVerdict event that names the
    // claimed owner, and DecodeEvent turns it into a LobbyTicketVerdictEvent.
    PostRequest(0, [this, message = lobby::CheckTicketMessage{ToText(ticket), claimedOwner}](std::uint32_t id) {
        SendMessage(message, id);
    });
}

// ----- Answers -----

namespace {

// Decodes a part or answer; the fault, if any, names it.
template <class Message>
bool DecodePart(const LobbyFrame& frame, Message& message, std::string& fault)
{
    return lobby::DecodeLobbyMessage(frame, message, fault);
}

} // namespace

// Sorts a frame by kind into three paths, each matched by request id: a peer address wakes a
// thread in ResolvePeer, Done or Refusal closes a request with an empty answer, and everything
// else goes to AssembleAnswer as part of a lobby answer. A frame that does not decode, or does not
// fit its request, ends in Lose.
void LobbyConnection::HandleAnswerPart(const LobbyFrame& frame)
{
    std::string fault;
    const auto kind = static_cast<LobbyKind>(frame.m_Kind);
    if (kind == LobbyKind::PeerAddress) {
        lobby::PeerAddressMessage address;
        if (!DecodePart(frame, address, fault)) return Lose("bad frame: " + fault);
        // The lock covers both the map and the wait it points to, because the thread in
        // ResolvePeer reads the same wait under this mutex.
        std::lock_guard<std::mutex> lock(m_ResolveMutex);
        const auto wait = m_Resolves.find(frame.m_RequestId);
        // An address nobody waits for is ignored and is no fault. The map shares ownership of the
        // wait, so an answer that comes after ResolvePeer timed out still writes to a live object.
        if (wait != m_Resolves.end()) {
            // Set even when the peer was not found, so that the waiting thread wakes at once with
            // an empty endpoint and does not sit out the time limit.
            wait->second->m_FlgDone = true;
            if (address.m_Found) wait->second->m_Endpoint = PeerEndpoint{address.m_Address, address.m_Port};
            m_Resolves.erase(wait);
            m_ResolveAnswered.notify_all();
        }
        return;
    }
    if (kind == LobbyKind::Done || kind == LobbyKind::Refusal) {
        if (!lobby::CheckLobbyFrame(frame, fault)) return Lose("bad frame: " + fault);
        // A refused request with a caller (a create the service could not
        // carry out) answers empty.
        const auto pending = m_Pending.find(frame.m_RequestId);
        if (pending != m_Pending.end()) {
            // The call is copied out before the erase, which ends the entry's life. The entry is
            // gone by the time the client hears of it.
            const std::uint64_t call = pending->second.m_Call;
            m_Pending.erase(pending);
            Report([&](LobbyLinkEvents& events) { events.OnLobbyAnswer(call, std::nullopt); });
        } else if (m_StatsPending.contains(frame.m_RequestId)) {
            AnswerStats(frame.m_RequestId, std::nullopt);
        }
        return;
    }
    const auto found = m_Pending.find(frame.m_RequestId);
    if (found == m_Pending.end()) {
        Lose("an answer to no request (kind " + std::to_string(frame.m_Kind) + ")");
        return;
    }
    PendingCall& pending = found->second;
    std::optional<LobbyAnswer> answer;
    // There are three outcomes: false is a fault, true with an empty answer means a part was
    // stored and more is to come, and true with an answer completes the call.
    if (!AssembleAnswer(frame, pending, answer, fault)) {
        Lose("bad answer: " + fault);
        return;
    }
    if (!answer) return; // a part; the answer follows
    // `pending` refers into the map and dangles after the erase, so the call has to be read first.
    const std::uint64_t call = pending.m_Call;
    m_Pending.erase(found);
    Report([&](LobbyLinkEvents& events) { events.OnLobbyAnswer(call, std::move(answer)); });
}

// Works as a small state machine over the pending entry. A create or join takes one LobbyHead,
// then MemberData parts in the head's order, then its closing answer; a search takes SearchEntry
// frames closed by a SearchAnswer for each page. A case that breaks out of the switch fails at the
// bottom, where a fault text is filled in if none was set.
bool LobbyConnection::AssembleAnswer(const LobbyFrame& frame, PendingCall& pending, std::optional<LobbyAnswer>& answer,
                                     std::string& fault)
{
    const bool wantsLobby = pending.m_Kind == LobbyKind::CreateLobby || pending.m_Kind == LobbyKind::JoinLobby;
    switch (static_cast<LobbyKind>(frame.m_Kind)) {
    case LobbyKind::LobbyHead: {
        lobby::LobbyHeadMessage head;
        // The turn is tested before decoding, so a misplaced or second head leaves the fault empty
        // and is reported as out of turn, while a malformed one keeps the decoder's text.
        if (!wantsLobby || pending.m_FlgHasHead || !DecodePart(frame, head, fault)) break;
        lobby::LobbySnapshot& lobby = pending.m_Lobby;
        lobby.m_Id = head.m_LobbyId;
        lobby.m_Type = static_cast<lobby::LobbyType>(head.m_Type);
        lobby.m_Capacity = head.m_Capacity;
        lobby.m_Owner = head.m_Owner;
        if (!lobby::FromWireData(head.m_Data, lobby::kMaxLobbyDataBytes, lobby.m_Data, fault)) return false;
        for (const lobby::WireMember& member : head.m_Members) {
            // Members start with empty data, in the order the head lists them; the MemberData
            // parts fill them in by that order.
            lobby.m_Members.push_back({member.m_Id, member.m_PersonaName, {}});
        }
        pending.m_FlgHasHead = true;
        return true;
    }
    case LobbyKind::MemberData: {
        lobby::MemberDataPartMessage part;
        if (!wantsLobby || !pending.m_FlgHasHead || !DecodePart(frame, part, fault)) break;
        std::vector<lobby::LobbyMember>& members = pending.m_Lobby.m_Members;
        // The counter is the index of the member whose data is due next. With members 7 and 9 in
        // the head, the first part must be for 7 and the second for 9; a repeat for 7 or a third
        // part fails. The bounds test has to come first, as it guards the index.
        if (pending.m_MembersWithData >= members.size() || members[pending.m_MembersWithData].m_Id != part.m_Member) {
            fault = "member data out of order";
            return false;
        }
        // The index steps on as the argument is evaluated, so this part goes to the current member
        // and the next part to the one after it.
        return lobby::FromWireData(part.m_Data, lobby::kMaxMemberDataBytes,
                                   members[pending.m_MembersWithData++].m_Data, fault);
    }
    case LobbyKind::CreateAnswer: {
        lobby::CreateAnswerMessage message;
        if (pending.m_Kind != LobbyKind::CreateLobby || !DecodePart(frame, message, fault)) break;
        lobby::LobbyCreateAnswer create;
        create.m_Result = message.m_Result;
        // On any other result the gathered snapshot is left behind and the answer's lobby stays at
        // its default.
        if (message.m_Result == lobby::kCreateOk) create.m_Lobby = std::move(pending.m_Lobby);
        answer = std::move(create);
        return true;
    }
    case LobbyKind::JoinAnswer: {
        lobby::JoinAnswerMessage message;
        if (pending.m_Kind != LobbyKind::JoinLobby || !DecodePart(frame, message, fault)) break;
        lobby::LobbyJoinAnswer join;
        join.m_LobbyId = message.m_LobbyId;
        join.m_Response = message.m_Response;
        if (message.m_Response == lobby::kEnterSuccess) join.m_Lobby = std::move(pending.m_Lobby);
        answer = std::move(join);
        return true;
    }
    case LobbyKind::SearchEntry: {
        lobby::SearchEntryMessage entry;
        // The entries of all pages gather in one vector, so the limit holds for the whole search
        // and not for each page.
        if (pending.m_Kind != LobbyKind::SearchLobbies || pending.m_Entries.size() >= lobby::kMaxSearchResults ||
            !DecodePart(frame, entry, fault)) {
            break;
        }
        lobby::LobbySearchEntry result{entry.m_LobbyId, {}, entry.m_MemberCount};
        if (!lobby::FromWireData(entry.m_Data, lobby::kMaxLobbyDataBytes, result.m_Data, fault)) return false;
        pending.m_Entries.push_back(std::move(result));
        return true;
    }
    case LobbyKind::SearchAnswer: {
        lobby::SearchAnswerMessage message;
        if (pending.m_Kind != LobbyKind::SearchLobbies || !DecodePart(frame, message, fault)) break;
        // Counts the entries since this page began. If the first page brought 50, the page start
        // is 50; after 30 more the size is 80 and the page is 30, which the service's count must
        // equal.
        const std::size_t page = pending.m_Entries.size() - pending.m_PageStart;
        if (message.m_Count != page) {
            fault = "a search answer of " + std::to_string(message.m_Count) + " after " + std::to_string(page) +
                    " entries";
            return false;
        }
        // A nonzero value says that more lobbies follow and names the one to go on after; zero
        // closes the search.
        if (message.m_NextAfter != 0) {
            // The next page goes on from the last lobby of this one; a page
            // that brought nothing or went back would never end.
            if (page == 0 || message.m_NextAfter != pending.m_Entries.back().m_Id ||
                pending.m_Entries.size() >= lobby::kMaxSearchResults) {
                fault = "a search page that goes nowhere";
                return false;
            }
            // The next page is asked for under the same request id, so its entries land in this
            // same pending entry. The page start moves up first, or the next count would include
            // the lobbies already received. The answer stays empty, which keeps the entry alive in
            // HandleAnswerPart.
            pending.m_PageStart = pending.m_Entries.size();
            SendMessage(lobby::SearchLobbiesMessage{pending.m_Filters, message.m_NextAfter}, frame.m_RequestId);
            return true;
        }
        answer = lobby::LobbySearchAnswer{std::move(pending.m_Entries)};
        return true;
    }
    case LobbyKind::LobbyDataAnswer: {
        lobby::LobbyDataAnswerMessage message;
        if (pending.m_Kind != LobbyKind::RequestLobbyData || !DecodePart(frame, message, fault)) break;
        // The data is decoded whether or not the lobby was found, so malformed data is a fault in
        // either case.
        lobby::LobbyDataAnswer data{message.m_LobbyId, message.m_Found != 0, {}};
        if (!lobby::FromWireData(message.m_Data, lobby::kMaxLobbyDataBytes, data.m_Data, fault)) return false;
        answer = std::move(data);
        return true;
    }
    default: break;
    }
    // A decoder that failed has set its own text, which is kept. An empty fault means that the
    // turn test refused the frame.
    if (fault.empty()) fault = "kind " + std::to_string(frame.m_Kind) + " out of turn";
    return false;
}

// ----- Events -----

std::optional<lobby::LobbyEvent> LobbyConnection::DecodeEvent(const LobbyFrame& frame, std::string& fault)
{
    // An empty result always comes with a fault text, which HandleEvent passes on to Lose.
    switch (static_cast<LobbyKind>(frame.m_Kind)) {
    case LobbyKind::MemberChange: {
        lobby::MemberChangeMessage message;
        if (!lobby::DecodeLobbyMessage(frame, message, fault)) return {};
        return lobby::LobbyMemberEvent{message.m_LobbyId, message.m_Member, message.m_PersonaName, message.m_Change,
                                       message.m_Owner};
    }
    case LobbyKind::DataChange: {
        lobby::DataChangeMessage message;
        if (!lobby::DecodeLobbyMessage(frame, message, fault)) return {};
        lobby::LobbyDataEvent event{message.m_LobbyId, message.m_Member, {}};
        // A change whose member is the lobby's own id concerns the lobby's data, so the lobby's
        // limit applies; any other id is a member under the member limit.
        const std::size_t cap =
            message.m_Member == message.m_LobbyId ? lobby::kMaxLobbyDataBytes : lobby::kMaxMemberDataBytes;
        if (!lobby::FromWireData(message.m_Data, cap, event.m_Data, fault)) return {};
        return event;
    }
    case LobbyKind::ChatEntry: {
        lobby::ChatEntryMessage message;
        if (!lobby::DecodeLobbyMessage(frame, message, fault)) return {};
        // Tested before the entry is copied out into a byte vector.
        if (message.m_Entry.size() > lobby::kMaxChatBytes) {
            fault = "a chat entry of " + std::to_string(message.m_Entry.size()) + " bytes";
            return {};
        }
        return lobby::LobbyChatEvent{message.m_LobbyId, message.m_Sender,
                                     std::vector<std::uint8_t>(message.m_Entry.begin(), message.m_Entry.end())};
    }
    case LobbyKind::Friends: {
        lobby::FriendsMessage message;
        if (!lobby::DecodeLobbyMessage(frame, message, fault)) return {};
        lobby::LobbyFriendsEvent event;
        for (const lobby::WireMember& entry : message.m_Friends) {
            event.m_Friends.push_back({entry.m_Id, entry.m_PersonaName});
        }
        return event;
    }
    case LobbyKind::TicketVerdict: {
        lobby::TicketVerdictMessage message;
        if (!lobby::DecodeLobbyMessage(frame, message, fault)) return {};
        return lobby::LobbyTicketVerdictEvent{message.m_ClaimedOwner, message.m_Verdict};
    }
    default: fault = "unknown kind " + std::to_string(frame.m_Kind); return {};
    }
}

// Events belong to no request, so the request id plays no part here. One event that does not
// decode costs the whole link, as a bad answer does.
void LobbyConnection::HandleEvent(const LobbyFrame& frame)
{
    std::string fault;
    std::optional<lobby::LobbyEvent> event = DecodeEvent(frame, fault);
    if (!event) {
        Lose("bad event: " + fault);
        return;
    }
    Report([&](LobbyLinkEvents& events) { events.OnLobbyEvent(std::move(*event)); });
}

// ----- The peer directory -----

std::optional<PeerEndpoint> LobbyConnection::ResolvePeer(std::uint64_t userId)
{
    // Saves the caller a wait when there is no service to ask. The posted work tests the stage
    // again, as the link can be lost before it runs.
    if (!IsSignedIn()) return {};
    // Shared between this thread, the posted work and the map, since this method may time out and
    // return while the others still hold it.
    auto wait = std::make_shared<connection_detail::ResolveWait>();
    asio::post(m_Sockets->m_Io, [this, wait, userId] {
        std::lock_guard<std::mutex> lock(m_ResolveMutex);
        // Nobody would answer now, so the wait is finished here with no endpoint and the caller
        // wakes before its time limit.
        if (m_Stage != Stage::SignedIn) {
            wait->m_FlgDone = true;
            m_ResolveAnswered.notify_all();
            return;
        }
        const std::uint32_t id = NextRequestId();
        // Stored before the question goes out, so the answer finds its wait.
        m_Resolves[id] = wait;
        SendMessage(lobby::ResolvePeerMessage{userId}, id);
    });
    std::unique_lock<std::mutex> lock(m_ResolveMutex);
    // The condition variable serves all waits, so the predicate looks at this one's own flag; it
    // also catches an answer that came before the wait began. This blocks the calling thread, so
    // it must not run on the link's own loop, which has to send the question and read the answer.
    m_ResolveAnswered.wait_for(lock, std::chrono::milliseconds(kResolveTimeoutMs), [&] { return wait->m_FlgDone; });
    // Empty for an unknown peer, a lost link and a time-out alike; the caller cannot tell them
    // apart.
    return wait->m_Endpoint;
}

// The directory is made on the first request and shared from then on. The mutex keeps two threads
// asking at once from making two anchors, of which the link could clear only the last.
std::shared_ptr<const PeerDirectory> LobbyConnection::GetPeerDirectory()
{
    std::lock_guard<std::mutex> lock(m_DirectoryMutex);
    if (!m_Directory) {
        m_Anchor = std::make_shared<connection_detail::DirectoryAnchor>();
        // A plain pointer that keeps nothing alive; it has to be cleared under the anchor's mutex
        // before the link goes, since the directory calls through it.
        m_Anchor->m_Connection = this;
        m_Directory = std::make_shared<connection_detail::ServicePeerDirectory>(m_Anchor);
    }
    return m_Directory;
}

} // namespace middleware::client
