#pragma once

#include "tests/client/LobbyWorld.h"

#include "middleware/client/ClientCallback.h"
#include "middleware/client/MatchmakingRecords.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace middleware::client::test {

// Runs lobby operations on a world's clients and records, per client, what
// its callbacks and call results saw, with ids written as names: "c1" for
// client 1's user, "L0" for the first lobby seen. The same script gives the
// same log on every world.
class LobbyScript {
public:
    using Filter = std::tuple<std::string, std::int32_t, std::int32_t>; // key, value, comparison

    explicit LobbyScript(LobbyWorld& world);
    ~LobbyScript();

    LobbyScript(const LobbyScript&) = delete;
    LobbyScript& operator=(const LobbyScript&) = delete;

    LobbyWorld& World() { return m_World; }
    ClientMatchmaking& Matchmaking(int client) { return m_World.At(client).Matchmaking(); }
    std::uint64_t UserId(int client) { return m_World.At(client).User().GetSteamID(); }

    // Each runs the call and pumps until its result is in; answers the lobby
    // (0 when none), the enter response or the listed lobbies.
    std::uint64_t Create(int client, std::int32_t type, std::int32_t capacity);
    std::int32_t Join(int client, std::uint64_t lobby);
    std::vector<std::uint64_t> Search(int client, const std::vector<Filter>& filters, bool distanceFilter = false);
    void RequestData(int client, std::uint64_t lobby);

    // These log whether the call was accepted, then pump.
    bool SetData(int client, std::uint64_t lobby, const std::string& key, const std::string& value);
    bool SetMemberData(int client, std::uint64_t lobby, const std::string& key, const std::string& value);
    bool Chat(int client, std::uint64_t lobby, const std::string& text);
    void Leave(int client, std::uint64_t lobby);

    // Adds a line of the script's own to a client's log.
    void Note(int client, const std::string& text);
    // The client's view of a lobby as one line: members, owner and limit.
    void NoteView(int client, std::uint64_t lobby);

    std::string Name(std::uint64_t id);
    // Every client's lines, "cN: ..." each, client by client.
    std::vector<std::string> Log() const;

private:
    void Record(int client, const std::string& text);

    LobbyWorld& m_World;
    std::vector<std::uint64_t> m_Lobbies; // in the order first seen
    std::map<int, std::vector<std::string>> m_Lines;
    std::vector<std::unique_ptr<ClientCallback<LobbyChatUpdate_t>>> m_OnMember;
    std::vector<std::unique_ptr<ClientCallback<LobbyDataUpdate_t>>> m_OnData;
    std::vector<std::unique_ptr<ClientCallback<LobbyChatMsg_t>>> m_OnChat;
    std::vector<std::unique_ptr<ClientCallback<ValidateAuthTicketResponse_t>>> m_OnVerdict;
};

} // namespace middleware::client::test
