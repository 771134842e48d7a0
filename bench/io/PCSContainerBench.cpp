// Loads sprite containers through the file contents registry with its four
// I/O threads, as the game does (PCSFileData::Loader: read, parse, make the
// textures and fill every page), and compares that with inflating the same
// compressed pages with zlib's one-call uncompress on one thread, in the
// same run and under the same machine load.
//
// Three shapes: one container of 64 pages, eight containers of 8 pages
// requested together, and the bundled data's containers (every .pcs file of
// the data folder) requested together. The second argument is the number of
// threads of the I/O worker pool that inflates the pages. The device is the
// tests' recording fake (its textures lock into memory); this thread serves
// the device tasks either as a game thread that does nothing else would
// (every 50 us) or as the game serves them, once per 16.67 ms frame (the
// third argument, 0 or 1).
//
// Counters, each over all passes: "ratio_to_zlib" is zlib's CPU time divided
// by the CPU time of the whole process during the load (every thread that
// works for it; above 1: loading costs less than one thread of zlib);
// "ratio_to_zlib_wall" the same in wall time (above 1: the load is done
// sooner than one thread of zlib); "ratio_median_wall" the median of the
// per-pass wall ratios; "load_ms_wall", "load_cpu_ms" and "zlib_ms" (CPU) the
// mean times of one pass.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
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
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDevice.h"

