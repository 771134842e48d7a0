// The sprite container reader: what a good file turns into (textures with
// their pages, images expanded into vertices), the format's edge cases, and
// a table of broken files, each of which must fail with a message that says
// what is wrong.
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "PCSTestSupport.h"
#include "app/core/Renderer.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/PCSImageData.h"
#include "app/io/TexTable.h"
#include "halde/HdDevice.h"
#include "tarn_test/FakeDevice.h"

namespace application {
namespace {

using pcs_test::Bytes;
using pcs_test::CapturingLog;
using pcs_test::MakePrimitive;
using pcs_test::MakeTexture;
using pcs_test::ReadContainer;
using pcsdata_detail::PCSImageData;
using pcsdata_detail::TexTable;

constexpr std::uint32_t kL8 = PCSFormat::kPixelFormatL8;
constexpr std::uint32_t kDXT1 = PCSFormat::kPixelFormatDXT1;
constexpr std::uint32_t kZip = PCSFormat::kStorageZip;
constexpr std::uint32_t kRaw = PCSFormat::kStorageRaw;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}
// Writes only the 16 header bytes, an 8-byte tag and a 64-bit size, so a test can state a size
// that the bytes behind it do not match. Chunk takes the size from its payload instead.
Bytes Header(std::string_view tag, std::uint64_t size)
{
    Bytes out;
    PCSFormat::AppendChunkHeader(out, tag, size);
    return out;
}
Bytes Chunk(std::string_view tag, const Bytes& payload)
{
    Bytes out;
    PCSFormat::AppendChunk(out, tag, payload);
    return out;
}
Bytes TextureChunk(const PCSContainerWriter::Texture& texture)
{
    return Chunk(PCSFormat::kTagTexture, PCSContainerWriter::EncodeTexturePayload(texture));
}
Bytes ImageChunk(std::string mode, std::vector<PCSContainerWriter::Primitive> primitives)
{
    return Chunk(PCSFormat::kTagImage, PCSContainerWriter::EncodeImagePayload({std::move(mode), std::move(primitives)}));
}
Bytes U32(std::uint32_t value)
{
    Bytes out;
    PCSFormat::AppendU32(out, value);
    return out;
}
// Overwrites four bytes in place, lowest byte first, to change one field of encoded bytes. The
// caller must make sure that four bytes exist from the offset on.
void PutU32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One small L8 texture: 16 texels a side, 2 by 2 cells, one raw page.
PCSContainerWriter::Texture SmallTexture() { return MakeTexture(kL8, kRaw, 4, 1, 1); }
// 312 bytes in all: a 24-byte texture header and a 256-byte page make 280, and the chunk headers
// of the texture and of the list add 16 each.
Bytes SmallTextureList() { return Chunk(PCSFormat::kTagTexList, TextureChunk(SmallTexture())); }

// --- Good files ------------------------------------------------------------------

TEST(PCSContainerReaderTest, EmptyFileHasNoTexturesAndNoImages)
{
    // A file of no bytes loads as an empty container; it is not held to the rule that the first
    // chunk is a texture list, which the broken files below check.
    auto data = ReadContainer({});
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetTexTable().GetEntryCount(), 0);
    EXPECT_EQ(data->GetImageCount(), 0);
}

TEST(PCSContainerReaderTest, ListsOfSizeZeroAndImagesWithoutPrimitives)
{
    struct Case {
        const char* m_Name;
        Bytes m_File;
        int m_Textures;
        int m_Images;
        int m_FirstMode;
    };
    const Case cases[] = {
        {"texture list of size zero", Header("TEXLIST", 0), 0, 0, 0},
        {"texture list only", SmallTextureList(), 1, 0, 0},
        {"image list of size zero", Cat({SmallTextureList(), Header("IMGLIST", 0)}), 1, 0, 0},
        {"bytes after the image list are ignored", Cat({SmallTextureList(), Header("IMGLIST", 0), Bytes(5, 0xEE)}), 1, 0, 0},
        // Only an unknown mode tag: one image of mode 0 without quads.
        {"image of an unknown mode", Cat({Header("TEXLIST", 0), Chunk("IMGLIST", ImageChunk("SPRITE", {}))}), 0, 1, 0},
        {"image without primitives", Cat({SmallTextureList(), Chunk("IMGLIST", ImageChunk("NORMAL", {}))}), 1, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        auto data = ReadContainer(c.m_File);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->GetTexTable().GetEntryCount(), c.m_Textures);
        ASSERT_EQ(data->GetImageCount(), c.m_Images);
        if (c.m_Images > 0) {
            EXPECT_EQ(data->GetImageData().GetImage(0).m_Mode, c.m_FirstMode);
            EXPECT_TRUE(data->GetImageData().GetImage(0).m_Quads.empty());
        }
    }
}

