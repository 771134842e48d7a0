// The demo fighters' sprites: make_demo_fighters.sh, run with the built
// generator and packer into a temporary folder, rebuilds the committed
// containers byte for byte; the containers load through the program's reader
// with the documented images; and every drawn image sits on its origin.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/io/PCSFileData.h"
#include "app/io/PCSFormat.h"
#include "app/io/PCSImageData.h"
#include "app/io/TexTable.h"
#include "app/io/GFileAkStream.h"
#include "halde/HdRefCountablePtr.h"
#include "tools/png/PngImage.h"
#include "tarn_test/CheckoutPaths.h"

namespace application {
namespace {

const std::filesystem::path kSourceDir = TARN_SOURCE_DIR;
const std::array<std::string, 2> kFighters = {"00", "01"};
const std::string kCommonEffects = "common_fx";
// Every container the script makes.
const std::array<std::string, 3> kContainers = {"00", "01", "common_fx"};

// The image order the bank scripts rely on (tools/fighter_sprites/README.md).
const std::vector<std::string> kImageNames = {
    "idle_0",        "idle_1",        "walk_0",         "walk_1", "walk_2", "walk_3",
    "jump_crouch",   "jump_air",      "jump_land",
    "attack_windup", "attack_strike", "attack_recover",
    "hit_0",         "hit_1",
    "spark_0",       "spark_1",       "spark_2",
    "crouch",        "guard_stand",   "guard_crouch",
    "light_strike",  "special_0",     "special_1",
    "damage_crouch", "down_0",        "down_1"};
// The shared hit effects: the spark, then the guard flash.
const std::vector<std::string> kEffectImageNames = {"spark_0", "spark_1", "spark_2", "flash_0", "flash_1", "flash_2"};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// One line of a fighter's images.txt.
struct ListedImage {
    std::string m_File;
    int m_OriginColumn = 0;
    int m_OriginRow = 0;
};

std::vector<ListedImage> ReadImageList(const std::filesystem::path& path)
{
    std::vector<ListedImage> images;
    std::ifstream file(path);
    ListedImage image;
    while (file >> image.m_File >> image.m_OriginColumn >> image.m_OriginRow) images.push_back(image);
    return images;
}

// The rows and columns holding any visible pixel.
struct OpaqueBounds {
    int m_Left = 1 << 30, m_Top = 1 << 30, m_Right = -1, m_Bottom = -1;
};

OpaqueBounds FindOpaqueBounds(const PngImage& image)
{
    OpaqueBounds bounds;
    for (int y = 0; y < image.m_Height; ++y) {
        for (int x = 0; x < image.m_Width; ++x) {
            if (image.m_Pixels[(static_cast<std::size_t>(y) * image.m_Width + x) * 4 + 3] == 0) continue;
            bounds.m_Left = std::min(bounds.m_Left, x);
            bounds.m_Right = std::max(bounds.m_Right, x);
            bounds.m_Top = std::min(bounds.m_Top, y);
            bounds.m_Bottom = std::max(bounds.m_Bottom, y);
        }
    }
    return bounds;
}

// Runs the data script once for the whole suite, keeping the PNG images.
class DemoFightersTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_Folder = std::filesystem::temp_directory_path() / ("tarn_fighters_" + std::to_string(getpid()));
        std::filesystem::remove_all(s_Folder);
        const std::string command = "TARN_FIGHTER_SPRITES='" + std::string(TARN_FIGHTER_SPRITES) +
                                    "' TARN_PCS_PACK='" + std::string(TARN_PCS_PACK) + "' '" +
                                    (kSourceDir / "tools/fighter_sprites/make_demo_fighters.sh").string() +
                                    "' --png '" + (s_Folder / "png").string() + "' '" +
                                    (s_Folder / "out").string() + "' >/dev/null";
        const int status = std::system(command.c_str());
        s_ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_Folder); }

    void SetUp() override { ASSERT_EQ(s_ExitCode, 0) << "make_demo_fighters.sh failed"; }

    static std::filesystem::path GetPngFolder(const std::string& fighter) { return s_Folder / "png" / fighter; }

    static PngImage LoadPng(const std::filesystem::path& path)
    {
        std::string error;
        std::optional<PngImage> image = PngImage::Load(path.string(), PngImage::Layout::kRgba, error);
        EXPECT_TRUE(image) << error;
        return image ? std::move(*image) : PngImage{};
    }

    static inline std::filesystem::path s_Folder;
    static inline int s_ExitCode = -1;
};

