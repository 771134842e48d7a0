// The menu figures' sprite containers: make_figure_banks.sh, run with the
// built generator and packer into a temporary folder, rebuilds the
// committed containers byte for byte.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tarn_test/CheckoutPaths.h"

namespace {

const std::filesystem::path kSourceDir = TARN_SOURCE_DIR;

// A file that cannot be opened gives an empty vector and no error, because the stream iterator
// then starts at its end.
std::vector<char> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST(FigureBankSpritesTest, TheScriptRebuildsTheCommittedContainers)
{
    // mkdtemp writes the folder's name over the X's in place, so it needs a writable string, which
    // afterwards holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-figures-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    // The two assignments in front of the script reach it as environment variables. Single quotes
    // keep paths with spaces whole; only standard output is dropped, so the script's error
    // messages still show.
    const std::string command = "TARN_FIGHTER_SPRITES='" + std::string(TARN_FIGHTER_SPRITES) + "' TARN_PCS_PACK='" +
                                TARN_PCS_PACK + "' '" +
                                (kSourceDir / "tools/fighter_sprites/make_figure_banks.sh").string() + "' '" +
                                folder.string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* bank : {"char_sel", "customize"}) {
        const std::vector<char> built = ReadBytes(folder / (std::string(bank) + ".pcs"));
        // Without this check two unreadable files would compare equal, both being empty.
        ASSERT_FALSE(built.empty()) << bank;
        EXPECT_TRUE(built == ReadBytes(kSourceDir / "data/fighter" / (std::string(bank) + ".pcs")))
            << bank << ".pcs differs from what the script makes: run the script and commit the containers";
    }
    std::filesystem::remove_all(folder);
}

} // namespace