TEST(PCSContainerReaderTest, TexturesKeepTheirPagesInFileFormAndDecodeToTheRawBytes)
{
    PCSContainerWriter writer;
    // The two textures differ in format, storage, size, grid and page count, so an entry that
    // picks up its neighbour's value is caught.
    const PCSContainerWriter::Texture zipped = MakeTexture(kL8, kZip, 8, 2, 2, 3);
    const PCSContainerWriter::Texture raw = MakeTexture(kDXT1, kRaw, 4, 0, 1, 9);
    writer.AddTexture(zipped);
    writer.AddTexture(raw);
    auto data = ReadContainer(writer.Build());
    ASSERT_TRUE(data);
    const TexTable& table = data->GetTexTable();
    ASSERT_EQ(table.GetEntryCount(), 2);

    const TexTable::Entry& first = table.GetEntry(0);
    EXPECT_EQ(first.m_Size, 256);
    EXPECT_EQ(first.m_ColourFormat, 4);
    EXPECT_EQ(first.m_GridExponent, 2u);
    EXPECT_TRUE(first.m_FlgCompressed);
    ASSERT_EQ(first.GetPageCount(), 2);
    // The entry holds the zlib stream as it was written, without the 4-byte length that precedes
    // it in the file. The bytes are inflated only by DecodePage.
    EXPECT_EQ(first.m_Pages[1], PCSContainerWriter::Compress(zipped.m_Pages[1]));

    const TexTable::Entry& second = table.GetEntry(1);
    EXPECT_EQ(second.m_Size, 16);
    EXPECT_EQ(second.m_ColourFormat, 6);
    // The flag speaks of the page storage, not of the pixel format: DXT1 is block-compressed, yet
    // these pages are stored raw.
    EXPECT_FALSE(second.m_FlgCompressed);
    // DXT1 packs 4 by 4 texels into 8 bytes, so 16 by 16 texels are 16 blocks, or 128 bytes.
    EXPECT_EQ(second.GetRawPageSize(), 128u);

    for (int entry = 0; entry < 2; ++entry) {
        const PCSContainerWriter::Texture& written = entry == 0 ? zipped : raw;
        for (int page = 0; page < table.GetEntry(entry).GetPageCount(); ++page) {
            Bytes decoded(table.GetEntry(entry).GetRawPageSize(), 0);
            TexTable::DecodePage(table.GetEntry(entry), page, decoded.data());
            EXPECT_EQ(decoded, written.m_Pages[page]) << "entry " << entry << " page " << page;
        }
    }
}

TEST(PCSContainerReaderTest, CompressedPagesInflateThroughTheWindowAndShortStreamsLeaveTheRest)
{
    // Noise does not compress: the stream is longer than one 32 KiB window.
    PCSContainerWriter::Texture texture = MakeTexture(kL8, kZip, 8, 0, 1);
    std::mt19937 random(7);
    for (auto& byte : texture.m_Pages[0]) byte = static_cast<std::uint8_t>(random());
    // Built by hand, without the reader, so that the stream can be cut freely later on. m_Size has
    // to agree with the exponent: 2 to the power 8 is 256, and one L8 page is then 65536 bytes.
    TexTable::Entry entry;
    entry.m_PixelFormat = kL8;
    entry.m_SizeExponent = 8;
    entry.m_Size = 256;
    entry.m_FlgCompressed = true;
    entry.m_Pages.push_back(PCSContainerWriter::Compress(texture.m_Pages[0]));
    // Guards the premise of the test: a stream that fits into one window would leave the step from
    // one window to the next untried.
    ASSERT_GT(entry.m_Pages[0].size(), TexTable::kInflateWindowSize);

    Bytes decoded(entry.GetRawPageSize(), 0);
    TexTable::DecodePage(entry, 0, decoded.data());
    EXPECT_EQ(decoded, texture.m_Pages[0]);

    // Cut in half, the stream fills only the front; the rest stays as it was.
    entry.m_Pages[0].resize(entry.m_Pages[0].size() / 2);
    // The marker fill shows which bytes were written; a decoder that cleared the buffer first
    // would leave 0 in the last byte instead of 0xAB.
    Bytes partial(entry.GetRawPageSize(), 0xAB);
    TexTable::DecodePage(entry, 0, partial.data());
    EXPECT_EQ(partial.back(), 0xAB);
    EXPECT_EQ(partial.front(), texture.m_Pages[0].front());

    // A page beyond the entry's pages decodes nothing.
    Bytes untouched(entry.GetRawPageSize(), 0xCD);
    TexTable::DecodePage(entry, 1, untouched.data());
    EXPECT_EQ(untouched, Bytes(entry.GetRawPageSize(), 0xCD));
}