TEST_F(DemoFightersTest, ScriptRebuildsTheCommittedContainersByteForByte)
{
    for (const std::string& fighter : kContainers) {
        SCOPED_TRACE(fighter);
        const std::vector<std::uint8_t> built = ReadBytes(s_Folder / "out" / (fighter + ".pcs"));
        const std::vector<std::uint8_t> committed = ReadBytes(kSourceDir / "data/fighter" / (fighter + ".pcs"));
        ASSERT_FALSE(committed.empty());
        // Compared as a whole; a difference means the drawing changed and
        // make_demo_fighters.sh must be run and its output committed.
        EXPECT_TRUE(built == committed) << "built " << built.size() << " bytes, committed " << committed.size();
    }
}

TEST_F(DemoFightersTest, CommittedContainersLoadWithTheDocumentedImages)
{
    for (const std::string& fighter : kContainers) {
        SCOPED_TRACE(fighter);
        const std::vector<std::string>& names = fighter == kCommonEffects ? kEffectImageNames : kImageNames;
        const std::vector<ListedImage> listed = ReadImageList(GetPngFolder(fighter) / "images.txt");
        ASSERT_EQ(listed.size(), names.size());
        for (std::size_t index = 0; index < listed.size(); ++index) {
            char expected[64];
            std::snprintf(expected, sizeof(expected), "%02zu_%s.png", index, names[index].c_str());
            EXPECT_EQ(listed[index].m_File, expected);
        }

        auto file = halde::MakeRefCounted<GFileAkStream>((kSourceDir / "data/fighter" / (fighter + ".pcs")).string(), 0);
        ASSERT_TRUE(file->OpenForReading());
        PCSFileData::DeferredTextureLoader loader;
        const halde::HdRefCountablePtr<PCSFileData> data = loader.ReadContainer(*file);
        ASSERT_TRUE(data);
        ASSERT_EQ(data->GetImageCount(), static_cast<int>(names.size()));
        ASSERT_EQ(data->GetTexTable().GetEntryCount(), 1);
        // The fighters are paletted (L8 index pages), the shared effects in
        // direct colour.
        const bool paletted = fighter != kCommonEffects;
        EXPECT_EQ(data->GetTexTable().GetEntry(0).m_PixelFormat,
                  paletted ? PCSFormat::kPixelFormatL8 : PCSFormat::kPixelFormatDXT5);
        for (int index = 0; index < data->GetImageCount(); ++index) {
            SCOPED_TRACE(names[static_cast<std::size_t>(index)]);
            const pcsdata_detail::PCSImageData::Image& image = data->GetImageData().GetImage(index);
            EXPECT_EQ(image.m_Mode, paletted ? PCSFormat::kModeDoublePalette : PCSFormat::kModeNormal);
            EXPECT_FALSE(image.m_Quads.empty());
        }
    }
}

