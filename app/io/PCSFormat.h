#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace application {

namespace pcsformat_detail {

constexpr std::uint32_t MakeCode(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

} // namespace pcsformat_detail

// The byte layout of sprite container files (".pcs"), shared by the reader
// and by the packer tool that writes them.
//
// A file is a sequence of little-endian chunks: an 8-byte tag (ASCII, NUL
// padded, compared up to its first NUL) and an unsigned 64-bit payload size,
// then the payload. A file is empty, or a "TEXLIST" chunk optionally followed
// by an "IMGLIST" chunk:
//
//   "TEXLIST": "TEXTURE" chunks back to back. A "TEXTURE" payload is six u32
//     fields (pixel format, storage, unused, size exponent, page count, grid
//     exponent) followed by the pages: raw ("NRML") pages of the raw page
//     size, or zlib ("ZIP") pages, each a u32 compressed length and a zlib
//     stream.
//   "IMGLIST": "IMAGE" chunks back to back. An "IMAGE" payload is an 8-byte
//     mode tag and "PRIMTIVE" chunks (sic) of x, y, w, h (i32), the texture
//     entry index and cell code (u32), and for the palette modes the palette
//     entry index and cell code (u32).
struct PCSFormat {
    static constexpr std::size_t kTagSize = 8;
    static constexpr std::size_t kChunkHeaderSize = 16;
    static constexpr std::size_t kTextureHeaderSize = 24;
    static constexpr std::size_t kModeTagSize = 8;
    // Primitive payloads: direct colour, and with a palette.
    static constexpr std::size_t kPrimitiveSize = 24;
    static constexpr std::size_t kPalettePrimitiveSize = 32;

    static constexpr std::string_view kTagTexList = "TEXLIST";
    static constexpr std::string_view kTagTexture = "TEXTURE";
    static constexpr std::string_view kTagImgList = "IMGLIST";
    static constexpr std::string_view kTagImage = "IMAGE";
    static constexpr std::string_view kTagPrimitive = "PRIMTIVE";

    // Pixel formats and storage kinds are four-byte codes read as
    // little-endian words.
    static constexpr auto MakeCode = pcsformat_detail::MakeCode;
    static constexpr std::uint32_t kPixelFormatL8 = MakeCode('L', '8', '\0', '\0');
    static constexpr std::uint32_t kPixelFormatDXT1 = MakeCode('D', 'X', 'T', '1');
    static constexpr std::uint32_t kPixelFormatDXT3 = MakeCode('D', 'X', 'T', '3');
    static constexpr std::uint32_t kPixelFormatDXT5 = MakeCode('D', 'X', 'T', '5');
    static constexpr std::uint32_t kStorageZip = MakeCode('Z', 'I', 'P', '\0');
    static constexpr std::uint32_t kStorageRaw = MakeCode('N', 'R', 'M', 'L');

    // Image modes by their tags; any other tag is mode 0, drawn like 3.
    static constexpr std::string_view kModeTagDoublePalette = "DBLPLT";
    static constexpr std::string_view kModeTagMapPalette = "MAPPLT";
    static constexpr std::string_view kModeTagNormal = "NORMAL";
    enum Mode : int { kModeOther = 0, kModeDoublePalette = 1, kModeMapPalette = 2, kModeNormal = 3 };

    // What the device and the vertex layout allow. Textures are at most 8192
    // texels a side; block-compressed textures are at least one 4x4 block.
    // 2^G cells per side must fit in a vertex byte, and a cell must be at
    // least one texel wide.
    static constexpr std::uint32_t kMaxSizeExponent = 13;
    static constexpr std::uint32_t kMinBlockSizeExponent = 2;
    static constexpr std::uint32_t kMaxGridExponent = 7;

    // Whether a code names one of the four pixel formats.
    static bool IsPixelFormat(std::uint32_t code) noexcept;
    static bool IsBlockCompressed(std::uint32_t pixelFormat) noexcept;
    // The device's colour format index (4 L8, 6 to 8 DXT1, 3, 5), 0 for others.
    static int GetColourFormatIndex(std::uint32_t pixelFormat) noexcept;
    // Bytes of one raw page of a texture S = 2^sizeExponent texels a side:
    // S*S for L8, DXT3 and DXT5, S*S/2 for DXT1; 0 for other codes.
    static std::size_t GetRawPageSize(std::uint32_t pixelFormat, std::uint32_t sizeExponent) noexcept;

    static int GetModeValue(std::string_view modeTag) noexcept;
    static bool HasPalette(int mode) noexcept { return mode == kModeDoublePalette || mode == kModeMapPalette; }
    static std::size_t GetPrimitiveSize(int mode) noexcept
    {
        return HasPalette(mode) ? kPalettePrimitiveSize : kPrimitiveSize;
    }

    // Tags are compared up to their first NUL, at most 8 bytes.
    static std::string_view TrimTag(std::span<const std::uint8_t> tag) noexcept;
    static bool TagEquals(std::span<const std::uint8_t> tag, std::string_view name) noexcept;

    // A cell code is page * 4^G + row * 2^G + column.
    struct Cell {
        std::uint32_t m_Page;
        std::uint32_t m_Row;
        std::uint32_t m_Column;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    static Cell SplitCellCode(std::uint32_t code, std::uint32_t gridExponent) noexcept;
    static std::uint32_t MakeCellCode(const Cell& cell, std::uint32_t gridExponent) noexcept;

    // Little-endian fields.
    static std::uint32_t ReadU32(const std::uint8_t* bytes) noexcept;
    static std::int32_t ReadI32(const std::uint8_t* bytes) noexcept;
    static std::uint64_t ReadU64(const std::uint8_t* bytes) noexcept;
    static void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value);
    static void AppendI32(std::vector<std::uint8_t>& out, std::int32_t value);
    static void AppendU64(std::vector<std::uint8_t>& out, std::uint64_t value);
    // An 8-byte tag, NUL padded (longer names are cut to 8 bytes).
    static void AppendTag(std::vector<std::uint8_t>& out, std::string_view name);
    static void AppendChunkHeader(std::vector<std::uint8_t>& out, std::string_view tag, std::uint64_t size);
    static void AppendChunk(std::vector<std::uint8_t>& out, std::string_view tag,
                            std::span<const std::uint8_t> payload);
};

} // namespace application
