#pragma once

#include "middleware/client/lobby/LobbyStore.h"

#include <map>
#include <mutex>
#include <set>

namespace middleware::client::lobby {

// A store that forgets everything when it goes: the in-process hub's, and
// the reference the database stores are tested against.
class MemoryLobbyStore final : public LobbyStore {
public:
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

    // Lets a friendship name an account the store has never seen: the hub's
    // users are named by the test, not registered.
    void SetAcceptUnknownAccounts(bool accept) noexcept { m_FlgAcceptUnknownAccounts = accept; }
    // Makes every later reservation fail, as a database that went away does.
    void SetReservationFailure(bool fail) noexcept { m_FlgFailReservations = fail; }

private:
    bool IsKnown(std::uint32_t accountNumber) const;

    // Reads may come from the service's database worker.
    mutable std::mutex m_Mutex;
    std::map<std::uint32_t, LobbyAccount> m_Accounts;
    std::set<LobbyFriendship> m_Friendships;
    std::uint32_t m_NextAccountNumber = 1;
    std::uint64_t m_NextLobbyNumber = 1;
    bool m_FlgAcceptUnknownAccounts = false;
    bool m_FlgFailReservations = false;
};

} // namespace middleware::client::lobby
