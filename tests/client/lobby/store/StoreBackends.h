#pragma once

#include <memory>
#include <string>
#include <vector>

#include "middleware/client/lobby/LobbyStore.h"

namespace tarn_test {

// One kind of lobby store with a database of its own for one test: a fresh
// memory store, an SQLite file in a temporary folder, or a fresh database on
// the PostgreSQL server that TARN_TEST_POSTGRES names (scripts/postgres-test).
// Besides opening stores, a database backend reaches its rows directly, to
// break them the way a damaged or hostile database would.
class StoreBackend {
public:
    enum class Kind { kMemory, kSqlite, kPostgres };

    static std::unique_ptr<StoreBackend> Make(Kind kind);
    static const char* GetKindName(Kind kind);

    virtual ~StoreBackend() = default;

    // Why the backend cannot run here (no PostgreSQL server), or empty.
    virtual std::string GetUnavailableReason() const { return {}; }
    // Whether the store lives on past its object (not the memory store).
    virtual bool IsPersistent() const = 0;
    // A new store on this test's database (the memory backend's one store,
    // the same object each time); nullptr with the reason in error.
    virtual std::shared_ptr<middleware::client::lobby::LobbyStore> Open(std::string& error) = 0;
    // The database as stores name it in messages (a path, or a connection
    // string with "***" for the password), and as stores take it.
    virtual std::string GetLabel() const { return {}; }
    virtual std::string GetAddress() const { return {}; }
    // The password a connection string carries, for the masking checks.
    virtual std::string GetPassword() const { return {}; }

    // Runs statements of the test's own on the database.
    virtual void Execute(const std::string& sql) = 0;
    // Every row of every table of the store, as text, in a fixed order.
    virtual std::string Dump() = 0;
    // A blob literal of the dialect, from hexadecimal digits.
    virtual std::string Blob(const std::string& hex) const = 0;

    // Makes the store's writes fail until ReleaseWrites: SQLite's write lock
    // held by another connection; PostgreSQL's store connection cut and its
    // advisory lock taken by the test.
    virtual void BlockWrites() = 0;
    virtual void ReleaseWrites() = 0;
    // Holds SQLite's write lock from another connection (not for PostgreSQL).
    virtual void LockFile() { BlockWrites(); }
    // Holds the entries table from another connection, as a slow database
    // does: SQLite's write lock; on PostgreSQL an exclusive lock on
    // lobby_entries (reads wait too), the store's own lock untouched.
    // ReleaseWrites lets go.
    virtual void HoldEntries() { BlockWrites(); }
};

} // namespace tarn_test
