/*
 * Drives the clients of a lobby world through matchmaking calls and turns what each of them sees
 * into lines of text that can be compared. The constructor hooks four kinds of callback for each
 * client, and these handlers write lines whenever an event is delivered. An action such as
 * creating, joining or chatting makes the matchmaking call, then pumps the world so that answers
 * and events reach the handlers before it returns. Ids pass through one shared naming table, so
 * the text holds short labels rather than ids that differ from run to run.
 */
#include "tests/client/LobbyScript.h"

#include "middleware/client/ClientCallResult.h"

#include <cstdio>
#include <optional>

namespace middleware::client::test {

namespace {

// Lower-case hex without padding, so 4 gives "0x4". The longest result, "0x" with eight digits and
// the terminator, takes 11 of the 16 characters.
std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Short entries are shown; long ones by size and their first and last byte.
std::string ShowEntry(const std::vector<char>& bytes)
{
    // An empty entry takes this branch and shows as '', which also keeps front() and back() below
    // from being called on an empty vector. 16 bytes are still quoted whole, while 17 bytes from
    // 'a' to 'z' show as "17 bytes a..z".
    if (bytes.size() <= 16) return "'" + std::string(bytes.begin(), bytes.end()) + "'";
    return std::to_string(bytes.size()) + " bytes " + bytes.front() + ".." + bytes.back();
}

} // namespace

LobbyScript::LobbyScript(LobbyWorld& world) : m_World(world)
{
    // Clients are counted once here, so one added to the world later would get no handlers. The
    // handlers hold this script's address and a copy of c, as the loop variable itself is gone by
    // the time they run.
    for (int c = 0; c < world.Size(); ++c) {
        ClientCallbacks& callbacks = world.At(c).Callbacks();
        m_OnMember.push_back(std::make_unique<ClientCallback<LobbyChatUpdate_t>>(
            callbacks, [this, c](const LobbyChatUpdate_t& update) {
                // Read inside the handler: the view as the event left it.
                const std::uint64_t lobby = update.m_ulSteamIDLobby;
                Record(c, "member " + Name(lobby) + " " + Name(update.m_ulSteamIDUserChanged) + " " +
                              Hex(update.m_rgfChatMemberStateChange) + " owner " +
                              Name(Matchmaking(c).GetLobbyOwner(lobby)) + " members " +
                              std::to_string(Matchmaking(c).GetNumLobbyMembers(lobby)));
            }));
        m_OnData.push_back(std::make_unique<ClientCallback<LobbyDataUpdate_t>>(
            callbacks, [this, c](const LobbyDataUpdate_t& update) {
                Record(c, "data " + Name(update.m_ulSteamIDLobby) + " " + Name(update.m_ulSteamIDMember) +
                              (update.m_bSuccess ? " ok" : " failed"));
            }));
        m_OnChat.push_back(std::make_unique<ClientCallback<LobbyChatMsg_t>>(
            callbacks, [this, c](const LobbyChatMsg_t& message) {
                std::vector<char> buffer(4096);
                std::uint64_t sender = 0;
                std::int32_t type = 0;
                const std::int32_t size = Matchmaking(c).GetLobbyChatEntry(
                    message.m_ulSteamIDLobby, static_cast<std::int32_t>(message.m_iChatID), &sender, buffer.data(),
                    static_cast<std::int32_t>(buffer.size()), &type);
                // Cuts the buffer to the bytes read: a size of 5 leaves five characters to show,
                // and a negative size becomes 0 instead of wrapping to a huge unsigned length.
                buffer.resize(static_cast<std::size_t>(std::max(0, size)));
                // The sender named by the event and the one stored with the entry are both
                // written, so a disagreement between them shows in the line.
                Record(c, "chat " + Name(message.m_ulSteamIDLobby) + " from " + Name(message.m_ulSteamIDUser) +
                              " entry by " + Name(sender) + " " + ShowEntry(buffer));
            }));
        m_OnVerdict.push_back(std::make_unique<ClientCallback<ValidateAuthTicketResponse_t>>(
            callbacks, [this, c](const ValidateAuthTicketResponse_t& response) {
                Record(c, "ticket of " + Name(response.m_SteamID) + " verdict " +
                              std::to_string(response.m_eAuthSessionResponse));
            }));
    }
}

LobbyScript::~LobbyScript() = default;

// Zero gives "none", a client's user id "c" and its index, and an id that is neither a user's nor
// a valid lobby's "id" and the number. Lobbies are numbered by first mention across all clients:
// the first is L0, the next L1, and L0 comes back whenever the first is named again. Naming a new
// lobby therefore changes state, and an extra call can shift later labels.
std::string LobbyScript::Name(std::uint64_t id)
{
    if (id == 0) return "none";
    for (int c = 0; c < m_World.Size(); ++c) {
        if (UserId(c) == id) return "c" + std::to_string(c);
    }
    if (!IsValidLobbyId(id)) return "id" + std::to_string(id);
    for (std::size_t i = 0; i < m_Lobbies.size(); ++i) {
        if (m_Lobbies[i] == id) return "L" + std::to_string(i);
    }
    m_Lobbies.push_back(id);
    return "L" + std::to_string(m_Lobbies.size() - 1);
}

void LobbyScript::Record(int client, const std::string& text) { m_Lines[client].push_back(text); }

void LobbyScript::Note(int client, const std::string& text) { Record(client, "note " + text); }

// Writes the lobby as this client currently sees it, for example "view L0 members c0 c1 (2) owner
// c0 limit 4".
void LobbyScript::NoteView(int client, std::uint64_t lobby)
{
    ClientMatchmaking& matchmaking = Matchmaking(client);
    std::string text = "view " + Name(lobby) + " members";
    const std::int32_t count = matchmaking.GetNumLobbyMembers(lobby);
    for (std::int32_t i = 0; i < count; ++i) text += " " + Name(matchmaking.GetLobbyMemberByIndex(lobby, i));
    text += " (" + std::to_string(count) + ") owner " + Name(matchmaking.GetLobbyOwner(lobby)) + " limit " +
            std::to_string(matchmaking.GetLobbyMemberLimit(lobby));
    Record(client, text);
}

// Lines are grouped by client, each group in the order recorded; the order of events between two
// clients is not kept.
std::vector<std::string> LobbyScript::Log() const
{
    std::vector<std::string> lines;
    for (const auto& [client, own] : m_Lines) {
        for (const std::string& line : own) lines.push_back("c" + std::to_string(client) + ": " + line);
    }
    return lines;
}

// Returns the id from the answer whatever its result code, or 0 when no answer came.
std::uint64_t LobbyScript::Create(int client, std::int32_t type, std::int32_t capacity)
{
    ClientCallResult<LobbyCreated_t> result(m_World.At(client).Callbacks());
    std::optional<LobbyCreated_t> created;
    result.Set(Matchmaking(client).CreateLobby(type, capacity), [&](const LobbyCreated_t& record, bool ioFailure) {
        created = record;
        Record(client, "created " + Name(record.m_ulSteamIDLobby) + " result " + std::to_string(record.m_eResult) +
                           (ioFailure ? " io failure" : ""));
    });
    // The handler writes to locals by reference, so the answer has to be delivered here, before
    // they go out of scope.
    m_World.Pump();
    if (!created) Record(client, "create unanswered");
    return created ? created->m_ulSteamIDLobby : 0;
}

// Returns the response code of the answer, or -1 when none came. A response of 1 also adds a view
// line right after the "entered" line.
std::int32_t LobbyScript::Join(int client, std::uint64_t lobby)
{
    ClientCallResult<LobbyEnter_t> result(m_World.At(client).Callbacks());
    std::optional<std::int32_t> response;
    result.Set(Matchmaking(client).JoinLobby(lobby), [&](const LobbyEnter_t& record, bool ioFailure) {
        response = static_cast<std::int32_t>(record.m_EChatRoomEnterResponse);
        Record(client, "entered " + Name(record.m_ulSteamIDLobby) + " response " + std::to_string(*response) +
                           (ioFailure ? " io failure" : ""));
        // The view is there when the result is delivered.
        if (*response == 1) NoteView(client, lobby);
    });
    m_World.Pump();
    if (!response) Record(client, "join unanswered");
    return response.value_or(-1);
}

std::vector<std::uint64_t> LobbyScript::Search(int client, const std::vector<Filter>& filters, bool distanceFilter)
{
    ClientMatchmaking& matchmaking = Matchmaking(client);
    // Filters are set on the client's matchmaking object by separate calls, so they have to come
    // before RequestLobbyList.
    for (const auto& [key, value, comparison] : filters) {
        matchmaking.AddRequestLobbyListNumericalFilter(key, value, comparison);
    }
    if (distanceFilter) matchmaking.AddRequestLobbyListDistanceFilter(3);
    ClientCallResult<LobbyMatchList_t> result(m_World.At(client).Callbacks());
    std::vector<std::uint64_t> lobbies;
    bool answered = false;
    result.Set(matchmaking.RequestLobbyList(), [&](const LobbyMatchList_t& record, bool ioFailure) {
        answered = true;
        std::string text = "found " + std::to_string(record.m_nLobbiesMatching);
        text += ioFailure ? " io failure:" : ":";
        // The ids are fetched by index while the result is being handled, and are returned in that
        // order. Two lobbies with one and three members read "found 2: L0(1) L1(3)".
        for (std::uint32_t i = 0; i < record.m_nLobbiesMatching; ++i) {
            const std::uint64_t lobby = matchmaking.GetLobbyByIndex(static_cast<std::int32_t>(i));
            lobbies.push_back(lobby);
            text += " " + Name(lobby) + "(" + std::to_string(matchmaking.GetNumLobbyMembers(lobby)) + ")";
        }
        Record(client, text);
    });
    m_World.Pump();
    if (!answered) Record(client, "search unanswered");
    return lobbies;
}

void LobbyScript::RequestData(int client, std::uint64_t lobby)
{
    // Recorded before the pump, so the line stands ahead of any data event the pump delivers to
    // this client.
    Record(client, std::string("request data ") + Name(lobby) +
                       (Matchmaking(client).RequestLobbyData(lobby) ? " accepted" : " refused"));
    m_World.Pump();
}

// The returned value is only the immediate answer of the call; what the change leads to appears as
// data lines during the pump.
bool LobbyScript::SetData(int client, std::uint64_t lobby, const std::string& key, const std::string& value)
{
    const bool accepted = Matchmaking(client).SetLobbyData(lobby, key, value);
    Record(client, "set data " + key + (accepted ? " accepted" : " refused"));
    m_World.Pump();
    return accepted;
}

bool LobbyScript::SetMemberData(int client, std::uint64_t lobby, const std::string& key, const std::string& value)
{
    const bool accepted = Matchmaking(client).SetLobbyMemberData(lobby, key, value);
    Record(client, "set member data " + key + (accepted ? " accepted" : " refused"));
    m_World.Pump();
    return accepted;
}

bool LobbyScript::Chat(int client, std::uint64_t lobby, const std::string& text)
{
    // The length is passed without a terminator, so "hello" is sent as 5 bytes and logged as "chat
    // of 5 accepted". The text itself shows up only through the chat handlers.
    const bool accepted =
        Matchmaking(client).SendLobbyChatMsg(lobby, text.data(), static_cast<std::int32_t>(text.size()));
    Record(client, "chat of " + std::to_string(text.size()) + (accepted ? " accepted" : " refused"));
    m_World.Pump();
    return accepted;
}

void LobbyScript::Leave(int client, std::uint64_t lobby)
{
    Matchmaking(client).LeaveLobby(lobby);
    Record(client, "left " + Name(lobby));
    m_World.Pump();
}

} // namespace middleware::client::test
