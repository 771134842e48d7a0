#pragma once

#include <array>
#include <cstdint>

namespace tarn_video {

// The demo movie's picture: eight colour bars that move left by
// kBarStep pixels a frame over the top two thirds; under them a black band
// that nothing in the picture covers, where the captions are laid; and
// under that the frame counter, the frame number in kCounterBits square
// blocks (bit 0 at the left; white for 1, black for 0) on a grey band.
inline constexpr int kBarCount = 8;
inline constexpr int kBarStep = 4;
inline constexpr int kCounterBits = 10;

// R, G, B of the bars from the left at frame 0: white, yellow, cyan, green,
// magenta, red, blue, black.
inline constexpr std::array<std::array<std::uint8_t, 3>, kBarCount> kBarColours = {{
    {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
    {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0},
}};

struct Yuv {
    std::uint8_t m_Y;
    std::uint8_t m_Cb;
    std::uint8_t m_Cr;
};

// BT.601 in video range (Y 16-235, Cb and Cr 16-240).
Yuv RgbToYuv(const std::array<std::uint8_t, 3>& rgb);

// The height of the bars; the caption band is below it.
int GetBarHeight(int height);
// The height of the black caption band; the counter band is below it.
int GetCaptionBandHeight(int height);
// The side of one counter block.
int GetCounterBlockSize(int width);

// Fills the three 4:2:0 planes of frame number `frame` (lineSizes bytes
// per row; chroma planes of (width+1)/2 by (height+1)/2).
void DrawPicture(int frame, int width, int height, std::uint8_t* const planes[3], const int lineSizes[3]);

// The sound: a sine sweep from 220 Hz to 880 Hz over the movie, at a
// quarter of full scale, the same on both channels.
float SweepSample(long index, int sampleRate, double seconds);

} // namespace tarn_video
