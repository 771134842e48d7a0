#pragma once

namespace halde {

// cos(x * pi) in float, the same bits on every machine and with every
// library: the battle camera's quakes feed the simulation, so they must not
// depend on the C library's cosine. Exact at the multiples of one half
// (1, 0, -1, 0); within a few float steps of the true value elsewhere.
float HdCosPi(float x) noexcept;

} // namespace halde
