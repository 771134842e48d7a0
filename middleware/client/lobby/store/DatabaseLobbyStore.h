#pragma once

#include "middleware/client/lobby/LobbyStore.h"
#include "middleware/client/lobby/store/LobbyStoreWriter.h"

#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace middleware::client::lobby {

// What a database holds for the lobby service, as read at open.
struct LobbyStoreContents {
    std::vector<LobbyAccount> m_Accounts;
    std::vector<LobbyFriendship> m_Friendships;
    // The first account and lobby numbers not yet reserved: every number
    // below was handed out, or may have been, before the last stop.
    std::uint64_t m_NextAccountNumber = 1;
    std::uint64_t m_NextLobbyNumber = 1;
    // The tag the database drew when it was made (0: made before tags).
    std::uint32_t m_UserIdTag = 0;
};

// The part of the SQLite and PostgreSQL stores that does not depend on the
// dialect. Reads answer from memory (the contents loaded at open, kept up to
// date by every change, under a mutex: the service's database worker reads
// names and friends too); each change is handed to the writer queue as one
// write of the dialect's, so the caller's thread never waits for the
// database, and WhenStored answers once the writes before it are committed.
//
// Account numbers are handed out at once from memory; each account's row is
// written in one transaction with the account sequence raised above it, so
// a number whose account was stored never returns after a restart, and one
// that was not stored was never told to anybody (the service answers a
// registration only when it is stored). Lobby numbers go to clients at once,
// so they come only below a stored value the database confirmed, raised a
// block ahead of use by a reserver of its own (a second connection and
// thread), which never waits behind the account writes queued on the
// writer; a sequence whose raise cannot be written runs dry (its
// reservations answer empty) instead of handing out unconfirmed numbers.
//
// A subclass loads and checks the contents and writes the first blocks in
// its open step, then calls Adopt; its destructor calls StopWriter before
// the connections go, because the writes run on them.
class DatabaseLobbyStore : public LobbyStore {
public:
    static constexpr std::uint64_t kAccountBlock = 64;
    static constexpr std::uint64_t kLobbyBlock = 1024;
    // One above the highest account or lobby number (32 bits, never 0).
    static constexpr std::uint64_t kNumberEnd = std::uint64_t{1} << 32;
    // A salt is 1..64 bytes; the hash is a SHA-256.
    static constexpr std::size_t kMaxSaltBytes = 64;
    static constexpr std::size_t kKeyHashBytes = 32;

    ~DatabaseLobbyStore() override;

    std::optional<std::uint32_t> CreateAccount(std::vector<std::uint8_t> salt, std::vector<std::uint8_t> keyHash,
                                               std::string personaName) override;
    std::optional<LobbyAccount> FindAccount(std::uint32_t accountNumber) const override;
    std::vector<LobbyAccount> ListAccounts() const override;
    bool SetPersonaName(std::uint32_t accountNumber, std::string_view personaName) override;

    bool AddFriendship(std::uint32_t a, std::uint32_t b) override;
    bool RemoveFriendship(std::uint32_t a, std::uint32_t b) override;
    bool AreFriends(std::uint32_t a, std::uint32_t b) const override;
    std::vector<LobbyFriendship> ListFriendships() const override;

    std::optional<std::uint32_t> ReserveLobbyNumbers(std::uint32_t count) override;
    std::uint32_t GetUserIdTag() const override { return m_UserIdTag; }
    void WhenStored(std::function<void(bool stored)> stored) override;

    // Waits until every change made so far is in the database; false when
    // that did not happen within timeout (the writes go on being retried).
    bool WaitUntilWritten(std::chrono::milliseconds timeout);
    // Changes that failed at least once and were then written.
    std::uint64_t GetRetriedWriteCount() const;
    // The database as log lines name it (a password masked).
    const std::string& GetLabel() const noexcept { return m_Label; }

    // What the owner does when the store lost the database to another
    // service (its lock taken while its connection was gone): called once,
    // on the writer thread, with the reason. Without one the writes wait
    // until the lock comes back.
    using LostHandler = std::function<void(const std::string& reason)>;
    void SetLostHandler(LostHandler handler);

