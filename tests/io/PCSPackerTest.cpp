// The sprite container packer: PNG images in, containers out, read back
// through the program's own reader; its block encoder; and the command line.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "PCSTestSupport.h"
#include "app/io/PCSImageData.h"
#include "app/io/TexTable.h"
#include "tools/pcs/DxtEncoder.h"
#include "tools/pcs/PCSPacker.h"
#include "tarn_test/CheckoutPaths.h"

namespace application {
namespace {

using pcs_test::Bytes;
using pcsdata_detail::PCSImageData;
using pcsdata_detail::TexTable;

// Packs PNG images into containers, reads them back through the program's own reader and compares
// quads, vertices and texels with values worked out from the source pixels. Most tests call the
// packer in process, while the command tests run the built tool through the shell and look at its
// exit code and files. The block encoder is checked against a small decoder written here, so its
// output is judged by the colours it yields. The build must define TARN_IO_FIXTURES and
// TARN_PCS_PACK, and kFixtures must stay above the paths built from it, since these strings are
// initialised in order.
const std::string kFixtures = TARN_IO_FIXTURES;
// 24 by 16 grey pixels of (x * 9 + y * 17 + 3) mod 256.
const std::string kGreyFixture = kFixtures + "/grey_24x16.png";
// 8 by 8: red, green / blue, transparent quarters of 4 by 4.
const std::string kColourFixture = kFixtures + "/colour_8x8.png";

// Must agree with the pixels of the grey fixture. Pixel (23, 15) is 207 + 255 + 3 = 465, which
// wraps to 209.
int GreyFixturePixel(int x, int y) { return (x * 9 + y * 17 + 3) % 256; }

PngImage MakeGrey(int width, int height, std::uint8_t value)
{
    return {width, height, PngImage::Layout::kGrey, Bytes(static_cast<std::size_t>(width) * height, value)};
}

// The exponents are powers of two: 4 and 1 mean pages of 16 texels with 2 cells a side, so cells
// of 16 / 2 = 8. A format of 0 leaves the choice to the packer. The other options keep their
// defaults.
PCSPacker::Options Options(std::uint32_t format, std::uint32_t sizeExponent, std::uint32_t gridExponent)
{
    PCSPacker::Options options;
    options.m_PixelFormat = format;
    options.m_SizeExponent = sizeExponent;
    options.m_GridExponent = gridExponent;
    return options;
}

// The buffer must have the entry's raw page size before DecodePage writes to it. An L8 page comes
// out as one byte a texel, row by row.
Bytes DecodedPage(const TexTable::Entry& entry, int page)
{
    Bytes bytes(entry.GetRawPageSize(), 0);
    TexTable::DecodePage(entry, page, bytes.data());
    return bytes;
}

// --- Packing ----------------------------------------------------------------------

TEST(PCSPackerTest, GreyImageIsCutIntoCellsLaidOutPageByPage)
{
    std::string error;
    // Pages of 16 texels in 2 by 2 cells of 8: six cells fill one page and
    // half of the next.
    auto packed = PCSPacker::PackFiles({{kGreyFixture}}, Options(0, 4, 1), error);
    ASSERT_TRUE(packed) << error;
    EXPECT_EQ(packed->m_PixelFormat, PCSFormat::kPixelFormatL8);
    EXPECT_EQ(packed->m_PageCount, 2);
    auto data = pcs_test::ReadContainer(packed->m_File);
    ASSERT_TRUE(data);
    const TexTable::Entry& entry = data->GetTexTable().GetEntry(0);
    EXPECT_TRUE(entry.m_FlgCompressed);
    EXPECT_EQ(entry.m_GridExponent, 1u);
    ASSERT_EQ(data->GetImageCount(), 1);
    const PCSImageData::Image& image = data->GetImageData().GetImage(0);
    ASSERT_EQ(image.m_Quads.size(), 6u);
    EXPECT_EQ(image.m_Mode, PCSFormat::kModeNormal);

    const std::array<Bytes, 2> pages = {DecodedPage(entry, 0), DecodedPage(entry, 1)};
    for (std::uint32_t code = 0; code < 6; ++code) {
        SCOPED_TRACE(code);
        const PCSImageData::Quad& quad = image.m_Quads[code];
        EXPECT_EQ(quad.m_TextureCellCode, code);
        // Cells follow the image's tiles row by row.
        const int x0 = static_cast<int>(code % 3) * 8, y0 = static_cast<int>(code / 3) * 8;
        // A quad's vertex 0 is its top left corner and vertex 3 its bottom right, with y negated
        // from the image's downward rows. Code 4 is the tile at (8, 8), so its corners are (8, -8)
        // and (16, -16).
        const PCSImageData::Vertex& topLeft = data->GetImageData().GetVertices()[quad.m_FirstVertex];
        const PCSImageData::Vertex& bottomRight = data->GetImageData().GetVertices()[quad.m_FirstVertex + 3];
        EXPECT_EQ(topLeft.m_X, x0);
        EXPECT_EQ(topLeft.m_Y, -y0);
        EXPECT_EQ(bottomRight.m_X, x0 + 8);
        EXPECT_EQ(bottomRight.m_Y, -y0 - 8);
        // A whole cell is 128 texture steps wide whatever its size in texels; here that makes 16
        // steps a texel.
        EXPECT_EQ(bottomRight.m_U, 128);
        const PCSFormat::Cell cell = PCSFormat::SplitCellCode(code, 1);
        for (int dy = 0; dy < 8; ++dy) {
            for (int dx = 0; dx < 8; ++dx) {
                // The page is 16 texels wide, so the cell at row 1, column 1 begins at texel 8 *
                // 16 + 8 = 136.
                const int texel = (static_cast<int>(cell.m_Row) * 8 + dy) * 16 + static_cast<int>(cell.m_Column) * 8 + dx;
                ASSERT_EQ(pages[cell.m_Page][texel], GreyFixturePixel(x0 + dx, y0 + dy)) << dx << "," << dy;
            }
        }
    }
}

TEST(PCSPackerTest, PartialCellsOriginsAndSkippedCells)
{
    // 12 by 5, the right part of the first row all zero; cells of 8.
    PngImage image = MakeGrey(12, 5, 9);
    // Zeroing x = 8 to 11 empties the whole image part of the second cell, so only that cell can
    // be skipped.
    PngImage empty = MakeGrey(12, 5, 9);
    for (int y = 0; y < 5; ++y) {
        for (int x = 8; x < 12; ++x) empty.m_Pixels[y * 12 + x] = 0;
    }
    struct Case {
        const char* m_Name;
        PngImage m_Image;
        int m_OriginX, m_OriginY;
        bool m_SkipEmpty;
        std::vector<std::array<int, 4>> m_Rects; // x, y, w, h of each primitive
    };
    // Primitives end at the image's edge, so 12 by 5 pixels give 8 by 5 and 4 by 5. The origin is
    // subtracted from each position: with (6, 5) the second primitive moves from (8, 0) to (2,
    // -5).
    const Case cases[] = {
        {"partial cells", image, 0, 0, false, {{0, 0, 8, 5}, {8, 0, 4, 5}}},
        {"origin", image, 6, 5, false, {{-6, -5, 8, 5}, {2, -5, 4, 5}}},
        {"empty cells kept", empty, 0, 0, false, {{0, 0, 8, 5}, {8, 0, 4, 5}}},
        {"empty cells skipped", empty, 0, 0, true, {{0, 0, 8, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        PCSPacker::Options options = Options(PCSFormat::kPixelFormatL8, 4, 1);
        options.m_FlgSkipEmpty = c.m_SkipEmpty;
        std::string error;
        auto packed = PCSPacker::PackImages({c.m_Image}, {{"", c.m_OriginX, c.m_OriginY}}, options, error);
        ASSERT_TRUE(packed) << error;
        auto data = pcs_test::ReadContainer(packed->m_File);
        ASSERT_TRUE(data);
        const PCSImageData::Image& packedImage = data->GetImageData().GetImage(0);
        ASSERT_EQ(packedImage.m_Quads.size(), c.m_Rects.size());
        for (std::size_t i = 0; i < c.m_Rects.size(); ++i) {
            const auto& [x, y, w, h] = c.m_Rects[i];
            const PCSImageData::Vertex& last = data->GetImageData().GetVertices()[packedImage.m_Quads[i].m_FirstVertex + 3];
            EXPECT_EQ(last.m_X, x + w);
            EXPECT_EQ(last.m_Y, -y - h);
            // Texture coordinates shrink with the primitive: a width of 4 in a cell of 8 reaches
            // step 64, and a height of 5 reaches step 80.
            EXPECT_EQ(last.m_U, w * 128 / 8);
            EXPECT_EQ(last.m_V, h * 128 / 8);
        }
    }
}

TEST(PCSPackerTest, PalettedImagesKeepTheirIndicesOnL8PagesAndRoundTheirPrimitives)
{
    io_test::TempDataFolder folder;
    // 21 by 13 indices (index = x + 16 * y, wrapping) with a palette whose
    // own colours do not matter; cells of 16, whose u and v count 8 steps a
    // cell, so sizes round up to even texel counts.
    PngImage indices = MakeGrey(21, 13, 0);
    for (int y = 0; y < 13; ++y) {
        // Pixel (5, 12) gets index 197 and pixel (20, 3) gets 68, the two values looked up on the
        // page below.
        for (int x = 0; x < 21; ++x) indices.m_Pixels[static_cast<std::size_t>(y * 21 + x)] = static_cast<std::uint8_t>(x + 16 * y);
    }
    std::string error;
    // All 256 palette entries are the same colour. A packer that looked colours up instead of
    // keeping indices would make the image uniform and fail the texel checks.
    ASSERT_TRUE(PngImage::SaveIndexed("indexed.png", indices, Bytes(256 * 4, 200), error)) << error;
    PCSPacker::Options options = Options(0, 5, 1);
    options.m_FlgPaletted = true;
    auto packed = PCSPacker::PackFiles({{"indexed.png"}}, options, error);
    ASSERT_TRUE(packed) << error;
    EXPECT_EQ(packed->m_PixelFormat, PCSFormat::kPixelFormatL8);
    auto data = pcs_test::ReadContainer(packed->m_File);
    ASSERT_TRUE(data);
    const PCSImageData::Image& image = data->GetImageData().GetImage(0);
    EXPECT_EQ(image.m_Mode, PCSFormat::kModeDoublePalette);
    EXPECT_EQ(image.m_PaletteEntry, 0u);
    // The image's width of 21 leaves 5 for the second cell, rounded up to 6, and its height of 13
    // becomes 14.
    const std::array<std::array<int, 4>, 4> rects = {{{0, 0, 16, 14}, {16, 0, 6, 14}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
    ASSERT_EQ(image.m_Quads.size(), 2u) << "one row of two cells";
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& [x, y, w, h] = rects[i];
        const PCSImageData::Vertex& last = data->GetImageData().GetVertices()[image.m_Quads[i].m_FirstVertex + 3];
        EXPECT_EQ(last.m_X, x + w) << i;
        EXPECT_EQ(last.m_Y, -y - h) << i;
        // With 8 steps for 16 texels, one step is two texels: a width of 6 gives 3, while an odd
        // width of 5 would fall between steps.
        EXPECT_EQ(last.m_U, w * 8 / 16) << i;
        EXPECT_EQ(last.m_V, h * 8 / 16) << i;
        EXPECT_EQ(image.m_Quads[i].m_PaletteCellCode, 0u);
    }
    // The indices stand on the page as they were; the padding is index 0.
    const Bytes page = DecodedPage(data->GetTexTable().GetEntry(0), 0);
    EXPECT_EQ(page[0], 0);
    EXPECT_EQ(page[static_cast<std::size_t>(12 * 32 + 5)], static_cast<std::uint8_t>(5 + 16 * 12));
    // Pixel (20, 3) lies in the second cell, which starts at page column 16, so it stands at
    // column 16 + 4 of a page 32 wide.
    EXPECT_EQ(page[static_cast<std::size_t>(3 * 32 + 16 + 4)], static_cast<std::uint8_t>(20 + 16 * 3));
    // One texel past the image's last column, yet inside the primitive, whose width was rounded up
    // to 6.
    EXPECT_EQ(page[static_cast<std::size_t>(3 * 32 + 16 + 5)], 0) << "padding";

    // Paletted packing takes indexed images only, as L8 pages only.
    EXPECT_FALSE(PCSPacker::PackFiles({{kGreyFixture}}, options, error));
    EXPECT_NE(error.find("not an indexed-colour image"), std::string::npos) << error;
    options.m_PixelFormat = PCSFormat::kPixelFormatDXT5;
    // The same file packed above as L8, so only the format can cause this refusal.
    EXPECT_FALSE(PCSPacker::PackFiles({{"indexed.png"}}, options, error));
    EXPECT_EQ(error, "paletted images are packed as L8 index pages");
}

TEST(PCSPackerTest, FormatIsChosenFromTheImagesAndBadRequestsSayWhy)
{
    std::string error;
    auto grey = PCSPacker::PackFiles({{kGreyFixture}}, Options(0, 5, 0), error);
    ASSERT_TRUE(grey) << error;
    EXPECT_EQ(grey->m_PixelFormat, PCSFormat::kPixelFormatL8);
    // One colour image among the inputs is enough to move the container from L8 to DXT5.
    auto colour = PCSPacker::PackFiles({{kGreyFixture}, {kColourFixture}}, Options(0, 5, 0), error);
    ASSERT_TRUE(colour) << error;
    EXPECT_EQ(colour->m_PixelFormat, PCSFormat::kPixelFormatDXT5);
    auto data = pcs_test::ReadContainer(colour->m_File);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetTexTable().GetEntry(0).m_ColourFormat, halde::kColourFormatDXT5);
    EXPECT_EQ(data->GetImageCount(), 2);

    struct Case {
        const char* m_Name;
        std::vector<PCSPacker::Input> m_Inputs;
        PCSPacker::Options m_Options;
        const char* m_Error;
    };
    // The sizes break one limit each: 16 / 8 gives cells of 2 texels, narrower than a DXT block of
    // 4; a grid exponent of 8 gives 256 cells a side; 4 texels cannot be cut into 8 cells; and 2
    // to the 14th is 16384 texels.
    const Case cases[] = {
        {"no inputs", {}, Options(0, 4, 1), "no input images"},
        {"a missing file", {{kFixtures + "/missing.png"}}, Options(0, 4, 1), "missing.png"},
        {"not a PNG", {{kFixtures + "/../CMakeLists.txt"}}, Options(PCSFormat::kPixelFormatL8, 4, 1), "CMakeLists.txt"},
        {"blocks wider than cells", {{kColourFixture}}, Options(PCSFormat::kPixelFormatDXT1, 4, 3), "at least 4 texels"},
        {"too many cells", {{kGreyFixture}}, Options(PCSFormat::kPixelFormatL8, 9, 8), "at most 128 cells"},
        {"cells below a texel", {{kGreyFixture}}, Options(PCSFormat::kPixelFormatL8, 2, 3), "at least one texel"},
        {"pages too large", {{kGreyFixture}}, Options(PCSFormat::kPixelFormatL8, 14, 0), "at most 8192"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        // Without this, a message left by the case before could satisfy the search below.
        error.clear();
        EXPECT_FALSE(PCSPacker::PackFiles(c.m_Inputs, c.m_Options, error));
        EXPECT_NE(error.find(c.m_Error), std::string::npos) << error;
    }
}

// --- Block encoding -------------------------------------------------------------------

using Texels = std::array<std::uint8_t, 64>;

// Decodes one colour block (as a DXT1 block when `dxt1`, else always with
// four colours) into R, G, B, A texels.
Texels DecodeColourBlock(const std::uint8_t* block, bool dxt1)
{
    // Widens 5 and 6 bit channels to 8 bits by repeating their top bits below, so that 31 becomes
    // 248 | 7 = 255 and full intensity stays full.
    const auto expand = [](std::uint16_t v) {
        const int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
        return std::array<int, 4>{(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), 255};
    };
    const auto c0 = static_cast<std::uint16_t>(block[0] | block[1] << 8);
    const auto c1 = static_cast<std::uint16_t>(block[2] | block[3] << 8);
    std::array<std::array<int, 4>, 4> palette{expand(c0), expand(c1)};
    for (int k = 0; k < 3; ++k) {
        // The order of the end points selects the mode in DXT1: a larger first one gives two
        // blends at thirds, otherwise there is one midpoint and transparent black. DXT3 and DXT5
        // colour blocks use four colours in either order.
        if (c0 > c1 || !dxt1) {
            palette[2][k] = (2 * palette[0][k] + palette[1][k]) / 3;
            palette[3][k] = (palette[0][k] + 2 * palette[1][k]) / 3;
        } else {
            palette[2][k] = (palette[0][k] + palette[1][k]) / 2;
            palette[3][k] = 0;
        }
    }
    palette[2][3] = 255;
    palette[3][3] = (c0 > c1 || !dxt1) ? 255 : 0;
    Texels texels{};
    // Two bits a texel, with texel 0 in the lowest. The top byte is made unsigned before its
    // shift, which could otherwise reach an int's sign bit.
    const std::uint32_t indices = block[4] | block[5] << 8 | block[6] << 16 | static_cast<std::uint32_t>(block[7]) << 24;
    for (int i = 0; i < 16; ++i) {
        for (int k = 0; k < 4; ++k) texels[4 * i + k] = static_cast<std::uint8_t>(palette[(indices >> (2 * i)) & 3][k]);
    }
    return texels;
}

Texels Block(std::initializer_list<std::array<std::uint8_t, 4>> colours)
{
    // Colours fill the block's texels in turn, repeating.
    Texels texels{};
    const std::vector<std::array<std::uint8_t, 4>> list(colours);
    // Two colours alternate along each row of four, giving vertical stripes; four colours give
    // each column its own.
    for (int i = 0; i < 16; ++i) std::copy_n(list[i % list.size()].data(), 4, texels.data() + 4 * i);
    return texels;
}

TEST(PCSPackerTest, BlockEncoderKeepsColoursThatFitItsEndPoints)
{
    // Each channel is 0 or 255, which the 5 and 6 bit end points hold exactly, so the decoded
    // blocks can be compared without a tolerance.
    const std::array<std::uint8_t, 4> red{255, 0, 0, 255}, blue{0, 0, 255, 255}, clear{0, 0, 0, 0},
        white{255, 255, 255, 255};
    struct Case {
        const char* m_Name;
        Texels m_Texels;
    };
    // The cases with transparent texels pass only if the encoder orders its end points for the
    // three-colour mode, the one DXT1 mode with a transparent index.
    const Case cases[] = {
        {"one colour", Block({red})},
        {"two colours", Block({red, blue, blue, red})},
        {"black and white", Block({white, {0, 0, 0, 255}})},
        {"transparent texels", Block({red, clear})},
        {"all transparent", Block({clear})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        std::uint8_t block[8];
        DxtEncoder::EncodeBlockDXT1(c.m_Texels.data(), block);
        Texels expected = c.m_Texels;
        for (int i = 0; i < 16; ++i) {
            if (expected[4 * i + 3] == 0) std::fill_n(expected.data() + 4 * i, 3, 0); // transparent black
        }
        EXPECT_EQ(DecodeColourBlock(block, true), expected);
    }

    // DXT3 keeps four bits of alpha; DXT5 two exact end points.
    const Texels halfAlpha = Block({{255, 0, 0, 0x88}, {255, 0, 0, 0xFF}});
    std::uint8_t dxt3[16], dxt5[16];
    DxtEncoder::EncodeBlockDXT3(halfAlpha.data(), dxt3);
    EXPECT_EQ(dxt3[0], 0xF8); // texel 0 alpha 8, texel 1 alpha 15
    // The colour block follows eight bytes of alpha; the value read is the red of texel 0.
    EXPECT_EQ(DecodeColourBlock(dxt3 + 8, false)[0], 255);
    DxtEncoder::EncodeBlockDXT5(halfAlpha.data(), dxt5);
    // The larger alpha comes first, which selects DXT5's mode of eight values. Each texel's index
    // takes three bits, starting in byte 2, where 0 and 1 name the end points themselves.
    EXPECT_EQ(dxt5[0], 0xFF);
    EXPECT_EQ(dxt5[1], 0x88);
    EXPECT_EQ(dxt5[2] & 7, 1); // texel 0 takes the second end point
    EXPECT_EQ((dxt5[2] >> 3) & 7, 0);
}

// --- The command line ---------------------------------------------------------------------

class PCSPackerCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn_pcs_XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs a writable string that ends in them.
        // Each test gets a folder of its own.
        m_Folder = ::mkdtemp(pattern.data());
    }
    void TearDown() override
    {
        std::error_code ignored;
        // With an error code given, a failed removal is reported there instead of being thrown, so
        // cleaning up does not fail the test.
        std::filesystem::remove_all(m_Folder, ignored);
    }
    // Runs the tool and returns its exit code. The shell splits the arguments at spaces, and the
    // tool's output is discarded, so callers judge by the code and the files. Anything but a
    // normal exit becomes -1, which matches no expected code.
    static int Run(const std::string& arguments)
    {
        const int status = std::system((std::string(TARN_PCS_PACK) + " " + arguments + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static Bytes ReadBytes(const std::filesystem::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        // Stream buffer iterators keep whitespace bytes, which formatted reading would drop. A
        // file that cannot be opened yields an empty vector.
        return Bytes(std::istreambuf_iterator<char>(file), {});
    }

    std::filesystem::path m_Folder;
};

TEST_F(PCSPackerCommandTest, WritesAContainerTheReaderLoads)
{
    const std::filesystem::path out = m_Folder / "sprites.pcs";
    // --origin stands between the two inputs and is checked on the one after it, while --format,
    // also given after the first input, is checked on the container's texture entry.
    ASSERT_EQ(Run("--page-size 16 --cell-size 8 --storage raw -o " + out.string() + " " + kGreyFixture +
                  " --origin 4,4 --format DXT1 " + kColourFixture),
              0);
    // No temporary file may remain beside the finished container.
    EXPECT_FALSE(std::filesystem::exists(out.string() + ".tmp"));
    auto data = pcs_test::ReadContainer(ReadBytes(out));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetImageCount(), 2);
    EXPECT_EQ(data->GetTexTable().GetEntry(0).m_ColourFormat, halde::kColourFormatDXT1);
    EXPECT_FALSE(data->GetTexTable().GetEntry(0).m_FlgCompressed);
    // The second image's origin is its pixel (4, 4).
    const auto& image = data->GetImageData().GetImage(1);
    EXPECT_EQ(data->GetImageData().GetVertices()[image.m_Quads[0].m_FirstVertex].m_X, -4.0f);
}

TEST_F(PCSPackerCommandTest, OutputThatIsAnInputIsRefusedAndTheInputKept)
{
    const std::filesystem::path input = m_Folder / "grey.png";
    std::filesystem::copy_file(kGreyFixture, input);
    const Bytes before = ReadBytes(input);
    // Three names for one file: plain, through the folder itself, and up and back down again.
    // Comparing the names as text would miss the last, so the tool has to recognise the file
    // behind them.
    const std::string spellings[] = {input.string(), (m_Folder / "." / "grey.png").string(),
                                     (m_Folder / ".." / m_Folder.filename() / "grey.png").string()};
    for (const std::string& output : spellings) {
        SCOPED_TRACE(output);
        // The clash is with the second input, so checking the output against the first alone would
        // not be enough.
        EXPECT_EQ(Run("-o " + output + " " + kGreyFixture + " " + input.string()), 2);
        EXPECT_EQ(ReadBytes(input), before);
    }
}

TEST_F(PCSPackerCommandTest, BadArgumentsAndInputsFail)
{
    const std::string out = (m_Folder / "x.pcs").string();
    struct Case {
        const char* m_Name;
        std::string m_Arguments;
        int m_Exit;
    };
    // Code 2 stands for a command line that is refused, code 1 for a valid one whose input cannot
    // be read.
    const Case cases[] = {
        {"no output", kGreyFixture, 2},
        {"no input", "-o " + out, 2},
        {"unknown option", "--fast -o " + out + " " + kGreyFixture, 2},
        {"page size not a power of two", "--page-size 100 -o " + out + " " + kGreyFixture, 2},
        {"cells larger than pages", "--page-size 16 --cell-size 32 -o " + out + " " + kGreyFixture, 2},
        {"missing input", "-o " + out + " " + kFixtures + "/missing.png", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        EXPECT_EQ(Run(c.m_Arguments), c.m_Exit);
        // The cases share one output path, so a container left behind by one of them would also
        // fail those after it.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace
} // namespace application
