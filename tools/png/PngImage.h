#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace application {

// A PNG image in memory: one grey byte per pixel, or R, G, B, A.
// Rows run from the top.
struct PngImage {
    enum class Layout { kGrey, kRgba };

    int m_Width = 0;
    int m_Height = 0;
    Layout m_Layout = Layout::kGrey;
    std::vector<std::uint8_t> m_Pixels;

    int GetBytesPerPixel() const { return m_Layout == Layout::kGrey ? 1 : 4; }

    // Reads the file in the wanted layout (libpng converts colour to grey and
    // back); nothing, with a message, when it is not a readable PNG.
    static std::optional<PngImage> Load(const std::string& path, Layout layout, std::string& error);
    // Whether the file holds colour or alpha (else plain grey).
    static std::optional<bool> HasColourOrAlpha(const std::string& path, std::string& error);
    // Writes a PNG, 8 bits a channel (the sprite generator writes its images
    // with it, the tests their inputs).
    static bool Save(const std::string& path, const PngImage& image, std::string& error);
};

} // namespace application
