// The bundled battle's demo stage drawn on the OpenGL device under SDL's
// offscreen driver: its layers reach the frame through the battle scene's
// render-target copies, and when the camera moves the far layer moves a
// quarter as far as the near one.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "StageTestSupport.h"
#include "app/battle/BattlerNode.h"
#include "app/core/Renderer.h"
#include "app/io/DynamicVArray.h"
#include "app/save/OwnerSetting.h"
#include "app/scene/SceneManager.h"
#include "app/stage/BgPanelNode.h"
#include "app/stage/BgRootNode.h"
#include "halde/HdMatrix4.h"
#include "tarn_test/HeadlessHarness.h"

namespace application {
namespace {

using tarn_platform_test::Rgba;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The harness on the OpenGL device: after each frame's update it draws the
// scene manager's table, with the camera's background projection moved by
// a number of pixels first, and reads the frame back.
class StageHarness final : public tarn_test::HeadlessHarness {
public:
    explicit StageHarness(std::unique_ptr<halde::platform::DeviceImpl> device)
        : StageHarness(device.get(), std::move(device))
    {
    }

    Rgba Pixel(int column, int row) const
    {
        const std::size_t at = (static_cast<std::size_t>(row) * kWidth + static_cast<std::size_t>(column)) * 4;
        return {m_Frame[at], m_Frame[at + 1], m_Frame[at + 2], m_Frame[at + 3]};
    }

    // The camera's background view moved so that its content moves down by
    // this many pixels.
    int m_ShiftDown = 0;

private:
    StageHarness(halde::platform::DeviceImpl* observed, std::unique_ptr<halde::platform::DeviceImpl>&& device)
        : HeadlessHarness(TARN_DATA_DIR, kDefaultSeed, std::move(device)), m_Device(observed)
    {
        pcsdata_detail::DynamicVArray::GetInstance();
        Renderer::GetInstance().CallHooks(Renderer::kHookGameThreadStart);
        m_AfterDrawing = [this] {
            if (SceneShaderMatrixPtr view = SceneManager::GetInstance().FindShaderMatrix("battle_projection_bg")) {
                halde::HdMatrix4 moved = view->GetMatrix();
                moved(3, 1) -= 2.0f * static_cast<float>(m_ShiftDown) / kHeight;
                view->SetMatrix(moved);
            }
            if (const DrawOrderTablePtr& table = SceneManager::GetInstance().GetDrawOrderTable()) {
                table->DrawAll(GetHdDevice());
            }
            m_Frame = m_Device->ReadTargetPixels(0, 0, kWidth, kHeight);
        };
    }

    halde::platform::DeviceImpl* m_Device;
    std::vector<std::uint8_t> m_Frame;
};

// The column the measures are taken in: between the fighters.
constexpr int kColumn = 640;

// The first row from the top that shows earth (brown: red over green over
// blue), where the sky and the hills are blue and green.
std::optional<int> FindGroundTop(const StageHarness& harness)
{
    for (int row = 0; row < kHeight; ++row) {
        const Rgba c = harness.Pixel(kColumn, row);
        if (c.r > c.g && c.g > c.b) return row;
    }
    return std::nullopt;
}

// The first row from the top where the sky's gradient (red 40 at its top,
// 170 at its bottom) reaches red 100.
std::optional<int> FindSkyRow(const StageHarness& harness)
{
    for (int row = 0; row < kHeight; ++row) {
        const Rgba c = harness.Pixel(kColumn, row);
        if (c.b < c.r || c.b < c.g) return std::nullopt; // below the sky
        if (c.r >= 100) return row;
    }
    return std::nullopt;
}

TEST(BgDemoStagePixelTest, TheFarLayerMovesAQuarterAsFarAsTheNearOne)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
    StageHarness harness(std::move(device));
    ASSERT_TRUE(harness.BootScriptHostWithin(60));
    ASSERT_TRUE(harness.StartBundledBattleWithin(300));
    BattlerNode* battler = stage_test::StepUntilBattleRuns(harness, 300);
    ASSERT_TRUE(battler) << "the battle scene runs";
    if (OwnerSetting::GetInstance().GetBGRenderMethod() == 0) GTEST_SKIP() << "the simple stage has one plane";

    // The stage's sprite pages reach the device from a fill thread.
    BgRootNode* stage = stage_test::FindStageRootOfScene(*battler);
    ASSERT_NE(stage, nullptr);
    const std::vector<bg_node_detail::BgPanelNode*> panels = stage_test::FindNodes<bg_node_detail::BgPanelNode>(*stage);
    Renderer& renderer = Renderer::GetInstance();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto loading = [&] {
        for (bg_node_detail::BgPanelNode* panel : panels) {
            if (panel->IsLoading()) return true;
        }
        return renderer.GetQueuedCallCount() != 0;
    };
    while (loading()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stage's sprite pages did not reach the device";
        renderer.RunQueuedCalls();
        std::this_thread::yield();
    }

    // The camera at rest, then its view 200 pixels lower: the near ground
    // (rate 1) rises 200 pixels, the far sky (rate 1/4) 50.
    harness.StepFrame();
    const std::optional<int> groundAtRest = FindGroundTop(harness);
    const std::optional<int> skyAtRest = FindSkyRow(harness);
    harness.m_ShiftDown = -200;
    harness.StepFrame();
    const std::optional<int> groundMoved = FindGroundTop(harness);
    const std::optional<int> skyMoved = FindSkyRow(harness);
    ASSERT_TRUE(groundAtRest && skyAtRest && groundMoved && skyMoved);
    EXPECT_NEAR(*groundAtRest - *groundMoved, 200, 1);
    EXPECT_NEAR(*skyAtRest - *skyMoved, 50, 1);
    EXPECT_TRUE(harness.IsGameScriptRunning());
}

} // namespace
} // namespace application
