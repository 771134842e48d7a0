// A movie file as the video player hands it to the decoder: its header read,
// then the picture and sound decoded for a few frames' time on the decode
// thread, as a cut-scene starts.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "middleware/video/MovieDecoder.h"

namespace {

using namespace middleware::video;

class MemorySource final : public MovieSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : m_Bytes(data, data + size) {}
    std::int64_t Read(std::uint8_t* buffer, std::int64_t count) override
    {
        const std::int64_t n = std::min(count, static_cast<std::int64_t>(m_Bytes.size()) - m_Position);
        if (n <= 0) return 0;
        std::copy_n(m_Bytes.data() + m_Position, n, buffer);
        m_Position += n;
        return n;
    }
    bool Seek(std::int64_t offset) override
    {
        if (offset < 0 || offset > static_cast<std::int64_t>(m_Bytes.size())) return false;
        m_Position = offset;
        return true;
    }
    std::int64_t GetSize() const override { return static_cast<std::int64_t>(m_Bytes.size()); }

private:
    std::vector<std::uint8_t> m_Bytes;
    std::int64_t m_Position = 0;
};

// Stands still: the movie runs from its start, with the whole of its first
// seconds due at once.
class FixedClock final : public MovieClock {
public:
    double GetSeconds() const override { return m_Seconds.load(); }
    double GetLongestWait() const override { return 0.001; }
    void Set(double seconds) { m_Seconds.store(seconds); }

private:
    std::atomic<double> m_Seconds{100.0};
};

class DroppedSound final : public MovieAudioSink {
public:
    int GetSampleRate() const override { return 48000; }
    void WriteFrames(const float*, std::size_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FixedClock clock;
    DroppedSound sound;
    std::string error;
    std::unique_ptr<MovieDecoder> decoder =
        MovieDecoder::Open(std::make_unique<MemorySource>(data, size), clock, &sound, error);
    if (!decoder) return 0;
    decoder->Run();
    clock.Set(100.0 + 10.0);
    // A few frames, or the end, or a quarter of a second of decoding: a
    // damaged stream may decode nothing at all.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (decoder->GetDecodedFrameCount() < 8 && !decoder->TakeEnd() && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    decoder->VisitFrame([](const MovieFrame&) {});
    return 0;
}
