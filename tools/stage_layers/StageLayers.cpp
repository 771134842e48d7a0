/*
 * Draws the demo stage's pictures with integer arithmetic only, so the pixels don't depend on
 * floating-point rounding. Each drawing function starts from a transparent canvas, sets opaque
 * pixels through a clipped write and returns the image. The two public functions pair those images
 * with a file name and an origin pixel, in the order the caller receives them.
 */
#include "tools/stage_layers/StageLayers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace application {

namespace {

using Rgba = std::array<std::uint8_t, 4>;

// All bytes start at 0, so whatever a drawing leaves unpainted stays fully transparent.
PngImage MakeCanvas(int width, int height)
{
    PngImage image;
    image.m_Width = width;
    image.m_Height = height;
    image.m_Layout = PngImage::Layout::kRgba;
    image.m_Pixels.assign(static_cast<std::size_t>(width * height * 4), 0);
    return image;
}

// Points outside the image are dropped, and a later write replaces an earlier one without
// blending. The offset assumes 4 bytes a pixel: in a 256 wide image, x 3 and y 2 give (2 * 256 +
// 3) * 4 = 2060.
void Put(PngImage& image, int x, int y, const Rgba& colour)
{
    if (x < 0 || y < 0 || x >= image.m_Width || y >= image.m_Height) return;
    const auto at = static_cast<std::size_t>((y * image.m_Width + x) * 4);
    std::copy(colour.begin(), colour.end(), image.m_Pixels.begin() + static_cast<std::ptrdiff_t>(at));
}

// Step 0 gives exactly a and step equal to steps gives exactly b; between them the division rounds
// down. Sky row 64 of 127 has red (40 * 63 + 170 * 64) / 127 = 105. The steps must not be 0.
std::uint8_t Mix(std::uint8_t a, std::uint8_t b, int step, int steps)
{
    return static_cast<std::uint8_t>((a * (steps - step) + b * step) / steps);
}

// Bands of colour from top to bottom, in whole rows, so that the result is
// the same everywhere.
PngImage DrawSky()
{
    constexpr int kWidth = 256, kHeight = 128;
    const Rgba top = {40, 70, 150, 255};
    const Rgba bottom = {170, 200, 235, 255};
    PngImage image = MakeCanvas(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        const Rgba colour = {Mix(top[0], bottom[0], y, kHeight - 1), Mix(top[1], bottom[1], y, kHeight - 1),
                             Mix(top[2], bottom[2], y, kHeight - 1), 255};
        for (int x = 0; x < kWidth; ++x) Put(image, x, y, colour);
    }
    return image;
}

// Rolling hills: each column filled below a height made of two integer
// triangle waves.
PngImage DrawHills()
{
    constexpr int kWidth = 256, kHeight = 64;
    const Rgba green = {60, 120, 60, 255};
    PngImage image = MakeCanvas(kWidth, kHeight);
    for (int x = 0; x < kWidth; ++x) {
        const int wave1 = std::abs((x % 128) - 64) / 2;
        const int wave2 = std::abs(((x + 40) % 64) - 32) / 4;
        // Rows count downwards, so a smaller crest is a higher hill. Column 0 gives 8 + 32 + 2 =
        // 42 and column 64 gives 8 + 0 + 2 = 10. The crest stays within 8 to 48, so each column
        // has some green, and as both periods divide 256 the picture repeats sideways without a
        // step.
        const int crest = 8 + wave1 + wave2;
        for (int y = crest; y < kHeight; ++y) Put(image, x, y, green);
    }
    return image;
}

// Earth with darker furrows every eight rows.
PngImage DrawGround()
{
    constexpr int kWidth = 256, kHeight = 32;
    const Rgba earth = {130, 95, 60, 255};
    const Rgba furrow = {100, 70, 45, 255};
    PngImage image = MakeCanvas(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) Put(image, x, y, y % 8 == 7 ? furrow : earth);
    }
    return image;
}

// A white ellipse, tested in integers.
PngImage DrawCloud()
{
    constexpr int kWidth = 64, kHeight = 32;
    const Rgba white = {245, 245, 250, 255};
    PngImage image = MakeCanvas(kWidth, kHeight);
    constexpr int kRadiusX = 30, kRadiusY = 14;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int dx = x - kWidth / 2, dy = y - kHeight / 2;
            // The ellipse equation multiplied through by both squared radii, which avoids
            // division. On row 16, dx 30 gives 176400, equal to the limit and painted, while dx 31
            // gives 188356 and is not.
            if (dx * dx * kRadiusY * kRadiusY + dy * dy * kRadiusX * kRadiusX <= kRadiusX * kRadiusX * kRadiusY * kRadiusY) {
                Put(image, x, y, white);
            }
        }
    }
    return image;
}

// A grey post with a darker cap, standing on its bottom centre.
PngImage DrawPost()
{
    constexpr int kWidth = 32, kHeight = 128;
    const Rgba grey = {110, 110, 120, 255};
    const Rgba cap = {70, 70, 80, 255};
    PngImage image = MakeCanvas(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 8; x < 24; ++x) Put(image, x, y, y < 12 ? cap : grey);
    }
    return image;
}

// A spectator: a round head on a body, standing on its bottom centre.
PngImage DrawSpectator()
{
    constexpr int kWidth = 32, kHeight = 48;
    const Rgba shirt = {180, 60, 60, 255};
    const Rgba skin = {230, 190, 150, 255};
    PngImage image = MakeCanvas(kWidth, kHeight);
    for (int y = 20; y < kHeight; ++y) {
        for (int x = 6; x < 26; ++x) Put(image, x, y, shirt);
    }
    // The head is a circle of radius 8 around column 16, row 11. Its lowest row is 19, so it rests
    // directly on the shirt, which starts at row 20.
    for (int y = 2; y < 20; ++y) {
        for (int x = 7; x < 25; ++x) {
            const int dx = x - 16, dy = y - 11;
            if (dx * dx + dy * dy <= 64) Put(image, x, y, skin);
        }
    }
    return image;
}

} // namespace

// The number in each name matches its place in the list, so sorting by name keeps the order. The
// cloud's origin is its centre, and the post's is on its bottom row, 127 of 128, so it stands on
// the point where it is placed.
std::vector<StageLayer> DrawStagePanels()
{
    std::vector<StageLayer> layers;
    layers.push_back({"00_sky.png", DrawSky(), 0, 0});
    layers.push_back({"01_hills.png", DrawHills(), 0, 0});
    layers.push_back({"02_ground.png", DrawGround(), 0, 0});
    layers.push_back({"03_cloud.png", DrawCloud(), 32, 16});
    layers.push_back({"04_post.png", DrawPost(), 16, 127});
    return layers;
}

std::vector<StageLayer> DrawStageObjects()
{
    std::vector<StageLayer> layers;
    // Row 47 is the last of 48, which puts the origin at the figure's feet.
    layers.push_back({"00_spectator.png", DrawSpectator(), 16, 47});
    return layers;
}

} // namespace application
