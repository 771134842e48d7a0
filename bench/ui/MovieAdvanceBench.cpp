// The cost of one drawn frame of a busy movie: Advance(1/60) of a movie with
// 200 sprites, each with keyed children and an onEnterFrame handler. The
// counter frame_ratio is the mean Advance time as a share of the 16.67 ms
// frame.

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "UiKitTestSupport.h"
#include "middleware/uikit/Loader.h"
#include "middleware/uikit/MovieView.h"

namespace {

using namespace middleware::uikit;

constexpr double kFrameSeconds = 1.0 / 60.0;

// 200 sprites of 30 frames; each holds two rectangles keyed across its
// timeline and one that comes and goes, and counts its frames in Lua.
const char* const kBusyMovie = R"(
local sprites = {}
for i = 1, 200 do
    sprites[i] = sprite{name = "s" .. i, frames = 30, x = i, children = {
        rect{w = 10, h = 10, keys = {{frame = 1, x = 0, alpha = 0}, {frame = 30, x = 100, alpha = 1}}},
        rect{w = 5, h = 5, keys = {{frame = 1, rotation = 0, scale_x = 1}, {frame = 15, rotation = 180, scale_x = 2}}},
        rect{w = 2, h = 2, from = 10, to = 20}}}
end
return movie{width = 1280, height = 720, root = sprite{frames = 2, children = sprites},
    script = function(_root)
        for i = 1, 200 do
            local s = _root["s" .. i]
            s.ticks = 0
            s.onEnterFrame = function(this) this.ticks = this.ticks + 1; this._y = this.ticks % 50 end
        end
    end})";

void BM_AdvanceBusyMovie(benchmark::State& state)
{
    auto opener = halde::MakeRefCounted<uikit_test::MemoryFileOpener>();
    opener->Add("ui/busy.gfx", kBusyMovie);
    Loader loader(opener, nullptr, nullptr);
    const halde::HdRefCountablePtr<MovieDef> def = loader.CreateMovie("ui/busy.gfx", kLoadWaitFrame1);
    if (!def) {
        state.SkipWithError("the movie did not load");
        return;
    }
    const halde::HdRefCountablePtr<MovieView> view = def->CreateInstance(false);
    view->Advance(0.0f, 0);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        view->Advance(static_cast<float>(kFrameSeconds), 0);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frame_ratio"] = seconds / static_cast<double>(state.iterations()) / kFrameSeconds;
}
BENCHMARK(BM_AdvanceBusyMovie)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
