#include "halde/platform/LetterboxQuad.h"

namespace halde::platform {

std::array<LetterboxVertex, 4> MakeLetterboxQuad(int frameWidth, int frameHeight, int backBufferWidth,
                                                 int backBufferHeight)
{
    float u0 = 0.0f, u1 = 1.0f, v0 = 0.0f, v1 = 1.0f;
    // g > m: the back buffer is taller than the frame's shape (bars above
    // and below); g < m: wider (bars left and right).
    const double g = static_cast<double>(frameWidth) * backBufferHeight;
    const double m = static_cast<double>(frameHeight) * backBufferWidth;
    if (g > 0.0 && m > 0.0) {
        if (g > m) {
            v0 = static_cast<float>(0.5 - g / (2.0 * m));
            v1 = static_cast<float>(0.5 + g / (2.0 * m));
        } else if (g < m) {
            u0 = static_cast<float>(0.5 - m / (2.0 * g));
            u1 = static_cast<float>(0.5 + m / (2.0 * g));
        }
    }
    // OpenGL samples at pixel centres, so no half-pixel shift is needed.
    return {{{-1.0f, 1.0f, u0, v0}, {1.0f, 1.0f, u1, v0}, {-1.0f, -1.0f, u0, v1}, {1.0f, -1.0f, u1, v1}}};
}

} // namespace halde::platform