namespace {

using namespace application;
using Bytes = std::vector<std::uint8_t>;

// A page as the container holds it; stored pages are copied, not inflated.
struct Page {
    Bytes m_Bytes;
    bool m_FlgCompressed;
};

constexpr std::uint32_t kSizeExponent = 9;
constexpr int kIOThreadCount = 4;
constexpr int kImagesPerContainer = 64;
constexpr int kPrimitivesPerImage = 8;
constexpr std::chrono::microseconds kServePeriods[] = {std::chrono::microseconds{50}, std::chrono::microseconds{16'667}};

// Made containers; a count of zero stands for the bundled data's containers.
struct Shape {
    int m_ContainerCount;
    int m_PagesPerContainer;
};
constexpr Shape kShapes[] = {{1, 64}, {8, 8}, {0, 0}};

// Every sprite container of the data folder, by its path there, in a fixed
// order.
std::vector<std::pair<std::string, Bytes>> ReadBundledContainers()
{
    const std::filesystem::path root(TARN_DATA_DIR);
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        if (!item.is_regular_file() || item.path().extension() != ".pcs") continue;
        std::ifstream in(item.path(), std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        files.emplace_back(std::filesystem::relative(item.path(), root).generic_string(), std::move(bytes));
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) std::abort();
    return files;
}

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
    const std::vector<Page>& GetPages(int shape) const { return m_Pages[shape]; }
    // The largest page once inflated, and all of them together.
    std::size_t GetRawPageSize() const { return m_RawPageSize; }
    std::size_t GetRawBytes(int shape) const { return m_RawBytes[shape]; }

private:
    Setup()
    {
        Renderer::GetInstance().SetDevice(std::make_unique<halde::HdDevice>(std::make_unique<tarn_test::FakeDevice>()));
        pcsdata_detail::DeviceLostTracker::GetInstance();
        Renderer::GetInstance().CallHooks(Renderer::kHookGameThreadStart);

        std::mt19937 random(12345);
        auto opener = halde::MakeRefCounted<MemoryOpener>();
        for (int shape = 0; shape < static_cast<int>(std::size(kShapes)); ++shape) {
            if (kShapes[shape].m_ContainerCount == 0) {
                for (auto& [path, file] : ReadBundledContainers()) {
                    TakePages(shape, file);
                    opener->Add(path, std::move(file));
                    m_Paths[shape].push_back(path);
                }
                continue;
            }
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
            m_RawPageSize = std::max(m_RawPageSize, entry.GetRawPageSize());
            for (const Bytes& page : entry.m_Pages) {
                m_Pages[shape].push_back({page, entry.m_FlgCompressed});
                m_RawBytes[shape] += entry.GetRawPageSize();
            }
        }
    }

    std::vector<std::string> m_Paths[std::size(kShapes)];
    std::vector<Page> m_Pages[std::size(kShapes)];
    std::size_t m_RawBytes[std::size(kShapes)] = {};
    std::size_t m_RawPageSize = 0;
    std::unique_ptr<io_test::IOThreadSet> m_Threads;
};

void ServeDeviceTasks() { Renderer::GetInstance().RunQueuedCalls(); }

// Requests every container of the shape and serves the device tasks until
// all are loaded. Returns the loaded containers, so that their release is
// not timed.
std::vector<halde::HdRefCountablePtr<PCSFileData>> LoadAll(const std::vector<std::string>& paths,
                                                           std::chrono::microseconds servePeriod)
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
        if (done < paths.size()) std::this_thread::sleep_for(servePeriod);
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

void InflateWithZlib(const std::vector<Page>& pages, Bytes& buffer)
{
    for (const Page& page : pages) {
        if (!page.m_FlgCompressed) {
            std::memcpy(buffer.data(), page.m_Bytes.data(), std::min(buffer.size(), page.m_Bytes.size()));
            benchmark::DoNotOptimize(buffer.data());
            continue;
        }
        uLongf length = static_cast<uLongf>(buffer.size());
        const Bytes& bytes = page.m_Bytes;
        if (uncompress(buffer.data(), &length, bytes.data(), static_cast<uLong>(bytes.size())) != Z_OK) std::abort();
        benchmark::DoNotOptimize(buffer.data());
    }
}

double CpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The wall time, this thread's CPU time and the whole process's CPU time.
struct Times {
    double m_Wall = CpuSeconds(CLOCK_MONOTONIC);
    double m_ThreadCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    double m_ProcessCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);

    Times Since(const Times& begin) const
    {
        return {m_Wall - begin.m_Wall, m_ThreadCpu - begin.m_ThreadCpu, m_ProcessCpu - begin.m_ProcessCpu};
    }
};

template <class Fn>
Times Measure(Fn&& fn)
{
    const Times begin;
    fn();
    return Times().Since(begin);
}

// Arguments: the shape index, the pool's thread count and the service
// period's index.
void BM_LoadThroughRegistry(benchmark::State& state)
{
    Setup& setup = Setup::GetInstance();
    const int shape = static_cast<int>(state.range(0));
    IOWorkerPool::GetInstance().SetThreadCount(static_cast<int>(state.range(1)));
    const std::chrono::microseconds servePeriod = kServePeriods[state.range(2)];
    const std::vector<std::string>& paths = setup.GetPaths(shape);
    const std::vector<Page>& pages = setup.GetPages(shape);
    Bytes buffer(setup.GetRawPageSize());

    // One untimed pass of each, so both start with warm caches and threads.
    InflateWithZlib(pages, buffer);
    auto loaded = LoadAll(paths, servePeriod);
    Release(loaded);

    double zlibCpu = 0;
    double zlibWall = 0;
    double loadCpu = 0;
    double loadWall = 0;
    std::vector<double> passRatios;
    for (auto _ : state) {
        state.PauseTiming();
        const Times zlib = Measure([&] { InflateWithZlib(pages, buffer); });
        state.ResumeTiming();
        const Times load = Measure([&] { loaded = LoadAll(paths, servePeriod); });
        state.PauseTiming();
        Release(loaded);
        state.ResumeTiming();
        zlibCpu += zlib.m_ThreadCpu;
        zlibWall += zlib.m_Wall;
        loadCpu += load.m_ProcessCpu;
        loadWall += load.m_Wall;
        passRatios.push_back(zlib.m_Wall / load.m_Wall);
    }
    const auto passes = static_cast<double>(passRatios.size());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(setup.GetRawBytes(shape)));
    state.counters["containers"] = static_cast<double>(paths.size());
    state.counters["pages"] = static_cast<double>(pages.size());
    state.counters["ratio_to_zlib"] = zlibCpu / loadCpu;
    state.counters["ratio_to_zlib_wall"] = zlibWall / loadWall;
    std::sort(passRatios.begin(), passRatios.end());
    state.counters["ratio_median_wall"] = passRatios[passRatios.size() / 2];
    state.counters["load_ms_wall"] = 1000.0 * loadWall / passes;
    state.counters["load_cpu_ms"] = 1000.0 * loadCpu / passes;
    state.counters["zlib_ms"] = 1000.0 * zlibCpu / passes;
}
BENCHMARK(BM_LoadThroughRegistry)
    ->ArgNames({"shape", "threads", "frame_service"})
    ->ArgsProduct({{0, 1, 2}, {1, 2, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
