#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "middleware/client/lobby/LobbyUserId.h"

namespace middleware::client::lobby {

// One account of the lobby service. The service keeps no key: only a salted
// SHA-256 of it, and the salt that went into the hash.
struct LobbyAccount {
    std::uint32_t m_AccountNumber = 0; // the low 32 bits of the user id, never 0
    std::vector<std::uint8_t> m_Salt;
    std::vector<std::uint8_t> m_KeyHash;
    std::string m_PersonaName;

    friend bool operator==(const LobbyAccount&, const LobbyAccount&) = default;
};

// A friendship between two accounts; the lower number first.
using LobbyFriendship = std::pair<std::uint32_t, std::uint32_t>;

// What the lobby service keeps across restarts: accounts, friendships and
// the lobby number sequence. Lobbies, members and their data live in memory
// only and never reach a store.
//
// The calls answer at once: a store answers reads from what it holds in
// memory and may hand its writes to a writer of its own, which logs and
// retries a failed write; WhenStored tells when they are in the database.
// Changes come from the one thread that runs the lobby rules; reads may also
// come from the service's database worker, so a store guards what it holds.
// How rows are laid out is each store's own business.
class LobbyStore {
public:
    virtual ~LobbyStore() = default;

    // The tag of the database, which the user ids of its accounts carry
    // (LobbyUserId.h); 0 for a store without one. It never changes.
    virtual std::uint32_t GetUserIdTag() const { return 0; }
    // The user id of an account of this store.
    std::uint64_t GetUserId(std::uint32_t accountNumber) const
    {
        return MakeAccountUserId(accountNumber, GetUserIdTag());
    }
    // The account number a user id of this store names; empty for an id of
    // another database, even one whose number this store has too.
    std::optional<std::uint32_t> FindAccountNumber(std::uint64_t user) const
    {
        return FindTaggedAccountNumber(user, GetUserIdTag());
    }

    // A new account with a number the store assigns (1, 2, ...); empty when
    // the store cannot take it. A number is never reused once WhenStored has
    // answered true after it: a number handed out but never stored (the
    // service stopped first) may come again after a restart, so nobody may
    // learn it before then.
    virtual std::optional<std::uint32_t> CreateAccount(std::vector<std::uint8_t> salt,
                                                       std::vector<std::uint8_t> keyHash,
                                                       std::string personaName) = 0;
    virtual std::optional<LobbyAccount> FindAccount(std::uint32_t accountNumber) const = 0;
    // Accounts in number order.
    virtual std::vector<LobbyAccount> ListAccounts() const = 0;
    // False for an unknown account.
    virtual bool SetPersonaName(std::uint32_t accountNumber, std::string_view personaName) = 0;

    // Friendships are symmetric: (a, b) and (b, a) are one pair. Adding a
    // pair that exists or removing one that does not answers false; so does
    // a pair naming an unknown account or the same account twice.
    virtual bool AddFriendship(std::uint32_t a, std::uint32_t b) = 0;
    virtual bool RemoveFriendship(std::uint32_t a, std::uint32_t b) = 0;
    virtual bool AreFriends(std::uint32_t a, std::uint32_t b) const = 0;
    // Every pair, lower number first, in order.
    virtual std::vector<LobbyFriendship> ListFriendships() const = 0;

    // Reserves `count` lobby numbers that are never handed out again, not
    // even after a restart, and answers the first; empty when the store
    // cannot reserve them. Numbers start at 1 and never wrap past
    // 0xFFFFFFFF. The rules ask for the next block while the current one
    // still has numbers left, so a store may take its time writing.
    virtual std::optional<std::uint32_t> ReserveLobbyNumbers(std::uint32_t count) = 0;

    // Calls `stored` once every change made before the call is in the
    // database (committed), with true; with false when the store gave them
    // up. A store that keeps nothing calls it at once; a database store calls
    // it on its writer thread, so `stored` must not touch the rules' state.
    virtual void WhenStored(std::function<void(bool stored)> stored) { stored(true); }
};

} // namespace middleware::client::lobby
