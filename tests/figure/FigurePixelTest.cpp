// The bundled game's character select drawn on the OpenGL device under
// SDL's offscreen driver: both demo fighters' figures are drawn into their
// slots' targets, and their portraits tint them red (side 0) and blue
// (side 1) with an outline around the figure.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tarn_test/ProcessCpuClock.h"
#include "OffscreenDevice.h"
#include "app/anim/AnimObj.h"
#include "app/core/Renderer.h"
#include "app/figure/GfxCharaSelNode.h"
#include "app/figure/GfxCharaSelNodeDraw.h"
#include "app/input/InputRoot.h"
#include "app/io/DynamicVArray.h"
#include "app/io/PCSTexResource.h"
#include "app/scene/NamedRTFactory.h"
#include "app/scene/SceneManager.h"
#include "halde/platform/DeviceImpl.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/ScopedTarnHome.h"
#include "tarn_test/SdlKeyEvents.h"

namespace application {
namespace {

// The rectangle read back from each target. It has the size of the figure space, x from -190 to
// 190 and y from -10 to 390, so the whole figure is compared.
constexpr int kTargetWidth = 380;
constexpr int kTargetHeight = 400;

// A figure target's pixels as the frame left them.
struct TargetPixels {
    // Four bytes per pixel, red at offset 0, blue at 2 and alpha at 3. Empty when the target was
    // not read.
    std::vector<std::uint8_t> m_Bytes;

    int Count() const { return static_cast<int>(m_Bytes.size() / 4); }
    // The index is not checked, so callers keep i below Count(). Pixel 10 has its red at byte 40,
    // its blue at 42 and its alpha at 43.
    std::uint8_t R(int i) const { return m_Bytes[static_cast<std::size_t>(i) * 4]; }
    std::uint8_t B(int i) const { return m_Bytes[static_cast<std::size_t>(i) * 4 + 2]; }
    std::uint8_t A(int i) const { return m_Bytes[static_cast<std::size_t>(i) * 4 + 3]; }
};

// The harness on the OpenGL device: after each frame's draws it reads the
// two select figures' source and portrait targets back.
class FigureHarness final : public tarn_test::HeadlessHarness {
public:
    // Both arguments come from one pointer and their evaluation order is unspecified. The private
    // constructor takes an rvalue reference, so std::move empties nothing yet and get() returns
    // the device in either order.
    explicit FigureHarness(std::unique_ptr<halde::platform::DeviceImpl> device)
        : FigureHarness(device.get(), std::move(device))
    {
    }

    // Returns a copy of the pixels from the last frame that read this target. An unknown name
    // gives empty pixels, which Compare turns into zeros, so the size expectations fail instead of
    // the lookup.
    TargetPixels Read(const char* name) const
    {
        const auto found = m_Targets.find(name);
        return found == m_Targets.end() ? TargetPixels{} : found->second;
    }

private:
    // The base class receives the device itself, while m_Device keeps a plain pointer for the
    // read-back.
    FigureHarness(halde::platform::DeviceImpl* observed, std::unique_ptr<halde::platform::DeviceImpl>&& device)
        : HeadlessHarness(TARN_DATA_DIR, kDefaultSeed, std::move(device)), m_Device(observed)
    {
        pcsdata_detail::DynamicVArray::GetInstance();
        Renderer::GetInstance().CallHooks(Renderer::kHookGameThreadStart);
        // The draw table is run inside this hook, ahead of the read-back, so the bytes belong to
        // the frame just stepped. Without a table the targets are still read.
        m_AfterDrawing = [this] {
            if (const DrawOrderTablePtr& table = SceneManager::GetInstance().GetDrawOrderTable()) {
                table->DrawAll(GetHdDevice());
            }
            NamedRTFactory& targets = NamedRTFactory::GetInstance();
            for (const char* name : {"gfx_ui_dot1_1_src", "gfx_ui_dot1_1_dst", "gfx_ui_dot2_1_src", "gfx_ui_dot2_1_dst"}) {
                NamedRenderTarget* target = targets.GetRecord(targets.FindIndex(name));
                // A target that is missing or has no device side yet is skipped, which leaves its
                // earlier entry, if there is one, as it was.
                if (!target || !target->GetDeviceTarget()) continue;
                // ReadTargetPixels takes no target argument, so the target has to be bound first.
                m_Device->SetRenderTarget(target->GetDeviceTarget());
                m_Device->ReadTargetPixels(0, 0, kTargetWidth, kTargetHeight, m_Targets[name].m_Bytes);
            }
            // Unbinds the last portrait target, so later drawing does not land in it.
            m_Device->SetRenderTarget(nullptr);
        };
    }

