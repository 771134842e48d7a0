/*
 * Draws a 32-bit seed from the kernel's entropy, falling back to the C++ random device, through
 * one shared source object.
 */
#include "app/online/match/MatchSeedSource.h"
#include "app/onlinebase/OnlineWireBytes.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <random>

namespace application {

namespace {

class SystemMatchSeedSource final : public MatchSeedSource {
public:
    std::uint32_t DrawSeed() override
    {
        std::array<std::uint8_t, 4> bytes{};
        std::size_t filled = 0;
        // getrandom may return fewer bytes than asked, so each pass continues after those already
        // filled; EINTR just tries again.
        while (filled < bytes.size()) {
            const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
            if (got > 0) {
                filled += static_cast<std::size_t>(got);
            } else if (got < 0 && errno != EINTR) {
                // No system entropy (an old kernel, a filter): the library's
                // random device still gives an unpredictable seed.
                return static_cast<std::uint32_t>(std::random_device{}());
            }
        }
        return online_wire::ReadU32(bytes, 0);
    }
};

} // namespace

MatchSeedSource& MatchSeedSource::GetSystem()
{
    // Built on the first call; it lives until program exit, so the reference stays valid.
    static SystemMatchSeedSource source;
    return source;
}

} // namespace application
