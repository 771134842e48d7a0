// The demo fighters' palettes: the generator, run into a temporary folder,
// rebuilds the committed files byte for byte, and each file has the layout
// the palette store needs.
#include "tools/palette/PaletteGenerator.h"
#include "tarn_test/CheckoutPaths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace application {
namespace {

const std::filesystem::path kDataDir = TARN_DATA_DIR;

// A file that cannot be opened reads as empty, with no error, so two missing files would compare
// equal; the tests rule that out by checking the generated side first.
std::vector<char> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST(PaletteGeneratorTest, RegeneratedPalettesEqualTheCommittedFiles)
{
    // mkdtemp replaces the X's in place, so the string has to be writable and names the real
    // folder only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-palette-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    std::string error;
    ASSERT_TRUE(PaletteGenerator::WriteAll(folder.string(), error)) << error;
    int files = 0;
    for (const int id : PaletteGenerator::kDemoFighterIds) {
        for (int colour = 0; colour < PaletteGenerator::kColourCount; ++colour) {
            const std::string name = PaletteGenerator::MakeFileName(id, colour);
            const std::vector<char> made = ReadBytes(folder / name);
            ASSERT_FALSE(made.empty()) << name;
            EXPECT_EQ(made, ReadBytes(kDataDir / name)) << name << " differs from the committed file";
            ++files;
        }
    }
    for (const int id : PaletteGenerator::kDemoFighterIds) {
        for (int part = 0; part < PaletteGenerator::kCustomizePartCount; ++part) {
            const std::string name = PaletteGenerator::MakeCustomizeFileName(id, part);
            const std::vector<char> made = ReadBytes(folder / name);
            ASSERT_FALSE(made.empty()) << name;
            EXPECT_EQ(made, ReadBytes(kDataDir / name)) << name << " differs from the committed file";
            ++files;
        }
    }
    // Counts both loops together, so an empty id list or a shortened range cannot pass by
    // comparing nothing.
    EXPECT_EQ(files, 30);
    std::filesystem::remove_all(folder);
}

TEST(PaletteGeneratorTest, PalettesHoldATransparentEntryZeroAndTwoShadeRows)
{
    // The fighter is padded to four digits and the colour to two; the name carries its own
    // subfolder, so it can be appended to either root folder.
    EXPECT_EQ(PaletteGenerator::MakeFileName(1, 9), "palette/0001_09.png");
    const PngImage palette = PaletteGenerator::MakePalette(1, 4);
    ASSERT_EQ(palette.m_Width, 256);
    ASSERT_EQ(palette.m_Height, 3);
    // Pixels lie row by row at four bytes each: row 1, entry 2 starts at byte (256 + 2) * 4 =
    // 1032.
    const auto entry = [&](int row, int i) {
        const std::size_t at = (static_cast<std::size_t>(row) * 256 + static_cast<std::size_t>(i)) * 4;
        return std::vector<int>(palette.m_Pixels.begin() + static_cast<std::ptrdiff_t>(at),
                                palette.m_Pixels.begin() + static_cast<std::ptrdiff_t>(at + 4));
    };
    EXPECT_EQ(entry(0, 0), (std::vector<int>{0, 0, 0, 0}));
    // Starts at 1 because entry 0 is transparent. Equality passes in both comparisons, since a
    // channel at 0 cannot go lower nor one at 255 higher.
    for (int i = 1; i < 256; ++i) {
        const std::vector<int> colour = entry(0, i);
        const std::vector<int> shade = entry(1, i);
        const std::vector<int> light = entry(2, i);
        ASSERT_EQ(colour[3], 255) << i;
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(shade[c], colour[c]) << i;
            EXPECT_GE(light[c], colour[c]) << i;
        }
    }
    // The clothes change with the colour number; the outline does not.
    const PngImage other = PaletteGenerator::MakePalette(1, 5);
    // Both slices come from row 0: entries 32 to 47 are bytes 128 to 191 and must differ
    // somewhere, entries 0 to 15 are bytes 0 to 63 and must all match.
    EXPECT_NE(std::vector<std::uint8_t>(palette.m_Pixels.begin() + 32 * 4, palette.m_Pixels.begin() + 48 * 4),
              std::vector<std::uint8_t>(other.m_Pixels.begin() + 32 * 4, other.m_Pixels.begin() + 48 * 4));
    EXPECT_EQ(std::vector<std::uint8_t>(palette.m_Pixels.begin(), palette.m_Pixels.begin() + 16 * 4),
              std::vector<std::uint8_t>(other.m_Pixels.begin(), other.m_Pixels.begin() + 16 * 4));
}

} // namespace
} // namespace application
