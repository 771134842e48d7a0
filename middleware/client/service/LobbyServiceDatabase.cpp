#include "middleware/client/service/LobbyServiceDatabase.h"

#include "middleware/client/ClientStorage.h"
#include "middleware/client/lobby/store/SqliteLobbyStore.h"
#include "middleware/client/lobby/store/SqliteStatsStore.h"

#include <cstdlib>
#include <system_error>

namespace middleware::client::service {

namespace {

std::filesystem::path GetUserDatabasePath()
{
    return ClientStorage::GetStorageFolder() / ClientStorage::kLobbyFolder / "lobby.sqlite3";
}

} // namespace

std::string GetDefaultLobbyDatabase()
{
    if (const char* address = std::getenv("TARN_LOBBY_DATABASE"); address && *address) return address;
    return "sqlite:" + GetUserDatabasePath().string();
}

std::unique_ptr<lobby::LobbyStore> OpenEmbeddedLobbyStore(std::string& error)
{
    const std::filesystem::path path = GetUserDatabasePath();
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    return lobby::SqliteLobbyStore::Open(path.string(), error);
}

std::unique_ptr<lobby::LobbyStatsStore> OpenEmbeddedStatsStore(std::string& error)
{
    return lobby::OpenSqliteStatsStore(GetUserDatabasePath().string(), error);
}

} // namespace middleware::client::service
