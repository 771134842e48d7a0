/*
 * Serialises the collected textures and images into one byte vector, innermost chunks first. A
 * chunk header states its payload's size ahead of the bytes, so Build finishes each payload in a
 * vector of its own before wrapping it. The static encoders share no state and can be called
 * alone. Only the two Add methods change the writer, so Build may be repeated.
 */
#include "app/io/PCSContainerWriter.h"

#include <new>

#include <zlib.h>

namespace application {

std::uint32_t PCSContainerWriter::AddTexture(Texture texture)
{
    m_Textures.push_back(std::move(texture));
    // The index is the position in m_Textures, and Build writes in that order. Primitives name
    // textures by it, so reordering the vector would break them.
    return static_cast<std::uint32_t>(m_Textures.size() - 1);
}

std::uint32_t PCSContainerWriter::AddImage(Image image)
{
    m_Images.push_back(std::move(image));
    return static_cast<std::uint32_t>(m_Images.size() - 1);
}

std::vector<std::uint8_t> PCSContainerWriter::Compress(const std::vector<std::uint8_t>& bytes)
{
    // length goes in as the buffer's capacity and comes back from compress2 as the stream's real
    // size.
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> out(length);
    if (compress2(out.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) != Z_OK) {
        // With a buffer of compressBound's size only memory can run out.
        throw std::bad_alloc();
    }
    out.resize(length);
    return out;
}

std::vector<std::uint8_t> PCSContainerWriter::EncodeTexturePayload(const Texture& texture)
{
    std::vector<std::uint8_t> out;
    PCSFormat::AppendU32(out, texture.m_PixelFormat);
    PCSFormat::AppendU32(out, texture.m_Storage);
    // The unused third field still takes its four bytes, which keeps the size exponent at byte 12.
    PCSFormat::AppendU32(out, 0);
    PCSFormat::AppendU32(out, texture.m_SizeExponent);
    PCSFormat::AppendU32(out, static_cast<std::uint32_t>(texture.m_Pages.size()));
    PCSFormat::AppendU32(out, texture.m_GridExponent);
    for (const std::vector<std::uint8_t>& page : texture.m_Pages) {
        if (texture.m_Storage == PCSFormat::kStorageZip) {
            const std::vector<std::uint8_t> compressed = Compress(page);
            // Only compressed pages carry a length; a raw page's size has to follow from the pixel
            // format and size exponent.
            PCSFormat::AppendU32(out, static_cast<std::uint32_t>(compressed.size()));
            out.insert(out.end(), compressed.begin(), compressed.end());
        } else {
            out.insert(out.end(), page.begin(), page.end());
        }
    }
    return out;
}

std::vector<std::uint8_t> PCSContainerWriter::EncodePrimitivePayload(const Primitive& primitive, bool withPalette)
{
    std::vector<std::uint8_t> out;
    PCSFormat::AppendI32(out, primitive.m_X);
    PCSFormat::AppendI32(out, primitive.m_Y);
    PCSFormat::AppendI32(out, primitive.m_W);
    PCSFormat::AppendI32(out, primitive.m_H);
    PCSFormat::AppendU32(out, primitive.m_Texture);
    PCSFormat::AppendU32(out, primitive.m_CellCode);
    if (withPalette) {
        PCSFormat::AppendU32(out, primitive.m_Palette);
        PCSFormat::AppendU32(out, primitive.m_PaletteCellCode);
    }
    return out;
}

std::vector<std::uint8_t> PCSContainerWriter::EncodeImagePayload(const Image& image)
{
    std::vector<std::uint8_t> out;
    PCSFormat::AppendTag(out, image.m_ModeTag);
    // One mode tag fixes the layout of all the image's primitives: 32 bytes each with a palette,
    // 24 without.
    const bool withPalette = PCSFormat::HasPalette(PCSFormat::GetModeValue(image.m_ModeTag));
    for (const Primitive& primitive : image.m_Primitives) {
        PCSFormat::AppendChunk(out, PCSFormat::kTagPrimitive, EncodePrimitivePayload(primitive, withPalette));
    }
    return out;
}

std::vector<std::uint8_t> PCSContainerWriter::Build() const
{
    std::vector<std::uint8_t> file;
    if (m_Textures.empty() && m_Images.empty()) return file;

    std::vector<std::uint8_t> list;
    for (const Texture& texture : m_Textures) {
        PCSFormat::AppendChunk(list, PCSFormat::kTagTexture, EncodeTexturePayload(texture));
    }
    PCSFormat::AppendChunk(file, PCSFormat::kTagTexList, list);
    if (m_Images.empty()) return file;

    list.clear();
    // Sizes nest: a "NORMAL" image with one primitive has a 24-byte primitive payload, 40 with its
    // header, 48 with the mode tag, 64 as an "IMAGE" chunk.
    for (const Image& image : m_Images) PCSFormat::AppendChunk(list, PCSFormat::kTagImage, EncodeImagePayload(image));
    PCSFormat::AppendChunk(file, PCSFormat::kTagImgList, list);
    return file;
}

} // namespace application
