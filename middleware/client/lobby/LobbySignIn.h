#pragma once

#include "middleware/client/lobby/LobbyMessages.h"

#include <array>
#include <cstdint>
#include <span>

namespace middleware::client::lobby {

using SignInKey = std::array<std::uint8_t, kKeyBytes>;

// The sign-in's arithmetic, the same at both ends (libcrypto):
// - the service keeps hash = SHA-256(salt || key) of each account, never the
//   key;
// - at sign-in it sends the salt and a fresh challenge, and the client
//   answers HMAC-SHA256(key = hash, message = challenge);
// - the service compares that answer with its own in constant time.
// Whoever holds the stored hash can sign in as the account, so the
// service's database is guarded like the clients' key files.
Digest HashSignInKey(const Salt& salt, const SignInKey& key);
Digest AnswerChallenge(const Digest& hash, const Challenge& challenge);
bool IsSameDigest(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Fills bytes from the system's random source (getrandom); false when it
// cannot.
bool FillRandomBytes(std::span<std::uint8_t> bytes);

} // namespace middleware::client::lobby