    halde::platform::DeviceImpl* m_Device;
    // Keyed by target name; each successful read overwrites the entry of the frame before.
    std::map<std::string, TargetPixels> m_Targets;
};

// What a portrait did to its figure: the covered pixels of each target, the
// mean red-over-blue of the pixels both cover, and the pixels only the
// portrait covers (its outline).
struct Comparison {
    int m_Figure = 0;
    int m_Portrait = 0;
    // Means from -255 to 255, positive where red outweighs blue. They stay 0 when the two targets
    // share no covered pixel.
    double m_FigureRedOverBlue = 0.0;
    double m_PortraitRedOverBlue = 0.0;
    int m_Outline = 0;
};

// Counts a pixel as covered from alpha 128. Figure alpha 60 under portrait alpha 255 adds to
// m_Portrait alone: it is not figure, and not outline either, because the outline needs a figure
// alpha of exactly 0. Soft figure edges therefore do not inflate the outline.
Comparison Compare(const TargetPixels& figure, const TargetPixels& portrait)
{
    Comparison result;
    int both = 0;
    // Stops at the shorter of the two, so an empty target yields an all-zero result.
    for (int i = 0; i < figure.Count() && i < portrait.Count(); ++i) {
        const bool inFigure = figure.A(i) >= 128;
        const bool inPortrait = portrait.A(i) >= 128;
        result.m_Figure += inFigure ? 1 : 0;
        result.m_Portrait += inPortrait ? 1 : 0;
        if (inPortrait && figure.A(i) == 0) ++result.m_Outline;
        if (!inFigure || !inPortrait) continue;
        ++both;
        // A signed difference: red 40 and blue 200 add -160, so blue pixels pull the mean down.
        result.m_FigureRedOverBlue += int{figure.R(i)} - int{figure.B(i)};
        result.m_PortraitRedOverBlue += int{portrait.R(i)} - int{portrait.B(i)};
    }
    // Without a shared pixel the division would give NaN.
    if (both > 0) {
        result.m_FigureRedOverBlue /= both;
        result.m_PortraitRedOverBlue /= both;
    }
    return result;
}

TEST(FigurePixelTest, TheSelectScreenTintsSideZerosFigureRedAndSideOnesBlue)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
    tarn_test::ScopedTarnHome home;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    InputRoot::GetInstance();
    // The window has the focus, so the keys count.
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    ASSERT_EQ(SDL_PushEvent(&focus), 1) << SDL_GetError();
    FigureHarness harness(std::move(device));
    ASSERT_TRUE(harness.BootScriptHostWithin(60));