TEST(PCSContainerReaderTest, ImagesExpandIntoTriangleStripsWithTheirCells)
{
    PCSContainerWriter writer;
    writer.AddTexture(MakeTexture(kL8, kZip, 8, 2, 2)); // 256 texels, cells of 64
    writer.AddTexture(MakeTexture(kDXT1, kRaw, 4, 0, 1));
    writer.AddTexture(MakeTexture(kL8, kRaw, 4, 1, 3)); // a palette texture, 2 by 2 cells
    writer.AddImage({"NORMAL", {MakePrimitive(10, 20, 64, 32, 0, 21), MakePrimitive(-5, 0, 16, 16, 1, 0)}});
    writer.AddImage({"DBLPLT", {MakePrimitive(0, 0, 64, 64, 0, 5, 2, 6)}});
    writer.AddImage({"MAPPLT", {MakePrimitive(1, 2, 3, 4, 0, 0, 2, 1)}});
    auto data = ReadContainer(writer.Build());
    ASSERT_TRUE(data);
    const PCSImageData& images = data->GetImageData();
    ASSERT_EQ(images.GetImageCount(), 3);
    EXPECT_EQ(images.GetVertices().size(), 16u);

    // Entry indices are those of the image's last primitive.
    const PCSImageData::Image& normal = images.GetImage(0);
    EXPECT_EQ(normal.m_Mode, 3);
    EXPECT_EQ(normal.m_TextureEntry, 1u);
    ASSERT_EQ(normal.m_Quads.size(), 2u);
    EXPECT_EQ(normal.m_Quads[0].m_TextureCellCode, 21u);
    EXPECT_EQ(normal.m_Quads[0].m_FirstVertex, 0u);
    EXPECT_EQ(normal.m_Quads[1].m_FirstVertex, 4u);

    // Corners in strip order, y turned upwards; 64 by 32 of a 64-texel cell
    // is U 128, V 64. Code 21 with 4 by 4 cells: row 1, column 1.
    struct Corner {
        float m_X, m_Y;
        int m_U, m_V;
    };
    // x runs from 10 to 10 + 64 and y from -20 to -(20 + 32). The strip order is top left, bottom
    // left, top right, bottom right. A whole cell spans 128, so 32 of 64 texels give V 64.
    const Corner expected[] = {{10, -20, 0, 0}, {10, -52, 0, 64}, {74, -20, 128, 0}, {74, -52, 128, 64}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const PCSImageData::Vertex& v = images.GetVertices()[i];
        EXPECT_EQ(v.m_X, expected[i].m_X);
        EXPECT_EQ(v.m_Y, expected[i].m_Y);
        EXPECT_EQ(v.m_U, expected[i].m_U);
        EXPECT_EQ(v.m_V, expected[i].m_V);
        // A grid exponent of 2 gives 1 << 2 = 4 cells a side. The cell counts, rows and columns
        // are repeated on all four corners; only position and U, V differ between them.
        EXPECT_EQ(v.m_TextureCells, 4);
        EXPECT_EQ(v.m_PaletteCells, 4); // palette entry 0 for direct colour
        EXPECT_EQ(v.m_TextureColumn, 1);
        EXPECT_EQ(v.m_TextureRow, 1);
        EXPECT_EQ(v.m_PaletteColumn, 0);
        EXPECT_EQ(v.m_PaletteRow, 0);
    }

    // The palette modes count cells sixteen times wider: 64 texels are U 8.
    const PCSImageData::Image& palette = images.GetImage(1);
    EXPECT_EQ(palette.m_Mode, 1);
    EXPECT_EQ(palette.m_PaletteEntry, 2u);
    EXPECT_EQ(palette.m_Quads[0].m_PaletteCellCode, 6u);
    // The images share one vertex array. Image 0 fills vertices 0 to 7, so 8 to 11 belong to image
    // 1, and 11 is its bottom right corner, which carries both full spans.
    const PCSImageData::Vertex& last = images.GetVertices()[11];
    EXPECT_EQ(last.m_U, 8);
    EXPECT_EQ(last.m_V, 8);
    EXPECT_EQ(last.m_PaletteCells, 2);
    EXPECT_EQ(last.m_PaletteColumn, 0); // code 6 of 2 by 2 cells: page 1, row 1, column 0
    EXPECT_EQ(last.m_PaletteRow, 1);
    EXPECT_EQ(last.m_TextureColumn, 1); // code 5 of 4 by 4 cells: row 1, column 1
    EXPECT_EQ(images.GetImage(2).m_Mode, 2);
}

