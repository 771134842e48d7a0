// Parses a large sprite container (64 compressed pages of 512 by 512 L8
// texels, 32,000 primitives) from memory and inflates every page as the fill
// thread does, and compares that with inflating the same compressed pages
// with zlib's one-call uncompress alone.
//
// Counters: "ratio_to_zlib" is the container's throughput divided by zlib's
// over all passes (1 would mean parsing and the windowed inflation cost
// nothing beyond zlib itself; below 1 is the overhead); "ratio_median" is the
// median of the per-pass ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include <zlib.h>

#include "app/io/PCSContainerWriter.h"
#include "app/io/PCSFileData.h"
#include "app/io/TexTable.h"
#include "app/ui/GFileAkStream.h"

namespace {

using namespace application;
using Bytes = std::vector<std::uint8_t>;

constexpr int kTextureCount = 4;
constexpr int kPagesPerTexture = 16;
constexpr std::uint32_t kSizeExponent = 9;
constexpr int kImageCount = 4000;
constexpr int kPrimitivesPerImage = 8;

// A read-only file over bytes in memory.
class MemoryFile final : public GFile {
public:
    explicit MemoryFile(const Bytes& bytes) : m_Bytes(&bytes) {}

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
    const Bytes* m_Bytes;
    std::string m_Path = "bench.pcs";
    std::int64_t m_Position = 0;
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

struct Container {
    Bytes m_File;
    std::vector<Bytes> m_CompressedPages;
    std::size_t m_RawPageSize = 0;
    std::int64_t m_RawBytes = 0;

    static const Container& GetInstance()
    {
        static const Container instance;
        return instance;
    }

private:
    Container()
    {
        std::mt19937 random(12345);
        PCSContainerWriter writer;
        for (int t = 0; t < kTextureCount; ++t) {
            PCSContainerWriter::Texture texture;
            texture.m_SizeExponent = kSizeExponent;
            texture.m_GridExponent = 3;
            for (int p = 0; p < kPagesPerTexture; ++p) texture.m_Pages.push_back(MakePage(random));
            writer.AddTexture(std::move(texture));
        }
        for (int i = 0; i < kImageCount; ++i) {
            PCSContainerWriter::Image image;
            for (int p = 0; p < kPrimitivesPerImage; ++p) {
                image.m_Primitives.push_back({p * 64, i % 200, 64, 64, static_cast<std::uint32_t>(i % kTextureCount),
                                              static_cast<std::uint32_t>((i * 8 + p) % 1024)});
            }
            writer.AddImage(std::move(image));
        }
        m_File = writer.Build();
        // The same compressed streams, taken from a parsed copy.
        halde::HdRefCountablePtr<PCSFileData> data = Parse(m_File);
        for (int t = 0; t < data->GetTexTable().GetEntryCount(); ++t) {
            const auto& entry = data->GetTexTable().GetEntry(t);
            m_RawPageSize = entry.GetRawPageSize();
            for (const Bytes& page : entry.m_Pages) m_CompressedPages.push_back(page);
        }
        m_RawBytes = static_cast<std::int64_t>(m_RawPageSize * m_CompressedPages.size());
    }

public:
    static halde::HdRefCountablePtr<PCSFileData> Parse(const Bytes& file)
    {
        MemoryFile memory(file);
        PCSFileData::DeferredTextureLoader loader;
        halde::HdRefCountablePtr<PCSFileData> data = loader.ReadContainer(memory);
        if (!data) std::abort();
        return data;
    }
};

// Parses the container and decodes every page into one page buffer.
std::size_t ParseAndInflate(const Container& container, Bytes& buffer)
{
    halde::HdRefCountablePtr<PCSFileData> data = Container::Parse(container.m_File);
    std::size_t pages = 0;
    for (int t = 0; t < data->GetTexTable().GetEntryCount(); ++t) {
        const auto& entry = data->GetTexTable().GetEntry(t);
        for (int p = 0; p < entry.GetPageCount(); ++p) {
            pcsdata_detail::TexTable::DecodePage(entry, p, buffer.data());
            benchmark::DoNotOptimize(buffer.data());
            ++pages;
        }
    }
    return pages;
}

std::size_t InflateWithZlib(const Container& container, Bytes& buffer)
{
    for (const Bytes& page : container.m_CompressedPages) {
        uLongf length = static_cast<uLongf>(buffer.size());
        if (uncompress(buffer.data(), &length, page.data(), static_cast<uLong>(page.size())) != Z_OK) std::abort();
        benchmark::DoNotOptimize(buffer.data());
    }
    return container.m_CompressedPages.size();
}

template <class Fn>
double MeasureSeconds(Fn&& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ZlibInflateAlone(benchmark::State& state)
{
    const Container& container = Container::GetInstance();
    Bytes buffer(container.m_RawPageSize);
    for (auto _ : state) benchmark::DoNotOptimize(InflateWithZlib(container, buffer));
    state.SetBytesProcessed(state.iterations() * container.m_RawBytes);
}
BENCHMARK(BM_ZlibInflateAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ContainerParseAndInflate(benchmark::State& state)
{
    const Container& container = Container::GetInstance();
    Bytes buffer(container.m_RawPageSize);
    // One untimed pass of each, so both start with warm caches and memory.
    InflateWithZlib(container, buffer);
    ParseAndInflate(container, buffer);
    // Each iteration also times one zlib pass (outside the reported time), so
    // that both sides of the ratio see the same machine load.
    double zlibSeconds = 0;
    double containerSeconds = 0;
    std::vector<double> passRatios;
    for (auto _ : state) {
        state.PauseTiming();
        const double zlib = MeasureSeconds([&] { benchmark::DoNotOptimize(InflateWithZlib(container, buffer)); });
        state.ResumeTiming();
        const double parsed = MeasureSeconds([&] { benchmark::DoNotOptimize(ParseAndInflate(container, buffer)); });
        zlibSeconds += zlib;
        containerSeconds += parsed;
        passRatios.push_back(zlib / parsed);
    }
    state.SetBytesProcessed(state.iterations() * container.m_RawBytes);
    state.counters["ratio_to_zlib"] = zlibSeconds / containerSeconds;
    std::sort(passRatios.begin(), passRatios.end());
    state.counters["ratio_median"] = passRatios[passRatios.size() / 2];
    state.counters["file_MiB"] = static_cast<double>(container.m_File.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ContainerParseAndInflate)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
