#pragma once

#include "middleware/client/lobby/LobbyStore.h"

#include <memory>
#include <string>

namespace middleware::client::service {

// Which database a lobby service keeps its accounts in, by URL:
//   "sqlite:PATH"            a SQLite file
//   "memory:"                nothing kept past the process (tests)
//   anything else            a PostgreSQL connection string
// The default is "sqlite:" and lobby.sqlite3 in the user data folder, unless
// TARN_LOBBY_DATABASE names another.
std::string GetDefaultLobbyDatabase();

// The URL fit for a log line: a PostgreSQL password shows as "***".
std::string DescribeLobbyDatabase(const std::string& url);

// Opens the store; empty with one line naming the database and the fault.
std::unique_ptr<lobby::LobbyStore> OpenLobbyStore(const std::string& url, std::string& fault);

} // namespace middleware::client::service
