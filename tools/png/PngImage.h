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

    // An indexed-colour PNG's palette indices as they stand in the file, one
    // byte a pixel in the grey layout (no conversion: index n stays n);
    // nothing, with a message, for any other kind of image.
    static std::optional<PngImage> LoadIndexed(const std::string& path, std::string& error);
    // Writes the grey layout's bytes as the indices of an indexed-colour PNG
    // with the given palette entries (R, G, B, A each; at most 256).
    static bool SaveIndexed(const std::string& path, const PngImage& indices, const std::vector<std::uint8_t>& rgba,
                            std::string& error);
};

} // namespace application
