/*
 * Parses a container of textures and images in one forward pass into a texture table, an image
 * list and one vertex array that the images share. The textures come first, because a primitive
 * names its texture by table index and needs that entry's size and grid to work out its corners.
 * Chunks nest, and each is checked against the end of what encloses it before its contents are
 * read. m_Position follows the file through reads and skips, and those checks rest on it. A failed
 * check ends in Fail, which drops the partial results and keeps the error text.
 */
#include "app/io/PCSContainerReader.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <thread>

#include "app/io/FileLoaderBase.h"
#include "app/io/PCSFormat.h"
#include "app/io/GFileAkStream.h"

namespace application::pcsdata_detail {

namespace {

// Corner positions are computed in 64 bits (the checked coordinates cannot
// wrap there) and converted once.
float ToFloat(std::int64_t value) { return static_cast<float>(value); }

// The largest size exponent whose texture side the device can make.
std::uint32_t GetSizeExponentLimit(int maxTextureSize)
{
    std::uint32_t limit = PCSFormat::kMaxSizeExponent;
    // A size of zero or less sets no device limit, so the format's own stands. Otherwise the
    // exponent steps down until the side fits: a device size of 3000 allows at most 11, since 2048
    // fits and 4096 does not.
    if (maxTextureSize <= 0) return limit;
    while (limit > 0 && (std::int64_t{1} << limit) > maxTextureSize) --limit;
    return limit;
}

} // namespace

// The length taken here bounds the top-level chunks for the whole read, and the exponent limit is
// worked out once for all textures.
PCSContainerReader::PCSContainerReader(GFile& file, FileLoaderBase& loader, int maxTextureSize)
    : m_File(file), m_Loader(loader), m_Length(file.LGetLength()), m_MaxSizeExponent(GetSizeExponentLimit(maxTextureSize))
{
}

// Always returns false, so a caller can report and leave in one statement. Clearing the table,
// images and vertices means a failed read exposes no half-built container, but it also ends every
// reference into them: callers must return at once. Text beyond 255 characters is cut.
bool PCSContainerReader::Fail(const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    m_Error = text;
    m_Table = nullptr;
    m_Images.clear();
    m_Vertices.clear();
    return false;
}

std::string PCSContainerReader::DescribeTag(const ChunkHeader& header)
{
    std::string text;
    // The tag may hold any byte, so those outside printable ASCII become '?' to keep the message
    // readable. Bytes from 0x80 up fail the test whether char is signed or not.
    for (char c : PCSFormat::TrimTag(header.m_Tag)) text += (c >= 0x20 && c < 0x7F) ? c : '?';
    return text;
}

// A short read still moves m_Position by what arrived, which keeps it level with the file. A
// negative result moves nothing and counts as a failure.
bool PCSContainerReader::ReadExactly(std::span<std::uint8_t> bytes)
{
    const std::int32_t read = m_File.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    if (read > 0) m_Position += read;
    return read == static_cast<std::int32_t>(bytes.size());
}

// The size of the vector afterwards tells how much the loader delivered. A short result can mean
// that the file ended or that the load was given up; ReadTexturePages asks the loader which it
// was.
bool PCSContainerReader::ReadBytes(std::vector<std::uint8_t>& bytes, std::size_t count)
{
    m_Loader.ReadAll(m_File, static_cast<std::int32_t>(count), bytes);
    m_Position += static_cast<std::int64_t>(bytes.size());
    return bytes.size() == count;
}

// Seeks only when there is something to skip. The result of the seek is not looked at, so the
// target must already have been checked against the enclosing chunk.
bool PCSContainerReader::SkipTo(std::int64_t position)
{
    if (position == m_Position) return true;
    m_File.LSeek(position, GFile::kSeekFromStart);
    m_Position = position;
    return true;
}

// A header that does not fit before the limit, or cannot be read whole, comes back with only its
// offset filled in. There is no separate failure result, so callers must test the tag before they
// use the size.
PCSContainerReader::ChunkHeader PCSContainerReader::ReadChunkHeader(std::int64_t limit)
{
    ChunkHeader header;
    header.m_Offset = m_Position;
    if (limit - m_Position < static_cast<std::int64_t>(PCSFormat::kChunkHeaderSize)) return header;
    std::uint8_t bytes[PCSFormat::kChunkHeaderSize];
    if (!ReadExactly(bytes)) return header;
    std::copy_n(bytes, PCSFormat::kTagSize, header.m_Tag);
    header.m_Size = PCSFormat::ReadU64(bytes + PCSFormat::kTagSize);
    return header;
}

// At position 100 with a limit of 150, a size of 50 fits and 51 does not. The first test keeps the
// difference from being negative, which as an unsigned number would let almost any size through.
bool PCSContainerReader::FitsBefore(const ChunkHeader& header, std::int64_t limit) const
{
    // Compared as a remainder, so a huge size cannot wrap the sum around.
    return m_Position <= limit && header.m_Size <= static_cast<std::uint64_t>(limit - m_Position);
}

// An empty file succeeds with an empty table, and a file that ends after its textures, or has an
// empty image list, succeeds without images. Bytes behind the image list are not looked at.
bool PCSContainerReader::Read()
{
    m_Table = halde::MakeRefCounted<TexTable>();
    if (!ReadTextureList()) return false;
    if (m_Position >= m_Length) return true;

    const ChunkHeader header = ReadChunkHeader(m_Length);
    if (!PCSFormat::TagEquals(header.m_Tag, PCSFormat::kTagImgList)) {
        return Fail("at byte %" PRId64 ": expected an \"IMGLIST\" chunk after the textures, found \"%s\"",
                    header.m_Offset, DescribeTag(header).c_str());
    }
    if (header.m_Size == 0) return true;
    if (!FitsBefore(header, m_Length)) {
        return Fail("at byte %" PRId64 ": the \"IMGLIST\" chunk of %" PRIu64 " bytes runs past the end of the file",
                    header.m_Offset, header.m_Size);
    }
    if (!ReadImageList(m_Position + static_cast<std::int64_t>(header.m_Size))) return false;
    if (m_Images.empty()) return Fail("the image list holds no image");
    return true;
}

bool PCSContainerReader::ReadTextureList()
{
    if (m_Position >= m_Length) return true;
    const ChunkHeader header = ReadChunkHeader(m_Length);
    if (!PCSFormat::TagEquals(header.m_Tag, PCSFormat::kTagTexList)) {
        return Fail("the file does not begin with a \"TEXLIST\" chunk (found \"%s\")", DescribeTag(header).c_str());
    }
    if (header.m_Size == 0) return true;
    if (!FitsBefore(header, m_Length)) {
        return Fail("the \"TEXLIST\" chunk of %" PRIu64 " bytes runs past the end of the file", header.m_Size);
    }
    const std::int64_t listEnd = m_Position + static_cast<std::int64_t>(header.m_Size);
    // Each successful ReadTexture leaves m_Position at the end of its chunk, which is never past
    // listEnd, so the loop advances and stops exactly at the end of the list.
    while (m_Position < listEnd) {
        if (!ReadTexture(listEnd)) return false;
    }
    return true;
}

bool PCSContainerReader::ReadTexture(std::int64_t listEnd)
{
    // The entry is appended only after its pages are read, so until then the count is this
    // texture's own index, the number by which primitives name it.
    const int index = m_Table->GetEntryCount();
    const ChunkHeader header = ReadChunkHeader(listEnd);
    if (!PCSFormat::TagEquals(header.m_Tag, PCSFormat::kTagTexture) || header.m_Size == 0) {
        return Fail("at byte %" PRId64 ": texture %d: expected a non-empty \"TEXTURE\" chunk, found \"%s\" of %" PRIu64
                    " bytes",
                    header.m_Offset, index, DescribeTag(header).c_str(), header.m_Size);
    }
    if (!FitsBefore(header, listEnd)) {
        return Fail("at byte %" PRId64 ": texture %d: its chunk of %" PRIu64 " bytes runs past the texture list",
                    header.m_Offset, index, header.m_Size);
    }
    const std::int64_t chunkEnd = m_Position + static_cast<std::int64_t>(header.m_Size);
    std::uint8_t fields[PCSFormat::kTextureHeaderSize];
    if (header.m_Size < sizeof(fields) || !ReadExactly(fields)) {
        return Fail("at byte %" PRId64 ": texture %d: the chunk is too short for its %zu-byte header", header.m_Offset,
                    index, sizeof(fields));
    }
    // The four bytes at offset 8 are passed over.
    const std::uint32_t pixelFormat = PCSFormat::ReadU32(fields + 0);
    const std::uint32_t storage = PCSFormat::ReadU32(fields + 4);
    const std::uint32_t sizeExponent = PCSFormat::ReadU32(fields + 12);
    const std::uint32_t pageCount = PCSFormat::ReadU32(fields + 16);
    const std::uint32_t gridExponent = PCSFormat::ReadU32(fields + 20);

    if (!PCSFormat::IsPixelFormat(pixelFormat)) {
        return Fail("texture %d: unknown pixel format 0x%08" PRIx32, index, pixelFormat);
    }
    if (storage != PCSFormat::kStorageZip && storage != PCSFormat::kStorageRaw) {
        return Fail("texture %d: unknown page storage 0x%08" PRIx32, index, storage);
    }
    // This must come before the shift that makes m_Size: exponent 11 gives a side of 2048, but an
    // unchecked exponent from the file could shift past the width of an int.
    if (sizeExponent > m_MaxSizeExponent) {
        return Fail("texture %d: size exponent %" PRIu32 " is above the largest supported, %" PRIu32, index,
                    sizeExponent, m_MaxSizeExponent);
    }
    if (PCSFormat::IsBlockCompressed(pixelFormat) && sizeExponent < PCSFormat::kMinBlockSizeExponent) {
        return Fail("texture %d: a block-compressed texture needs a size exponent of at least %" PRIu32
                    ", not %" PRIu32,
                    index, PCSFormat::kMinBlockSizeExponent, sizeExponent);
    }
    // The grid divides each side into 1 << gridExponent cells. A side of 8 with grid exponent 3
    // has cells of one pixel; exponent 4 would give a cell size of 0, by which AppendQuadVertices
    // would then divide.
    if (gridExponent > PCSFormat::kMaxGridExponent || gridExponent > sizeExponent) {
        return Fail("texture %d: grid exponent %" PRIu32 " is above %" PRIu32 " or above the size exponent %" PRIu32,
                    index, gridExponent, PCSFormat::kMaxGridExponent, sizeExponent);
    }

    TexTable::Entry entry;
    entry.m_PixelFormat = pixelFormat;
    entry.m_ColourFormat = PCSFormat::GetColourFormatIndex(pixelFormat);
    entry.m_SizeExponent = sizeExponent;
    entry.m_Size = 1 << sizeExponent;
    entry.m_GridExponent = gridExponent;
    entry.m_FlgCompressed = storage == PCSFormat::kStorageZip;
    // The format, size and compressed flag must be set by now, because the page reader takes the
    // raw page size and the page layout from the entry.
    if (!ReadTexturePages(entry, pageCount, chunkEnd)) return false;
    m_Table->AppendEntry(std::move(entry));
    // Bytes after the last page belong to the chunk and are skipped.
    return SkipTo(chunkEnd);
}

bool PCSContainerReader::ReadTexturePages(TexTable::Entry& entry, std::uint32_t pageCount, std::int64_t chunkEnd)
{
    const int index = m_Table->GetEntryCount();
    const std::size_t rawSize = entry.GetRawPageSize();
    // Every page takes at least its raw size, or a 4-byte length and the
    // shortest zlib stream when compressed, so the count is checked against
    // the chunk before anything is allocated for it.
    const std::uint64_t smallestPage = entry.m_FlgCompressed ? 4 + kMinZlibStreamSize : rawSize;
    const auto left = static_cast<std::uint64_t>(chunkEnd - m_Position);
    // With 1000 bytes left and raw pages of 256 bytes, the quotient is 3, so a count of 4 is
    // refused.
    if (pageCount > left / smallestPage) {
        return Fail("texture %d: %" PRIu32 " pages cannot fit in the %" PRIu64 " bytes left in its chunk", index,
                    pageCount, left);
    }
    // Short compressed pages would still each ask the game thread for a
    // whole texture: the container's decoded size is bounded.
    const std::uint64_t decoded = std::uint64_t{pageCount} * rawSize;
    // The running total covers all textures of the container and grows only after this test, so it
    // stays within the limit and the subtraction cannot wrap.
    if (decoded > kMaxDecodedBytes - m_DecodedBytes) {
        return Fail("texture %d: %" PRIu32 " pages of %zu bytes take the container's decoded pages past %" PRIu64
                    " bytes",
                    index, pageCount, rawSize, kMaxDecodedBytes);
    }
    m_DecodedBytes += decoded;
    entry.m_Pages.reserve(pageCount);
    for (std::uint32_t page = 0; page < pageCount; ++page) {
        std::size_t size = rawSize;
        if (entry.m_FlgCompressed) {
            std::uint8_t lengthField[4];
            if (chunkEnd - m_Position < 4 || !ReadExactly(lengthField)) {
                return Fail("texture %d page %" PRIu32 ": the compressed length runs past the chunk", index, page);
            }
            size = PCSFormat::ReadU32(lengthField);
            // A file that cannot tell answers -1 and passes; if it has in fact ended, the short
            // read below reports it.
            if (m_File.BytesAvailable() == 0) {
                return Fail("texture %d page %" PRIu32 ": the file has no bytes left for the page", index, page);
            }
            if (size < kMinZlibStreamSize) {
                return Fail("texture %d page %" PRIu32 ": compressed length %zu is below the shortest zlib stream, %zu",
                            index, page, size, kMinZlibStreamSize);
            }
            // The length comes from the file, so it is bounded before a buffer is filled for it: a
            // raw size of 1024 admits at most 2048 compressed bytes.
            if (size > 2 * rawSize) {
                return Fail("texture %d page %" PRIu32 ": compressed length %zu is above twice the raw size %zu", index,
                            page, size, rawSize);
            }
        }
        // For raw pages the count check has already ensured this; it is the compressed lengths,
        // each read from the file, that can overrun the chunk.
        if (static_cast<std::uint64_t>(chunkEnd - m_Position) < size) {
            return Fail("texture %d page %" PRIu32 ": %zu bytes of page data run past the chunk", index, page, size);
        }
        std::vector<std::uint8_t> bytes;
        if (!ReadBytes(bytes, size)) {
            if (m_Loader.ShouldGiveUp()) return Fail("the load was given up");
            return Fail("texture %d page %" PRIu32 ": the file ends inside the page", index, page);
        }
        // Pages are kept as stored: a compressed one is not inflated here, and its length field is
        // left out, since the vector's size carries it.
        entry.m_Pages.push_back(std::move(bytes));
        // Large containers must not starve the other I/O threads.
        std::this_thread::yield();
    }
    return true;
}

bool PCSContainerReader::ReadImageList(std::int64_t listEnd)
{
    while (m_Position < listEnd) {
        // Asked once per image, so a cancelled load stops between two images.
        if (m_Loader.ShouldGiveUp()) return Fail("the load was given up");
        const int index = static_cast<int>(m_Images.size());
        const ChunkHeader header = ReadChunkHeader(listEnd);
        if (!PCSFormat::TagEquals(header.m_Tag, PCSFormat::kTagImage) || header.m_Size == 0) {
            return Fail("at byte %" PRId64 ": image %d: expected a non-empty \"IMAGE\" chunk, found \"%s\" of %" PRIu64
                        " bytes",
                        header.m_Offset, index, DescribeTag(header).c_str(), header.m_Size);
        }
        if (!FitsBefore(header, listEnd)) {
            return Fail("at byte %" PRId64 ": image %d: its chunk of %" PRIu64 " bytes runs past the image list",
                        header.m_Offset, index, header.m_Size);
        }
        // No skip is needed afterwards: a successful ReadImage ends exactly at the end it is
        // given.
        if (!ReadImage(m_Position + static_cast<std::int64_t>(header.m_Size))) return false;
    }
    return true;
}

bool PCSContainerReader::ReadImage(std::int64_t imageEnd)
{
    const int index = static_cast<int>(m_Images.size());
    std::uint8_t modeTag[PCSFormat::kModeTagSize];
    if (imageEnd - m_Position < static_cast<std::int64_t>(sizeof(modeTag)) || !ReadExactly(modeTag)) {
        return Fail("image %d: the chunk is too short for its mode tag", index);
    }
    // The reference stays good while primitives are added, because they grow the quads and
    // vertices but not m_Images. After a Fail it is dead. A chunk with nothing behind its mode tag
    // gives an image without quads.
    PCSImageData::Image& image = m_Images.emplace_back();
    image.m_Mode = PCSFormat::GetModeValue(PCSFormat::TrimTag(modeTag));
    const std::size_t primitiveSize = PCSFormat::GetPrimitiveSize(image.m_Mode);
    // An image is exactly filled by its primitives: anything else in it
    // makes the file bad rather than being read as the following chunk.
    while (m_Position < imageEnd) {
        const ChunkHeader header = ReadChunkHeader(imageEnd);
        // The mode fixes the size of a primitive, so an image cannot mix primitives with and
        // without a palette.
        if (!PCSFormat::TagEquals(header.m_Tag, PCSFormat::kTagPrimitive) || header.m_Size != primitiveSize) {
            return Fail("at byte %" PRId64 ": image %d: expected a \"PRIMTIVE\" chunk of %zu bytes, found \"%s\" of "
                        "%" PRIu64 " bytes",
                        header.m_Offset, index, primitiveSize, DescribeTag(header).c_str(), header.m_Size);
        }
        if (!FitsBefore(header, imageEnd)) {
            return Fail("at byte %" PRId64 ": image %d: a primitive runs past the image", header.m_Offset, index);
        }
        if (!ReadPrimitive(image, primitiveSize)) return false;
    }
    return true;
}

bool PCSContainerReader::ReadPrimitive(PCSImageData::Image& image, std::size_t size)
{
    const int index = static_cast<int>(m_Images.size()) - 1;
    // Sized for the form with a palette; the other form fills only the front part.
    std::uint8_t fields[PCSFormat::kPalettePrimitiveSize] = {};
    if (!ReadExactly({fields, size})) return Fail("image %d: the file ends inside a primitive", index);
    const std::int32_t x = PCSFormat::ReadI32(fields + 0);
    const std::int32_t y = PCSFormat::ReadI32(fields + 4);
    const std::int32_t w = PCSFormat::ReadI32(fields + 8);
    const std::int32_t h = PCSFormat::ReadI32(fields + 12);
    const std::uint32_t texture = PCSFormat::ReadU32(fields + 16);
    const std::uint32_t cellCode = PCSFormat::ReadU32(fields + 20);
    const bool withPalette = size == PCSFormat::kPalettePrimitiveSize;
    // Without a palette the index is 0. That entry exists whenever the texture index passes the
    // check below, so AppendQuadVertices can look up both entries without a special case.
    const std::uint32_t palette = withPalette ? PCSFormat::ReadU32(fields + 24) : 0;
    const std::uint32_t paletteCellCode = withPalette ? PCSFormat::ReadU32(fields + 28) : 0;

    const auto textureCount = static_cast<std::uint32_t>(m_Table->GetEntryCount());
    // With no textures in the file the count is 0, and every primitive is refused.
    if (texture >= textureCount || palette >= textureCount) {
        return Fail("image %d: texture entry %" PRIu32 " or palette entry %" PRIu32
                    " is not below the texture count %" PRIu32,
                    index, texture, palette, textureCount);
    }
    constexpr std::int64_t kCoordinateMax = std::numeric_limits<std::int32_t>::max();
    // The sums are made in 64 bits: x = 2147483600 with w = 100 gives 2147483700, which is above
    // 2147483647 and refused, where a 32-bit sum would overflow. Negative positions are allowed,
    // negative sizes are not.
    if (w < 0 || h < 0 || std::int64_t{x} + w > kCoordinateMax || std::int64_t{y} + h > kCoordinateMax) {
        return Fail("image %d: primitive at (%" PRId32 ", %" PRId32 ") of %" PRId32 " by %" PRId32
                    " has a negative size or reaches past the coordinate range",
                    index, x, y, w, h);
    }
    // A quad stores the index of its first vertex in 32 bits, so the shared array must not outgrow
    // that range.
    if (m_Vertices.size() > std::numeric_limits<std::uint32_t>::max() - PCSImageData::kVerticesPerQuad) {
        return Fail("image %d: too many primitives in the file", index);
    }
    // Each primitive overwrites these two, so the image ends up with the entries of its last one.
    image.m_TextureEntry = texture;
    image.m_PaletteEntry = palette;
    AppendQuadVertices(image, x, y, w, h, texture, cellCode, palette, paletteCellCode);
    return true;
}

// Relies on the checks made before it: both entries exist, the far edges fit the coordinate range
// and the cell size is not 0.
void PCSContainerReader::AppendQuadVertices(PCSImageData::Image& image, std::int32_t x, std::int32_t y, std::int32_t w,
                                            std::int32_t h, std::uint32_t texture, std::uint32_t cellCode,
                                            std::uint32_t palette, std::uint32_t paletteCellCode)
{
    // Must come before the vertices are added, while the array's size is still the index of this
    // quad's first corner.
    image.m_Quads.push_back({cellCode, paletteCellCode, static_cast<std::uint32_t>(m_Vertices.size())});

    const TexTable::Entry& textureEntry = m_Table->GetEntry(static_cast<int>(texture));
    const TexTable::Entry& paletteEntry = m_Table->GetEntry(static_cast<int>(palette));
    // A whole cell spans 128 steps of u and v; 8 in the palette modes, whose
    // cells are counted sixteen times wider.
    std::uint32_t cell = static_cast<std::uint32_t>(textureEntry.m_Size) >> textureEntry.m_GridExponent;
    // A texture of side 1024 with grid exponent 3 has cells of 128, or 2048 after this step.
    if (PCSFormat::HasPalette(image.m_Mode)) cell *= 16;
    // With a cell of 128, a width of 64 gives 64 and a width of 128 gives 128. With the palette
    // cell of 2048, a width of 128 gives 8. The division rounds down.
    const auto u = static_cast<std::uint8_t>(static_cast<std::uint32_t>(w) * 128u / cell);
    const auto v = static_cast<std::uint8_t>(static_cast<std::uint32_t>(h) * 128u / cell);
    // Each code is split with the grid of its own texture, as the palette's texture may be divided
    // differently.
    const PCSFormat::Cell textureCell = PCSFormat::SplitCellCode(cellCode, textureEntry.m_GridExponent);
    const PCSFormat::Cell paletteCell = PCSFormat::SplitCellCode(paletteCellCode, paletteEntry.m_GridExponent);

    // The grid and cell fields are the same for all corners of the quad, so they are set once; the
    // loop below changes only position, u and v.
    PCSImageData::Vertex corner{};
    corner.m_TextureCells = static_cast<std::uint8_t>(1u << textureEntry.m_GridExponent);
    corner.m_PaletteCells = static_cast<std::uint8_t>(1u << paletteEntry.m_GridExponent);
    corner.m_TextureColumn = static_cast<std::uint8_t>(textureCell.m_Column);
    corner.m_TextureRow = static_cast<std::uint8_t>(textureCell.m_Row);
    corner.m_PaletteColumn = static_cast<std::uint8_t>(paletteCell.m_Column);
    corner.m_PaletteRow = static_cast<std::uint8_t>(paletteCell.m_Row);

    // A triangle strip; the image's y axis points up.
    const float left = ToFloat(x);
    const float right = ToFloat(std::int64_t{x} + w);
    // Widened before the sign is turned, because the lowest 32-bit value has no positive
    // counterpart. For example, y = 10 and h = 20 give a top of -10 and a bottom of -30.
    const float top = ToFloat(-std::int64_t{y});
    const float bottom = ToFloat(-std::int64_t{y} - h);
    // The order matters: as a strip, the first three corners make one triangle and the last three
    // the other, sharing the edge from bottom left to top right.
    const struct {
        float m_X, m_Y;
        std::uint8_t m_U, m_V;
    } corners[PCSImageData::kVerticesPerQuad] = {
        {left, top, 0, 0}, {left, bottom, 0, v}, {right, top, u, 0}, {right, bottom, u, v}};
    for (const auto& c : corners) {
        corner.m_X = c.m_X;
        corner.m_Y = c.m_Y;
        corner.m_U = c.m_U;
        corner.m_V = c.m_V;
        m_Vertices.push_back(corner);
    }
}

} // namespace application::pcsdata_detail
