/*
 * Computes both sides of the challenge sign-in: HashSignInKey turns salt and key into the hash,
 * which AnswerChallenge then uses as its HMAC key, and IsSameDigest compares two answers.
 * FillRandomBytes draws random bytes from the kernel.
 */
#include "middleware/client/lobby/LobbySignIn.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace middleware::client::lobby {

Digest HashSignInKey(const Salt& salt, const SignInKey& key)
{
    std::vector<std::uint8_t> input(salt.begin(), salt.end());
    input.insert(input.end(), key.begin(), key.end());
    Digest hash{};
    unsigned int size = 0;
    EVP_Digest(input.data(), input.size(), hash.data(), &size, EVP_sha256(), nullptr);
    // The buffer holds a copy of the key, so it is wiped before the vector frees it.
    OPENSSL_cleanse(input.data(), input.size());
    return hash;
}

Digest AnswerChallenge(const Digest& hash, const Challenge& challenge)
{
    Digest answer{};
    unsigned int size = 0;
    HMAC(EVP_sha256(), hash.data(), static_cast<int>(hash.size()), challenge.data(), challenge.size(), answer.data(),
         &size);
    return answer;
}

bool IsSameDigest(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool FillRandomBytes(std::span<std::uint8_t> bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            // A signal may interrupt the wait, and a short read only advances filled; the loop
            // goes on in both cases.
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace middleware::client::lobby
