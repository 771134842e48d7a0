#include "app/scriptlib/TarnLibrary.h"

#include <cstdint>

#include "app/script/GameScripter.h"
#include "app/script/LuaNumber.h"
#include "app/script/LuaProtectedCall.h"
#include "app/scriptlib/TarnFamilies.h"
#include "app/sound/WwiseGameObject.h"
#include "middleware/sound/SoundEngine.h"

namespace application {

namespace {

constexpr char kGuardMessage[] = "TARNlib __newindex.";

// A __newindex metamethod runs only for keys the table does not hold: this
// one refuses every new key.
int RefuseNewKey(LuaStack& stack)
{
    lua_pushstring(stack.GetState(), kGuardMessage);
    return lua_error(stack.GetState());
}

// Stores the host-bound functions as closures over the host and the
// function address, without metamethods (a second registration finds the
// guard in place).
void StoreHostBoundFunctions(GameScripter& host, LuaState& state)
{
    LuaLibraryEntries entries;
    AppendTarnResourceFunctions(entries);
    lua_State* L = state.GetState();
    for (const LuaFunctionEntry& entry : entries) {
        lua_pushlightuserdata(L, &host);
        state.PushNativeFunction(entry.m_Function, 1);
        state.RawSetField(-2, entry.m_Name);
    }
}

// The value fields, in their order: scripts write them, native code reads
// some of them back.
void StoreValueFields(LuaState& state)
{
    lua_State* L = state.GetState();
    lua_pushnumber(L, -1);
    state.RawSetField(-2, "ContinueService");
    lua_pushboolean(L, false);
    state.RawSetField(-2, "IsRandomSelectedCharacter");
    lua_pushboolean(L, false);
    state.RawSetField(-2, "IsSystemMenu");
    lua_newtable(L);
    state.RawSetField(-2, "AIGameMissionResult");
    lua_pushstring(L, "AIGameMissionUIText");
    state.RawSetField(-2, "AIGameMissionUIText");
}

} // namespace

void TARN_Register(GameScripter& host, LuaState& state)
{
    LuaLibraryEntries entries;
    AppendTarnFadeAndTimeFunctions(entries);
    AppendTarnFlowFunctions(entries);
    AppendTarnPlatformAnswers(entries);
    AppendTarnOwnerSettingFunctions(entries);
    AppendTarnSaveDataFunctions(entries);
    AppendTarnPlatformServiceFunctions(entries);
    AppendTarnUserInputFunctions(entries);
    AppendTarnFrontPanelFunctions(entries);
    AppendTarnCheatFunctions(entries);
    entries.push_back({"__newindex", &RefuseNewKey});
    entries.push_back({nullptr, nullptr});

    lua_State* L = state.GetState();
    state.Register("TARN", entries.data());
    StoreHostBoundFunctions(host, state);
    StoreValueFields(state);
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

void PlayBgm(const std::string& name)
{
    const WwiseGameObject* object = GameScripter::GetSystemSoundObject();
    if (!object) return;
    middleware::sound::SoundEngine::SetSwitch("music", name, object->GetID());
    object->PostEvent("bgm_stop");
    object->PostEvent("bgm_start");
}

bool IsLocationTest()
{
    const halde::HdRefCountablePtr<LuaState>& main = GameScripter::GetMainLuaState();
    if (!main) return false;
    bool result = false;
    CallLuaProtected(main->GetState(), [&result](lua_State* state) {
        lua_getglobal(state, "GameConfig");
        if (!lua_istable(state, -1)) return;
        lua_getfield(state, -1, "is_location_test");
        result = lua_toboolean(state, -1) != 0;
    });
    return result;
}

} // namespace application