    // Title, mode select, the match against the computer: the select screen.
    const auto stepUntil = [&harness](const std::string& expression, int frames) {
        // Asks before each step, so an expression that already holds costs no frame. The question
        // after the loop covers the state left by the last step.
        for (int i = 0; i < frames && !tarn_test::HeadlessHarness::AskGame(expression); ++i) harness.StepFrame();
        return tarn_test::HeadlessHarness::AskGame(expression);
    };
    // Press and release fall into separate frames, so the game runs one frame with the key down.
    const auto tap = [&harness](SDL_Scancode key) {
        tarn_test::PushKeyEvent(key, true);
        harness.StepFrame();
        tarn_test::PushKeyEvent(key, false);
        harness.StepFrame();
    };
    ASSERT_TRUE(stepUntil("TARN.IsSceneMode('title') and TARN.FadeIsEnd(true)", 900));
    tap(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(stepUntil("SceneConfig.mode_select_scene.IsRunning()", 60));
    // The wait above does not ask about the fade as the other two do, so a few frames pass before
    // the next key.
    harness.StepFrames(5);
    tap(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(stepUntil("SceneConfig.select_scene.IsRunning() and TARN.FadeIsEnd(true)", 240));

    // The figures' sprite pages reach the device from the I/O worker pool.
    std::vector<GfxCharaSelNode*> nodes;
    SceneManager::GetInstance().GetBeforeRenderSet().FindScene("select_scene")->ForEachNode([&nodes](SceneNode& node) {
        if (auto* figure = dynamic_cast<GfxCharaSelNode*>(&node)) nodes.push_back(figure);
    });
    ASSERT_EQ(nodes.size(), 2u);
    Renderer& renderer = Renderer::GetInstance();
    const auto deadline = tarn_test::ProcessCpuClock::now() + std::chrono::seconds(60);
    // A null at any stage, from figure to object to drawer, counts as not ready yet, not as a
    // failure.
    const auto filled = [&] {
        for (GfxCharaSelNode* node : nodes) {
            const AnimObj* obj = node->GetFigure() ? node->GetFigure()->GetFirst() : nullptr;
            const PCSFileData::ImageDrawer* drawer = obj ? obj->GetImageDrawer() : nullptr;
            if (!drawer || drawer->GetTexResource().GetFillState() != pcsdata_detail::PCSTexResource::kFilled) {
                return false;
            }
        }
        return true;
    };
    while (!filled()) {
        ASSERT_LT(tarn_test::ProcessCpuClock::now(), deadline) << "the figures' sprite pages did not reach the device";
        harness.StepFrame();
        // Runs the calls queued for the renderer; the yield after it gives the loading threads a
        // chance to run.
        renderer.RunQueuedCalls();
        std::this_thread::yield();
    }
    // The slide-in covers 300 units at 12 a frame, which is 25 frames, so 30 are enough to bring
    // the figures to rest.
    harness.StepFrames(30);
    for (GfxCharaSelNode* node : nodes) ASSERT_EQ(node->GetPosition().m_Impl.y, 0.0f) << "slid in";

    const Comparison left = Compare(harness.Read("gfx_ui_dot1_1_src"), harness.Read("gfx_ui_dot1_1_dst"));
    const Comparison right = Compare(harness.Read("gfx_ui_dot2_1_src"), harness.Read("gfx_ui_dot2_1_dst"));
    for (const Comparison* side : {&left, &right}) {
        // A whole figure (about 100 by 200 pixels) in each target.
        EXPECT_GT(side->m_Figure, 5000);
        EXPECT_GE(side->m_Portrait, side->m_Figure);
        EXPECT_GT(side->m_Outline, 200) << "an outline round the figure";
    }
    std::printf("figures: %d and %d pixels, outlines %d and %d, red over blue %.1f -> %.1f and %.1f -> %.1f\n",
                left.m_Figure, right.m_Figure, left.m_Outline, right.m_Outline, left.m_FigureRedOverBlue,
                left.m_PortraitRedOverBlue, right.m_FigureRedOverBlue, right.m_PortraitRedOverBlue);
    // Each portrait is measured against its own figure, because the fighters' colours differ. A
    // figure mean of 5.0 needs a portrait mean above 15.0 here, and one below -5.0 on side 1.
    EXPECT_GT(left.m_PortraitRedOverBlue, left.m_FigureRedOverBlue + 10.0) << "side 0's tint is red";
    EXPECT_LT(right.m_PortraitRedOverBlue, right.m_FigureRedOverBlue - 10.0) << "side 1's tint is blue";
    tarn_platform_test::ExpectNoGlErrors();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
} // namespace application
