// Loads sprite containers through the file contents registry with its four
// I/O threads, as the game does (PCSFileData::Loader: read, parse, make the
// textures and fill every page), and compares that with inflating the same
// compressed pages with zlib's one-call uncompress on one thread, in the
// same run and under the same machine load.
//
// Two shapes: one container of 64 pages, and eight containers of 8 pages
// requested together. The second argument is the number of threads of the
// I/O worker pool that inflates the pages. The device is the tests'
// recording fake (its textures lock into memory); this thread serves the
// device tasks as a game thread that does nothing else would.
//
// Counters: "ratio_to_zlib" is zlib's time divided by the load's time over
// all passes (above 1: loading is faster than one thread of zlib);
// "ratio_median" is the median of the per-pass ratios; "load_ms" and
// "zlib_ms" are the mean times of one pass.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "IOTestSupport.h"
#include "app/core/Renderer.h"
#include "app/io/DeviceLostTracker.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/IOJobQueue.h"
#include "app/io/IOWorkerPool.h"
#include "app/io/PCSContainerWriter.h"
#include "app/io/PCSFileData.h"
#include "app/io/TexTable.h"
#include "halde/HdDevice.h"
#include "tarn_test/FakeDevice.h"

namespace {

using namespace application;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSizeExponent = 9;
constexpr int kIOThreadCount = 4;
constexpr int kImagesPerContainer = 64;
constexpr int kPrimitivesPerImage = 8;
constexpr std::chrono::microseconds kServePeriod{50};

struct Shape {
    int m_ContainerCount;
    int m_PagesPerContainer;
};
constexpr Shape kShapes[] = {{1, 64}, {8, 8}};

// A read-only file over bytes in memory.
class MemoryFile final : public GFile {
public:
    MemoryFile(std::string path, const Bytes& bytes) : m_Path(std::move(path)), m_Bytes(&bytes) {}

    const std::string& GetFilePath() const override { return m_Path; }
    bool IsValid() const override { return true; }
    bool IsWritable() const override { return false; }
    std::int32_t Tell() override { return static_cast<std::int32_t>(m_Position); }
    std::int64_t LTell() override { return m_Position; }
    std::int32_t GetLength() const override { return static_cast<std::int32_t>(m_Bytes->size()); }
    std::int64_t LGetLength() const override { return static_cast<std::int64_t>(m_Bytes->size()); }
    int GetErrorCode() const override { return 0; }
    std::int32_t Write(const std::uint8_t*, std::int32_t) override { return -1; }
    std::int32_t Read(std::uint8_t* buffer, std::int32_t count) override
    {
        const std::int64_t n = std::min<std::int64_t>(count, LGetLength() - m_Position);
        if (n <= 0) return 0;
        std::memcpy(buffer, m_Bytes->data() + m_Position, static_cast<std::size_t>(n));
        m_Position += n;
        return static_cast<std::int32_t>(n);
    }
    std::int32_t SkipBytes(std::int32_t count) override
    {
        m_Position += count;
        return count;
    }
    std::int32_t BytesAvailable() override { return static_cast<std::int32_t>(LGetLength() - m_Position); }
    bool Flush() override { return false; }
    std::int32_t Seek(std::int32_t offset, int origin) override { return static_cast<std::int32_t>(LSeek(offset, origin)); }
    std::int64_t LSeek(std::int64_t offset, int origin) override
    {
        if (origin == kSeekFromStart) m_Position = offset;
        return 0;
    }
    bool ChangeSize(std::int32_t) override { return false; }
    std::int32_t CopyFromStream(GFile&, std::int32_t) override { return -1; }
    bool Close() override { return true; }

private:
    std::string m_Path;
    const Bytes* m_Bytes;
    std::int64_t m_Position = 0;
};

// Opens the containers of the bench from memory.
class MemoryOpener final : public GFxFileOpener {
public:
    void Add(const std::string& path, Bytes bytes) { m_Files[path] = std::move(bytes); }

