#include "app/script/MainLuaLibraries.h"

#include <array>

#include "app/replay/ReplayFile.h"
#include "app/save/BookKeeping.h"

namespace application {

namespace {

// The book-keeping and replay singletons exist before their libraries are
// registered; the functions of both libraries join with the arcade records
// and the replays.
void RegisterBookKeeping(LuaState&, GameScripter&) { BookKeeping::GetInstance(); }
void RegisterReplay(LuaState&, GameScripter&) { ReplayFile::GetInstance(); }

constexpr std::array kMainLuaLibraries = {
    MainLuaLibrary{"BookKeeping", &RegisterBookKeeping},
    MainLuaLibrary{"Replay", &RegisterReplay},
};

} // namespace

std::span<const MainLuaLibrary> GetMainLuaLibraries() noexcept { return kMainLuaLibraries; }

void RegisterMainLuaLibraries(LuaState& state, GameScripter& host)
{
    for (const MainLuaLibrary& library : GetMainLuaLibraries()) library.m_Register(state, host);
}

} // namespace application
