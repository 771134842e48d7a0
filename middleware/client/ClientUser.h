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

// The signed-in user as the client sees it.
class ClientUser {
public:
    static constexpr std::uint32_t kUniversePublic = 1;
    static constexpr std::uint32_t kAccountTypeIndividual = 1;
    static constexpr std::uint32_t kInstanceDesktop = 1;

    // The local user: one fixed individual account, so that identifiers
    // checked for their universe, type and instance bits pass.
    static constexpr std::uint64_t kLocalSteamId =
        MakeSteamId(kUniversePublic, kAccountTypeIndividual, kInstanceDesktop, 1);

    std::uint64_t GetSteamID() const noexcept { return kLocalSteamId; }
};

static_assert(ClientUser::kLocalSteamId == 0x0110000100000001ull);

} // namespace middleware::client