    halde::HdRefCountablePtr<GFile> OpenFile(const std::string& path) override
    {
        const auto found = m_Files.find(path);
        if (found == m_Files.end()) std::abort();
        return halde::HdRefCountablePtr<GFile>(halde::MakeRefCounted<MemoryFile>(path, found->second));
    }
    std::int64_t GetFileModifyTime(const std::string&) override { return 0; }

private:
    std::map<std::string, Bytes> m_Files;
};

// Sprite-like pages: runs of flat grey with one noisy texel in sixteen,
// which zlib packs to about a quarter.
Bytes MakePage(std::mt19937& random)
{
    const std::size_t size = std::size_t{1} << (2 * kSizeExponent);
    Bytes page(size);
    std::uint8_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (random() % 24 == 0) value = static_cast<std::uint8_t>(random());
        page[i] = random() % 16 == 0 ? static_cast<std::uint8_t>(random()) : value;
    }
    return page;
}

// One container: its pages on one texture, a few images over them.
Bytes MakeContainer(std::mt19937& random, int pageCount)
{
    PCSContainerWriter writer;
    PCSContainerWriter::Texture texture;
    texture.m_SizeExponent = kSizeExponent;
    texture.m_GridExponent = 3;
    for (int p = 0; p < pageCount; ++p) texture.m_Pages.push_back(MakePage(random));
    writer.AddTexture(std::move(texture));
    const auto cells = static_cast<std::uint32_t>(pageCount * 64);
    for (int i = 0; i < kImagesPerContainer; ++i) {
        PCSContainerWriter::Image image;
        for (int p = 0; p < kPrimitivesPerImage; ++p) {
            image.m_Primitives.push_back({p * 64, i, 64, 64, 0, static_cast<std::uint32_t>(i * 8 + p) % cells});
        }
        writer.AddImage(std::move(image));
    }
    return writer.Build();
}

// The files of every shape, the compressed pages of each shape for zlib,
// the fake device, the registry's opener and the I/O threads.
class Setup {
public:
    static Setup& GetInstance()
    {
        static Setup instance;
        return instance;
    }

    const std::vector<std::string>& GetPaths(int shape) const { return m_Paths[shape]; }
    const std::vector<Bytes>& GetCompressedPages(int shape) const { return m_Pages[shape]; }
    std::size_t GetRawPageSize() const { return m_RawPageSize; }

private:
    Setup()
    {
        Renderer::GetInstance().SetDevice(std::make_unique<halde::HdDevice>(std::make_unique<tarn_test::FakeDevice>()));
        pcsdata_detail::DeviceLostTracker::GetInstance();
        Renderer::GetInstance().CallHooks(Renderer::kHookGameThreadStart);

        std::mt19937 random(12345);
        auto opener = halde::MakeRefCounted<MemoryOpener>();
        for (int shape = 0; shape < static_cast<int>(std::size(kShapes)); ++shape) {
            for (int c = 0; c < kShapes[shape].m_ContainerCount; ++c) {
                const std::string path = "bench/" + std::to_string(shape) + "_" + std::to_string(c) + ".pcs";
                Bytes file = MakeContainer(random, kShapes[shape].m_PagesPerContainer);
                TakePages(shape, file);
                opener->Add(path, std::move(file));
                m_Paths[shape].push_back(path);
            }
        }
        FileContentsRegistry::GetInstance().SetFileOpener(opener);
        m_Threads = std::make_unique<io_test::IOThreadSet>(IOJobQueue::GetInstance(), kIOThreadCount);
    }

    // The compressed streams as the reader keeps them.
    void TakePages(int shape, const Bytes& file)
    {
        MemoryFile memory("pages.pcs", file);
        PCSFileData::DeferredTextureLoader loader;
        halde::HdRefCountablePtr<PCSFileData> data = loader.ReadContainer(memory);
        if (!data) std::abort();
        for (int t = 0; t < data->GetTexTable().GetEntryCount(); ++t) {
            const auto& entry = data->GetTexTable().GetEntry(t);
            m_RawPageSize = entry.GetRawPageSize();
            for (const Bytes& page : entry.m_Pages) m_Pages[shape].push_back(page);
        }
    }

