#pragma once

#include "middleware/client/lobby/LobbyStatsStore.h"

#include <memory>
#include <string>

namespace middleware::client::lobby {

// The statistics tables in a PostgreSQL database, on a connection of their
// own beside the database's PostgresLobbyStore (which holds its advisory
// lock); the schema is created here too when the database has none. A
// request whose connection went is tried once more on a new connection.
// Nullptr with "database CONNECTION: fault" in error (the password masked).
std::unique_ptr<LobbyStatsStore> OpenPostgresStatsStore(const std::string& connection, std::string& error);

} // namespace middleware::client::lobby
