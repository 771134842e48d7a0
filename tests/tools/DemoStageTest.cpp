// The demo stage's containers: make_demo_stage.sh, run with the built layer
// generator and packer into a temporary folder, rebuilds the committed
// containers byte for byte, and they load through the program's reader with
// the images the stage's scripts index.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/io/PCSFileData.h"
#include "app/io/GFileAkStream.h"
#include "halde/HdRefCountablePtr.h"
#include "tarn_test/CheckoutPaths.h"

namespace application {
namespace {

const std::filesystem::path kSourceDir = TARN_SOURCE_DIR;

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

class DemoStageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_Folder = std::filesystem::temp_directory_path() / ("tarn_stage_" + std::to_string(getpid()));
        std::filesystem::remove_all(s_Folder);
        const std::string command = "TARN_STAGE_LAYERS='" + std::string(TARN_STAGE_LAYERS) + "' TARN_PCS_PACK='" +
                                    std::string(TARN_PCS_PACK) + "' '" +
                                    (kSourceDir / "tools/stage_layers/make_demo_stage.sh").string() + "' '" +
                                    s_Folder.string() + "' >/dev/null";
        const int status = std::system(command.c_str());
        s_ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_Folder); }

    void SetUp() override { ASSERT_EQ(s_ExitCode, 0) << "make_demo_stage.sh failed"; }

    static inline std::filesystem::path s_Folder;
    static inline int s_ExitCode = -1;
};

TEST_F(DemoStageTest, ScriptRebuildsTheCommittedContainersAndTheyLoadWithTheirImages)
{
    struct Case {
        const char* file;
        int images;
    };
    // Panels: sky, hills, ground, cloud, post; objects: the spectator.
    for (const Case c : {Case{"bg00_panel.pcs", 5}, Case{"bg00_object.pcs", 1}}) {
        SCOPED_TRACE(c.file);
        const std::vector<std::uint8_t> built = ReadBytes(s_Folder / c.file);
        const std::vector<std::uint8_t> committed = ReadBytes(kSourceDir / "data/bg" / c.file);
        ASSERT_FALSE(committed.empty());
        // A difference means the drawing changed: run make_demo_stage.sh and
        // commit its output.
        EXPECT_TRUE(built == committed) << "built " << built.size() << " bytes, committed " << committed.size();

        auto file = halde::MakeRefCounted<GFileAkStream>((kSourceDir / "data/bg" / c.file).string(), 0);
        ASSERT_TRUE(file->OpenForReading());
        PCSFileData::DeferredTextureLoader loader;
        const halde::HdRefCountablePtr<PCSFileData> data = loader.ReadContainer(*file);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->GetImageCount(), c.images);
    }
}

} // namespace
} // namespace application
