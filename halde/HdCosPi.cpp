#include "halde/HdCosPi.h"

#include <cmath>

namespace halde {

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Truncated Taylor series on |t| <= pi/4, in Horner form; the next terms are
// below 3e-8 there. Every operation is a plain float add or multiply in a
// fixed order (no contraction into fused operations).
float CosQuarter(float t) noexcept
{
    const float t2 = t * t;
    return 1.0f + t2 * (-1.0f / 2.0f + t2 * (1.0f / 24.0f + t2 * (-1.0f / 720.0f + t2 * (1.0f / 40320.0f))));
}

float SinQuarter(float t) noexcept
{
    const float t2 = t * t;
    return t * (1.0f + t2 * (-1.0f / 6.0f + t2 * (1.0f / 120.0f + t2 * (-1.0f / 5040.0f + t2 * (1.0f / 362880.0f)))));
}

// cos(u * pi) for u in 0..1/2.
float CosPiHalf(float u) noexcept
{
    if (u <= 0.25f) return CosQuarter(u * kPi);
    return SinQuarter((0.5f - u) * kPi);
}

} // namespace

float HdCosPi(float x) noexcept
{
    // Even and of period 2: fold into 0..1. floor and the subtractions are
    // exact in IEEE arithmetic, so the folding adds no error of its own.
    float u = std::fabs(x);
    u -= 2.0f * std::floor(u * 0.5f);
    if (u > 1.0f) u = 2.0f - u;
    if (u > 0.5f) return -CosPiHalf(1.0f - u);
    return CosPiHalf(u);
}

} // namespace halde
