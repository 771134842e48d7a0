// The cost of expanding the kit's indexed geometry: 10,000 XY16iC32
// triangles through GRendererTarnVertexStream::DrawIndexedTriList on the
// recording fake device, against a plain copy of the same 360,000 output
// bytes. The counter copy_ratio is the expansion's time over the copy's.
// The recording fake keeps every draw with the device's state (both constant
// banks, the vertex bytes), which costs more than the expansion; the
// variant "no_record" draws on the same fake with recording left out, so
// that the ratio shows the expansion alone.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/ui/GRendererTarnVertexStream.h"
#include "tarn_test/FakeDevice.h"

namespace {

using application::GRendererTarnVertexStream;

constexpr int kTriangles = 10000;
constexpr int kVertices = 3000;
constexpr int kOutputStride = 12;

// The fake with its draw records left out.
class NonRecordingDevice final : public tarn_test::FakeDevice {
public:
    int DrawPrimitive(int, int, int) override { return 0; }
};

template <class Device>
void BM_IndexedTrianglesAgainstCopy(benchmark::State& state)
{
    Device device;
    GRendererTarnVertexStream stream;
    if (!stream.CreateBuffers(device)) {
        state.SkipWithError("no vertex buffers");
        return;
    }
    std::vector<std::uint8_t> vertices(kVertices * 8);
    for (int i = 0; i < kVertices; ++i) {
        const std::int16_t xy[2] = {static_cast<std::int16_t>(i % 1280), static_cast<std::int16_t>(i % 720)};
        const std::uint32_t colour = 0xFF000000u | static_cast<std::uint32_t>(i);
        std::memcpy(&vertices[static_cast<std::size_t>(i) * 8], xy, 4);
        std::memcpy(&vertices[static_cast<std::size_t>(i) * 8 + 4], &colour, 4);
    }
    std::vector<std::uint16_t> indices(3 * kTriangles);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint16_t>((i * 7) % kVertices);
    const GRendererTarnVertexStream::VertexSource source{vertices.data(), kVertices, middleware::uikit::kVertexXY16iC32};
    const GRendererTarnVertexStream::IndexSource list{indices.data(), 3 * kTriangles, middleware::uikit::kIndex16};
    std::vector<std::uint8_t> expanded(static_cast<std::size_t>(3 * kTriangles) * kOutputStride, 1);
    std::vector<std::uint8_t> copy(expanded.size());

    double streamSeconds = 0.0;
    double copySeconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        stream.DrawIndexedTriList(device, source, list, 0, 0, kVertices, 0, kTriangles);
        streamSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        benchmark::DoNotOptimize(device.TakeDraws());
        state.ResumeTiming();

        start = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), expanded.data(), expanded.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        copySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["stream_us"] = streamSeconds / iterations * 1e6;
    state.counters["copy_us"] = copySeconds / iterations * 1e6;
    state.counters["copy_ratio"] = copySeconds > 0.0 ? streamSeconds / copySeconds : 0.0;
}
BENCHMARK(BM_IndexedTrianglesAgainstCopy<tarn_test::FakeDevice>)->Name("recording")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexedTrianglesAgainstCopy<NonRecordingDevice>)->Name("no_record")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
