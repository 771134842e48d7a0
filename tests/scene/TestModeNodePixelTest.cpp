// The bundled demo data's scene configuration on the OpenGL device (SDL's
// offscreen driver): the boot starts basic_scene, a black backdrop; the test
// scenes show the colour ramps and lay the grid over them.

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "SceneTestSupport.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "tarn_test/CheckoutPaths.h"

namespace application {
namespace {

using tarn_platform_test::Rgba;

// The bundled data folder made current (it is only read).
class BundledDataFolder {
public:
    BundledDataFolder() : m_Previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(TARN_BUNDLED_DATA);
        FileContentsRegistry::GetInstance().SetFileOpener(
            GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents));
    }
    ~BundledDataFolder()
    {
        std::error_code error;
        std::filesystem::current_path(m_Previous, error);
    }

private:
    std::filesystem::path m_Previous;
};

class TestModeNodePixelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
        if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
        m_Device = device.get();
        m_Harness = std::make_unique<scene_test::SceneFrameHarness>(std::move(device));
        m_Harness->m_AfterDrawing = [this] { m_Device->ReadTargetPixels(0, 0, 1280, 720, m_Frame); };
        m_Harness->RegisterLuaApi();
        ASSERT_TRUE(m_Harness->BootWithin(10)) << "the demo configuration does not boot";
        m_Harness->StepFrame();
    }

    // The pixel at (x, y) from the top-left of the last drawn frame.
    Rgba Pixel(int x, int y) const
    {
        const std::size_t at = (static_cast<std::size_t>(y) * 1280 + static_cast<std::size_t>(x)) * 4;
        return {m_Frame[at], m_Frame[at + 1], m_Frame[at + 2], m_Frame[at + 3]};
    }

    BundledDataFolder m_Data;
    halde::platform::DeviceImpl* m_Device = nullptr;
    std::unique_ptr<scene_test::SceneFrameHarness> m_Harness;
    std::vector<std::uint8_t> m_Frame;
};

constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

TEST_F(TestModeNodePixelTest, BasicSceneIsBlackAndTheColourBarsSceneShowsFourColourRamps)
{
    ASSERT_EQ(m_Frame.size(), 1280u * 720u * 4u);
    for (const int row : {196, 286, 376, 466}) {
        EXPECT_EQ(Pixel(259 + 3 * 200, row), kBlack) << "no ramp under the resident scene, row " << row;
        EXPECT_EQ(Pixel(256, row), kBlack);
    }
    ASSERT_EQ(m_Harness->Run("SceneConfig.colour_bars_scene.Start()"), "");
    m_Harness->StepFrame();
    // Bar i spans rows 164 + 90 i to 227 + 90 i inside its frame; step s of
    // the ramp covers columns 258 + 3 s to 260 + 3 s.
    struct Bar {
        int m_Row;
        Rgba m_Full;
    };
    const Bar bars[] = {{196, {255, 0, 0, 255}}, {286, {0, 255, 0, 255}}, {376, {0, 0, 255, 255}},
                        {466, {255, 255, 255, 255}}};
    const auto scale = [](Rgba full, int step) {
        const auto channel = [step](std::uint8_t c) { return static_cast<std::uint8_t>(c ? step : 0); };
        return Rgba{channel(full.r), channel(full.g), channel(full.b), 255};
    };
    for (const Bar& bar : bars) {
        for (int step : {0, 64, 200, 255}) {
            EXPECT_EQ(Pixel(259 + 3 * step, bar.m_Row), scale(bar.m_Full, step)) << "step " << step;
        }
        // The frame shows on the left of the ramp, and above and below it.
        EXPECT_EQ(Pixel(256, bar.m_Row), bar.m_Full);
        EXPECT_EQ(Pixel(640, bar.m_Row - 33), bar.m_Full);
    }
    // Outside the bars the screen is black.
    EXPECT_EQ(Pixel(100, 100), kBlack);
    EXPECT_EQ(Pixel(640, 240), kBlack);
    EXPECT_EQ(Pixel(1200, 700), kBlack);
}

TEST_F(TestModeNodePixelTest, TheGridSceneDrawsOverTheRamps)
{
    ASSERT_EQ(m_Harness->Run("SceneConfig.colour_bars_scene.Start()"), "");
    m_Harness->StepFrame();
    ASSERT_EQ(Pixel(259 + 3 * 200, 196), (Rgba{200, 0, 0, 255}));
    ASSERT_EQ(m_Harness->Run("SceneConfig.grid_scene.Start()"), "");
    m_Harness->StepFrame();
    // The filled square in the centre, 320 by 320 pixels.
    EXPECT_EQ(Pixel(640, 350), kWhite);
    EXPECT_EQ(Pixel(485, 205), kWhite);
    EXPECT_EQ(Pixel(795, 515), kWhite);
    // Inside a cell: black, the ramps are cleared away.
    EXPECT_EQ(Pixel(20, 30), kBlack);
    EXPECT_EQ(Pixel(259 + 3 * 200, 196), kBlack);
    EXPECT_EQ(Pixel(470, 190), kBlack);
    // The lines of the grid, every 40 pixels (a line on a pixel border may
    // light the pixel on either side).
    const auto either = [this](int x0, int y0, int x1, int y1) {
        return Pixel(x0, y0) == kWhite || Pixel(x1, y1) == kWhite;
    };
    for (int x : {40, 400, 1240}) EXPECT_TRUE(either(x - 1, 30, x, 30)) << "column " << x;
    for (int y : {40, 280, 680}) EXPECT_TRUE(either(20, 719 - y, 20, 720 - y)) << "row " << y;

    ASSERT_EQ(m_Harness->Run("SceneConfig.grid_scene.Dispose()"), "");
    m_Harness->StepFrame();
    EXPECT_EQ(Pixel(259 + 3 * 200, 196), (Rgba{200, 0, 0, 255}));
}

} // namespace
} // namespace application