    // Checks every row against the limits the store keeps; false with the
    // first fault (table, row and rule) in error.
    static bool CheckContents(const LobbyStoreContents& contents, std::string& error);
    // The sequences' stored values after the blocks an open reserves.
    static std::uint64_t GetOpeningAccountCeiling(const LobbyStoreContents& contents);
    static std::uint64_t GetOpeningLobbyCeiling(const LobbyStoreContents& contents);

    // A new database's tag, from the system's random source: 1..kMaxUserIdTag
    // (0 is the tag of the databases made before tags). False with the
    // reason when the system gives no random bytes.
    static bool DrawUserIdTag(std::uint32_t& tag, std::string& error);

    // The sequence names the stores write, one row each.
    static constexpr std::string_view kAccountSequence = "account";
    static constexpr std::string_view kLobbySequence = "lobby";

protected:
    explicit DatabaseLobbyStore(std::string label);

    // Takes the checked contents; the sequences hand out numbers from where
    // they stood up to the ceilings the open wrote.
    void Adopt(LobbyStoreContents contents, std::uint64_t accountCeiling, std::uint64_t lobbyCeiling);
    void StopWriter();

    // The dialect's writes, run on the writer thread one at a time. Each may
    // run again after a failure that happened after the database took it, so
    // each leaves the same rows however often it runs.
    // Writes the account and raises the account sequence above its number,
    // in one transaction.
    virtual bool WriteAccount(const LobbyAccount& account, std::string& error) = 0;
    virtual bool WritePersonaName(std::uint32_t accountNumber, const std::string& personaName,
                                  std::string& error) = 0;
    virtual bool WriteFriendship(LobbyFriendship pair, bool present, std::string& error) = 0;
    // Raises a sequence's stored value to at least ceiling, on the
    // reserver's own connection and thread.
    virtual bool WriteReservation(std::string_view name, std::uint64_t ceiling, std::string& error) = 0;
    // Called on the writer (the reserver) thread before a retry: reconnect,
    // take locks again.
    virtual void RecoverConnection() {}
    virtual void RecoverReserverConnection() {}
    // Called on the writer thread while no write waits, every
    // LobbyStoreWriter::kIdleInterval: a store that holds a lock checks it
    // there, so that its loss is noticed without a write.
    virtual void CheckIdleConnection() {}
    // Tells the owner the database was lost (once; see SetLostHandler).
    void ReportLost(const std::string& reason);

private:
    struct Sequence {
        std::string_view m_Name;
        std::uint64_t m_Block = 0;
        std::uint64_t m_Next = 1;
        std::uint64_t m_Confirmed = 1;  // the stored value; guarded by m_SequenceMutex
        bool m_FlgRaising = false;      // a raise is queued or being written
    };

    // The first of count numbers below the confirmed ceiling, or empty;
    // queues a raise when less than half a block is left.
    std::optional<std::uint32_t> TakeNumbers(Sequence& sequence, std::uint64_t count);
    // Under m_DataMutex.
    bool IsKnown(std::uint32_t accountNumber) const { return m_Accounts.count(accountNumber) != 0; }
    void Post(LobbyStoreWriter::Write write);

    std::string m_Label;
    std::uint32_t m_UserIdTag = 0; // set by Adopt, before any other thread runs
    mutable std::mutex m_DataMutex; // guards the accounts and friendships
    std::map<std::uint32_t, LobbyAccount> m_Accounts;
    std::set<LobbyFriendship> m_Friendships;
    mutable std::mutex m_SequenceMutex;
    Sequence m_AccountNumbers;      // m_Next only: rows carry their own raise
    Sequence m_LobbyNumbers;
    std::unique_ptr<LobbyStoreWriter> m_Writer;
    std::unique_ptr<LobbyStoreWriter> m_Reserver;
    std::mutex m_LostMutex;
    LostHandler m_LostHandler;
    bool m_FlgLostReported = false;
};

// Whether a persona name may be stored: at most the rules' length, no
// control characters, well-formed UTF-8.
bool IsStorablePersonaName(std::string_view name);

} // namespace middleware::client::lobby