TEST(PCSContainerReaderTest, CellSpanDependsOnTheModeAndKeepsTheLowEightBits)
{
    struct Case {
        const char* m_Mode;
        std::int32_t m_Width;
        int m_U;
    };
    // 256 texels with G = 2: cells of 64 texels.
    const Case cases[] = {
        {"NORMAL", 64, 128}, {"DBLPLT", 64, 8},  {"MAPPLT", 64, 8}, {"OTHER", 64, 128},
        {"NORMAL", 32, 64},  {"NORMAL", 96, 192}, {"NORMAL", 128, 0}, {"DBLPLT", 1024, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.m_Mode) + " " + std::to_string(c.m_Width));
        PCSContainerWriter writer;
        writer.AddTexture(MakeTexture(kL8, kRaw, 8, 2, 1));
        writer.AddImage({c.m_Mode, {MakePrimitive(0, 0, c.m_Width, 0)}});
        auto data = ReadContainer(writer.Build());
        ASSERT_TRUE(data);
        // Vertex 2 is the top right corner, the first to carry the U span. Direct modes give width
        // * 128 / 64 and palette modes width * 8 / 64: 96 gives 192, 128 gives 256, whose low
        // eight bits are 0, and 1024 in DBLPLT gives 128.
        EXPECT_EQ(data->GetImageData().GetVertices()[2].m_U, c.m_U);
    }
}

TEST(PCSContainerReaderTest, CellCodesSplitIntoPageRowAndColumn)
{
    struct Case {
        std::uint32_t m_Code;
        std::uint32_t m_Grid;
        PCSFormat::Cell m_Cell;
    };
    // The code is page << 2G | row << G | column, where G is the grid exponent: 21 with G = 2 is 1
    // * 16 + 1 * 4 + 1. With G = 0 a page is a single cell and the code is the page itself. With G
    // = 7 a page takes 16384 codes, so 16385 is page 1, row 0, column 1.
    const Case cases[] = {
        {21, 2, {1, 1, 1}}, {0, 2, {0, 0, 0}}, {15, 2, {0, 3, 3}}, {16, 2, {1, 0, 0}},
        {5, 1, {1, 0, 1}},  {7, 0, {7, 0, 0}}, {16385, 7, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Code);
        EXPECT_EQ(PCSFormat::SplitCellCode(c.m_Code, c.m_Grid), c.m_Cell);
        EXPECT_EQ(PCSFormat::MakeCellCode(c.m_Cell, c.m_Grid), c.m_Code);
    }
}

TEST(PCSContainerReaderTest, TagsCompareUpToTheirFirstNul)
{
    struct Case {
        std::array<std::uint8_t, 8> m_Tag;
        const char* m_Name;
        bool m_Equal;
    };
    // A tag that fills all eight bytes has no NUL and is compared whole, as with PRIMTIVE, whose
    // spelling is part of the format. A NUL in front makes the tag empty whatever follows, which
    // is why zero bytes in a broken file are reported as a chunk named "".
    const Case cases[] = {
        {{'I', 'M', 'A', 'G', 'E', 0, 'x', 'y'}, "IMAGE", true},
        {{'I', 'M', 'A', 'G', 'E', 0, 0, 0}, "IMAGE", true},
        {{'I', 'M', 'A', 'G', 'E', 'S', 0, 0}, "IMAGE", false},
        {{'I', 'M', 'A', 'G', 0, 'E', 0, 0}, "IMAGE", false},
        {{'P', 'R', 'I', 'M', 'T', 'I', 'V', 'E'}, "PRIMTIVE", true},
        {{0, 'T', 'E', 'X', 0, 0, 0, 0}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        EXPECT_EQ(PCSFormat::TagEquals(c.m_Tag, c.m_Name), c.m_Equal);
    }

    // In a file: an "IMAGE" tag with bytes after its NUL still names an image.
    Bytes file = Cat({SmallTextureList(), Chunk("IMGLIST", ImageChunk("NORMAL", {MakePrimitive(0, 0, 8, 8)}))});
    // The image tag starts behind the texture list and the header of the image list, at 312 + 16 =
    // 328. The check on the fifth letter of IMAGE confirms the offset before any byte there is
    // overwritten.
    const std::size_t imageTag = SmallTextureList().size() + PCSFormat::kChunkHeaderSize;
    ASSERT_EQ(file[imageTag + 4], 'E');
    file[imageTag + 6] = 'x';
    file[imageTag + 7] = 'y';
    auto data = ReadContainer(file);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetImageCount(), 1);
}

