#pragma once

#include "middleware/client/lobby/LobbyStatsStore.h"
#include "middleware/client/lobby/LobbyStore.h"

#include <filesystem>
#include <memory>
#include <string>

namespace middleware::client::service {

// tarn_lobby's database unless told: TARN_LOBBY_DATABASE, else "sqlite:" and
// lobby.sqlite3 in the user data folder.
std::string GetDefaultLobbyDatabase();

// The database of the service a program runs itself: lobby.sqlite3 in its
// own user data folder. Empty with one line naming the file and the fault.
std::unique_ptr<lobby::LobbyStore> OpenEmbeddedLobbyStore(std::string& error);
// The statistics tables of that database, opened after the lobby store.
std::unique_ptr<lobby::LobbyStatsStore> OpenEmbeddedStatsStore(std::string& error);

} // namespace middleware::client::service
