/*
 * Settles which database the lobby uses and opens it for a service embedded in a program. Unless
 * the environment names another, the default address and both embedded openers lead to the same
 * SQLite file. OpenEmbeddedLobbyStore comes before OpenEmbeddedStats, which does not create the
 * folder itself. MakeStoreNeighbours then lets the statistics rules query the store by user id.
 */
#include "middleware/client/service/LobbyServiceDatabase.h"

#include "middleware/client/ClientIdentity.h"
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
    // A variable that is set but empty counts as unset; any other value is returned unchanged.
    if (const char* address = std::getenv("TARN_LOBBY_DATABASE"); address && *address) return address;
    // The user's data folder is this system's own: on a machine where the
    // game never ran, the service makes it, as the program's own service
    // does. A folder that cannot be made is named by the failed open.
    const std::filesystem::path path = GetUserDatabasePath();
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    return "sqlite:" + path.string();
}

std::unique_ptr<lobby::LobbyStore> OpenEmbeddedLobbyStore(std::string& error)
{
    const std::filesystem::path path = GetUserDatabasePath();
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    return lobby::SqliteLobbyStore::Open(path.string(), error);
}

std::optional<EmbeddedStats> OpenEmbeddedStats(const std::filesystem::path& dataFolder, std::string& error)
{
    // The schema loads first, so a failure there leaves the database unopened; either step reports
    // its fault through error.
    std::optional<lobby::LobbyStatsSchema> schema =
        lobby::LobbyStatsSchema::Load(dataFolder / lobby::LobbyStatsSchema::kFileName, error);
    if (!schema) return std::nullopt;
    std::unique_ptr<lobby::LobbyStatsStore> store = lobby::OpenSqliteStatsStore(GetUserDatabasePath().string(), error);
    if (!store) return std::nullopt;
    return EmbeddedStats{std::move(store), std::move(*schema)};
}

// Both callbacks capture the store by reference and query it at each call, so they see later
// changes. Users come in as ids, while the store keys accounts by number, hence the translation
// both ways.
lobby::LobbyStatsRules::Neighbours MakeStoreNeighbours(const lobby::LobbyStore& store)
{
    lobby::LobbyStatsRules::Neighbours neighbours;
    neighbours.m_Friends = [&store](std::uint64_t user) {
        std::vector<std::uint64_t> friends;
        const std::optional<std::uint32_t> own = store.FindAccountNumber(user);
        if (!own) return friends;
        // A friendship is one pair with the user on either side: for number 7, (3, 7) gives 3, (7,
        // 9) gives 9, and (3, 9) is skipped. An unknown user has already returned an empty list.
        for (const auto& [a, b] : store.ListFriendships()) {
            if (a == *own || b == *own) friends.push_back(store.GetUserId(a == *own ? b : a));
        }
        return friends;
    };
    neighbours.m_Names = [&store](std::uint64_t user) {
        const std::optional<std::uint32_t> number = store.FindAccountNumber(user);
        if (!number) return std::string();
        const std::optional<lobby::LobbyAccount> account = store.FindAccount(*number);
        // An id without a number and a number without an account both give an empty name.
        return account ? account->m_PersonaName : std::string();
    };
    return neighbours;
}

} // namespace middleware::client::service