// Bytes are the point: the layout of chunk headers, texture headers and
// primitives of both sizes.
TEST(PCSContainerReaderTest, WriterKeepsTheByteLayout)
{
    // A size exponent of 1 gives 2 by 2 texels, hence an L8 page of four bytes that can be written
    // out in full.
    PCSContainerWriter::Texture texture = MakeTexture(kL8, kRaw, 1, 1, 1);
    texture.m_Pages[0] = {1, 2, 3, 4};
    EXPECT_EQ(PCSContainerWriter::EncodeTexturePayload(texture),
              (Bytes{'L', '8', 0, 0, 'N', 'R', 'M', 'L', 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4}));
    const PCSContainerWriter::Primitive primitive = MakePrimitive(-1, 2, 3, 4, 5, 0x01020304, 6, 7);
    // The flag picks the long form. Without it the two palette fields, 6 and 7, are left out and
    // 24 bytes remain; with it they add 8 bytes, which makes 32.
    EXPECT_EQ(PCSContainerWriter::EncodePrimitivePayload(primitive, false),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 4, 3, 2, 1}));
    EXPECT_EQ(PCSContainerWriter::EncodePrimitivePayload(primitive, true).size(), 32u);
    EXPECT_EQ(Header("IMGLIST", 0x0102030405060708ull),
              (Bytes{'I', 'M', 'G', 'L', 'I', 'S', 'T', 0, 8, 7, 6, 5, 4, 3, 2, 1}));
}

// --- Broken files -----------------------------------------------------------------

struct BrokenCase {
    const char* m_Name;
    // A function rather than ready bytes, so that a case's file is built only when its turn comes,
    // under its own trace.
    std::function<Bytes()> m_Make;
    const char* m_Message; // a part of the logged reason
    // Caps the bytes of one read call. It stands last with a default so that cases can omit it.
    // The file that ends inside a page sets 100, so the 256-byte page of an otherwise good file
    // comes back short.
    std::int32_t m_ReadLimit = INT32_MAX;
};

// Encodes a valid texture and replaces one header field. The offsets are 0 for the pixel format, 4
// storage, 12 size exponent, 16 page count and 20 grid exponent. The base texture has to pass the
// other checks: grid exponent 8 is tried on a size exponent of 9, where cells would still be two
// texels wide, so only the limit on the cell count can refuse it.
Bytes TexturePayloadWith(std::size_t offset, std::uint32_t value, PCSContainerWriter::Texture texture = SmallTexture())
{
    Bytes payload = PCSContainerWriter::EncodeTexturePayload(texture);
    PutU32(payload, offset, value);
    return payload;
}
// Both chunk sizes are computed from the payload, so the fault a case reports lies in the payload
// itself.
Bytes FileWithTexturePayload(const Bytes& payload)
{
    return Chunk("TEXLIST", Chunk("TEXTURE", payload));
}
Bytes FileWithImagePayload(const Bytes& payload) { return Cat({SmallTextureList(), Chunk("IMGLIST", Chunk("IMAGE", payload))}); }
Bytes FileWithImage(std::string mode, std::vector<PCSContainerWriter::Primitive> primitives)
{
    return Cat({SmallTextureList(), Chunk("IMGLIST", ImageChunk(std::move(mode), std::move(primitives)))});
}
Bytes ModeTag(std::string_view mode)
{
    Bytes out;
    PCSFormat::AppendTag(out, mode);
    return out;
}
// Encodes a header for no pages, then sets the count and appends the page bytes as given, so that
// count, lengths and data can contradict one another. Each page is a 4-byte length followed by its
// stream; a raw page of this texture would be 256 bytes.
Bytes ZipTexturePayload(std::uint32_t pageCount, const Bytes& pages)
{
    PCSContainerWriter::Texture header = MakeTexture(kL8, kZip, 4, 1, 0);
    Bytes payload = PCSContainerWriter::EncodeTexturePayload(header);
    PutU32(payload, 16, pageCount);
    return Cat({payload, pages});
}

