#pragma once

#include <cstdint>

#include "app/anim/AnimObjHook.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/battle/profile/TeamProfile.h"
#include "app/scene/SceneShaderMatrix.h"
#include "app/ui/GFxValue.h"
#include "halde/platform/TextureBase.h"

namespace application {
class AnimObjBank;
class AnimObjList;
class ScriptFatalGuard;
}
namespace application::scene_lua_detail {
class TableFieldReader;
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

// A node table's integer field: a number truncated toward zero and held to
// the int range (NaN gives 0); absent, the fallback. Lua's own integer
// conversion of a number beyond its range is undefined.
std::int32_t ReadIntField(const scene_lua_detail::TableFieldReader& reader, const char* key, std::int32_t fallback);

// Whether a character id names one of the 38 characters (-1 and every
// other value does not).
bool IsCharacter(std::int32_t character) noexcept;

// The battle profile's record of a side (0 or 1; other values wrap onto
// them by their lowest bit).
BattleProfile::PlayerState& SideState(std::int32_t side);
// The last entry of a side's team; null when the team is empty.
const TeamProfile::Entry* LastEntry(std::int32_t side);
// A figure made from `bank` with `hook`, its behaviour started under the
// script guard, its first object drawn through `projection`; null without a
// bank or when the bank made nothing.
halde::HdRefCountablePtr<AnimObjList> CreateFigure(AnimObjBank* bank, const halde::HdRefCountablePtr<AnimObjHook>& hook,
                                                   ScriptFatalGuard& guard, const SceneShaderMatrixPtr& projection);
// Gives every object of a figure the palette texture.
void SetFigurePalette(AnimObjList& figure, const halde::platform::TexturePtr& texture);

} // namespace application::figure_detail
