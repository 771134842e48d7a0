#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace middleware::client {

class ClientUser;

// The longest persona name in bytes: a 64-byte name field keeps its NUL.
constexpr std::size_t kMaxPersonaNameBytes = 63;

// Cuts a name to kMaxPersonaNameBytes of UTF-8 at a character boundary.
std::string CutPersonaName(std::string_view name);

// Persona names: the user's own and those of the ids the transport announced
// (the peers of sessions). Every name is cut where it enters.
class ClientFriends {
public:
    explicit ClientFriends(const ClientUser& user);

    ClientFriends(const ClientFriends&) = delete;
    ClientFriends& operator=(const ClientFriends&) = delete;

    std::string GetPersonaName() const;
    // The own name for the own id, an announced name, else "".
    std::string GetFriendPersonaName(std::uint64_t id) const;

    void SetPersonaName(std::string_view name);
    void AnnouncePersonaName(std::uint64_t id, std::string_view name);

    // TARN_PLAYER_NAME when set, else the login name, else "Player".
    static std::string GetDefaultPersonaName();

private:
    const ClientUser& m_User;
    mutable std::mutex m_Mutex;
    std::string m_PersonaName;                        // under m_Mutex
    std::map<std::uint64_t, std::string> m_KnownNames; // under m_Mutex
};

} // namespace middleware::client