// The message expected is that of the first check to fail, so the bytes before a fault must be
// well formed. Many values sit right at a limit: 513 is one above twice 256, and entry 1 equals a
// texture count of 1. A stream of zero bytes is no valid zlib data, yet the reader goes on to page
// 1 behind one, because it checks the lengths and leaves inflating to DecodePage.
const BrokenCase kBrokenCases[] = {
    {"the first chunk is not a texture list", [] { return Header("TEXLISX", 0); }, "does not begin with a \"TEXLIST\""},
    {"a texture list past the end of the file", [] { return Cat({Header("TEXLIST", 100), Bytes(10, 0)}); },
     "runs past the end of the file"},
    {"a texture list with a huge size", [] { return Cat({Header("TEXLIST", ~0ull), Bytes(10, 0)}); },
     "runs past the end of the file"},
    {"a texture chunk of size zero", [] { return Chunk("TEXLIST", Header("TEXTURE", 0)); },
     "expected a non-empty \"TEXTURE\""},
    {"another chunk in the texture list", [] { return Chunk("TEXLIST", Chunk("TEXTURES", U32(0))); },
     "found \"TEXTURES\""},
    {"stray bytes at the end of the texture list", [] { return Chunk("TEXLIST", Cat({TextureChunk(SmallTexture()), Bytes(5, 0)})); },
     "expected a non-empty \"TEXTURE\" chunk, found \"\""},
    {"a texture past its list",
     [] {
         // The chunk is 296 bytes, 16 of header and 280 of payload. Its size field is set to 296
         // while the size of the list around it stays right, so only the texture chunk is at
         // fault.
         Bytes chunk = TextureChunk(SmallTexture());
         PutU32(chunk, 8, static_cast<std::uint32_t>(chunk.size())); // 16 bytes more than there are
         return Chunk("TEXLIST", chunk);
     },
     "runs past the texture list"},
    {"a texture chunk shorter than its header", [] { return FileWithTexturePayload(Bytes(20, 0)); },
     "too short for its 24-byte header"},
    {"an unknown pixel format", [] { return FileWithTexturePayload(TexturePayloadWith(0, PCSFormat::MakeCode('L', '9', 0, 0))); },
     "unknown pixel format 0x0000394c"},
    {"an unknown storage", [] { return FileWithTexturePayload(TexturePayloadWith(4, PCSFormat::MakeCode('R', 'A', 'W', 0))); },
     "unknown page storage"},
    {"a size exponent beyond the device", [] { return FileWithTexturePayload(TexturePayloadWith(12, 14)); },
     "size exponent 14 is above the largest supported, 13"},
    {"a grid exponent beyond a byte of cells",
     [] { return FileWithTexturePayload(TexturePayloadWith(20, 8, MakeTexture(kL8, kRaw, 9, 1, 0))); },
     "grid exponent 8"},
    {"cells narrower than a texel", [] { return FileWithTexturePayload(TexturePayloadWith(20, 5)); }, "grid exponent 5"},
    {"a block-compressed texture smaller than a block",
     [] { return FileWithTexturePayload(TexturePayloadWith(12, 1, MakeTexture(kDXT1, kRaw, 2, 0, 0))); },
     "needs a size exponent of at least 2"},
    {"more pages than the chunk can hold", [] { return FileWithTexturePayload(TexturePayloadWith(16, 0xFFFFFFFF)); },
     "4294967295 pages cannot fit"},
    {"a raw page cut short", [] { return FileWithTexturePayload(TexturePayloadWith(16, 2)); }, "2 pages cannot fit"},
    {"a compressed length past the chunk",
     [] { return FileWithTexturePayload(ZipTexturePayload(2, Cat({U32(21), Bytes(21, 0), Bytes(2, 0)}))); },
     "page 1: the compressed length runs past the chunk"},
    {"a compressed page shorter than a zlib stream",
     [] { return FileWithTexturePayload(ZipTexturePayload(1, Cat({U32(0), Bytes(12, 0)}))); },
     "page 0: compressed length 0 is below the shortest zlib stream, 8"},
    {"short pages asking for more than the container's texture memory",
     [] {
         // Five 8192 x 8192 L8 pages of 8 bytes each: 320 MiB decoded.
         Bytes pages;
         // Length 8 is the shortest allowed, so the length check lets these pages through; 60
         // bytes of file stand for all five.
         for (int page = 0; page < 5; ++page) pages = Cat({pages, U32(8), Bytes(8, 0)});
         Bytes payload = ZipTexturePayload(5, pages);
         // Raises the size exponent to 13. Four pages of 67108864 bytes make exactly the limit of
         // 268435456, so it takes the fifth to go past it.
         PutU32(payload, 12, 13);
         return FileWithTexturePayload(payload);
     },
     "5 pages of 67108864 bytes take the container's decoded pages past 268435456 bytes"},
    {"a compressed page longer than twice the raw size",
     [] { return FileWithTexturePayload(ZipTexturePayload(1, Cat({U32(513), Bytes(513, 0)}))); },
     "compressed length 513 is above twice the raw size 256"},
    {"compressed bytes past the chunk", [] { return FileWithTexturePayload(ZipTexturePayload(1, Cat({U32(100), Bytes(10, 0)}))); },
     "100 bytes of page data run past the chunk"},
    {"a file that ends inside a page", [] { return SmallTextureList(); }, "the file ends inside the page", 100},
    {"another chunk after the textures", [] { return Cat({SmallTextureList(), Header("IMGLISX", 0)}); },
     "expected an \"IMGLIST\" chunk after the textures, found \"IMGLISX\""},
    {"an image list past the end of the file", [] { return Cat({SmallTextureList(), Header("IMGLIST", 64), Bytes(8, 0)}); },
     "the \"IMGLIST\" chunk of 64 bytes runs past the end of the file"},
    {"an image chunk of size zero", [] { return Cat({SmallTextureList(), Chunk("IMGLIST", Header("IMAGE", 0))}); },
     "image 0: expected a non-empty \"IMAGE\" chunk"},
    {"an image past its list",
     [] { return Cat({SmallTextureList(), Chunk("IMGLIST", Cat({Header("IMAGE", 40), ModeTag("NORMAL")}))}); },
     "image 0: its chunk of 40 bytes runs past the image list"},
    {"an image too short for its mode tag", [] { return FileWithImagePayload(Bytes(4, 'N')); },
     "image 0: the chunk is too short for its mode tag"},
    {"a texture entry index equal to the texture count", [] { return FileWithImage("NORMAL", {MakePrimitive(0, 0, 8, 8, 1)}); },
     "texture entry 1 or palette entry 0 is not below the texture count 1"},
    {"a palette entry index equal to the texture count",
     [] { return FileWithImage("DBLPLT", {MakePrimitive(0, 0, 8, 8, 0, 0, 1, 0)}); },
     "texture entry 0 or palette entry 1 is not below"},
    {"a negative width", [] { return FileWithImage("NORMAL", {MakePrimitive(0, 0, -8, 8)}); }, "has a negative size"},
    {"x plus width past the coordinate range", [] { return FileWithImage("NORMAL", {MakePrimitive(INT32_MAX - 5, 0, 10, 8)}); },
     "reaches past the coordinate range"},
    {"y plus height past the coordinate range", [] { return FileWithImage("NORMAL", {MakePrimitive(0, INT32_MAX, 0, 1)}); },
     "reaches past the coordinate range"},
    {"another chunk inside an image",
     [] { return FileWithImagePayload(Cat({ModeTag("NORMAL"), Chunk("PRIMITIVE", Bytes(24, 0))})); },
     "expected a \"PRIMTIVE\" chunk of 24 bytes, found \"PRIMITIV\" of 24 bytes"},
    {"a 24-byte primitive in a palette image",
     [] { return FileWithImagePayload(Cat({ModeTag("DBLPLT"), Chunk("PRIMTIVE", Bytes(24, 0))})); },
     "expected a \"PRIMTIVE\" chunk of 32 bytes, found \"PRIMTIVE\" of 24 bytes"},
    {"a 32-byte primitive in a direct-colour image",
     [] { return FileWithImagePayload(Cat({ModeTag("NORMAL"), Chunk("PRIMTIVE", Bytes(32, 0))})); },
     "expected a \"PRIMTIVE\" chunk of 24 bytes, found \"PRIMTIVE\" of 32 bytes"},
    {"a primitive past its image",
     [] { return FileWithImagePayload(Cat({ModeTag("NORMAL"), Header("PRIMTIVE", 24), Bytes(20, 0)})); },
     "a primitive runs past the image"},
    {"stray bytes at the end of an image",
     [] { return FileWithImagePayload(Cat({ModeTag("NORMAL"), Chunk("PRIMTIVE", Bytes(24, 0)), Bytes(6, 0)})); },
     "found \"\" of 0 bytes"},
};

