#pragma once

#include <cstdint>

#include "app/scene/SceneShaderMatrix.h"
#include "app/ui/GFxValue.h"

namespace application {
class AnimObjList;
}

namespace application::figure_detail {

// The figure space of the menu figures: 380 by 400 units, y up, x from -190
// to 190 and y from -10 to 390, shifted by half a unit.
SceneShaderMatrixPtr MakeFigureProjection();

// Argument `index` of a UI event as an int: the number it holds (truncated
// towards zero, limited to the int range) when the event passes it and it is
// a number; otherwise 0.
std::int32_t ReadIntArgument(const GFxValue* args, std::uint32_t count, std::uint32_t index) noexcept;
// Argument `index` when the event passes it and it is a boolean; otherwise
// false.
bool ReadBoolArgument(const GFxValue* args, std::uint32_t count, std::uint32_t index) noexcept;

// Whether a character id names one of the 38 characters (-1 and every
// other value does not).
bool IsCharacter(std::int32_t character) noexcept;

} // namespace application::figure_detail
