#pragma once

#include <span>

namespace application {

class GameScripter;
class LuaState;

// One native library of the main Lua state: its name and the operation that
// registers it (and makes the singletons it acts on).
struct MainLuaLibrary {
    const char* m_Name;
    void (*m_Register)(LuaState& state, GameScripter& host);
};

// The libraries that the script host registers, in its fixed order:
// SceneConfig, Battle, OwnerSetting, GameProgress, Player, BookKeeping,
// Online, Replay, GameDebug, TARN, GFX, Wwise, Video. Each subsystem adds its
// library at its place in that order as it joins the program; the list holds
// the ones that exist.
std::span<const MainLuaLibrary> GetMainLuaLibraries() noexcept;

// Registers every library of the list into the state, in order.
void RegisterMainLuaLibraries(LuaState& state, GameScripter& host);

} // namespace application