    std::vector<std::string> m_Paths[std::size(kShapes)];
    std::vector<Bytes> m_Pages[std::size(kShapes)];
    std::size_t m_RawPageSize = 0;
    std::unique_ptr<io_test::IOThreadSet> m_Threads;
};

void ServeDeviceTasks() { Renderer::GetInstance().RunQueuedCalls(); }

// Requests every container of the shape and serves the device tasks until
// all are loaded. Returns the loaded containers, so that their release is
// not timed.
std::vector<halde::HdRefCountablePtr<PCSFileData>> LoadAll(const std::vector<std::string>& paths)
{
    std::vector<FileContentsRef> loads;
    for (const std::string& path : paths) loads.push_back(FileContentsRegistry::GetInstance().Load<PCSFileData>(path));
    std::vector<halde::HdRefCountablePtr<PCSFileData>> loaded(paths.size());
    std::size_t done = 0;
    while (done < paths.size()) {
        ServeDeviceTasks();
        done = 0;
        for (std::size_t i = 0; i < loads.size(); ++i) {
            if (!loaded[i]) loads[i].Poll(loaded[i]);
            if (!loaded[i] && loads[i].GetState() == kPollStateFailed) std::abort();
            if (loaded[i]) ++done;
        }
        if (done < paths.size()) std::this_thread::sleep_for(kServePeriod);
    }
    return loaded;
}

// Lets go of the containers; their textures are released on the "game
// thread", and the registry forgets them, so the next pass loads afresh.
void Release(std::vector<halde::HdRefCountablePtr<PCSFileData>>& loaded)
{
    loaded.clear();
    while (IOJobQueue::GetInstance().GetOutstandingCount() != 0 || Renderer::GetInstance().GetQueuedCallCount() != 0) {
        ServeDeviceTasks();
        std::this_thread::yield();
    }
    ServeDeviceTasks();
}

void InflateWithZlib(const std::vector<Bytes>& pages, Bytes& buffer)
{
    for (const Bytes& page : pages) {
        uLongf length = static_cast<uLongf>(buffer.size());
        if (uncompress(buffer.data(), &length, page.data(), static_cast<uLong>(page.size())) != Z_OK) std::abort();
        benchmark::DoNotOptimize(buffer.data());
    }
}

template <class Fn>
double MeasureSeconds(Fn&& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Arguments: the shape index and the pool's thread count.
void BM_LoadThroughRegistry(benchmark::State& state)
{
    Setup& setup = Setup::GetInstance();
    const int shape = static_cast<int>(state.range(0));
    IOWorkerPool::GetInstance().SetThreadCount(static_cast<int>(state.range(1)));
    const std::vector<std::string>& paths = setup.GetPaths(shape);
    const std::vector<Bytes>& pages = setup.GetCompressedPages(shape);
    Bytes buffer(setup.GetRawPageSize());

    // One untimed pass of each, so both start with warm caches and threads.
    InflateWithZlib(pages, buffer);
    auto loaded = LoadAll(paths);
    Release(loaded);

    double zlibSeconds = 0;
    double loadSeconds = 0;
    std::vector<double> passRatios;
    for (auto _ : state) {
        state.PauseTiming();
        const double zlib = MeasureSeconds([&] { InflateWithZlib(pages, buffer); });
        state.ResumeTiming();
        const double load = MeasureSeconds([&] { loaded = LoadAll(paths); });
        state.PauseTiming();
        Release(loaded);
        state.ResumeTiming();
        zlibSeconds += zlib;
        loadSeconds += load;
        passRatios.push_back(zlib / load);
    }
    const auto passes = static_cast<double>(passRatios.size());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pages.size() * setup.GetRawPageSize()));
    state.counters["ratio_to_zlib"] = zlibSeconds / loadSeconds;
    std::sort(passRatios.begin(), passRatios.end());
    state.counters["ratio_median"] = passRatios[passRatios.size() / 2];
    state.counters["load_ms"] = 1000.0 * loadSeconds / passes;
    state.counters["zlib_ms"] = 1000.0 * zlibSeconds / passes;
}
BENCHMARK(BM_LoadThroughRegistry)
    ->ArgNames({"shape", "threads"})
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
