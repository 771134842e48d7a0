#pragma once

#include <cstdint>
#include <vector>

namespace application {

// A small block-compression encoder for the packer: each 4x4 block takes
// its two most different texels as end points and every texel the nearest of
// the interpolated colours. Blocks are written in rows from the top, as the
// device's compressed textures hold them. A block of one or two colours whose
// channels fit 5-6-5 bits comes back exactly.
class DxtEncoder {
public:
    // rgba: width * height texels of R, G, B, A; both sides multiples of 4.
    // pixelFormat: one of the DXT codes of PCSFormat.
    static std::vector<std::uint8_t> EncodeImage(const std::uint8_t* rgba, int width, int height,
                                                 std::uint32_t pixelFormat);

    // One block from 16 texels (R, G, B, A, row by row). DXT1 marks texels of
    // alpha below 128 transparent; DXT3 keeps 4 bits of alpha; DXT5 an
    // interpolated alpha.
    static void EncodeBlockDXT1(const std::uint8_t* texels, std::uint8_t* out);
    static void EncodeBlockDXT3(const std::uint8_t* texels, std::uint8_t* out);
    static void EncodeBlockDXT5(const std::uint8_t* texels, std::uint8_t* out);
};

} // namespace application
