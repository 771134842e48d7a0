// Submitting and drawing a frame of 10,000 scene draws: run from a Release
// build, build/release/bench/scene/bench_scene. "per_draw" is the time of one
// draw's submission, ordering, state set-up and Execute.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "halde/HdDevice.h"
#include "tarn_test/FakeDevice.h"

namespace {

using namespace application;

constexpr int kDrawsPerFrame = 10000;

// The fake device without its per-draw recording (a copy of the whole device
// state for tests), so that the figure is the table's own cost.
class CountingDevice final : public tarn_test::FakeDevice {
public:
    int DrawPrimitive(int, int, int) override
    {
        ++m_DrawCount;
        return 0;
    }
    std::int64_t m_DrawCount = 0;
};

class BenchDraw final : public SceneDraw {
public:
    explicit BenchDraw(DrawMethodPtr method) : SceneDraw(std::move(method)) {}
    void Execute(halde::HdDevice& device) override
    {
        device.GetImpl()->DrawPrimitive(halde::kPrimitiveTriangleStrip, 0, 4);
    }
};

DrawMethodPtr MakeMethod(halde::platform::DeviceBase& device, int id, int target)
{
    const halde::HdVertexElement position{0, halde::kVertexFloat4, halde::kSemanticPosition, 0};
    auto vertexShader = halde::MakeRefCounted<draw_method_detail::VshHolder>(
        device.CreateVertexShader({&position, 1}, "vs" + std::to_string(id)));
    auto pixelShader =
        halde::MakeRefCounted<draw_method_detail::PshHolder>(device.CreatePixelShader("ps" + std::to_string(id)));
    const DrawMethod::Words words{0x200020u + static_cast<std::uint32_t>(id), static_cast<std::uint64_t>(id & 7), 0xF};
    return halde::MakeRefCounted<DrawMethod>("bench" + std::to_string(id), id, target, std::move(vertexShader),
                                             std::move(pixelShader), words);
}

void BM_DrawOrderTableFrame(benchmark::State& state)
{
    auto owned = std::make_unique<CountingDevice>();
    CountingDevice& fake = *owned;
    halde::HdDevice device(std::move(owned));

    // Two live named targets (layers 1 and 2) besides the main target.
    NamedRTFactory& targets = NamedRTFactory::GetInstance();
    targets.SetDevice(&device);
    std::vector<NamedRenderTargetPtr> kept;
    for (int index = 1; index <= 2; ++index) {
        NamedRTDeclaration declaration;
        declaration.m_Name = "bench" + std::to_string(index);
        declaration.m_Index = index;
        declaration.m_Width = 256;
        declaration.m_Height = 256;
        declaration.m_SurfaceCount = 1;
        declaration.m_PixelFormat = halde::kColourFormatARGB8;
        declaration.m_ClearFlags = halde::kClearColour;
        targets.Declare(declaration);
        kept.push_back(targets.GetRenderTarget(index));
    }

    // Twelve methods, most into the main target; the draws are made once,
    // as nodes keep theirs, with priorities from -20 to 20.
    std::vector<DrawMethodPtr> methods;
    for (int id = 1; id <= 12; ++id) methods.push_back(MakeMethod(fake, id, id <= 8 ? 0 : (id <= 10 ? 1 : 2)));
    std::vector<SceneDrawPtr> draws;
    std::vector<std::int32_t> priorities;
    std::uint32_t seed = 12345;
    for (int i = 0; i < kDrawsPerFrame; ++i) {
        seed = seed * 1103515245u + 12345u;
        draws.push_back(halde::MakeRefCounted<BenchDraw>(methods[(seed >> 16) % methods.size()]));
        priorities.push_back(static_cast<std::int32_t>((seed >> 8) % 41) - 20);
    }

    DrawOrderTable table;
    for (auto _ : state) {
        for (int i = 0; i < kDrawsPerFrame; ++i) table.Add(draws[i], priorities[i], (i & 15) == 0);
        table.DrawAll(&device);
        table.Clear();
    }
    state.SetItemsProcessed(state.iterations() * kDrawsPerFrame);
    state.counters["per_draw"] = benchmark::Counter(static_cast<double>(kDrawsPerFrame),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(fake.m_DrawCount);
    targets.SetDevice(nullptr);
}
BENCHMARK(BM_DrawOrderTableFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
