/*
 * Makes UUID-shaped identities from a seeded generator, taken from the installed source or a
 * lazily built shared one, so equal generator states yield equal identities.
 */
#include "app/anim/AnimObjIdentity.h"

namespace application {

namespace {

AnimObjIdentity* g_Installed = nullptr;

} // namespace

AnimObjIdentity::Uuid AnimObjIdentity::Draw() noexcept
{
    Uuid uuid{};
    for (std::size_t word = 0; word < 4; ++word) {
        const std::uint32_t value = m_Random.Draw();
        for (std::size_t byte = 0; byte < 4; ++byte) {
            // Shifts give the same bytes on any host: 0x11223344 is stored as 44 33 22 11.
            uuid[word * 4 + byte] = static_cast<std::uint8_t>(value >> (8 * byte));
        }
    }
    // For example, 0xA7 becomes 0x47 here, and 0xFF in byte 8 becomes 0xBF.
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);
    return uuid;
}

AnimObjIdentity& AnimObjIdentity::GetCurrent()
{
    if (g_Installed) return *g_Installed;
    static AnimObjIdentity programWide{GameRandom().Draw()};
    return programWide;
}

void AnimObjIdentity::Install(AnimObjIdentity* source) noexcept { g_Installed = source; }

AnimObjIdentity* AnimObjIdentity::GetInstalled() noexcept { return g_Installed; }

} // namespace application
