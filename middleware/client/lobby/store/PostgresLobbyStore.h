#pragma once

#include "middleware/client/lobby/store/DatabaseLobbyStore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct pg_conn;

namespace middleware::client::lobby {

// The lobby service's accounts, friendships and number sequences in a
// PostgreSQL database (tarn_lobby with --database and a connection string).
//
// Opening connects (giving up after kConnectTimeoutSeconds unless the string
// says otherwise), takes the session's advisory lock kAdvisoryLockKey, so a
// second service on the same database is refused at once, then in one
// transaction creates the schema when the database has none, refuses a newer
// one, reads and checks every row and reserves the first blocks of numbers:
// an open that fails changes nothing. Every statement sends its values as
// parameters. A write that fails because the connection went is retried on
// a new connection once the lock is taken again. Lost sessions are noticed
// without a write too: the writer asks the server every second while idle.
// When another service took the lock meanwhile the store reports the
// database lost (SetLostHandler: tarn_lobby stops); without a handler the
// writes wait for the lock.
class PostgresLobbyStore final : public DatabaseLobbyStore {
public:
    static constexpr int kSchemaVersion = 3;
    static constexpr std::int64_t kAdvisoryLockKey = 0x5441524E4C4F4259; // "TARNLOBY"
    static constexpr int kConnectTimeoutSeconds = 10;
    static constexpr int kLockTimeoutMs = 2000;

    // The store of the database the connection string names; nullptr with
    // "database CONNECTION: fault" in error (the password masked).
    static std::unique_ptr<PostgresLobbyStore> Open(const std::string& connection, std::string& error);

    ~PostgresLobbyStore() override;

    PostgresLobbyStore(const PostgresLobbyStore&) = delete;
    PostgresLobbyStore& operator=(const PostgresLobbyStore&) = delete;

private:
    PostgresLobbyStore(std::string label, pg_conn* connection);

    bool WriteAccount(const LobbyAccount& account, std::string& error) override;
    bool WritePersonaName(std::uint32_t accountNumber, const std::string& personaName, std::string& error) override;
    bool WriteFriendship(LobbyFriendship pair, bool present, std::string& error) override;
    bool WriteReservation(std::string_view name, std::uint64_t ceiling, std::string& error) override;
    void RecoverConnection() override;
    void RecoverReserverConnection() override;
    // Asks the server whether the session (and so its lock) is still there;
    // a session gone is reopened and its lock taken again.
    void CheckIdleConnection() override;

    // False with the reason while this store does not hold the lock; the
    // writer thread takes it again when it can.
    bool CheckLockHeld(std::string& error);

    pg_conn* m_Connection;
    pg_conn* m_Reserver = nullptr; // the reserver's connection, without the lock
    std::atomic<bool> m_FlgLockHeld{true}; // set by the writer thread, read by the reserver
};

// Creates the lobby database's schema (accounts and statistics alike) in a
// database without one, upgrades an older one, refuses a newer one; inside
// the caller's transaction. False with the reason in error.
bool EnsurePostgresLobbySchema(pg_conn* connection, std::string& error);
// libpq's message on one line.
void FlattenPostgresMessage(const char* message, std::string& flat);
// Connects as the stores do (time-out, keep-alives, program name).
pg_conn* ConnectToPostgres(const std::string& connection);

} // namespace middleware::client::lobby
