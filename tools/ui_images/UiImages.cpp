/*
 * Draws a handful of RGBA pictures in memory and returns each beside its file name, leaving the
 * writing to the caller. Each drawing routine sizes and clears its own pixel buffer, then sets
 * pixels through one bounds-checked helper, so a pixel that is not set stays fully transparent.
 * The logo and the tile come from constants alone, while the portraits and whole figures are
 * copied out of sprites drawn afresh for each cut.
 */
#include "tools/ui_images/UiImages.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "tools/fighter_sprites/DemoFighters.h"

namespace application {

namespace {

// 5 x 7 block letters of the game's name, a row per string, '#' set.
using Glyph = std::array<const char*, 7>;
constexpr Glyph kT = {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."};
constexpr Glyph kA = {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
constexpr Glyph kR = {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"};
constexpr Glyph kN = {"#...#", "##..#", "#.#.#", "#.#.#", "#..##", "#...#", "#...#"};

constexpr int kLogoWidth = 320;
constexpr int kLogoHeight = 96;
constexpr int kCell = 10;   // pixels per letter block
constexpr int kShadow = 4;  // the drop shadow's offset

// Overwrites the pixel instead of blending, so the last call for a spot decides both colour and
// alpha. Points outside the image are dropped, but the buffer must already hold four bytes for
// each pixel.
void Put(PngImage& image, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    if (x < 0 || y < 0 || x >= image.m_Width || y >= image.m_Height) return;
    const auto at = static_cast<std::size_t>((y * image.m_Width + x) * 4);
    image.m_Pixels[at] = r;
    image.m_Pixels[at + 1] = g;
    image.m_Pixels[at + 2] = b;
    image.m_Pixels[at + 3] = a;
}

// The letters in gold fading to orange downwards, over a dark shadow.
PngImage DrawLogo()
{
    PngImage image{kLogoWidth, kLogoHeight, PngImage::Layout::kRgba, {}};
    image.m_Pixels.assign(static_cast<std::size_t>(kLogoWidth * kLogoHeight * 4), 0);
    const std::array<const Glyph*, 4> word = {&kT, &kA, &kR, &kN};
    // Four letters of five cells with one empty cell between them span 4 * 6 - 1 = 23 cells, or
    // 230 pixels, so left is 45; seven rows take 70 pixels, so top is 13. The shadow reaches x 278
    // and y 86, still inside the image.
    const int left = (kLogoWidth - (4 * 6 - 1) * kCell) / 2;
    const int top = (kLogoHeight - 7 * kCell) / 2;
    // The whole shadow goes down first, so a block's shadow cannot overwrite the gold of the block
    // beside it.
    for (int pass = 0; pass < 2; ++pass) {
        const int offset = pass == 0 ? kShadow : 0;
        for (std::size_t letter = 0; letter < word.size(); ++letter) {
            for (int row = 0; row < 7; ++row) {
                for (int column = 0; column < 5; ++column) {
                    if ((*word[letter])[static_cast<std::size_t>(row)][column] != '#') continue;
                    const int x0 = left + (static_cast<int>(letter) * 6 + column) * kCell + offset;
                    const int y0 = top + row * kCell + offset;
                    for (int y = y0; y < y0 + kCell; ++y) {
                        for (int x = x0; x < x0 + kCell; ++x) {
                            if (pass == 0) {
                                Put(image, x, y, 0x20, 0x10, 0x08, 0xC0);
                            } else {
                                // t runs from 0 on the top line to 251 on the last (69 * 255 /
                                // 70), which takes green from 216 down to 133 and blue from 64 to
                                // 33, so neither subtraction goes below zero.
                                const int t = (y - top) * 255 / (7 * kCell);
                                Put(image, x, y, 0xFF, static_cast<std::uint8_t>(0xD8 - t / 3),
                                    static_cast<std::uint8_t>(0x40 - t / 8), 0xFF);
                            }
                        }
                    }
                }
            }
        }
    }
    return image;
}

// Two blues in a diagonal stripe, opaque: it tiles without seams.
PngImage DrawTile()
{
    constexpr int kSide = 16;
    PngImage image{kSide, kSide, PngImage::Layout::kRgba, {}};
    image.m_Pixels.assign(static_cast<std::size_t>(kSide * kSide * 4), 0);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // The sum repeats every 16 pixels along both axes, so the stripe carries on over an
            // edge: x = 15 in row 0 gives 15, and the next tile starts again at 0.
            const bool stripe = (x + y) % kSide < kSide / 2;
            Put(image, x, y, 0x10, stripe ? 0x20 : 0x18, stripe ? 0x48 : 0x38, 0xFF);
        }
    }
    return image;
}

// A square cut of a demo fighter's first idle image, in its stock colours,
// each pixel a zoom x zoom block, over a clear ground.
struct FigureCut {
    int m_Column;
    int m_Row;
    int m_Size;
    int m_Zoom;
};
// The portrait: head and shoulders, doubled.
constexpr FigureCut kFaceCut = {64, 20, 128, 2};
// The whole figure, head to feet, as the sprite draws it.
constexpr FigureCut kBodyCut = {0, 0, 256, 1};

PngImage DrawFigureCut(int fighter, const FigureCut& cut)
{
    const int side = cut.m_Size * cut.m_Zoom;
    PngImage image{side, side, PngImage::Layout::kRgba, {}};
    image.m_Pixels.assign(static_cast<std::size_t>(side * side * 4), 0);
    const std::vector<FighterSprite> sprites = DrawDemoFighter(fighter);
    const FighterSprite* idle = nullptr;
    for (const FighterSprite& sprite : sprites) {
        if (sprite.m_Name == "idle_0") idle = &sprite;
    }
    // Without a sprite of that name the result is a clear picture of full size, and no error is
    // reported.
    if (!idle) return image;
    const PngImage& figure = idle->m_Image;
    const std::vector<std::uint8_t>& palette = idle->m_PaletteEntries;
    for (int row = 0; row < cut.m_Size; ++row) {
        for (int column = 0; column < cut.m_Size; ++column) {
            const int x = cut.m_Column + column;
            const int y = cut.m_Row + row;
            // A cut may reach past the figure's right or lower edge; those pixels stay clear. Only
            // these upper limits are tested, so a cut's column and row must not be negative.
            if (x >= figure.m_Width || y >= figure.m_Height) continue;
            const auto at = static_cast<std::size_t>(y * figure.m_Width + x);
            std::array<std::uint8_t, 4> colour{};
            if (figure.m_Layout == PngImage::Layout::kRgba) {
                for (std::size_t k = 0; k < 4; ++k) colour[k] = figure.m_Pixels[at * 4 + k];
            } else {
                const std::size_t entry = figure.m_Pixels[at];
                // A palette entry is four bytes, so index 3 needs 16 of them; an index beyond the
                // palette leaves its block clear.
                if ((entry + 1) * 4 > palette.size()) continue;
                for (std::size_t k = 0; k < 4; ++k) colour[k] = palette[entry * 4 + k];
            }
            for (int dy = 0; dy < cut.m_Zoom; ++dy) {
                for (int dx = 0; dx < cut.m_Zoom; ++dx) {
                    Put(image, column * cut.m_Zoom + dx, row * cut.m_Zoom + dy, colour[0], colour[1], colour[2],
                        colour[3]);
                }
            }
        }
    }
    return image;
}

} // namespace

std::vector<UiImage> DrawUiImages()
{
    return {{"title_logo.png", DrawLogo()},
            {"title_tile.png", DrawTile()},
            {"face_00.png", DrawFigureCut(0, kFaceCut)},
            {"face_01.png", DrawFigureCut(1, kFaceCut)},
            {"body_00.png", DrawFigureCut(0, kBodyCut)},
            {"body_01.png", DrawFigureCut(1, kBodyCut)}};
}

} // namespace application
