// The training screen of the bundled game drawn on the OpenGL device under
// SDL's offscreen driver, reached through the mode select: its name, score
// board and menu hint over the battle, no pause menu until it is opened,
// then the menu over the dimmed battle, and the front panel's recording
// state while player 2's keys are recorded.
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "TrainingTestSupport.h"
#include "app/core/Renderer.h"
#include "app/io/DynamicVArray.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FrameShot.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using namespace training_test;
using tarn_platform_test::Rgba;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The harness on the OpenGL device: after each frame's update it draws the
// scene manager's table and reads the frame back.
class ShowHarness final : public HeadlessHarness {
public:
    explicit ShowHarness(std::unique_ptr<halde::platform::DeviceImpl> device)
        : ShowHarness(device.get(), std::move(device))
    {
    }

    // Pixels of the rectangle whose colour passes the test.
    template <class Test>
    int Count(int left, int top, int right, int bottom, Test test) const
    {
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) count += test(At(x, y)) ? 1 : 0;
        }
        return count;
    }
    Rgba At(int x, int y) const
    {
        const std::size_t at = (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4;
        return {m_Frame[at], m_Frame[at + 1], m_Frame[at + 2], m_Frame[at + 3]};
    }
    const std::vector<std::uint8_t>& GetFrame() const { return m_Frame; }
    void SaveShot(const std::string& name) const { tarn_test::SaveFrameShot(m_Frame, kWidth, kHeight, name); }
    // The brightest channel in the rectangle.
    int Brightest(int left, int top, int right, int bottom) const
    {
        int most = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const Rgba c = At(x, y);
                most = std::max({most, static_cast<int>(c.r), static_cast<int>(c.g), static_cast<int>(c.b)});
            }
        }
        return most;
    }

private:
    ShowHarness(halde::platform::DeviceImpl* observed, std::unique_ptr<halde::platform::DeviceImpl>&& device)
        : HeadlessHarness(TARN_DATA_DIR, kDefaultSeed, std::move(device)), m_Device(observed)
    {
        pcsdata_detail::DynamicVArray::GetInstance();
        Renderer::GetInstance().CallHooks(Renderer::kHookGameThreadStart);
        m_AfterDrawing = [this] {
            if (const DrawOrderTablePtr& table = SceneManager::GetInstance().GetDrawOrderTable()) {
                table->DrawAll(GetHdDevice());
            }
            m_Device->ReadTargetPixels(0, 0, kWidth, kHeight, m_Frame);
        };
    }

    halde::platform::DeviceImpl* m_Device;
    std::vector<std::uint8_t> m_Frame;
};

// The movie's colours: gold headings and values, light labels, the red
// recording state, the cursor bar's bright blue.
bool Gold(Rgba c) { return c.r > 200 && c.g > 170 && c.b < 120; }
bool Light(Rgba c) { return c.r > 190 && c.g > 190 && c.b > 190; }
bool Red(Rgba c) { return c.r > 200 && c.g < 140 && c.b < 130; }
bool CursorBlue(Rgba c) { return c.b > 200 && c.r < 120 && c.g > 120; }

// The regions: the name and the recording state under player 1's gauge,
// the score board's labels under the dummy's, the hint at the bottom, the
// menu panel's heading and first row.
struct Box {
    int m_Left, m_Top, m_Right, m_Bottom;
};
constexpr Box kName{60, 218, 300, 252};
constexpr Box kState{60, 254, 400, 282};
constexpr Box kBoardLabels{914, 226, 1100, 330};
constexpr Box kHint{340, 636, 940, 662};
constexpr Box kMenuHeading{390, 124, 890, 160};
constexpr Box kMenuFirstRow{402, 174, 878, 210};
// The stage beside the menu panel, and player 1's health bar.
constexpr Box kStage{100, 300, 360, 560};
constexpr Box kHealthBar{100, 46, 360, 62};

template <class Test>
int Count(const ShowHarness& harness, const Box& box, Test test)
{
    return harness.Count(box.m_Left, box.m_Top, box.m_Right, box.m_Bottom, test);
}

