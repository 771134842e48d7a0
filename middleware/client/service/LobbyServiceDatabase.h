#pragma once

#include "middleware/client/lobby/LobbyStatsRules.h"
#include "middleware/client/lobby/LobbyStatsSchema.h"
#include "middleware/client/lobby/LobbyStatsStore.h"
#include "middleware/client/lobby/LobbyStore.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace middleware::client::service {

// tarn_lobby's database unless told: TARN_LOBBY_DATABASE, else "sqlite:" and
// lobby.sqlite3 in the user data folder.
std::string GetDefaultLobbyDatabase();

// The database of the service a program runs itself: lobby.sqlite3 in its
// own user data folder. Empty with one line naming the file and the fault.
std::unique_ptr<lobby::LobbyStore> OpenEmbeddedLobbyStore(std::string& error);
// The statistics of the service a program runs itself: the tables of that
// database (opened after the lobby store) and the schema of the program's
// data folder (online/schema.txt). Empty with one line naming the file and
// the fault.
struct EmbeddedStats {
    std::unique_ptr<lobby::LobbyStatsStore> m_Store;
    lobby::LobbyStatsSchema m_Schema;
};
std::optional<EmbeddedStats> OpenEmbeddedStats(const std::filesystem::path& dataFolder, std::string& error);

// Names and friends for the statistics rules, read from the store (which
// guards them), so that the rules may run on the database worker. The store
// outlives the answer.
lobby::LobbyStatsRules::Neighbours MakeStoreNeighbours(const lobby::LobbyStore& store);

} // namespace middleware::client::service
