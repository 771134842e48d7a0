#pragma once

#include <span>
#include <string>

#include "halde/HdDeviceTypes.h"

namespace application {

// The UI renderer's programs, compiled into the program: five vertex
// programs VS1..VS5 over four vertex layouts and fourteen pixel programs
// PS1..PS14.
//
// Registers: vertex mvp c0-c1 (two rows; a point p = (x, y, 0, 1) lands at
// (dot(p, c0), dot(p, c1))), texgen c4-c5 (VS5: c4-c5 for texture 0, c6-c7
// for texture 1); pixel solid_color c0, cxmul c2, cxadd c3 (the colour
// transform T(x) = x * cxmul + cxadd), texture 0 and 1 at stages 0 and 1.
// Vertex colours are four normalised bytes read in memory order red, green,
// blue, alpha. Every pixel program discards pixels whose alpha is below
// 4/255. "Whitened" results (for the multiply and darken modes) turn every
// channel c into a * (c - 1) + 1, so that what is transparent becomes white
// and leaves the destination as it is.
namespace ui_shaders {

inline constexpr int kVertexProgramCount = 5;
inline constexpr int kPixelProgramCount = 14;

// Vertex layouts L1..L4 and their strides.
enum Layout : int { kLayoutPosition = 0, kLayoutBitmap = 1, kLayoutColour = 2, kLayoutColourFactors = 3 };
int GetLayoutStride(int layout);
std::span<const halde::HdVertexElement> GetLayoutElements(int layout);

// Program n (1-based) and, for vertex programs, its layout.
int GetVertexProgramLayout(int program);
std::string GetVertexProgramSource(int program);
std::string GetPixelProgramSource(int program);

} // namespace ui_shaders

} // namespace application
