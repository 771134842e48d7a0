// Reads a set of data files (many small, a few large) through the file
// contents registry and its four I/O threads, as the game thread does (request
// all, poll until all are loaded, let go), and compares that with plain
// sequential reads of the same files in one thread.
//
// Counters: "ratio_to_plain" is the registry's throughput divided by the plain
// reads' throughput over all passes (above 1: the registry is faster);
// "ratio_median" is the median of the per-pass ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/io/FileContentsRegistry.h"
#include "app/io/FileData.h"
#include "app/io/IOJobQueue.h"
#include "app/io/IOThread.h"
#include "app/io/GFxFileOpenerAkStream.h"

namespace {

using namespace application;

constexpr int kSmallFileCount = 400;
constexpr std::size_t kSmallFileSize = 4 * 1024;
constexpr int kLargeFileCount = 4;
constexpr std::size_t kLargeFileSize = 16 * 1024 * 1024;
constexpr int kIOThreadCount = 4;
constexpr std::chrono::microseconds kPollPeriod{50};

// The files, written once into a temporary data folder made current.
class FileSet {
public:
    static FileSet& GetInstance()
    {
        static FileSet instance;
        return instance;
    }

    const std::vector<std::string>& GetPaths() const { return m_Paths; }
    std::int64_t GetTotalBytes() const { return m_TotalBytes; }

    ~FileSet()
    {
        std::filesystem::current_path(m_Previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }

private:
    FileSet()
    {
        m_Previous = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn_bench_io_XXXXXX").string();
        m_Folder = ::mkdtemp(pattern.data());
        std::filesystem::current_path(m_Folder);
        std::filesystem::create_directories("small");
        std::filesystem::create_directories("large");
        for (int i = 0; i < kSmallFileCount; ++i) Write("small/file" + std::to_string(i) + ".lua", kSmallFileSize, i);
        for (int i = 0; i < kLargeFileCount; ++i) Write("large/file" + std::to_string(i) + ".pcs", kLargeFileSize, i);
    }

    void Write(const std::string& path, std::size_t size, int seed)
    {
        std::vector<char> bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) & 0xff);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        m_Paths.push_back(path);
        m_TotalBytes += static_cast<std::int64_t>(size);
    }

    std::filesystem::path m_Previous;
    std::filesystem::path m_Folder;
    std::vector<std::string> m_Paths;
    std::int64_t m_TotalBytes = 0;
};

// Reads every file whole, one after the other, on the calling thread.
std::size_t ReadPlainSequential(const std::vector<std::string>& paths)
{
    std::size_t total = 0;
    for (const std::string& path : paths) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        std::fseek(file, 0, SEEK_END);
        const long length = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
        total += std::fread(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        benchmark::DoNotOptimize(bytes.data());
    }
    return total;
}

// Requests every file, polls until all are loaded, then lets go of them all
// (so the next pass reads them again).
std::size_t ReadThroughRegistry(const std::vector<std::string>& paths)
{
    FileContentsRegistry& registry = FileContentsRegistry::GetInstance();
    std::vector<FileContentsRef> loads;
    loads.reserve(paths.size());
    for (const std::string& path : paths) loads.push_back(registry.Load<FileData>(path));
    std::vector<halde::HdRefCountablePtr<FileData>> contents(paths.size());
    std::size_t remaining = paths.size();
    std::size_t total = 0;
    while (remaining > 0) {
        for (std::size_t i = 0; i < loads.size(); ++i) {
            if (contents[i]) continue;
            loads[i].Poll(contents[i]);
            if (contents[i]) {
                total += contents[i]->GetSize();
                --remaining;
            } else if (loads[i].GetState() == kPollStateFailed) {
                std::fprintf(stderr, "load failed: %s\n", paths[i].c_str());
                std::abort();
            }
        }
        // The game thread polls once a frame; a short sleep stands for that
        // without taking a core from the I/O threads.
        if (remaining > 0) std::this_thread::sleep_for(kPollPeriod);
    }
    contents.clear();
    loads.clear();
    // The loader jobs hold their loads until they are deleted; wait for them
    // so that every pass starts from nothing shared.
    while (IOJobQueue::GetInstance().GetOutstandingCount() != 0) std::this_thread::sleep_for(kPollPeriod);
    return total;
}

template <class Fn>
double MeasureSeconds(Fn&& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlainSequentialReads(benchmark::State& state)
{
    const FileSet& files = FileSet::GetInstance();
    for (auto _ : state) benchmark::DoNotOptimize(ReadPlainSequential(files.GetPaths()));
    state.SetBytesProcessed(state.iterations() * files.GetTotalBytes());
}
BENCHMARK(BM_PlainSequentialReads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RegistryReads(benchmark::State& state)
{
    const FileSet& files = FileSet::GetInstance();
    FileContentsRegistry::GetInstance().SetFileOpener(
        GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents));
    std::vector<std::unique_ptr<IOThread>> threads;
    for (int i = 0; i < kIOThreadCount; ++i) {
        threads.push_back(std::make_unique<IOThread>(IOJobQueue::GetInstance()));
        threads.back()->Start(nullptr, IOThread::kPriorityOffset);
    }
    // One untimed pass of each first: the first pass of a thread pays for
    // faulting in fresh buffer memory, which the allocator keeps afterwards.
    ReadPlainSequential(files.GetPaths());
    ReadThroughRegistry(files.GetPaths());
    // Each iteration also times one plain pass (outside the reported time),
    // so that both sides of the ratio see the same machine load.
    double plainSeconds = 0;
    double registrySeconds = 0;
    std::vector<double> passRatios;
    for (auto _ : state) {
        state.PauseTiming();
        const double plain = MeasureSeconds([&] { benchmark::DoNotOptimize(ReadPlainSequential(files.GetPaths())); });
        state.ResumeTiming();
        const double registry = MeasureSeconds([&] { benchmark::DoNotOptimize(ReadThroughRegistry(files.GetPaths())); });
        plainSeconds += plain;
        registrySeconds += registry;
        passRatios.push_back(plain / registry);
    }
    for (auto& thread : threads) thread->RequestStop();
    threads.clear();
    state.SetBytesProcessed(state.iterations() * files.GetTotalBytes());
    state.counters["ratio_to_plain"] = plainSeconds / registrySeconds;
    // Robust against passes that a busy machine stalls.
    std::sort(passRatios.begin(), passRatios.end());
    state.counters["ratio_median"] = passRatios[passRatios.size() / 2];
    state.counters["files"] = static_cast<double>(files.GetPaths().size());
}
BENCHMARK(BM_RegistryReads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
