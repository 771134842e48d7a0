#pragma once

#include "tests/client/LobbyScript.h"

#include <functional>
#include <string>
#include <vector>

namespace middleware::client::test {

// One scripted lobby case: how many clients, what they do, and what each
// client's callbacks must see, in order ("cN: ..." lines; the order between
// clients does not count).
struct LobbyCase {
    const char* m_Name;
    int m_Clients;
    std::function<void(LobbyScript&)> m_Run;
    std::vector<std::string> m_Expected;
};

// The table every lobby transport runs: the hub and the lobby service alike.
const std::vector<LobbyCase>& GetLobbyCases();

// Runs one case on a world made with the case's number of clients and
// checks each client's log against the case's (a GoogleTest failure per
// client whose log differs).
void RunLobbyCase(LobbyWorld& world, const LobbyCase& lobbyCase);

// Each client's lines in order, for comparing logs client by client.
std::vector<std::vector<std::string>> SplitByClient(const std::vector<std::string>& lines, int clients);

} // namespace middleware::client::test