TEST(TrainingPixelTest, TheTrainingScreenShowsItsBoardAndOpensItsMenuOverTheDimmedBattle)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
    tarn_test::ScopedTarnHome home;
    tarn_test::CapturingLog log;
    ShowHarness harness(std::move(device));
    TrainingWalk walk(harness);
    ASSERT_TRUE(walk.EnterTraining()) << log.GetText();
    for (int i = 0; i < 30; ++i) walk.Step();

    EXPECT_GT(Count(harness, kName, Gold), 100) << "the screen's name";
    EXPECT_GT(Count(harness, kBoardLabels, Light), 200) << "the score board's labels";
    EXPECT_GT(Count(harness, kHint, Light), 100) << "how the menu opens";
    EXPECT_EQ(Count(harness, kMenuHeading, Gold), 0) << "no menu before it is opened";
    EXPECT_EQ(Count(harness, kState, Red), 0) << "nothing is recorded";
    const int stage = harness.Brightest(kStage.m_Left, kStage.m_Top, kStage.m_Right, kStage.m_Bottom);
    EXPECT_GT(stage, 100) << "the stage shows";
    const int bar = harness.Brightest(kHealthBar.m_Left, kHealthBar.m_Top, kHealthBar.m_Right, kHealthBar.m_Bottom);
    EXPECT_GT(bar, 200) << "the battle display's health bar";

    walk.OpenMenuAt(kContinue);
    walk.Step();
    EXPECT_GT(Count(harness, kMenuHeading, Gold), 100) << "the menu's heading";
    EXPECT_GT(Count(harness, kMenuFirstRow, CursorBlue), 500) << "the cursor on the first row";
    EXPECT_GT(Count(harness, kMenuFirstRow, Light), 100) << "the first row's label";
    EXPECT_EQ(Count(harness, kHint, Light), 0) << "the hint goes while the menu shows";
    EXPECT_LT(harness.Brightest(kStage.m_Left, kStage.m_Top, kStage.m_Right, kStage.m_Bottom), stage * 7 / 10)
        << "the battle is dimmed behind the menu";
    EXPECT_LT(harness.Brightest(kHealthBar.m_Left, kHealthBar.m_Top, kHealthBar.m_Right, kHealthBar.m_Bottom),
              bar * 7 / 10)
        << "the battle display too: the training screen is drawn over it";

    // "Record dummy": the menu goes and the seconds left show in red.
    for (int i = 0; i < kRecord; ++i) walk.Press(0, kRawDown);
    walk.Press(0, kRawLightKick);
    for (int i = 0; i < 5; ++i) walk.Step();
    EXPECT_EQ(Count(harness, kMenuHeading, Gold), 0);
    EXPECT_GT(Count(harness, kState, Red), 100) << "the recording state";
}

// While the dummy's keys are recorded and both sides hold a combo, each
// overlay has a place of its own: the screen's name and the recording
// state, the score board and both attackers' hit counters. The counters are
// shown through the battle display's events, as the fighters post them.
TEST(TrainingPixelTest, TheOverlaysKeepClearOfEachOtherWhileBothSidesHoldACombo)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
    tarn_test::ScopedTarnHome home;
    tarn_test::CapturingLog log;
    ShowHarness harness(std::move(device));
    TrainingWalk walk(harness);
    ASSERT_TRUE(walk.EnterTraining()) << log.GetText();
    walk.OpenMenuAt(kRecord);
    walk.Press(0, kRawLightKick);
    for (int i = 0; i < 5; ++i) walk.Step();
    ASSERT_EQ(ReadMovieText("training.lua", "state.text").rfind("RECORDING: ", 0), 0u);
    const std::vector<std::uint8_t> before = harness.GetFrame();
    harness.SaveShot("training_recording");

    ASSERT_TRUE(HeadlessHarness::RunInGame("TARN.UIEvent('ChangePlayer1ComboAnimation', 0, 5) "
                                           "TARN.UIEvent('ChangePlayer2ComboAnimation', 1, 7)"));
    walk.Step();
    harness.SaveShot("training_combos");

    // The band of the overlays, above the fighters.
    constexpr int kTop = 96;
    constexpr int kBottom = 300;
    const auto was = [&](int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4;
        return Rgba{before[at], before[at + 1], before[at + 2], before[at + 3]};
    };
    int overlaysCovered = 0;
    int counterLeft = 0;
    int counterRight = 0;
    for (int y = kTop; y < kBottom; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgba old = was(x, y);
            const Rgba now = harness.At(x, y);
            if (old == now) continue;
            // A pixel of the name, the recording state or the board's texts
            // that the counters changed.
            if (Gold(old) || Red(old) || Light(old)) ++overlaysCovered;
            if (Gold(now)) ++(x < kWidth / 2 ? counterLeft : counterRight);
        }
    }
    EXPECT_EQ(overlaysCovered, 0) << "the hit counters cover the training's texts";
    EXPECT_GT(counterLeft, 300) << "player 1's hit count shows in full";
    EXPECT_GT(counterRight, 300) << "the dummy's hit count shows in full, not behind the score board";
}

} // namespace
} // namespace application
