#pragma once

// A frame that a pixel test read back, kept as a PNG file for a person to
// look at: only when the environment variable TARN_TEST_SHOTS names a
// folder (the test's outcome never depends on it). Targets that use it link
// tool_png.

#include <cstddef>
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

// Writes a part of the frame, each pixel `scale` times wider and taller, as
// <folder>/<name>.png, so that a detail of one pixel can be seen.
inline bool SaveFrameShotPart(const std::vector<std::uint8_t>& rgba, int width, int height, int left, int top,
                              int partWidth, int partHeight, int scale, const std::string& name)
{
    if (left < 0 || top < 0 || partWidth <= 0 || partHeight <= 0 || scale <= 0 || left + partWidth > width ||
        top + partHeight > height || rgba.size() < static_cast<std::size_t>(width) * height * 4) {
        return false;
    }
    std::vector<std::uint8_t> part(static_cast<std::size_t>(partWidth) * scale * partHeight * scale * 4);
    for (int y = 0; y < partHeight * scale; ++y) {
        for (int x = 0; x < partWidth * scale; ++x) {
            const std::size_t from =
                (static_cast<std::size_t>(top + y / scale) * width + static_cast<std::size_t>(left + x / scale)) * 4;
            const std::size_t to = (static_cast<std::size_t>(y) * partWidth * scale + static_cast<std::size_t>(x)) * 4;
            for (int c = 0; c < 4; ++c) part[to + c] = rgba[from + c];
        }
    }
    return SaveFrameShot(part, partWidth * scale, partHeight * scale, name);
}

} // namespace tarn_test
