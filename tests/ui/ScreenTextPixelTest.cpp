// The bundled game booted on the OpenGL device under SDL's offscreen driver:
// its boot installs the system font movie, so the screen texts that scripts
// queue appear over the frame in that font, where they were placed, with
// the drawer's shadow or without one, and the title movie's prompt text is
// drawn in a face of that font movie.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "app/battle/common/GamePause.h"
#include "app/core/Renderer.h"
#include "app/scene/SceneManager.h"
#include "app/scene/ScreenTextDrawer.h"
#include "app/ui/GFX_TextDrawer.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/HeadlessHarness.h"

namespace application {
namespace {

using tarn_platform_test::Rgba;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Two full blocks (U+2588): solid white cells.
constexpr const char* kBlocks = "\xE2\x96\x88\xE2\x96\x88";
constexpr float kSize = 40.0f;

// The harness on the OpenGL device: after the scene manager's table it lets
// the installed screen-text drawer draw, as the debug viewer does after the
// scene, and reads the frame back.
class TextHarness final : public tarn_test::HeadlessHarness {
public:
    explicit TextHarness(std::unique_ptr<halde::platform::DeviceImpl> device)
        : TextHarness(device.get(), std::move(device))
    {
    }

    Rgba At(int x, int y) const
    {
        const std::size_t at = (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4;
        return {m_Frame[at], m_Frame[at + 1], m_Frame[at + 2], m_Frame[at + 3]};
    }

private:
    TextHarness(halde::platform::DeviceImpl* observed, std::unique_ptr<halde::platform::DeviceImpl>&& device)
        : HeadlessHarness(TARN_BUNDLED_DATA, kDefaultSeed, std::move(device)), m_Device(observed)
    {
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

bool IsWhite(Rgba c) { return c.r > 230 && c.g > 230 && c.b > 230; }

// The extent of the blocks at kSize through the program's manager.
middleware::uikit::DrawTextManager::Extent BlocksExtent()
{
    const middleware::uikit::DrawTextManager& manager = *GFX_TextDrawer::GetInstance().GetDrawTextManager();
    middleware::uikit::TextParams params = manager.GetDefaultTextParams();
    params.m_FontSize = kSize;
    return manager.GetTextExtent(kBlocks, params);
}

// The darkest blue just right of the white run through (640, row), and the
// backdrop's blue in the same columns above the text.
struct RightEdge {
    int m_DarkestBlue = 255;
    int m_BackdropBlue = 0;
};
RightEdge ReadRightEdge(const TextHarness& harness, int row, int aboveRow)
{
    int lastWhite = 640;
    while (lastWhite + 1 < kWidth && IsWhite(harness.At(lastWhite + 1, row))) ++lastWhite;
    RightEdge edge;
    for (int x = lastWhite + 1; x <= lastWhite + 3; ++x) {
        edge.m_DarkestBlue = std::min<int>(edge.m_DarkestBlue, harness.At(x, row).b);
        edge.m_BackdropBlue = std::max<int>(edge.m_BackdropBlue, harness.At(x, aboveRow).b);
    }
    return edge;
}

// The OpenGL device, or null (the caller skips).
std::unique_ptr<halde::platform::DeviceImpl> MakeDevice()
{
    std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) return nullptr;
    device->ApplyDisplayChange();
    device->CheckAndReset();
    return device;
}

// Boots the bundled game to its title, 40 frames in (the logo and the
// prompt are in after 30); false (with a failure) when it does not get there.
bool BootToTitle(TextHarness& harness)
{
    EXPECT_TRUE(harness.BootScriptHostWithin(60));
    for (int frame = 0; frame < 300 && !harness.AskGame("TARN.IsSceneMode('title')"); ++frame) harness.StepFrame();
    if (!harness.AskGame("TARN.IsSceneMode('title')")) {
        ADD_FAILURE() << "the title shows";
        return false;
    }
    EXPECT_NE(GFX_TextDrawer::GetInstance().GetDrawTextManager(), nullptr) << "the boot set the screen-text font";
    harness.StepFrames(40);
    return true;
}

// White pixels in a rectangle of the frame.
int CountWhite(const TextHarness& harness, int left, int top, int right, int bottom)
{
    int white = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) white += IsWhite(harness.At(x, y)) ? 1 : 0;
    }
    return white;
}

TEST(ScreenTextPixelTest, ScreenTextsAndTheTitlesPromptAppearInTheSystemFont)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = MakeDevice();
    if (!device) GTEST_SKIP() << "no OpenGL 3.3 context on SDL's offscreen driver";
    TextHarness harness(std::move(device));
    ASSERT_TRUE(BootToTitle(harness));

    // Both lines centred on x 640: a debug line with the drawer's shadow at
    // the top 40, and a white text centred in its box from (0, 140) without
    // one.
    ASSERT_TRUE(harness.RunInGame("GameDebug.DebugDisplay('\xE2\x96\x88\xE2\x96\x88', 640, 40, 40, 'center')"));
    ASSERT_TRUE(harness.RunInGame("GameDebug.DisplayText('\xE2\x96\x88\xE2\x96\x88', 0, 140, 40)"));
    harness.StepFrame();

