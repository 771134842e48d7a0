// The cost of the program's screen texts: 100 lines a frame made, laid out
// and drawn through the kit's draw-text manager in the bundled system font,
// on the UI renderer over the fake device with the draw records left out.
// The lines change every frame (counters), the glyphs stay cached. The
// counter budget_ratio is that time over the 60 Hz frame budget.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>

#include "UiKitTestSupport.h"
#include "app/ui/GRendererTarnImpl.h"
#include "halde/HdDevice.h"
#include "middleware/uikit/DrawTextManager.h"
#include "middleware/uikit/Facilities.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDevice.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace {

namespace uikit = middleware::uikit;

constexpr double kFrameBudgetSeconds = 1.0 / 60.0;
constexpr int kLinesPerFrame = 100;

// Dropping each draw keeps the base fake's record keeping out of the timed section; returning 0
// leaves the code above the device running as usual.
class NonRecordingDevice final : public tarn_test::FakeDevice {
public:
    int DrawPrimitive(int, int, int) override { return 0; }
};

// Reads in binary mode, so font bytes arrive unaltered. A file that can't be opened gives an empty
// string, not an error.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_HundredScreenLinesAFrame(benchmark::State& state)
{
    // Locals are destroyed in reverse order, so the environment must be declared before the owner
    // that is built on it.
    tarn_test::FakeRendererEnvironment environment;
    application::Renderer owner{environment};
    auto renderer = halde::MakeRefCounted<application::GRendererTarnImpl>(owner);
    owner.SetDevice(std::make_unique<halde::HdDevice>(std::make_unique<NonRecordingDevice>()));
    uikit_test::KitFixture kit;
    kit.m_Loader.SetState(uikit::kStateRenderConfig, halde::MakeRefCounted<uikit::RenderConfig>(renderer, 0));
    uikit::FontCacheManager::TextureConfig config;
    config.m_TextureWidth = config.m_TextureHeight = 512;
    config.m_MaxNumTextures = 8;
    config.m_MaxSlotHeight = 62;
    config.m_SlotPadding = 2;
    kit.m_Loader.GetState<uikit::FontCacheManager>()->SetTextureConfig(config);
    // The opener serves these bytes from memory under the same "ui/font/" paths, so they have to
    // be added before CreateMovie asks for the font movie.
    for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "font_system.gfx"}) {
        kit.m_Opener->Add(std::string("ui/font/") + name, ReadFile(std::string(TARN_BUNDLED_DATA) + "/ui/font/" + name));
    }
    auto fontMovie = kit.m_Loader.CreateMovie("ui/font/font_system.gfx", 0);
    if (!fontMovie) {
        state.SkipWithError("the system font movie did not load");
        return;
    }
    auto manager = uikit::DrawTextManager::Create(kit.m_Loader, fontMovie);
    uikit::TextFilter shadow;
    shadow.m_FlgDropShadow = true;
    shadow.m_ShadowOffsetX = shadow.m_ShadowOffsetY = 1.0f;
    shadow.m_ShadowColor = 0xBF000000u;
    uikit::Viewport viewport;
    viewport.m_BufferWidth = viewport.m_Width = 1280;
    viewport.m_BufferHeight = viewport.m_Height = 720;

    double seconds = 0.0;
    unsigned frame = 0;
    char line[96];
    for (auto _ : state) {
        ++frame;
        // The timed span covers formatting, creating, filtering and displaying all the lines, plus
        // BeginDisplay and EndDisplay; the set-up above stays outside it.
        const auto start = std::chrono::steady_clock::now();
        manager->BeginDisplay(viewport);
        for (int i = 0; i < kLinesPerFrame; ++i) {
            std::snprintf(line, sizeof line, "P%d state %u: HIT x%d  dmg %u/%u", i % 2 + 1, frame + i * 7u, i,
                          (frame * 13 + i) % 1000, 1000u);
            // Every third line is bold and sizes cycle through 12, 16, 20 and 24, so font and size
            // pairs repeat every 12 lines.
            const uikit::TextParams params{i % 3 == 0 ? "TarnSansBold" : "TarnSans", 0xFFFFFFFFu,
                                           static_cast<float>(12 + i % 4 * 4), uikit::TextParams::kAlignLeft};
            const float y = static_cast<float>(i % 36 * 20);
            auto text = manager->CreateText(line, {static_cast<float>(i / 36 * 420), y, 1280.0f, y + 40.0f}, &params);
            text->SetFilters(shadow);
            text->Display();
        }
        manager->EndDisplay();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Mean over all iterations: 0.001 s a frame gives frame_us 1000 and budget_ratio 0.06.
    const double perFrame = seconds / static_cast<double>(state.iterations());
    state.counters["frame_us"] = perFrame * 1e6;
    state.counters["budget_ratio"] = perFrame / kFrameBudgetSeconds;
}
BENCHMARK(BM_HundredScreenLinesAFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
