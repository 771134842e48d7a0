#pragma once

#include <cstdint>

namespace middleware::client {

// A 64-bit user or lobby identifier: bits 56..63 universe, 52..55 account
// type, 32..51 instance, 0..31 account id.
constexpr std::uint64_t MakeSteamId(std::uint32_t universe, std::uint32_t accountType, std::uint32_t instance,
                                    std::uint32_t accountId) noexcept
{
    return (std::uint64_t{universe & 0xFFu} << 56) | (std::uint64_t{accountType & 0xFu} << 52) |
           (std::uint64_t{instance & 0xFFFFFu} << 32) | std::uint64_t{accountId};
}

constexpr std::uint32_t kUniversePublic = 1;
constexpr std::uint32_t kAccountTypeIndividual = 1;
constexpr std::uint32_t kAccountTypeChat = 8;
constexpr std::uint32_t kInstanceDesktop = 1;
// The instance bit that marks a chat account as a lobby.
constexpr std::uint32_t kInstanceFlagLobby = 0x40000;

constexpr std::uint32_t GetIdUniverse(std::uint64_t id) noexcept { return static_cast<std::uint32_t>(id >> 56); }
constexpr std::uint32_t GetIdAccountType(std::uint64_t id) noexcept
{
    return static_cast<std::uint32_t>(id >> 52) & 0xFu;
}
constexpr std::uint32_t GetIdInstance(std::uint64_t id) noexcept
{
    return static_cast<std::uint32_t>(id >> 32) & 0xFFFFFu;
}
constexpr std::uint32_t GetIdAccountNumber(std::uint64_t id) noexcept { return static_cast<std::uint32_t>(id); }

// A user of the public universe on a desktop instance.
constexpr std::uint64_t MakeUserId(std::uint32_t accountId) noexcept
{
    return MakeSteamId(kUniversePublic, kAccountTypeIndividual, kInstanceDesktop, accountId);
}

constexpr std::uint64_t MakeLobbyId(std::uint32_t accountId) noexcept
{
    return MakeSteamId(kUniversePublic, kAccountTypeChat, kInstanceFlagLobby, accountId);
}

// Universes 1 to 4 are the real ones; 0 is invalid and 5 and above unknown.
constexpr bool IsKnownUniverse(std::uint64_t id) noexcept
{
    return GetIdUniverse(id) >= 1 && GetIdUniverse(id) <= 4;
}

constexpr bool IsValidUserId(std::uint64_t id) noexcept
{
    return IsKnownUniverse(id) && GetIdAccountType(id) == kAccountTypeIndividual && GetIdAccountNumber(id) != 0;
}

constexpr bool IsValidLobbyId(std::uint64_t id) noexcept
{
    return IsKnownUniverse(id) && GetIdAccountType(id) == kAccountTypeChat &&
           (GetIdInstance(id) & kInstanceFlagLobby) != 0;
}

// Whom a peer message goes to or comes from: a user id with its kind and
// size. Every field is zero when the identity names no valid user.
struct NetworkingIdentity {
    static constexpr std::int32_t kTypeSteamId = 16;
    static constexpr std::int32_t kSizeSteamId = 8;

    std::int32_t m_Type = 0;
    std::int32_t m_Size = 0;
    std::uint64_t m_SteamId = 0;

    static constexpr NetworkingIdentity FromSteamId(std::uint64_t id) noexcept
    {
        if (!IsValidUserId(id)) return {};
        return {kTypeSteamId, kSizeSteamId, id};
    }

    constexpr bool IsValid() const noexcept
    {
        return m_Type == kTypeSteamId && m_Size == kSizeSteamId && IsValidUserId(m_SteamId);
    }

    friend constexpr bool operator==(const NetworkingIdentity&, const NetworkingIdentity&) = default;
};

} // namespace middleware::client