    const auto extent = BlocksExtent();
    ASSERT_GT(extent.m_Width, 20.0f);
    const int halfWidth = static_cast<int>(extent.m_Width / 2.0f);
    for (const int top : {40, 140}) {
        SCOPED_TRACE(top);
        const int row = top + static_cast<int>(extent.m_Height / 2.0f);
        EXPECT_TRUE(IsWhite(harness.At(640, row))) << harness.At(640, row);
        EXPECT_FALSE(IsWhite(harness.At(640 - halfWidth - 4, row))) << "nothing left of the line";
        EXPECT_FALSE(IsWhite(harness.At(640, top - 4))) << "nothing above the line";
    }
    const RightEdge shadowed = ReadRightEdge(harness, 40 + static_cast<int>(extent.m_Height / 2.0f), 30);
    // Black at three quarters over the glyph's edge coverage: well under the
    // backdrop, though not a full quarter of it.
    EXPECT_LT(shadowed.m_DarkestBlue * 10, shadowed.m_BackdropBlue * 6) << "the shadow darkens the backdrop";
    const RightEdge plain = ReadRightEdge(harness, 140 + static_cast<int>(extent.m_Height / 2.0f), 130);
    EXPECT_GE(plain.m_DarkestBlue + 6, plain.m_BackdropBlue) << "no shadow beside the plain text";

    // The prompt's gold letters over the bar (y 566..596, x 400..880).
    int gold = 0;
    for (int y = 566; y < 596; ++y) {
        for (int x = 400; x < 880; ++x) {
            const Rgba c = harness.At(x, y);
            if (c.r > 200 && c.g > 170 && c.b < 140) ++gold;
        }
    }
    EXPECT_GT(gold, 100) << "the title's prompt text is drawn in the installed bold face";

    // Queued texts last their frame only.
    harness.StepFrame();
    EXPECT_FALSE(IsWhite(harness.At(640, 40 + static_cast<int>(extent.m_Height / 2.0f))));
}

// The host's test-mode status line: shown at the bottom of the screen while
// a pause is requested, gone the frame after it ends.
TEST(ScreenTextPixelTest, TheStatusLineShowsWhileAPauseIsRequested)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = MakeDevice();
    if (!device) GTEST_SKIP() << "no OpenGL 3.3 context on SDL's offscreen driver";
    TextHarness harness(std::move(device));
    ASSERT_TRUE(BootToTitle(harness));
    EXPECT_EQ(CountWhite(harness, 8, 660, 640, 720), 0);

    GamePause::GetInstance().SetPauseRequest(true);
    harness.StepFrames(2);
    EXPECT_EQ(GFX_TextDrawer::GetInstance().GetPersistentCount(), 1);
    // Two lines of 18-pixel letters from the left edge: the version and
    // "pause".
    EXPECT_GT(CountWhite(harness, 8, 660, 640, 720), 100);
    EXPECT_EQ(CountWhite(harness, 8, 600, 640, 655), 0);

    GamePause::GetInstance().SetPauseRequest(false);
    harness.StepFrames(2);
    EXPECT_EQ(GFX_TextDrawer::GetInstance().GetPersistentCount(), 0);
    EXPECT_EQ(CountWhite(harness, 8, 660, 640, 720), 0);
}

// The debug switches the scripts set are listed on the status line, and
// turning the pause indication off takes the line away.
TEST(ScreenTextPixelTest, TheStatusLineListsTheDebugSwitchesTheScriptsSet)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = MakeDevice();
    if (!device) GTEST_SKIP() << "no OpenGL 3.3 context on SDL's offscreen driver";
    TextHarness harness(std::move(device));
    ASSERT_TRUE(BootToTitle(harness));
    GamePause::GetInstance().SetPauseRequest(true);
    harness.StepFrames(2);
    const int plain = CountWhite(harness, 8, 660, 1272, 720);
    EXPECT_GT(plain, 100);

    ASSERT_TRUE(harness.RunInGame("TARN.CheatUndead(true) TARN.CheatStopRoundTime(true) TARN.CheatMAXAI(true)"));
    harness.StepFrames(2);
    EXPECT_GT(CountWhite(harness, 8, 660, 1272, 720), plain + 300) << "[undead], [round timer stop] and [max AI]";

    ASSERT_TRUE(harness.RunInGame("TARN.CheatOptionsReset()"));
    harness.StepFrames(2);
    EXPECT_EQ(CountWhite(harness, 8, 660, 1272, 720), plain);

    ASSERT_TRUE(harness.RunInGame("TARN.CheatPauseIndicate(false)"));
    harness.StepFrames(2);
    EXPECT_EQ(CountWhite(harness, 8, 660, 1272, 720), 0);
    EXPECT_EQ(GFX_TextDrawer::GetInstance().GetPersistentCount(), 0);
    GamePause::GetInstance().SetPauseRequest(false);
}

} // namespace
} // namespace application