TEST(PCSContainerReaderTest, BrokenFilesFailWithAMessageNamingTheFileAndTheFault)
{
    for (const BrokenCase& c : kBrokenCases) {
        SCOPED_TRACE(c.m_Name);
        // Each case gets a new log, or a message left by an earlier case could satisfy the search.
        CapturingLog log;
        const Bytes bytes = c.m_Make();
        auto file = pcs_test::MakeFile(bytes, "stage/broken.pcs");
        file->m_ReadLimit = c.m_ReadLimit;
        PCSFileData::DeferredTextureLoader loader;
        EXPECT_FALSE(loader.ReadContainer(*file));
        const std::string text = log.GetText();
        EXPECT_NE(text.find("> PCSFileData: ReadContainer: \"stage/broken.pcs\" fails to load: "), std::string::npos) << text;
        EXPECT_NE(text.find(c.m_Message), std::string::npos) << text;
    }
}

TEST(PCSContainerReaderTest, SizeExponentAboveWhatTheDeviceMakesIsABadFile)
{
    // The program's device makes textures of at most 4096 texels a side.
    auto device = std::make_unique<tarn_test::FakeDevice>();
    // 4096 is 2 to the power 12. The test tries exponent 13 because the table of broken files has
    // 13 as the largest supported without this device, so the refusal must come from the limit set
    // here.
    device->SetMaxTextureSize(4096);
    Renderer& renderer = Renderer::GetInstance();
    renderer.SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));

    CapturingLog log;
    // EXPECT rather than ASSERT matters here: a failed ASSERT would return at once and skip the
    // Shutdown at the end.
    EXPECT_FALSE(ReadContainer(FileWithTexturePayload(TexturePayloadWith(12, 13)), "stage/big.pcs"));
    EXPECT_NE(log.GetText().find("size exponent 13 is above the largest supported, 12"), std::string::npos)
        << log.GetText();
    // A texture without pages is valid, so the largest size can be tried without 16 MiB of page
    // data.
    EXPECT_TRUE(ReadContainer(FileWithTexturePayload(
        PCSContainerWriter::EncodeTexturePayload(MakeTexture(kL8, kRaw, 12, 0, 0)))));
    // The Renderer is a single instance, so this device has to go before other tests run. With its
    // limit still in force, the broken-file case that expects 13 as the largest exponent would be
    // told 12.
    renderer.Shutdown().reset();
}

