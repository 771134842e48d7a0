#include "app/scene/Color.h"

namespace application {

namespace {

// One component as a byte: times 255, truncated, clamped to 0..255. The
// comparisons come first, so that NaN and out-of-range values never reach
// the float-to-integer conversion.
std::uint32_t ToByte(float component) noexcept
{
    const float scaled = component * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<std::uint32_t>(scaled);
}

} // namespace

std::uint32_t Color::ToClearWord() const noexcept
{
    return ToByte(m_Components[0]) | (ToByte(m_Components[1]) << 8) | (ToByte(m_Components[2]) << 16) |
           (ToByte(m_Components[3]) << 24);
}

} // namespace application
