/*
 * Boots the game without a window on the real data directory and follows shader parameters from
 * the scene manager to the code that writes them. After the boot and a few frames the test looks
 * the parameters up by name, drives the camera and the colour manager by hand, and reads the
 * results back through the same parameter objects.
 */
#include <gtest/gtest.h>

#include "app/battle/BattleBGColorManager.h"
#include "app/battle/BattleCamera.h"
#include "app/core/Renderer.h"
#include "app/scene/SceneManager.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/HeadlessHarness.h"

namespace application {
namespace {

// The bundled scene configuration declares the battle's seven shader
// parameters, and starting the game hands them to the camera and the
// background colour manager, which then write them.
TEST(BattleViewBootTest, TheGameStartBindsTheBattleShaderParametersOfTheBundledData)
{
    tarn_test::HeadlessHarness harness(TARN_DATA_DIR);
    // The look-ups below need the booted game, so a boot that misses the limit of 60 ends the test
    // here.
    ASSERT_TRUE(harness.BootScriptHostWithin(60));
    harness.StepFrames(5);

    const SceneManager& scenes = SceneManager::GetInstance();
    const SceneShaderMatrixPtr fighter = scenes.FindShaderMatrix("battle_projection_fighter");
    const SceneShaderMatrixPtr bg = scenes.FindShaderMatrix("battle_projection_bg");
    const SceneShaderMatrixPtr zoom = scenes.FindShaderMatrix("battle_projection_zoom");
    const SceneShaderFloat4Ptr delta = scenes.FindShaderFloat4("battle_ccmode_capture_delta");
    const SceneShaderMatrixPtr colorize = scenes.FindShaderMatrix("battle_bg_colorize");
    const SceneShaderFloat4Ptr front = scenes.FindShaderFloat4("battle_front_colormul");
    ASSERT_TRUE(fighter && bg && zoom && delta && colorize && front);
    ASSERT_TRUE(scenes.FindShaderFloat4("battle_fg_colormul"));

    BattleCamera& camera = BattleCamera::GetInstance();
    EXPECT_TRUE(camera.m_FlgInitialized);
    // Compares pointers: the camera has to hold the scene manager's own object, as an equal copy
    // would never reach the shader.
    EXPECT_EQ(camera.GetFighterProjection(), fighter);
    camera.Reset(100.0f, 0.0f, 0.0f);
    camera.RequestZoom(1, 30, 1, 4, 0.75f);
    camera.Update(false);
    EXPECT_EQ(fighter->GetMatrix(), camera.GetFighterProjectionMatrix());
    EXPECT_EQ(bg->GetMatrix(), halde::HdMatrix4::Multiply(camera.m_BgTranslate, camera.m_BgLayerBase));
    // The last argument of RequestZoom, already in the matrix after a single Update.
    EXPECT_EQ(zoom->GetMatrix()(0, 0), 0.75f);
    EXPECT_EQ(delta->GetValue().GetZ(), 1.0f);
    // The camera is shared and the game runs five more frames below, so the offset of 100 is taken
    // back.
    camera.Reset(0.0f, 0.0f, 0.0f);

    BattleBGColorManager& colours = BattleBGColorManager::GetInstance();
    EXPECT_TRUE(colours.m_FlgBound);
    colours.StartOpt66(2);
    colours.Update(Renderer::kHookAfterDraw);
    EXPECT_EQ(colorize->GetMatrix()(3, 0), 1.0f);
    EXPECT_EQ(front->GetValue().GetW(), 0.0f);
    colours.ResetEffect();
    harness.StepFrames(5);
    EXPECT_TRUE(harness.IsGameScriptRunning());
}

} // namespace
} // namespace application
