#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tarn_test/ProcessCpuClock.h"
#include "middleware/video/MovieAudioSink.h"
#include "middleware/video/MovieClock.h"
#include "middleware/video/MovieFrame.h"
#include "middleware/video/MovieSource.h"
#include "tarn_test/CheckoutPaths.h"

namespace video_test {

// The demo movie: 640 by 360, 25 frames a second, 6 seconds.
inline constexpr int kDemoWidth = 640;
inline constexpr int kDemoHeight = 360;
inline constexpr int kDemoFrames = 150;
inline constexpr double kDemoFrameTime = 1.0 / 25.0;

inline std::string DemoMoviePath() { return std::string(TARN_SOURCE_DIR) + "/data/video/demo.wmv"; }

// A clock that moves only when the test moves it.
class ManualClock final : public middleware::video::MovieClock {
public:
    double GetSeconds() const override { return m_Seconds.load(); }
    double GetLongestWait() const override { return 0.001; }
    void Set(double seconds) { m_Seconds.store(seconds); }
    void Advance(double seconds) { m_Seconds.store(m_Seconds.load() + seconds); }

private:
    std::atomic<double> m_Seconds{1000.0};
};

// Bytes in memory as a movie file.
class MemorySource final : public middleware::video::MovieSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : m_Bytes(std::move(bytes)) {}

    std::int64_t Read(std::uint8_t* buffer, std::int64_t count) override
    {
        const std::int64_t left = static_cast<std::int64_t>(m_Bytes.size()) - m_Position;
        const std::int64_t n = std::min(count, left);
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

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(file);
    }
    return bytes;
}

// Counts the sound frames written.
class CountingSink final : public middleware::video::MovieAudioSink {
public:
    explicit CountingSink(int rate) : m_Rate(rate) {}
    int GetSampleRate() const override { return m_Rate; }
    void WriteFrames(const float*, std::size_t frameCount) override { m_Frames += frameCount; }
    std::size_t GetFrames() const { return m_Frames.load(); }

private:
    int m_Rate;
    std::atomic<std::size_t> m_Frames{0};
};

// The frame number the demo picture's counter shows, read from the luma
// plane (blocks of width / 12 pixels, bit 0 at the left, centred in the band
// below the bars).
inline int ReadFrameCounter(const std::uint8_t* luma, int lineSize, int width, int height)
{
    const int block = width / 12;
    // The bars, the black caption band, then the counter band.
    const int bandBottom = height * 2 / 3 + height / 8;
    const int y = bandBottom + (height - bandBottom - block) / 2 + block / 2;
    int number = 0;
    for (int bit = 0; bit < 10; ++bit) {
        const int x = block / 2 + bit * block + block / 2;
        if (luma[static_cast<std::size_t>(y) * static_cast<std::size_t>(lineSize) + static_cast<std::size_t>(x)] > 128) {
            number |= 1 << bit;
        }
    }
    return number;
}

// Polls until the condition holds; false once the process has worked ten
// seconds for it (a hang, not a speed limit).
inline bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = tarn_test::ProcessCpuClock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (tarn_test::ProcessCpuClock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace video_test
