#pragma once

#include "middleware/client/PeerDirectory.h"
#include "middleware/client/lobby/LobbySignIn.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace middleware::client {

// The user folder's accounts at one lobby service address: one file per
// address, lobby/<a.b.c.d>_<port>.account under the user folder, mode 0600
// (the keys are the accounts), written whole through a temporary file, one
// account a line, the newest first:
//
//   account <decimal user id> <salt: 32 hex digits> <key: 64 hex digits>
//
// The salt is the one the service's database drew at the registration; the
// service names it again in every challenge, so a client tells its own
// account from another database's account of the same id (a service of
// another program that took the address) and registers anew there instead
// of answering for someone else. Accounts of other databases stay in the
// file (up to kMaxAccounts) for when their service comes back. A file of
// the earlier form ("key <hex>" and "id <decimal>" lines) reads as one
// account whose salt is unknown.
//
// A second program on one machine keeps its own folder (its own TARN_HOME)
// and so its own accounts.
class LobbyAccountFile {
public:
    struct Account {
        std::uint64_t m_UserId = 0;
        lobby::SignInKey m_Key{};
        std::optional<lobby::Salt> m_Salt; // unknown in a file of the earlier form
    };
    static constexpr std::size_t kMaxAccounts = 8;

    LobbyAccountFile(std::filesystem::path folder, const PeerEndpoint& service);

    // Reads the file; false (no account known) when it is missing or holds
    // none, with the fault in `fault` for a damaged one.
    bool Load(std::string& fault);
    const std::vector<Account>& GetAccounts() const noexcept { return m_Accounts; }

    // Makes a fresh key for a registration (getrandom); false when the
    // system gives no random bytes.
    bool MakeKey();
    const lobby::SignInKey& GetNewKey() const noexcept { return m_NewKey; }
    // The new key, registered as `userId` under `salt`, becomes the first
    // account (the oldest beyond kMaxAccounts is forgotten).
    void AddRegistered(std::uint64_t userId, const lobby::Salt& salt);
    // The salt of an account of the earlier form, once its sign-in showed
    // the account is ours.
    void SetSalt(std::size_t index, const lobby::Salt& salt) { m_Accounts.at(index).m_Salt = salt; }
    // Writes the accounts; false with the fault.
    bool Save(std::string& fault) const;

    const std::filesystem::path& GetPath() const noexcept { return m_Path; }

private:
    std::filesystem::path m_Path;
    std::vector<Account> m_Accounts;
    lobby::SignInKey m_NewKey{};
};

} // namespace middleware::client
