#pragma once

#include "middleware/client/ClientIdentity.h"

#include <cstdint>
#include <optional>

namespace middleware::client::lobby {

// The user ids the lobby service gives its accounts. The account number is
// the low 32 bits; the instance field holds the desktop instance (bit 0, as
// in every user id) and above it, in bits 1..16, the tag of the database
// that issued the account. A database draws its tag at random (1..65,535)
// when it is made, so two databases (two programs' own services on one
// machine) give the same account number different ids unless their tags
// collide: 1 chance in 65,535 for two databases. A database made before
// tags, and the in-process hub's store, have tag 0: their ids keep the plain
// desktop instance they always had. The instance's flag bits (17..19) stay
// clear, and every id is a valid user id (IsValidUserId).
constexpr std::uint32_t kUserIdTagBits = 16;
constexpr std::uint32_t kMaxUserIdTag = (1u << kUserIdTagBits) - 1;

constexpr std::uint64_t MakeAccountUserId(std::uint32_t accountNumber, std::uint32_t tag) noexcept
{
    return MakeSteamId(kUniversePublic, kAccountTypeIndividual, kInstanceDesktop | ((tag & kMaxUserIdTag) << 1),
                       accountNumber);
}

// The database tag a user id carries (0 for an id of the plain layout).
constexpr std::uint32_t GetIdDatabaseTag(std::uint64_t user) noexcept
{
    return (GetIdInstance(user) >> 1) & kMaxUserIdTag;
}

// The account number of a user id that a database of `tag` issued; empty for
// another database's id and for what is no user id.
constexpr std::optional<std::uint32_t> FindTaggedAccountNumber(std::uint64_t user, std::uint32_t tag) noexcept
{
    if (!IsValidUserId(user) || GetIdDatabaseTag(user) != tag) return std::nullopt;
    return GetIdAccountNumber(user);
}

static_assert(MakeAccountUserId(7, 0) == MakeUserId(7), "tag 0 is the plain layout");
static_assert(IsValidUserId(MakeAccountUserId(1, kMaxUserIdTag)));
static_assert((GetIdInstance(MakeAccountUserId(1, kMaxUserIdTag)) & 0xE0000u) == 0, "the flag bits stay clear");

} // namespace middleware::client::lobby
