#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

    // The friend flag of HasFriend that friends kept by the lobby service
    // answer to.
    static constexpr std::int32_t kFriendFlagImmediate = 0x4;

    // Whether `id` is a friend of one of the kinds in `flags`: the lobby
    // service's friends are immediate friends.
    bool HasFriend(std::uint64_t id, std::int32_t flags) const;
    // The user's friends as the lobby service last named them.
    void SetFriends(std::vector<std::uint64_t> ids);

    // There is no overlay: the invitation is written on standard output as
    // "+connect_lobby <id>" for the player to pass on. False for an id that
    // names no lobby.
    bool ActivateGameOverlayInviteDialog(std::uint64_t lobbyId) const;

    // TARN_PLAYER_NAME when set, else the login name, else "Player".
    static std::string GetDefaultPersonaName();

private:
    const ClientUser& m_User;
    mutable std::mutex m_Mutex;
    std::string m_PersonaName;                        // under m_Mutex
    std::map<std::uint64_t, std::string> m_KnownNames; // under m_Mutex
    std::set<std::uint64_t> m_Friends;                 // under m_Mutex
};

} // namespace middleware::client
