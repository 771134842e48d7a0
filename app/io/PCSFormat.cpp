/*
 * Converts between container bytes and values, without any state. The Append functions grow the
 * vector at its end and build on one another, from single words up to whole chunks. The Read
 * functions undo them but check no length, so the caller must already hold 4 or 8 bytes at the
 * pointer.
 */
#include "app/io/PCSFormat.h"

#include <algorithm>

namespace application {

bool PCSFormat::IsPixelFormat(std::uint32_t code) noexcept
{
    return code == kPixelFormatL8 || IsBlockCompressed(code);
}

bool PCSFormat::IsBlockCompressed(std::uint32_t pixelFormat) noexcept
{
    return pixelFormat == kPixelFormatDXT1 || pixelFormat == kPixelFormatDXT3 || pixelFormat == kPixelFormatDXT5;
}

int PCSFormat::GetColourFormatIndex(std::uint32_t pixelFormat) noexcept
{
    switch (pixelFormat) {
    case kPixelFormatL8: return 4;
    case kPixelFormatDXT1: return 6;
    case kPixelFormatDXT3: return 7;
    case kPixelFormatDXT5: return 8;
    default: return 0;
    }
}

std::size_t PCSFormat::GetRawPageSize(std::uint32_t pixelFormat, std::uint32_t sizeExponent) noexcept
{
    // Tested before the shift, which a huge exponent would make undefined.
    if (sizeExponent > kMaxSizeExponent) return 0;
    const std::size_t texels = std::size_t{1} << (2 * sizeExponent);
    switch (pixelFormat) {
    case kPixelFormatL8:
    case kPixelFormatDXT3:
    case kPixelFormatDXT5: return texels;
    // DXT1 packs a 4x4 block into 8 bytes, half a byte per texel: exponent 8 gives 65536 texels
    // and 32768 bytes. Below kMinBlockSizeExponent the result is less than one block (exponent 0
    // gives 0).
    case kPixelFormatDXT1: return texels / 2;
    default: return 0;
    }
}

int PCSFormat::GetModeValue(std::string_view modeTag) noexcept
{
    // The whole view is compared, so a NUL-padded tag must go through TrimTag first or it falls to
    // kModeOther.
    if (modeTag == kModeTagDoublePalette) return kModeDoublePalette;
    if (modeTag == kModeTagMapPalette) return kModeMapPalette;
    if (modeTag == kModeTagNormal) return kModeNormal;
    return kModeOther;
}

std::string_view PCSFormat::TrimTag(std::span<const std::uint8_t> tag) noexcept
{
    // The limit ends the scan for tags without a NUL, such as "PRIMTIVE", which fills all 8 bytes.
    const std::size_t limit = std::min(tag.size(), kTagSize);
    std::size_t length = 0;
    while (length < limit && tag[length] != 0) ++length;
    // The view points into the caller's bytes and is valid only while they are.
    return {reinterpret_cast<const char*>(tag.data()), length};
}

bool PCSFormat::TagEquals(std::span<const std::uint8_t> tag, std::string_view name) noexcept
{
    return TrimTag(tag) == name;
}

PCSFormat::Cell PCSFormat::SplitCellCode(std::uint32_t code, std::uint32_t gridExponent) noexcept
{
    const std::uint32_t side = std::uint32_t{1} << gridExponent;
    // Needs gridExponent below 16: at 16 the product wraps to 0 and the division fails. With
    // exponent 2, code 27 has 16 cells a page: page 1, then 11 left, so row 2, column 3.
    const std::uint32_t perPage = side * side;
    const std::uint32_t inPage = code % perPage;
    return {code / perPage, inPage / side, inPage % side};
}

std::uint32_t PCSFormat::MakeCellCode(const Cell& cell, std::uint32_t gridExponent) noexcept
{
    const std::uint32_t side = std::uint32_t{1} << gridExponent;
    // Row and column must be below side; with exponent 2, column 4 of row 2 would read back as
    // column 0 of row 3.
    return cell.m_Page * side * side + cell.m_Row * side + cell.m_Column;
}

std::uint32_t PCSFormat::ReadU32(const std::uint8_t* bytes) noexcept
{
    // Built byte by byte, so neither the pointer's alignment nor the host's byte order matters.
    // Widening first keeps the shift by 24 out of a signed int's sign bit.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::int32_t PCSFormat::ReadI32(const std::uint8_t* bytes) noexcept
{
    return static_cast<std::int32_t>(ReadU32(bytes));
}

std::uint64_t PCSFormat::ReadU64(const std::uint8_t* bytes) noexcept
{
    return static_cast<std::uint64_t>(ReadU32(bytes)) | static_cast<std::uint64_t>(ReadU32(bytes + 4)) << 32;
}

void PCSFormat::AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PCSFormat::AppendI32(std::vector<std::uint8_t>& out, std::int32_t value)
{
    AppendU32(out, static_cast<std::uint32_t>(value));
}

void PCSFormat::AppendU64(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    // The low word goes first, as ReadU64 expects.
    AppendU32(out, static_cast<std::uint32_t>(value));
    AppendU32(out, static_cast<std::uint32_t>(value >> 32));
}

void PCSFormat::AppendTag(std::vector<std::uint8_t>& out, std::string_view name)
{
    for (std::size_t i = 0; i < kTagSize; ++i) out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
}

void PCSFormat::AppendChunkHeader(std::vector<std::uint8_t>& out, std::string_view tag, std::uint64_t size)
{
    AppendTag(out, tag);
    AppendU64(out, size);
}

void PCSFormat::AppendChunk(std::vector<std::uint8_t>& out, std::string_view tag,
                            std::span<const std::uint8_t> payload)
{
    // The size counts the payload alone, without the 16 header bytes. The payload must not lie in
    // out, whose storage may move as it grows.
    AppendChunkHeader(out, tag, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
}

} // namespace application
