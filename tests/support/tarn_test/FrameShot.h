#pragma once

// A frame that a pixel test read back, kept as a PNG file for a person to
// look at: only when the environment variable TARN_TEST_SHOTS names a
// folder (the test's outcome never depends on it). Targets that use it link
// tool_png.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/png/PngImage.h"

namespace tarn_test {

// Writes the RGBA rows (from the top) as <folder>/<name>.png; false when
// nothing was asked for or the file could not be written.
inline bool SaveFrameShot(const std::vector<std::uint8_t>& rgba, int width, int height, const std::string& name)
{
    const char* folder = std::getenv("TARN_TEST_SHOTS");
    if (!folder || !*folder || rgba.size() < static_cast<std::size_t>(width) * height * 4) return false;
    application::PngImage image;
    image.m_Width = width;
    image.m_Height = height;
    image.m_Layout = application::PngImage::Layout::kRgba;
    image.m_Pixels.assign(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(width) * height * 4);
    // The back buffer's alpha is whatever the last blend left: shown opaque.
    for (std::size_t at = 3; at < image.m_Pixels.size(); at += 4) image.m_Pixels[at] = 255;
    std::string error;
    return application::PngImage::Save(std::string(folder) + "/" + name + ".png", image, error);
}

} // namespace tarn_test
