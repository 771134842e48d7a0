#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace application {

// A Lua number as a 32-bit integer: truncated toward zero, NaN gives 0 and
// values beyond the range are clamped (casting such a double is undefined).
// Every native reader of integers from scripts and data tables uses it.
inline std::int32_t LuaNumberToInt32(double value) noexcept
{
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// A Lua number as a float: finite values beyond the float range become the
// largest float of their sign (converting them is undefined); NaN and the
// infinities stay what they are.
inline float LuaNumberToFloat(double value) noexcept
{
    constexpr double kLargest = std::numeric_limits<float>::max();
    if (std::isfinite(value) && value > kLargest) return std::numeric_limits<float>::max();
    if (std::isfinite(value) && value < -kLargest) return -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

} // namespace application
