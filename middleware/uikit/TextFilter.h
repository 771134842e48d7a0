#pragma once

#include <cstdint>

namespace middleware::uikit {

// The filters of a text: a blur (kept and handed on; the kit does not draw
// it) and a drop shadow, drawn as the same run again, offset and in the
// shadow's colour, under the text.
struct TextFilter {
    float m_BlurX = 0.0f;
    float m_BlurY = 0.0f;
    float m_BlurStrength = 0.0f;

    bool m_FlgDropShadow = false;
    // Pixels right and down.
    float m_ShadowOffsetX = 0.0f;
    float m_ShadowOffsetY = 0.0f;
    // A, R, G, B from the top byte.
    std::uint32_t m_ShadowColor = 0xFF000000u;
};

} // namespace middleware::uikit
