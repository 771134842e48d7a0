/*
 * Turns a textual database address into an open store, choosing the SQLite or the PostgreSQL
 * implementation by the parsed kind. Both functions parse the address anew and share nothing, so
 * each call opens its own store.
 */
#include "middleware/client/lobby/store/LobbyStoreFactory.h"

#include "middleware/client/lobby/store/LobbyDatabaseAddress.h"
#include "middleware/client/lobby/store/PostgresLobbyStore.h"
#include "middleware/client/lobby/store/PostgresStatsStore.h"
#include "middleware/client/lobby/store/SqliteLobbyStore.h"
#include "middleware/client/lobby/store/SqliteStatsStore.h"

namespace middleware::client::lobby {

std::unique_ptr<DatabaseLobbyStore> OpenLobbyStore(std::string_view address, std::string& error)
{
    std::string fault;
    const std::optional<LobbyDatabaseAddress> parsed = ParseLobbyDatabaseAddress(address, fault);
    // No label exists yet when parsing fails, so the message gets the plain "database: " prefix;
    // later faults are worded by the opener, which writes error itself.
    if (!parsed) {
        error = "database: " + fault;
        return nullptr;
    }
    if (parsed->m_Kind == LobbyDatabaseAddress::Kind::kSqlite) return SqliteLobbyStore::Open(parsed->m_Target, error);
    return PostgresLobbyStore::Open(parsed->m_Target, error);
}

std::unique_ptr<LobbyStatsStore> OpenStatsStore(std::string_view address, std::string& error)
{
    std::string fault;
    const std::optional<LobbyDatabaseAddress> parsed = ParseLobbyDatabaseAddress(address, fault);
    if (!parsed) {
        error = "database: " + fault;
        return nullptr;
    }
    if (parsed->m_Kind == LobbyDatabaseAddress::Kind::kSqlite) return OpenSqliteStatsStore(parsed->m_Target, error);
    return OpenPostgresStatsStore(parsed->m_Target, error);
}

} // namespace middleware::client::lobby
