/*
 * Computes the pixels and sound samples of a test movie from the frame or sample number alone, so
 * a frame can be drawn without the ones before it. For each luma pixel DrawPicture takes either a
 * bar colour converted to YUV or the grey level of the bands below, then fills the chroma planes
 * in a second pass. The layout helpers derive bands and blocks from the picture size by integer
 * division.
 */
#include "tools/video/DemoPicture.h"

#include <algorithm>
#include <cmath>

namespace tarn_video {

namespace {

std::uint8_t ToByte(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// The colour at column x of the bars of frame `frame`.
const std::array<std::uint8_t, 3>& BarColourAt(int x, int frame, int width)
{
    const int barWidth = std::max(width / kBarCount, 1);
    // Adding a full cycle before the second remainder keeps the result from being negative. At
    // width 640 a bar is 80 wide, so x = 0 in frame 20 shifts to 80 and shows the second bar.
    const int shifted = ((x + frame * kBarStep) % (barWidth * kBarCount) + barWidth * kBarCount) % (barWidth * kBarCount);
    return kBarColours[static_cast<std::size_t>(std::min(shifted / barWidth, kBarCount - 1))];
}

// The luma below the bars at (x, y): the black caption band, then white or
// black blocks on grey.
std::uint8_t CounterLumaAt(int x, int y, int frame, int width, int height)
{
    const int bandBottom = GetBarHeight(height) + GetCaptionBandHeight(height);
    if (y < bandBottom) return 16;
    const int block = GetCounterBlockSize(width);
    const int top = bandBottom + (height - bandBottom - block) / 2;
    const int bit = (x - block / 2) / block;
    // The x < block / 2 test is needed because division truncates towards zero: at width 640
    // (block 53), x = 0 gives -26 / 53 = 0 and would pass for bit 0.
    if (y < top || y >= top + block || x < block / 2 || bit >= kCounterBits) return 128;
    return ((frame >> bit) & 1) != 0 ? 235 : 16;
}

} // namespace

Yuv RgbToYuv(const std::array<std::uint8_t, 3>& rgb)
{
    const double r = rgb[0] / 255.0;
    const double g = rgb[1] / 255.0;
    const double b = rgb[2] / 255.0;
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    // The divisors bring both differences into -0.5 to 0.5; pure red gives 81, 90, 240.
    return {ToByte(16.0 + 219.0 * y), ToByte(128.0 + 224.0 * (b - y) / 1.772), ToByte(128.0 + 224.0 * (r - y) / 1.402)};
}

int GetBarHeight(int height) { return height * 2 / 3; }

int GetCaptionBandHeight(int height) { return height / 8; }

int GetCounterBlockSize(int width) { return std::max(width / (kCounterBits + 2), 2); }

void DrawPicture(int frame, int width, int height, std::uint8_t* const planes[3], const int lineSizes[3])
{
    const int barHeight = GetBarHeight(height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = planes[0] + static_cast<std::ptrdiff_t>(y) * lineSizes[0];
        for (int x = 0; x < width; ++x) {
            row[x] = y < barHeight ? RgbToYuv(BarColourAt(x, frame, width)).m_Y : CounterLumaAt(x, y, frame, width, height);
        }
    }
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    for (int y = 0; y < chromaHeight; ++y) {
        std::uint8_t* cb = planes[1] + static_cast<std::ptrdiff_t>(y) * lineSizes[1];
        std::uint8_t* cr = planes[2] + static_cast<std::ptrdiff_t>(y) * lineSizes[2];
        for (int x = 0; x < chromaWidth; ++x) {
            const bool bars = 2 * y < barHeight;
            // Chroma takes the colour at the top left pixel of each 2 by 2 group; 128 is neutral,
            // and the 0 for luma goes unused.
            const Yuv colour = bars ? RgbToYuv(BarColourAt(2 * x, frame, width)) : Yuv{0, 128, 128};
            cb[x] = colour.m_Cb;
            cr[x] = colour.m_Cr;
        }
    }
}

float SweepSample(long index, int sampleRate, double seconds)
{
    // The phase of a linear sweep is the integral of its frequency.
    const double t = static_cast<double>(index) / sampleRate;
    // Multiplying t by the momentary frequency instead would make the pitch climb to 1540 Hz by
    // the end.
    const double phase = 2.0 * M_PI * (220.0 * t + (880.0 - 220.0) * t * t / (2.0 * seconds));
    return static_cast<float>(0.25 * std::sin(phase));
}

} // namespace tarn_video
