#pragma once

#include <span>

#include "app/script/MainLuaLibrary.h"

namespace application {

// The libraries that the script host registers, in its fixed order:
// SceneConfig, Battle, OwnerSetting, GameProgress, Player, BookKeeping,
// Online, Replay, GameDebug, TARN, GFX, Wwise, Video. Each subsystem adds its
// library at its place in that order as it joins the program; the list holds
// the ones that exist.
std::span<const MainLuaLibrary> GetMainLuaLibraries() noexcept;

} // namespace application
