#pragma once

namespace application {

class GameScripter;
class LuaState;

// One native library of the main Lua state: its name and the operation that
// registers it (and makes the singletons it acts on). The host registers the
// libraries that its environment hands it, in the order given; the host
// itself names none of them.
struct MainLuaLibrary {
    const char* m_Name;
    void (*m_Register)(LuaState& state, GameScripter& host);
};

} // namespace application
