#pragma once

#include "middleware/client/PeerDirectory.h"
#include "middleware/client/lobby/LobbySignIn.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace middleware::client {

// The user folder's account at one lobby service: its sign-in key and, once
// registered, its user id. One file per service address,
// lobby/<a.b.c.d>_<port>.account under the user folder, mode 0600 (the key
// is the account), written whole through a temporary file:
//
//   key <64 hex digits>
//   id <decimal user id>        (once registered)
//
// A second program on one machine keeps its own folder (its own TARN_HOME)
// and so its own account.
class LobbyAccountFile {
public:
    LobbyAccountFile(std::filesystem::path folder, const PeerEndpoint& service);

    // Reads the file; false (the account unknown) when it is missing or not
    // of the form above, with the fault in `fault` for a damaged one.
    bool Load(std::string& fault);
    // Makes a fresh key (getrandom) and forgets the id; false when the
    // system gives no random bytes.
    bool MakeKey();
    // Writes the key and id; false with the fault.
    bool Save(std::string& fault) const;

    const lobby::SignInKey& GetKey() const noexcept { return m_Key; }
    bool HasKey() const noexcept { return m_FlgHasKey; }
    std::uint64_t GetUserId() const noexcept { return m_UserId; }
    void SetUserId(std::uint64_t id) noexcept { m_UserId = id; }
    const std::filesystem::path& GetPath() const noexcept { return m_Path; }

private:
    std::filesystem::path m_Path;
    lobby::SignInKey m_Key{};
    bool m_FlgHasKey = false;
    std::uint64_t m_UserId = 0;
};

} // namespace middleware::client
