// The cost of the kit's display path: one frame's Display of the bundled
// title movie (frame 30: logo, gradients, masks, the additive sweep, the
// repeated band) and of a movie of 500 shapes (solid and gradient
// rectangles, outlined rectangles, convex polygons with vertex colours) on
// the UI renderer over the fake device, with the draw records left out. The
// counter budget_ratio is that time over the 60 Hz frame budget.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>

#include "UiKitTestSupport.h"
#include "app/ui/GRendererTarnImpl.h"
#include "halde/HdDevice.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDevice.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace {

namespace uikit = middleware::uikit;

constexpr double kFrameBudgetSeconds = 1.0 / 60.0;
constexpr int kShapeCount = 500;

class NonRecordingDevice final : public tarn_test::FakeDevice {
public:
    int DrawPrimitive(int, int, int) override { return 0; }
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 500 objects in a 25 x 20 grid, four kinds in turn.
std::string ShapesMovie()
{
    std::string text = "return movie{width = 1280, height = 720, root = sprite{children = {\n";
    for (int i = 0; i < kShapeCount; ++i) {
        const std::string at = "x = " + std::to_string(i % 25 * 50) + ", y = " + std::to_string(i / 25 * 36);
        switch (i % 4) {
        case 0: text += "rect{" + at + ", w = 40, h = 30, color = 0x3060C0},\n"; break;
        case 1:
            text += "rect{" + at + ", w = 40, h = 30, gradient = {{pos = 0, color = 0xFF0000}, "
                                   "{pos = 0.5, color = 0x00FF00, alpha = 0.5}, {pos = 1, color = 0x0000FF}}},\n";
            break;
        case 2: text += "rect{" + at + ", w = 40, h = 30, color = 0x808080, outline = {width = 1, color = 0xFFFFFF}},\n"; break;
        default:
            text += "shape{" + at + ", alpha = 0.8, points = {{0, 0}, {40, 5}, {30, 30}, {5, 25}}, "
                                    "colors = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},\n";
            break;
        }
    }
    return text + "}}}";
}

void BM_TitleAndShapesDisplay(benchmark::State& state)
{
    tarn_test::FakeRendererEnvironment environment;
    application::Renderer owner{environment};
    auto renderer = halde::MakeRefCounted<application::GRendererTarnImpl>(owner);
    owner.SetDevice(std::make_unique<halde::HdDevice>(std::make_unique<NonRecordingDevice>()));
    uikit_test::KitFixture kit;
    kit.m_Loader.SetState(uikit::kStateRenderConfig, halde::MakeRefCounted<uikit::RenderConfig>(renderer, 0));
    for (const char* name : {"title_logo.png", "title_tile.png"}) {
        kit.m_Opener->Add(std::string("ui/") + name, ReadFile(std::string(TARN_BUNDLED_DATA) + "/ui/" + name));
    }
    auto title = kit.Play(ReadFile(std::string(TARN_BUNDLED_DATA) + "/ui/title.gfx"), "ui/title.gfx");
    auto shapes = kit.Play(ShapesMovie(), "ui/shapes.gfx");
    if (!title || !shapes) {
        state.SkipWithError("a movie did not load");
        return;
    }
    uikit::Viewport viewport;
    viewport.m_BufferWidth = viewport.m_Width = 1280;
    viewport.m_BufferHeight = viewport.m_Height = 720;
    for (auto* view : {title.Get(), shapes.Get()}) {
        view->SetViewport(viewport);
        view->Advance(0.0f, 0);
    }
    for (int frame = 2; frame <= 30; ++frame) title->Advance(1.0f / 60.0f, 0);

    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        title->Display();
        shapes->Display();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perFrame = seconds / static_cast<double>(state.iterations());
    state.counters["display_us"] = perFrame * 1e6;
    state.counters["budget_ratio"] = perFrame / kFrameBudgetSeconds;
}
BENCHMARK(BM_TitleAndShapesDisplay)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
