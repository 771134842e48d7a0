// Movie playback on a 1280 by 720 clip that the demo movie's tool makes
// (4 seconds at 25 frames a second):
// - PlayerUpdate: the game thread's share, VideoPlayer_Impl::Update (the
//   published frame taken and its three planes copied into the textures) on
//   the recording fake device; "of_frame" is its time as a part of a 60 Hz
//   frame (16.67 ms).
// - DecodeSpeed: the decode thread alone, on a clock that is always ahead;
//   "x_realtime" is the movie's length over the decoding time (above 1: it
//   keeps up).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "app/core/Renderer.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "app/video/GFileMovieSource.h"
#include "app/video/VideoPlayer_Impl.h"
#include "halde/HdDevice.h"
#include "middleware/video/MovieDecoder.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDevice.h"

namespace {

constexpr double kClipSeconds = 4.0;
constexpr double kFrameSeconds = 1.0 / 60.0;

// A folder with video/bench.wmv, made once and made the current directory;
// main removes it.
const std::filesystem::path& ClipFolder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-video-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        const std::filesystem::path made = pattern;
        std::filesystem::create_directories(made / "video");
        const std::string command = std::string(TARN_VIDEO_DEMO) + " " + (made / "video/bench.wmv").string() +
                                    " 1280 720 4 25 4000000";
        if (std::system(command.c_str()) != 0) std::abort();
        std::filesystem::current_path(made);
        return made;
    }();
    return folder;
}

// Every read is a hundred seconds after the last: every frame is due.
class RacingClock final : public middleware::video::MovieClock {
public:
    double GetSeconds() const override { return 100.0 * static_cast<double>(m_Reads.fetch_add(1)); }
    double GetLongestWait() const override { return 0.001; }

private:
    mutable std::atomic<long> m_Reads{0};
};

void PlayerUpdate(benchmark::State& state)
{
    ClipFolder();
    application::FileContentsRegistry::GetInstance().SetFileOpener(application::GFxFileOpenerAkStream::Create(
        application::GFxFileOpenerAkStream::kPriorityFileContents));
    application::Renderer& renderer = application::Renderer::GetInstance();
    renderer.SetDevice(std::make_unique<halde::HdDevice>(std::make_unique<tarn_test::FakeDevice>()));
    {
        auto player = halde::MakeRefCounted<application::VideoPlayer_Impl>(
            "video/bench.wmv", nullptr, middleware::video::SteadyMovieClock::GetInstance());
        if (!player->IsGood()) {
            state.SkipWithError("the clip does not play");
            return;
        }
        halde::platform::TexturePtr y;
        halde::platform::TexturePtr u;
        halde::platform::TexturePtr v;
        player->Update(y, u, v);
        double total = 0.0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            player->Update(y, u, v);
            benchmark::ClobberMemory();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime(seconds);
            total += seconds;
        }
        state.counters["of_frame"] = total / static_cast<double>(state.iterations()) / kFrameSeconds;
    }
    renderer.SetDevice(nullptr);
    application::FileContentsRegistry::GetInstance().SetFileOpener(nullptr);
}
BENCHMARK(PlayerUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond);

void DecodeSpeed(benchmark::State& state)
{
    ClipFolder();
    RacingClock clock;
    for (auto _ : state) {
        auto opener = application::GFxFileOpenerAkStream::Create(application::GFxFileOpenerAkStream::kPriorityFileContents);
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<middleware::video::MovieDecoder> decoder = middleware::video::MovieDecoder::Open(
            std::make_unique<application::GFileMovieSource>(opener->OpenFile("video/bench.wmv")), clock, nullptr, error);
        if (!decoder) {
            state.SkipWithError(error.c_str());
            return;
        }
        decoder->Run();
        while (!decoder->TakeEnd()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["x_realtime"] = kClipSeconds / seconds;
    }
}
BENCHMARK(DecodeSpeed)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::filesystem::path previous = std::filesystem::current_path();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
    std::filesystem::remove_all(ClipFolder(), ignored);
    return 0;
}
