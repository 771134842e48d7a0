// The whole picture of each front-end screen of the bundled game, booted on
// the OpenGL device under SDL's offscreen driver: the scene manager's table
// and the screen texts are drawn as the program draws them, and every case
// looks at what must show on its screen and what must not (the colour
// ramps' labels, a second prompt, the title's prompt bar behind the mode
// select). A copy of the data folder with a broken font shows that text
// still draws and the file is named once.
#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "tarn_test/ProcessCpuClock.h"
#include "OffscreenDevice.h"
#include "app/core/Renderer.h"
#include "app/io/DynamicVArray.h"
#include "app/scene/SceneManager.h"
#include "app/scene/ScreenTextDrawer.h"
#include "middleware/uikit/FontFallback.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FrameShot.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/KeyboardRun.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using tarn_platform_test::Rgba;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The harness on the OpenGL device: after the scene manager's table the
// screen-text drawer draws, as the debug viewer does after the scene, and the
// frame is read back.
class PictureHarness final : public tarn_test::HeadlessHarness {
public:
    PictureHarness(const std::string& data, std::unique_ptr<halde::platform::DeviceImpl> device)
        : PictureHarness(data, device.get(), std::move(device))
    {
    }

    Rgba At(int x, int y) const
    {
        const std::size_t at = (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4;
        return {m_Frame[at], m_Frame[at + 1], m_Frame[at + 2], m_Frame[at + 3]};
    }
    // Pixels of the rectangle [left, right) x [top, bottom) that pass the test.
    template <class Test>
    int Count(int left, int top, int right, int bottom, Test test) const
    {
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) count += test(At(x, y)) ? 1 : 0;
        }
        return count;
    }

    void SaveShot(const std::string& name) const { tarn_test::SaveFrameShot(m_Frame, kWidth, kHeight, name); }

private:
    PictureHarness(const std::string& data, halde::platform::DeviceImpl* observed,
                   std::unique_ptr<halde::platform::DeviceImpl>&& device)
        : HeadlessHarness(data, kDefaultSeed, std::move(device)), m_Device(observed)
    {
        // The sprites' vertex ring, made when the game thread starts.
        pcsdata_detail::DynamicVArray::GetInstance();
        Renderer::GetInstance().CallHooks(Renderer::kHookGameThreadStart);
        m_AfterDrawing = [this] {
            if (const DrawOrderTablePtr& table = SceneManager::GetInstance().GetDrawOrderTable()) {
                table->DrawAll(GetHdDevice());
            }
            ScreenTextDrawer::GetInstance().GetFrameUpdater()->Update(GetHdDevice());
            m_Device->ReadTargetPixels(0, 0, kWidth, kHeight, m_Frame);
        };
    }

    halde::platform::DeviceImpl* m_Device;
    std::vector<std::uint8_t> m_Frame;
};

bool IsPureWhite(Rgba c) { return c.r >= 250 && c.g >= 250 && c.b >= 250; }
bool IsWhitish(Rgba c) { return c.r > 200 && c.g > 200 && c.b > 200; }
bool IsGold(Rgba c) { return c.r > 200 && c.g > 170 && c.b < 140; }

// The boxes the colour ramps' labels ("RED", "GREEN", "BLUE", "WHITE", 30
// pixels, white) were drawn in: from x 100, one every 90 rows from row 180.
int CountRampLabelPixels(const PictureHarness& harness)
{
    int white = 0;
    for (int bar = 0; bar < 4; ++bar) {
        const int top = 180 + 90 * bar;
        white += harness.Count(100, top, 240, top + 36, IsPureWhite);
    }
    return white;
}

class FrontEndPicturePixelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
        if (!device) GTEST_SKIP() << "no OpenGL 3.3 context on SDL's offscreen driver";
        device->ApplyDisplayChange();
        device->CheckAndReset();
        m_Device = std::move(device);
    }

    // The harness on the data folder, booted (with movies allowed, or not
    // as the harness has it); the keyboard follows it.
    PictureHarness& Boot(const std::string& data = TARN_BUNDLED_DATA, bool videos = false)
    {
        m_Harness = std::make_unique<PictureHarness>(data, std::move(m_Device));
        if (videos) Renderer::GetInstance().SetVideosAllowed(true);
        m_Focus = std::make_unique<tarn_test::KeyboardFocus>();
        EXPECT_TRUE(m_Harness->BootScriptHostWithin(60));
        return *m_Harness;
    }
    static bool Ask(const std::string& expression) { return tarn_test::HeadlessHarness::AskGame(expression); }
    // The scene runs and the screen has faded in on it.
    static bool Shows(const std::string& scene)
    {
        return Ask("SceneConfig." + scene + ".IsRunning() and TARN.FadeIsEnd(true)");
    }
    template <class Condition>
    bool StepUntil(Condition condition, int frames)
    {
        return tarn_test::StepUntil(*m_Harness, condition, frames);
    }
    // Steps frames until the condition holds, for what loads on other threads
    // (movie decoding, sprite pages, fontconfig's cache): a frame every few
    // milliseconds, for at most the given seconds of the process's work.
    template <class Condition>
    bool StepUntilWithin(Condition condition, int seconds)
    {
        const auto deadline = tarn_test::ProcessCpuClock::now() + std::chrono::seconds(seconds);
        while (!condition()) {
            if (tarn_test::ProcessCpuClock::now() > deadline) return false;
            m_Harness->StepFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    tarn_test::ScopedTarnHome m_Home;
    tarn_test::CapturingLog m_Log;
    std::unique_ptr<halde::platform::DeviceImpl> m_Device;
    std::unique_ptr<PictureHarness> m_Harness;
    std::unique_ptr<tarn_test::KeyboardFocus> m_Focus;
};

// The boot movie's captions lie on the movie's own black band under its
// bars: the caption's letters show there, and the band around them stays
// black for the whole movie.
TEST_F(FrontEndPicturePixelTest, TheBootMoviesCaptionIsReadableOnItsBand)
{
    PictureHarness& harness = Boot(TARN_BUNDLED_DATA, true);
    ASSERT_TRUE(StepUntilWithin([] { return Ask("SceneConfig.movie_scene.IsRunning() and Video.IsReady()"); }, 60))
        << m_Log.GetText();
    // The movie runs on the wall clock: its first caption comes after half a
    // second, and it plays for six.
    int letters = 0;
    int bandLit = 0;
    for (int i = 0; i < 1000 && !Ask("Video.IsEnd()"); ++i) {
        harness.StepFrame();
        letters = std::max(letters, harness.Count(140, 500, 900, 560, IsWhitish));
        // Right of every caption, the band alone.
        bandLit = std::max(bandLit, harness.Count(1000, 486, 1270, 566, [](Rgba c) {
                               return c.r > 40 || c.g > 40 || c.b > 40;
                           }));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(letters, 200) << "the caption's letters on the band";
    EXPECT_EQ(bandLit, 0) << "nothing of the picture covers the caption band";
}

// The logo, then the title: no ramp labels over either, and the title's
// prompt once, on its bar, with nothing above the bar.
TEST_F(FrontEndPicturePixelTest, TheLogoAndTheTitleShowNoRampLabelsAndOnePrompt)
{
    PictureHarness& harness = Boot();
    ASSERT_TRUE(StepUntil([] { return Shows("logo_scene"); }, 400)) << m_Log.GetText();
    harness.StepFrames(10);
    EXPECT_GT(harness.Count(0, 0, kWidth, kHeight, [](Rgba c) { return c.r > 60 || c.g > 60 || c.b > 60; }), 5000)
        << "the logo shows";
    EXPECT_EQ(CountRampLabelPixels(harness), 0) << "over the logo";

    ASSERT_TRUE(StepUntil([] { return Ask("TARN.IsSceneMode('title')"); }, 400));
    ASSERT_TRUE(StepUntil([] { return Shows("title_scene"); }, 120));
    harness.StepFrames(40);
    EXPECT_EQ(CountRampLabelPixels(harness), 0) << "over the title";
    EXPECT_GT(harness.Count(400, 566, 880, 596, IsGold), 100) << "the prompt on its bar";
    // Between the striped band and the bar only the backdrop: no second
    // prompt above the bar.
    EXPECT_EQ(harness.Count(300, 468, 980, 556, [](Rgba c) { return c.r > 100 || c.g > 100 || c.b > 110; }), 0);
}

// The mode select over the title covers what lies behind its panel: where
// the title's prompt bar pulses, beside the "COLOUR" item, only the panel's
// colour shows, in every frame of the bar's pulse.
TEST_F(FrontEndPicturePixelTest, TheModeSelectCoversTheTitlesPromptBar)
{
    PictureHarness& harness = Boot();
    ASSERT_TRUE(StepUntil([] { return Shows("title_scene"); }, 600)) << m_Log.GetText();
    tarn_test::TapKey(harness, SDL_SCANCODE_RETURN);
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.mode_select_scene.IsRunning()"); }, 60));
    harness.StepFrames(5);
    const auto isPanel = [](Rgba c) {
        const auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
        return near(c.r, 0x0A) && near(c.g, 0x10) && near(c.b, 0x28);
    };
    // The title's loop pulses the bar over 90 frames.
    for (int frame = 0; frame < 90; frame += 10) {
        SCOPED_TRACE(frame);
        for (const int left : {410, 750}) {
            EXPECT_EQ(harness.Count(left, 560, left + 120, 600, isPanel), 120 * 40) << "beside the item, x " << left;
        }
        EXPECT_EQ(harness.Count(402, 560, 878, 600, IsGold), 0) << "no prompt text through the panel";
        harness.StepFrames(10);
    }
    EXPECT_EQ(CountRampLabelPixels(harness), 0);
}

// The relative luminance of a colour (sRGB channels made linear) and the
// contrast of two colours, as text on a background is judged.
double Luminance(Rgba c)
{
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}
double Contrast(Rgba a, Rgba b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// In every frame of the title's loop, at every step of the prompt bar's
// pulse, "PRESS START" stands out from its bar as far as small text needs
// (a contrast of at least 4.5): the text's colour is that of its pixel
// farthest from the bar beside it.
TEST_F(FrontEndPicturePixelTest, TheTitlesPromptStaysReadableThroughItsPulse)
{
    PictureHarness& harness = Boot();
    ASSERT_TRUE(StepUntil([] { return Shows("title_scene"); }, 600)) << m_Log.GetText();
    double weakest = 1e9;
    double weakestBar = 0.0;
    for (int frame = 0; frame < 90; ++frame) {
        harness.StepFrame();
        const Rgba bar = harness.At(420, 580);
        Rgba text = bar;
        int farthest = -1;
        for (int y = 566; y < 596; ++y) {
            for (int x = 560; x < 720; ++x) {
                const Rgba c = harness.At(x, y);
                const int distance = std::abs(c.r - bar.r) + std::abs(c.g - bar.g) + std::abs(c.b - bar.b);
                if (distance > farthest) {
                    farthest = distance;
                    text = c;
                }
            }
        }
        const double contrast = Contrast(text, bar);
        if (contrast < weakest) {
            weakest = contrast;
            weakestBar = Luminance(bar);
            harness.SaveShot("title_prompt_weakest");
        }
    }
    EXPECT_GE(weakest, 4.5) << "on the bar of luminance " << weakestBar;
}

// The records over the title cover the title's prompt bar as the mode
// select does: nowhere in the bar's place does its colour or its text show,
// in any frame of the bar's pulse.
TEST_F(FrontEndPicturePixelTest, TheRecordsCoverTheTitlesPromptBar)
{
    PictureHarness& harness = Boot();
    ASSERT_TRUE(StepUntil([] { return Shows("title_scene"); }, 600)) << m_Log.GetText();
    tarn_test::TapKey(harness, SDL_SCANCODE_RETURN);
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.mode_select_scene.IsRunning()"); }, 60));
    harness.StepFrames(3);
    for (int i = 0; i < 2; ++i) {
        tarn_test::TapKey(harness, SDL_SCANCODE_DOWN);
        harness.StepFrames(2);
    }
    tarn_test::TapKey(harness, SDL_SCANCODE_RETURN);
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.records_control.shown == true"); }, 120)) << m_Log.GetText();
    harness.StepFrames(2);
    harness.SaveShot("records");
    // The bar's outline and the prompt are gold, and the bar's pulse would
    // change its place from frame to frame.
    std::vector<Rgba> first;
    for (int y = 556; y < 604; ++y) {
        for (int x = 396; x < 884; ++x) first.push_back(harness.At(x, y));
    }
    for (int frame = 0; frame < 90; frame += 10) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(harness.Count(396, 556, 884, 604, IsGold), 0) << "no prompt and no bar outline";
        int changed = 0;
        std::size_t at = 0;
        for (int y = 556; y < 604; ++y) {
            for (int x = 396; x < 884; ++x) changed += harness.At(x, y) == first[at++] ? 0 : 1;
        }
        EXPECT_EQ(changed, 0) << "no pulsing bar";
        harness.StepFrames(10);
    }
}

// A match: no ramp labels over the left fighter's side of the stage.
TEST_F(FrontEndPicturePixelTest, TheMatchShowsNoRampLabels)
{
    PictureHarness& harness = Boot();
    ASSERT_TRUE(StepUntil([] { return Ask("TARN.IsSceneMode('title')"); }, 600));
    ASSERT_TRUE(harness.RunInGame("start_battle()"));
    ASSERT_TRUE(StepUntil([] { return Ask("Battle.RoundTimeCountDown()"); }, 900)) << m_Log.GetText();
    // The stage's sprite pages reach the device from fill threads.
    const auto stageShows = [&harness] {
        return harness.Count(0, 100, kWidth, kHeight, [](Rgba c) { return c.r > 30 || c.g > 30 || c.b > 30; }) >
               kWidth * 500;
    };
    ASSERT_TRUE(StepUntilWithin(stageShows, 60)) << "the stage shows";
    EXPECT_EQ(CountRampLabelPixels(harness), 0);
}

// A copy of the bundled data folder (2.7 MB; the program refuses links
// that lead out of its data folder) in which one font file holds random
// bytes.
class BrokenFontData {
public:
    explicit BrokenFontData(const std::string& brokenFile)
        : m_Root(std::filesystem::temp_directory_path() / ("tarn_broken_font_" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(m_Root);
        std::filesystem::copy(TARN_BUNDLED_DATA, m_Root,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
        const std::filesystem::path broken = m_Root / "ui" / "font" / brokenFile;
        std::filesystem::remove(broken);
        std::mt19937 random(83);
        std::ofstream out(broken, std::ios::binary);
        for (int i = 0; i < 300000; ++i) out.put(static_cast<char>(random() & 0xFF));
    }
    ~BrokenFontData()
    {
        std::error_code error;
        std::filesystem::remove_all(m_Root, error);
    }
    std::string GetPath() const { return m_Root.string(); }

private:
    std::filesystem::path m_Root;
};

// The system font movie's regular face broken: one log line names the file
// and why it failed, and the screen texts, whose menu font is that face,
// still draw (in the movie's bold face). Japanese draws in a system face
// where one is installed.
TEST_F(FrontEndPicturePixelTest, ABrokenFontIsNamedOnceAndTextStillDraws)
{
    const BrokenFontData data("DejaVuSans.ttf");
    PictureHarness& harness = Boot(data.GetPath());
    // The first look-up of the system's faces reads fontconfig's cache on the
    // loading thread.
    ASSERT_TRUE(StepUntilWithin([] { return Shows("title_scene"); }, 60)) << m_Log.GetText();
    harness.StepFrames(40);
    int named = 0;
    for (const std::string& line : m_Log.GetLines()) {
        named += line.find("DejaVuSans.ttf") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(named, 1) << m_Log.GetText();
    EXPECT_TRUE(m_Log.Contains("font file ui/font/DejaVuSans.ttf (TarnSans of movie ui/font/font_system.gfx)"))
        << m_Log.GetText();

    // Centred in the box from (0, 100) to the frame's corner.
    ASSERT_TRUE(harness.RunInGame("GameDebug.DisplayText('SCORE 1234', 0, 100, 40)"));
    harness.StepFrame();
    EXPECT_GT(harness.Count(340, 100, 940, 160, IsWhitish), 150) << "the menu font's text draws";
    EXPECT_GT(harness.Count(400, 566, 880, 596, IsGold), 100) << "the title's prompt in the bold face";

    if (!middleware::uikit::FontFallback::GetInstance().FindFaceFor(U'\u65E5')) {
        GTEST_SKIP() << "no system face with Japanese (scripts/setup installs one)";
    }
    ASSERT_TRUE(harness.RunInGame("GameDebug.DisplayText('\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E', 0, 200, 40)"));
    harness.StepFrame();
    EXPECT_GT(harness.Count(500, 200, 780, 260, IsWhitish), 150) << "Japanese draws in a system face";
}

} // namespace
} // namespace application
