/*
 * Compresses RGBA texels into DXT1, DXT3 or DXT5 blocks of 4 by 4 texels. EncodeImage gathers the
 * texels of one block at a time and passes them to the encoder of the chosen format. All three
 * formats share EncodeColourBlock for the colour half; DXT3 and DXT5 put 8 bytes of alpha in front
 * of it. The order in which the two end points are stored is part of the format, as it tells the
 * decoder how to read the indices.
 */
#include "tools/pcs/DxtEncoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "app/io/PCSFormat.h"

namespace application {

namespace {

constexpr int kTexels = 16;

// Channels are int so that differences can go negative and weighted sums such as 2 * 255 + 255 do
// not wrap.
struct Colour {
    int r, g, b;
};

// Adding 127 before dividing rounds to the nearest step: red 128 gives (3968 + 127) / 255 = 16 of
// 31.
std::uint16_t To565(const Colour& c)
{
    return static_cast<std::uint16_t>(((c.r * 31 + 127) / 255) << 11 | ((c.g * 63 + 127) / 255) << 5 |
                                      ((c.b * 31 + 127) / 255));
}

// Repeating the top bits in the low ones spreads the steps over the full range: 31 becomes 255, 16
// becomes 132 and 0 stays 0.
Colour From565(std::uint16_t v)
{
    const int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

// Squared distance, enough for comparing; its maximum of 195075 fits an int easily.
int Distance(const Colour& a, const Colour& b)
{
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// Stores the low byte first whatever the byte order of the machine.
void WriteU16(std::uint8_t* out, std::uint16_t v)
{
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
}

// The colour half of a block: two 5-6-5 end points and 2-bit indices, texel
// 0 in the lowest bits. With `transparentBelow128` (DXT1 only) the block uses
// three colours and index 3 for transparent texels.
void EncodeColourBlock(const std::uint8_t* texels, std::uint8_t* out, bool transparentBelow128)
{
    // The end points are the two opaque texels farthest apart, so a block of
    // at most two colours keeps them.
    std::array<Colour, kTexels> opaque;
    std::size_t opaqueCount = 0;
    bool anyTransparent = false;
    for (int i = 0; i < kTexels; ++i) {
        const std::uint8_t* t = texels + 4 * i;
        // For DXT3 and DXT5 the flag is false, so even texels of alpha 0 take part in choosing the
        // end points.
        if (transparentBelow128 && t[3] < 128) {
            anyTransparent = true;
            continue;
        }
        opaque[opaqueCount++] = {t[0], t[1], t[2]};
    }
    Colour high{0, 0, 0}, low{0, 0, 0}; // every texel transparent: black
    // Starting below 0 lets the first pair win even at distance 0. As b starts at a, a block with
    // a single opaque texel or a single colour still sets both end points.
    int widest = -1;
    for (std::size_t a = 0; a < opaqueCount; ++a) {
        for (std::size_t b = a; b < opaqueCount; ++b) {
            const int distance = Distance(opaque[a], opaque[b]);
            if (distance > widest) {
                widest = distance;
                high = opaque[a];
                low = opaque[b];
            }
        }
    }
    std::uint16_t c0 = To565(high), c1 = To565(low);
    // Four colours need c0 > c1, three colours (with transparency) c0 <= c1.
    if (anyTransparent ? c0 > c1 : c0 < c1) std::swap(c0, c1);
    // The palette is built from the rounded end points, not the source texels, so each texel is
    // matched against colours a decoder will really produce.
    const Colour p0 = From565(c0), p1 = From565(c1);
    std::array<Colour, 4> palette;
    int colourCount = 4;
    // Equal end points also take the three-colour branch, even in an opaque block. The first three
    // entries are then identical and the strict comparison below keeps index 0.
    if (c0 > c1) {
        // For end point reds of 255 and 0 the two steps between are 170 and 85.
        palette = {p0, p1, Colour{(2 * p0.r + p1.r) / 3, (2 * p0.g + p1.g) / 3, (2 * p0.b + p1.b) / 3},
                   Colour{(p0.r + 2 * p1.r) / 3, (p0.g + 2 * p1.g) / 3, (p0.b + 2 * p1.b) / 3}};
    } else {
        palette = {p0, p1, Colour{(p0.r + p1.r) / 2, (p0.g + p1.g) / 2, (p0.b + p1.b) / 2}, Colour{0, 0, 0}};
        colourCount = 3;
    }
    std::uint32_t indices = 0;
    for (int i = 0; i < kTexels; ++i) {
        const std::uint8_t* t = texels + 4 * i;
        // Index 3 stays for transparent texels. A block with any of them has three colours, so the
        // search below cannot give index 3 to an opaque texel.
        std::uint32_t index = 3;
        if (!(anyTransparent && t[3] < 128)) {
            const Colour c{t[0], t[1], t[2]};
            int best = 0;
            for (int k = 1; k < colourCount; ++k) {
                if (Distance(c, palette[k]) < Distance(c, palette[best])) best = k;
            }
            index = static_cast<std::uint32_t>(best);
        }
        // Texel 5 lands in bits 10 and 11, so each of the four index bytes holds one row of the
        // block.
        indices |= index << (2 * i);
    }
    WriteU16(out, c0);
    WriteU16(out + 2, c1);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(indices >> (8 * i));
}

} // namespace

void DxtEncoder::EncodeBlockDXT1(const std::uint8_t* texels, std::uint8_t* out)
{
    EncodeColourBlock(texels, out, true);
}

void DxtEncoder::EncodeBlockDXT3(const std::uint8_t* texels, std::uint8_t* out)
{
    std::uint64_t alpha = 0;
    for (int i = 0; i < kTexels; ++i) {
        // Rounds to 4 bits: alpha 128 gives (1920 + 127) / 255 = 8. The cast must come before the
        // shift, which reaches 60 bits.
        alpha |= static_cast<std::uint64_t>((texels[4 * i + 3] * 15 + 127) / 255) << (4 * i);
    }
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(alpha >> (8 * i));
    EncodeColourBlock(texels, out + 8, false);
}

void DxtEncoder::EncodeBlockDXT5(const std::uint8_t* texels, std::uint8_t* out)
{
    // Each starts at the opposite extreme so that the first texel replaces it. Afterwards a0 >=
    // a1, and a0 > a1 is what selects the eight-alpha reading in a decoder.
    int a0 = 0, a1 = 255;
    for (int i = 0; i < kTexels; ++i) {
        a0 = std::max<int>(a0, texels[4 * i + 3]);
        a1 = std::min<int>(a1, texels[4 * i + 3]);
    }
    // Eight alphas: the two end points and six steps between them.
    std::array<int, 8> palette{a0, a1};
    // For end points 255 and 0 this gives 218 at k = 1, falling to 36 at k = 6.
    for (int k = 1; k <= 6; ++k) palette[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    std::uint64_t indices = 0;
    for (int i = 0; i < kTexels; ++i) {
        const int a = texels[4 * i + 3];
        int best = 0;
        // With equal end points a decoder reads the last two entries as 0 and 255; index 0 for all
        // texels avoids them.
        if (a0 != a1) {
            for (int k = 1; k < 8; ++k) {
                if (std::abs(a - palette[k]) < std::abs(a - palette[best])) best = k;
            }
        }
        indices |= static_cast<std::uint64_t>(best) << (3 * i);
    }
    out[0] = static_cast<std::uint8_t>(a0);
    out[1] = static_cast<std::uint8_t>(a1);
    for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<std::uint8_t>(indices >> (8 * i));
    EncodeColourBlock(texels, out + 8, false);
}

std::vector<std::uint8_t> DxtEncoder::EncodeImage(const std::uint8_t* rgba, int width, int height,
                                                  std::uint32_t pixelFormat)
{
    // Anything other than DXT1 counts as a 16-byte block, and a format that is neither DXT1 nor
    // DXT3 is encoded as DXT5 below.
    const std::size_t blockBytes = pixelFormat == PCSFormat::kPixelFormatDXT1 ? 8 : 16;
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(width / 4) * static_cast<std::size_t>(height / 4) * blockBytes);
    std::uint8_t texels[4 * kTexels];
    std::uint8_t block[16];
    for (int by = 0; by < height; by += 4) {
        for (int bx = 0; bx < width; bx += 4) {
            for (int row = 0; row < 4; ++row) {
                const std::uint8_t* source = rgba + (static_cast<std::size_t>(by + row) * width + bx) * 4;
                // Copies four texels of 4 bytes. There is no edge handling, so a side that is not
                // a multiple of 4 would read past the row or the image.
                std::copy_n(source, 16, texels + 16 * row);
            }
            if (pixelFormat == PCSFormat::kPixelFormatDXT1) EncodeBlockDXT1(texels, block);
            else if (pixelFormat == PCSFormat::kPixelFormatDXT3) EncodeBlockDXT3(texels, block);
            else EncodeBlockDXT5(texels, block);
            out.insert(out.end(), block, block + blockBytes);
        }
    }
    return out;
}

} // namespace application