TEST_F(DemoFightersTest, FiguresStandOnTheirOriginAndSparksCentreOnIt)
{
    // The outline reaches 2.5 pixels past the shapes, so below a figure
    // standing on the origin's row lie at most two rows of outline. No
    // drawing may touch the image's border, or it was cut off.
    constexpr int kOutlineRows = 2;
    for (const std::string& fighter : kContainers) {
        for (const ListedImage& listed : ReadImageList(GetPngFolder(fighter) / "images.txt")) {
            SCOPED_TRACE(fighter + "/" + listed.m_File);
            const PngImage image = LoadPng(GetPngFolder(fighter) / listed.m_File);
            const OpaqueBounds bounds = FindOpaqueBounds(image);
            ASSERT_GE(bounds.m_Right, 0) << "nothing drawn";
            EXPECT_GT(bounds.m_Left, 0);
            EXPECT_GT(bounds.m_Top, 0);
            EXPECT_LT(bounds.m_Right, image.m_Width - 1);
            EXPECT_LT(bounds.m_Bottom, image.m_Height - 1);
            const bool centred =
                listed.m_File.find("spark") != std::string::npos || listed.m_File.find("flash") != std::string::npos;
            if (centred) {
                EXPECT_NEAR((bounds.m_Left + bounds.m_Right + 1) / 2.0, listed.m_OriginColumn, 2.0);
                EXPECT_NEAR((bounds.m_Top + bounds.m_Bottom + 1) / 2.0, listed.m_OriginRow, 2.0);
            } else {
                // The soles (or, in the air, the toes) rest on the origin's
                // row: the rows below it hold only their outline.
                EXPECT_GE(bounds.m_Bottom, listed.m_OriginRow);
                EXPECT_LE(bounds.m_Bottom, listed.m_OriginRow + kOutlineRows);
                EXPECT_LT(bounds.m_Left, listed.m_OriginColumn);
                EXPECT_GT(bounds.m_Right, listed.m_OriginColumn);
            }
        }
    }
}

TEST_F(DemoFightersTest, FighterImagesUseTheStockPaletteLayout)
{
    for (const std::string& fighter : kFighters) {
        for (const ListedImage& listed : ReadImageList(GetPngFolder(fighter) / "images.txt")) {
            SCOPED_TRACE(fighter + "/" + listed.m_File);
            std::string error;
            const std::optional<PngImage> indexed =
                PngImage::LoadIndexed((GetPngFolder(fighter) / listed.m_File).string(), error);
            ASSERT_TRUE(indexed) << error;
            // Which of the palette's 16 groups the image uses: the outline
            // greys (group 0 past the transparent entry 0), the skin, and
            // the clothes from group 2 on.
            std::array<int, 16> groups{};
            for (const std::uint8_t entry : indexed->m_Pixels) {
                if (entry != 0) ++groups[entry / 16];
            }
            const bool spark = listed.m_File.find("spark") != std::string::npos;
            int clothes = 0;
            for (std::size_t group = 2; group < groups.size(); ++group) clothes += groups[group];
            EXPECT_GT(clothes, 0);
            if (!spark) {
                EXPECT_GT(groups[0], 0) << "the outline";
                EXPECT_GT(groups[1], 0) << "the skin";
            }
        }
    }
    // The shared effects keep their direct colours.
    std::string error;
    EXPECT_FALSE(PngImage::LoadIndexed((GetPngFolder(kCommonEffects) / "00_spark_0.png").string(), error));
}

TEST_F(DemoFightersTest, TheTwoFightersDifferInBuildAndColour)
{
    const PngImage brawler = LoadPng(GetPngFolder("00") / "00_idle_0.png");
    const PngImage kicker = LoadPng(GetPngFolder("01") / "00_idle_0.png");
    const OpaqueBounds big = FindOpaqueBounds(brawler);
    const OpaqueBounds slim = FindOpaqueBounds(kicker);
    EXPECT_GT(slim.m_Top - big.m_Top, 10) << "the brawler stands taller";
    // The brawler wears red, the kicker blue.
    const auto countPixels = [](const PngImage& image, bool red) {
        int count = 0;
        for (std::size_t i = 0; i < image.m_Pixels.size(); i += 4) {
            const int r = image.m_Pixels[i], g = image.m_Pixels[i + 1], b = image.m_Pixels[i + 2];
            if (image.m_Pixels[i + 3] != 255) continue;
            if (red ? r > g + 80 && r > b + 80 : b > r + 80) ++count;
        }
        return count;
    };
    EXPECT_GT(countPixels(brawler, true), 10 * countPixels(brawler, false));
    EXPECT_GT(countPixels(kicker, false), 10 * countPixels(kicker, true));
}

} // namespace
} // namespace application
