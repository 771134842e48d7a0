#pragma once

#include "middleware/client/lobby/LobbyStatsStore.h"
#include "middleware/client/lobby/store/DatabaseLobbyStore.h"

#include <memory>
#include <string>
#include <string_view>

namespace middleware::client::lobby {

// Opens the store a database address names (LobbyDatabaseAddress.h):
// "sqlite:PATH" or a PostgreSQL connection string, as tarn_lobby takes it
// from --database or TARN_LOBBY_DATABASE. Nullptr with one message naming
// the database (its password masked) and the fault in error.
std::unique_ptr<DatabaseLobbyStore> OpenLobbyStore(std::string_view address, std::string& error);

// The statistics tables of the same database, on a connection of their own;
// opened after OpenLobbyStore, whose open creates or upgrades the schema.
std::unique_ptr<LobbyStatsStore> OpenStatsStore(std::string_view address, std::string& error);

} // namespace middleware::client::lobby
