#pragma once

#include <cstdint>

namespace application {

// Where the match seed of a peer session comes from. The seed decides the
// battle's random draws on both sides and the watchers' playback, so it
// must not repeat from session to session, run to run or machine to
// machine: the program's source reads the system's entropy. Tests put a
// source of their own in place to know the seed.
class MatchSeedSource {
public:
    virtual ~MatchSeedSource() = default;
    virtual std::uint32_t DrawSeed() = 0;

    // The program's source: getrandom(2), or the C++ library's random
    // device where the system call fails.
    static MatchSeedSource& GetSystem();
};

} // namespace application
