#include "middleware/client/lobby/MemoryLobbyStore.h"

#include <limits>
#include <mutex>

namespace middleware::client::lobby {

namespace {

LobbyFriendship MakeFriendship(std::uint32_t a, std::uint32_t b)
{
    return a < b ? LobbyFriendship{a, b} : LobbyFriendship{b, a};
}

} // namespace

std::optional<std::uint32_t> MemoryLobbyStore::CreateAccount(std::vector<std::uint8_t> salt,
                                                             std::vector<std::uint8_t> keyHash,
                                                             std::string personaName)
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_NextAccountNumber == 0) return {}; // all 2^32 - 1 numbers are taken
    const std::uint32_t number = m_NextAccountNumber++;
    m_Accounts[number] = LobbyAccount{number, std::move(salt), std::move(keyHash), std::move(personaName)};
    return number;
}

std::optional<LobbyAccount> MemoryLobbyStore::FindAccount(std::uint32_t accountNumber) const
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Accounts.find(accountNumber);
    if (found == m_Accounts.end()) return {};
    return found->second;
}

std::vector<LobbyAccount> MemoryLobbyStore::ListAccounts() const
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<LobbyAccount> accounts;
    for (const auto& [number, account] : m_Accounts) accounts.push_back(account);
    return accounts;
}

bool MemoryLobbyStore::SetPersonaName(std::uint32_t accountNumber, std::string_view personaName)
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Accounts.find(accountNumber);
    if (found == m_Accounts.end()) return false;
    found->second.m_PersonaName = std::string(personaName);
    return true;
}

bool MemoryLobbyStore::IsKnown(std::uint32_t accountNumber) const
{
    return accountNumber != 0 && (m_FlgAcceptUnknownAccounts || m_Accounts.contains(accountNumber));
}

bool MemoryLobbyStore::AddFriendship(std::uint32_t a, std::uint32_t b)
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    if (a == b || !IsKnown(a) || !IsKnown(b)) return false;
    return m_Friendships.insert(MakeFriendship(a, b)).second;
}

bool MemoryLobbyStore::RemoveFriendship(std::uint32_t a, std::uint32_t b)
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Friendships.erase(MakeFriendship(a, b)) != 0;
}

bool MemoryLobbyStore::AreFriends(std::uint32_t a, std::uint32_t b) const
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Friendships.contains(MakeFriendship(a, b));
}

std::vector<LobbyFriendship> MemoryLobbyStore::ListFriendships() const
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    return {m_Friendships.begin(), m_Friendships.end()};
}

std::optional<std::uint32_t> MemoryLobbyStore::ReserveLobbyNumbers(std::uint32_t count)
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    constexpr std::uint64_t kLast = std::numeric_limits<std::uint32_t>::max();
    if (m_FlgFailReservations || count == 0 || m_NextLobbyNumber + count - 1 > kLast) return {};
    const auto first = static_cast<std::uint32_t>(m_NextLobbyNumber);
    m_NextLobbyNumber += count;
    return first;
}

} // namespace middleware::client::lobby