// Through the registry: a bad file ends its load failed, a good one beside it
// loads, and the bad one is read afresh on the next request.
TEST(PCSContainerReaderTest, BrokenFileFailsItsLoadAndLeavesOtherLoadsAlone)
{
    CapturingLog log;
    auto opener = halde::MakeRefCounted<io_test::FakeOpener>();
    opener->AddFile("bad.pcs", FileWithImage("NORMAL", {MakePrimitive(0, 0, 8, 8, 3)}));
    opener->AddFile("good.pcs", FileWithImage("NORMAL", {MakePrimitive(0, 0, 8, 8)}));
    FileContentsRegistry& registry = FileContentsRegistry::GetInstance();
    registry.SetFileOpener(opener);
    io_test::IOThreadSet threads(IOJobQueue::GetInstance(), 2);

    FileContentsRef bad = registry.Request("bad.pcs", std::make_unique<PCSFileData::DeferredTextureLoader>());
    FileContentsRef good = registry.Request("good.pcs", std::make_unique<PCSFileData::DeferredTextureLoader>());
    // A failed load ends the wait too, because kPollStateFailed is not below kPollStateLoaded. The
    // next line then tells the two outcomes apart.
    ASSERT_TRUE(io_test::WaitUntil([&] { return bad.GetState() >= kPollStateLoaded && good.GetState() >= kPollStateLoaded; }));
    EXPECT_EQ(bad.GetState(), kPollStateFailed);
    halde::HdRefCountablePtr<PCSFileData> data;
    good.Poll(data);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetImageCount(), 1);
    EXPECT_NE(log.GetText().find("\"bad.pcs\" fails to load: image 0: texture entry 3"), std::string::npos);

    FileContentsRef again = registry.Request("bad.pcs", std::make_unique<PCSFileData::DeferredTextureLoader>());
    // The first reference is still held, so its contents cannot have been freed and their address
    // reused; a different pointer means a new load.
    EXPECT_NE(again.Get(), bad.Get());
    ASSERT_TRUE(io_test::WaitUntil([&] { return again.GetState() >= kPollStateLoaded; }));
    // One open for each request shows that the failed contents were not handed out again.
    EXPECT_EQ(opener->GetOpenCount("bad.pcs"), 2);
    // The queue has to be empty before the opener is taken away and the threads are stopped at the
    // end of the scope.
    EXPECT_TRUE(io_test::WaitUntil([] { return IOJobQueue::GetInstance().GetOutstandingCount() == 0; }));
    // The registry outlives the test and would otherwise keep this opener for the tests after it.
    registry.SetFileOpener(nullptr);
}

} // namespace
} // namespace application
