/*
 * Keeps the user's own name, the names announced for other ids and the friend list, all under one
 * mutex because they are read and written from different threads' calls. Names pass through
 * CutPersonaName on their way in, so readers get them already within the limit.
 */
#include "middleware/client/ClientFriends.h"

#include "middleware/client/ClientIdentity.h"
#include "middleware/client/ClientUser.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace middleware::client {

std::string CutPersonaName(std::string_view name)
{
    if (name.size() <= kMaxPersonaNameBytes) return std::string(name);
    // The name is longer than the limit here, so name[cut] is in range. With a two-byte character
    // at bytes 62 and 63, the cut at 63 hits a continuation byte, steps back to 62 and leaves 62
    // whole bytes.
    std::size_t cut = kMaxPersonaNameBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the
    // character that the cut would split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0u) == 0x80u) --cut;
    return std::string(name.substr(0, cut));
}

ClientFriends::ClientFriends(const ClientUser& user) : m_User(user), m_PersonaName(GetDefaultPersonaName()) {}

std::string ClientFriends::GetPersonaName() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_PersonaName;
}

std::string ClientFriends::GetFriendPersonaName(std::uint64_t id) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (id == m_User.GetSteamID()) return m_PersonaName;
    const auto found = m_KnownNames.find(id);
    return found == m_KnownNames.end() ? std::string() : found->second;
}

void ClientFriends::SetPersonaName(std::string_view name)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_PersonaName = CutPersonaName(name);
}

void ClientFriends::AnnouncePersonaName(std::uint64_t id, std::string_view name)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_KnownNames[id] = CutPersonaName(name);
}

bool ClientFriends::HasFriend(std::uint64_t id, std::int32_t flags) const
{
    // Only the immediate bit counts: flags 0x5 go on to the lookup, flags 0x3 answer false.
    if ((flags & kFriendFlagImmediate) == 0) return false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Friends.contains(id);
}

void ClientFriends::SetFriends(std::vector<std::uint64_t> ids)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Replaces the whole list: ids missing from the new one are friends no more, and duplicates
    // collapse.
    m_Friends = std::set<std::uint64_t>(ids.begin(), ids.end());
}

bool ClientFriends::ActivateGameOverlayInviteDialog(std::uint64_t lobbyId) const
{
    if (!IsValidLobbyId(lobbyId)) return false;
    std::printf("+connect_lobby %llu\n", static_cast<unsigned long long>(lobbyId));
    // Standard output is buffered when it is not a terminal; the flush lets a reading program see
    // the line at once.
    std::fflush(stdout);
    return true;
}

std::string ClientFriends::GetDefaultPersonaName()
{
    // A variable that is set but empty gives an empty name and does not fall through to the login
    // name.
    if (const char* player = std::getenv("TARN_PLAYER_NAME")) return CutPersonaName(player);
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* result = nullptr;
    // A return of 0 with a null result means that the user has no entry. pw_name points into the
    // buffer, so it is copied before the buffer goes.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_name && result->pw_name[0] != '\0') {
        return CutPersonaName(result->pw_name);
    }
    return "Player";
}

} // namespace middleware::client
