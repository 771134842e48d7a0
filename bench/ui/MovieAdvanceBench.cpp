// The cost of one drawn frame of a busy movie: Advance(1/60) of a movie with
// 200 sprites, each with keyed children and an onEnterFrame handler. The
// counter frame_ratio is the mean Advance time as a share of the 16.67 ms
// frame.

#include <chrono>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "middleware/uikit/Loader.h"
#include "middleware/uikit/MovieView.h"

namespace {

using namespace middleware::uikit;

constexpr double kFrameSeconds = 1.0 / 60.0;

// Serves one movie text from memory.
class TextFile final : public File {
public:
    TextFile(std::string path, const std::string& text) : m_Path(std::move(path)), m_Text(text) {}
    const std::string& GetFilePath() const override { return m_Path; }
    bool IsValid() const override { return true; }
    bool IsWritable() const override { return false; }
    std::int32_t Tell() override { return static_cast<std::int32_t>(m_Position); }
    std::int64_t LTell() override { return static_cast<std::int64_t>(m_Position); }
    std::int32_t GetLength() const override { return static_cast<std::int32_t>(m_Text.size()); }
    std::int64_t LGetLength() const override { return static_cast<std::int64_t>(m_Text.size()); }
    int GetErrorCode() const override { return kErrorNone; }
    std::int32_t Write(const std::uint8_t*, std::int32_t) override { return -1; }
    std::int32_t Read(std::uint8_t* buffer, std::int32_t count) override
    {
        const std::size_t n = std::min(static_cast<std::size_t>(count), m_Text.size() - m_Position);
        std::memcpy(buffer, m_Text.data() + m_Position, n);
        m_Position += n;
        return static_cast<std::int32_t>(n);
    }
    std::int32_t SkipBytes(std::int32_t) override { return 0; }
    std::int32_t BytesAvailable() override { return static_cast<std::int32_t>(m_Text.size() - m_Position); }
    bool Flush() override { return false; }
    std::int32_t Seek(std::int32_t, int) override { return -1; }
    std::int64_t LSeek(std::int64_t, int) override { return -1; }
    bool ChangeSize(std::int32_t) override { return false; }
    std::int32_t CopyFromStream(File&, std::int32_t) override { return -1; }
    bool Close() override { return true; }

private:
    std::string m_Path;
    const std::string& m_Text;
    std::size_t m_Position = 0;
};

class TextOpener final : public FileOpener {
public:
    explicit TextOpener(std::string text) : m_Text(std::move(text)) {}
    halde::HdRefCountablePtr<File> OpenFile(const std::string& path) override
    {
        return halde::MakeRefCounted<TextFile>(path, m_Text);
    }
    std::int64_t GetFileModifyTime(const std::string&) override { return 0; }

private:
    std::string m_Text;
};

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
    Loader loader(halde::MakeRefCounted<TextOpener>(kBusyMovie), nullptr, nullptr);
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
