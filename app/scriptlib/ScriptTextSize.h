#pragma once

#include <algorithm>
#include <cstdint>

namespace application {

// The sizes a script gives the text it draws through the UI kit, in pixels,
// and the scale it maps a font with. The kit lays text out in whole twips
// (20 to the pixel, 32-bit) and rasterises glyphs at the size it is given,
// so a script's number is held to what a screen can show before it gets
// there: larger than the screen is no text anyone reads, and a size below 0
// is no size.
constexpr std::int32_t kLargestScriptTextSize = 1024;
constexpr float kLargestScriptFontScale = 16.0f;

inline float ClampScriptTextSize(float size) noexcept
{
    return std::clamp(size, 0.0f, static_cast<float>(kLargestScriptTextSize));
}

} // namespace application
