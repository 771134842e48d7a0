#include "middleware/uikit/RenderTypes.h"

#include <algorithm>
#include <cmath>

namespace middleware::uikit {

Matrix Matrix::Multiply(const Matrix& other) const noexcept
{
    const auto& a = m_M;
    const auto& b = other.m_M;
    Matrix result;
    for (int row = 0; row < 2; ++row) {
        result.m_M[row][0] = a[row][0] * b[0][0] + a[row][1] * b[1][0];
        result.m_M[row][1] = a[row][0] * b[0][1] + a[row][1] * b[1][1];
        result.m_M[row][2] = a[row][0] * b[0][2] + a[row][1] * b[1][2] + a[row][2];
    }
    return result;
}

std::uint32_t Cxform::Transform(std::uint32_t colour) const noexcept
{
    // Channel c of the word sits at bit 16 - 8c for red, green, blue and 24 for alpha.
    constexpr std::array<int, 4> kShifts = {16, 8, 0, 24};
    std::uint32_t result = 0;
    for (int channel = 0; channel < 4; ++channel) {
        const int shift = kShifts[static_cast<std::size_t>(channel)];
        const float value = static_cast<float>((colour >> shift) & 0xFFu) * m_Mul[static_cast<std::size_t>(channel)] +
                            m_Add[static_cast<std::size_t>(channel)];
        // NaN falls to 0 through the comparisons.
        const float clamped = value > 0.0f ? std::min(value, 255.0f) : 0.0f;
        result |= static_cast<std::uint32_t>(clamped) << shift;
    }
    return result;
}

} // namespace middleware::uikit
