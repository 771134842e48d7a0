#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/io/PCSFormat.h"

namespace application {

// Builds a sprite container file in memory: textures with their pages, then
// images made of primitives. The packer tool writes its output with it, and
// tests build their fixtures with it. It writes what it is given: checking
// that the result makes sense (indices, exponents) is the reader's job, so
// tests can also build broken files from its pieces.
class PCSContainerWriter {
public:
    struct Texture {
        std::uint32_t m_PixelFormat = PCSFormat::kPixelFormatL8;
        std::uint32_t m_Storage = PCSFormat::kStorageZip;
        std::uint32_t m_SizeExponent = 0;
        std::uint32_t m_GridExponent = 0;
        // Raw page bytes; with "ZIP" storage each is compressed on writing.
        std::vector<std::vector<std::uint8_t>> m_Pages;
    };

    struct Primitive {
        std::int32_t m_X = 0;
        std::int32_t m_Y = 0;
        std::int32_t m_W = 0;
        std::int32_t m_H = 0;
        std::uint32_t m_Texture = 0;
        std::uint32_t m_CellCode = 0;
        // Written only in the palette modes.
        std::uint32_t m_Palette = 0;
        std::uint32_t m_PaletteCellCode = 0;
    };

    struct Image {
        std::string m_ModeTag{PCSFormat::kModeTagNormal};
        std::vector<Primitive> m_Primitives;
    };

    // Returns the texture's entry index.
    std::uint32_t AddTexture(Texture texture);
    // Returns the image's index.
    std::uint32_t AddImage(Image image);

    // The whole file. No textures and no images make an empty file; images
    // without textures still get an empty "TEXLIST" chunk before them.
    std::vector<std::uint8_t> Build() const;

    // The pieces of the file, for tests that assemble damaged files.
    static std::vector<std::uint8_t> EncodeTexturePayload(const Texture& texture);
    static std::vector<std::uint8_t> EncodeImagePayload(const Image& image);
    static std::vector<std::uint8_t> EncodePrimitivePayload(const Primitive& primitive, bool withPalette);
    // A zlib stream (with header) of the bytes, at the best compression.
    static std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& bytes);

private:
    std::vector<Texture> m_Textures;
    std::vector<Image> m_Images;
};

} // namespace application
