#pragma once

#include "middleware/client/lobby/LobbyStatsStore.h"

#include <memory>
#include <string>

namespace middleware::client::lobby {

// The statistics tables in an SQLite file, on a connection of their own
// beside the file's SqliteLobbyStore (which creates the schema and holds the
// file's lock); the schema is created here too when the file has none.
// Nullptr with "database PATH: fault" in error.
std::unique_ptr<LobbyStatsStore> OpenSqliteStatsStore(const std::string& path, std::string& error);

// The same tables in a private in-memory database (the in-process hub's).
std::unique_ptr<LobbyStatsStore> OpenMemoryStatsStore(std::string& error);

} // namespace middleware::client::lobby
