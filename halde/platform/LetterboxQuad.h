#pragma once

#include <array>

namespace halde::platform {

// The four corners of the quad that copies the frame onto the back buffer,
// in triangle-strip order: top-left, top-right, bottom-left, bottom-right.
// Positions are OpenGL clip space (y = 1 at the top of the window); texture
// coordinates run from the frame's top-left (0, 0). Where the shapes differ,
// the coordinates reach outside 0..1 and the border colour (black) fills
// the bars.
struct LetterboxVertex {
    float m_X, m_Y, m_U, m_V;
};
static_assert(sizeof(LetterboxVertex) == 16);

std::array<LetterboxVertex, 4> MakeLetterboxQuad(int frameWidth, int frameHeight, int backBufferWidth,
                                                 int backBufferHeight);

} // namespace halde::platform
