#pragma once

#include <array>
#include <cstdint>

#include "app/script/GameRandom.h"

namespace application {

// The source of animation objects' identities: version 4 UUIDs drawn from a
// game generator rather than the system's random source, so that a
// re-simulated frame, a second run and the other peer make the same
// identities and two snapshots of one battle compare equal. The battle
// seeds its own source, installs it while it simulates and archives its
// generator with its snapshot; objects outside the battle (menus, previews)
// draw from the program-wide one. Identities are identities only: nothing
// sorts or hashes them for order. Game thread only.
class AnimObjIdentity {
public:
    using Uuid = std::array<std::uint8_t, 16>;

    explicit AnimObjIdentity(std::uint32_t seed) : m_Random(seed) {}

    // Sixteen bytes from four draws, little-endian, with the version (byte 6:
    // 0100xxxx) and variant (byte 8: 10xxxxxx) bits of a random UUID.
    Uuid Draw() noexcept;

    GameRandom& GetRandom() noexcept { return m_Random; }
    const GameRandom& GetRandom() const noexcept { return m_Random; }

    // The installed source, else the program-wide one (seeded from the
    // clock at first use: outside the battle nothing needs to repeat).
    static AnimObjIdentity& GetCurrent();
    // Installs a source (the caller keeps it alive); null restores the
    // program-wide one.
    static void Install(AnimObjIdentity* source) noexcept;
    // The installed source; null while the program-wide one answers.
    static AnimObjIdentity* GetInstalled() noexcept;

    class ScopedInstall;

private:
    GameRandom m_Random;
};

// Installs a source for one step and puts back the one installed before.
class AnimObjIdentity::ScopedInstall {
public:
    explicit ScopedInstall(AnimObjIdentity& source) noexcept : m_Previous(GetInstalled()) { Install(&source); }
    ~ScopedInstall() { Install(m_Previous); }
    ScopedInstall(const ScopedInstall&) = delete;
    ScopedInstall& operator=(const ScopedInstall&) = delete;

private:
    AnimObjIdentity* m_Previous;
};

} // namespace application
