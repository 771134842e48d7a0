// The bundled game plays its boot movie before the title: the movie scene's
// VideoNode draws the demo movie through the declared composite, and a
// confirm skips to the title. On the headless harness with movies allowed
// again (the harness plays none by default).

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/Renderer.h"
#include "app/scene/SceneManager.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDevice.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/ScopedTarnHome.h"
#include "FakeDrawTextManager.h"
#include "app/ui/GFX_TextDrawer.h"

namespace application {
namespace {

using tarn_test::HeadlessHarness;

bool StepUntil(HeadlessHarness& harness, const char* condition, int frames)
{
    for (int i = 0; i < frames; ++i) {
        if (HeadlessHarness::AskGame(condition)) return true;
        harness.StepFrame();
    }
    return HeadlessHarness::AskGame(condition);
}

TEST(DemoMovieBootTest, BootMovieShowsBeforeTheTitleAndAConfirmSkipsIt)
{
    tarn_test::ScopedTarnHome home;
    tarn_test::CapturingLog log;
    auto device = std::make_unique<tarn_test::FakeDevice>();
    tarn_test::FakeDevice* recorder = device.get();
    HeadlessHarness harness(TARN_DATA_DIR, HeadlessHarness::kDefaultSeed, std::move(device));
    Renderer::GetInstance().SetVideosAllowed(true);
    ASSERT_TRUE(harness.BootScriptHostWithin(60));
    auto node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    tarn_test::MakeFakeDevicesTheUsers(*node);

    ASSERT_TRUE(StepUntil(harness, "SceneConfig.movie_scene.IsRunning() and Video.IsGood() and Video.IsReady()", 600))
        << log.GetText();
    EXPECT_FALSE(HeadlessHarness::AskGame("TARN.IsSceneMode('title')"));
    // The program's frame draws the scene manager's table.
    harness.m_AfterDrawing = [&] {
        SceneManager::GetInstance().GetDrawOrderTable()->DrawAll(Renderer::GetInstance().GetDevice());
    };
    recorder->TakeDraws();
    harness.StepFrame();
    harness.m_AfterDrawing = nullptr;
    bool drawn = false;
    for (const tarn_test::FakeDraw& draw : recorder->TakeDraws()) {
        drawn = drawn || (draw.m_VertexCount == 4 && draw.m_Stride == 8 && draw.m_Textures[1] &&
                          draw.m_Textures[1]->GetWidth() == 640 && draw.m_Textures[3] &&
                          draw.m_Textures[3]->GetWidth() == 320);
    }
    EXPECT_TRUE(drawn) << "the movie's planes are drawn";

    // The first player's light kick alone confirms.
    for (const std::uint32_t word : {tarn_test::raw_device_bits::kRawLightKick, 0u}) {
        node->SetButtons(0, word);
        node->Update();
        harness.StepFrame();
    }
    ASSERT_TRUE(StepUntil(harness, "TARN.IsSceneMode('title')", 120)) << "the confirm skips to the title";
    EXPECT_TRUE(HeadlessHarness::AskGame("SceneConfig.movie_scene.IsDisposed() and not Video.IsGood()"));
}

// The boot movie's captions (video/demo_en.lua) are looked up in the bundled
// translate.lua and queued on the screen-text drawer in the movie face. The
// movie runs on the wall clock, so the test waits for its first caption.
TEST(DemoMovieBootTest, TheBootMoviesCaptionsAreTranslatedAndQueuedInTheMovieFace)
{
    tarn_test::ScopedTarnHome home;
    tarn_test::CapturingLog log;
    HeadlessHarness harness(TARN_DATA_DIR, HeadlessHarness::kDefaultSeed, std::make_unique<tarn_test::FakeDevice>());
    Renderer::GetInstance().SetVideosAllowed(true);
    ASSERT_TRUE(harness.BootScriptHostWithin(60));
    ASSERT_TRUE(StepUntil(harness, "SceneConfig.movie_scene.IsRunning() and Video.IsGood() and Video.IsReady()", 600))
        << log.GetText();
    // The boot installed the system font's manager; the fake one in its place
    // keeps what each queued text was made with.
    auto manager = halde::MakeRefCounted<ui_test::FakeDrawTextManager>();
    GFX_TextDrawer::GetInstance().SetDrawTextManager(manager);

    const std::string first = "<FONT FACE=\"$font_movie\">Eight colour bars slide across the picture.</FONT>";
    bool shown = false;
    for (int i = 0; i < 400 && !shown; ++i) {
        harness.StepFrame();
        for (const auto& text : manager->m_Made) shown = shown || text->GetSource() == first;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(shown) << log.GetText();
    GFX_TextDrawer::GetInstance().SetDrawTextManager(nullptr);
}

} // namespace
} // namespace application
