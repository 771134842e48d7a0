#pragma once

#include "middleware/client/lobby/store/DatabaseLobbyStore.h"

#include <chrono>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace middleware::client::lobby {

// The lobby service's accounts, friendships and number sequences in an SQLite
// file (the program's embedded service, and tarn_lobby's default).
//
// Opening takes an exclusive lock on the file (flock, held while the store
// lives), so a second store on the same file, in this process or another,
// is refused at once; creates the schema when the file has none and refuses
// a schema newer than this program's; reads and checks every row; and
// reserves the first blocks of numbers, all in one transaction, so an open
// that fails changes nothing. The file is made readable by its owner only
// (it holds the hashes that sign users in). The journal is a write-ahead log
// with every commit synced (synchronous = FULL), so a write the store called
// stored outlives a crash of the process or the machine; a busy file is
// waited for kBusyTimeout.
class SqliteLobbyStore final : public DatabaseLobbyStore {
public:
    static constexpr int kSchemaVersion = 3;
    static constexpr std::chrono::milliseconds kBusyTimeout{2000};

    // The store of the file at path, created when missing; nullptr with
    // "database PATH: fault" in error.
    static std::unique_ptr<SqliteLobbyStore> Open(const std::string& path, std::string& error);

    ~SqliteLobbyStore() override;

    SqliteLobbyStore(const SqliteLobbyStore&) = delete;
    SqliteLobbyStore& operator=(const SqliteLobbyStore&) = delete;

private:
    SqliteLobbyStore(std::string path, sqlite3* database, int lockFile);

    bool WriteAccount(const LobbyAccount& account, std::string& error) override;
    bool WritePersonaName(std::uint32_t accountNumber, const std::string& personaName, std::string& error) override;
    bool WriteFriendship(LobbyFriendship pair, bool present, std::string& error) override;
    bool WriteReservation(std::string_view name, std::uint64_t ceiling, std::string& error) override;

    // Prepares the statements of the writes and opens the reserver's
    // connection; false with SQLite's reason.
    bool PrepareWrites(std::string& error);
    // Runs a prepared statement that returns no rows, then resets it.
    bool RunStatement(sqlite3* database, sqlite3_stmt* statement, std::string& error);
    // Binds and runs a raise of a sequence (either connection's statement).
    bool RaiseSequence(sqlite3* database, sqlite3_stmt* statement, std::string_view name, std::uint64_t ceiling,
                       std::string& error);

    sqlite3* m_Database;
    sqlite3* m_Reserver = nullptr; // the reserver's connection to the same file
    int m_LockFile;
    sqlite3_stmt* m_UpsertAccount = nullptr;
    sqlite3_stmt* m_UpdatePersonaName = nullptr;
    sqlite3_stmt* m_InsertFriendship = nullptr;
    sqlite3_stmt* m_DeleteFriendship = nullptr;
    sqlite3_stmt* m_RaiseSequence = nullptr;
    sqlite3_stmt* m_ReserverRaise = nullptr;
};

// Creates the lobby database's schema (accounts and statistics alike) in a
// file without one, upgrades an older one, refuses a newer one; inside the
// caller's transaction. False with the reason in error.
bool EnsureSqliteLobbySchema(sqlite3* database, std::string& error);

} // namespace middleware::client::lobby
