#pragma once

#include <array>
#include <cstdint>

namespace application {

// A plain four-float colour made by scripts (SceneConfig.Color): clear
// colours of named render targets, shadow colours, and the values of
// four-float shader parameters. Components are in the order given, usually
// red, green, blue, alpha.
struct Color {
    std::array<float, 4> m_Components{};

    // The packed clear word: each component times 255, truncated and clamped
    // to 0..255; the first component in bits 0-7, the second in 8-15, the
    // third in 16-23, the fourth in 24-31. Read as bytes from the lowest
    // address this is red, green, blue, alpha, the order of every clear
    // record (components 1, 0.5, 0, 1 give 0xFF007FFF).
    std::uint32_t ToClearWord() const noexcept;
};

} // namespace application
