#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace middleware::video {

// One plane of a decoded picture: m_Height rows of m_Width bytes, each row
// m_LineSize bytes after the one before (m_LineSize >= m_Width).
struct MoviePlane {
    std::vector<std::uint8_t> m_Bytes;
    int m_Width = 0;
    int m_Height = 0;
    int m_LineSize = 0;
};

// A decoded picture in 4:2:0 planes: Y at full size, then Cb and Cr at half
// width and height (rounded up), with its presentation time in seconds from
// the movie's start and its number in decoding order from 0.
struct MovieFrame {
    static constexpr int kPlaneY = 0;
    static constexpr int kPlaneCb = 1;
    static constexpr int kPlaneCr = 2;

    std::array<MoviePlane, 3> m_Planes;
    double m_Time = 0.0;
    std::int64_t m_Number = -1;
};

} // namespace middleware::video
