/*
 * Builds the global TARN table and gives native code a few helpers that work on the main state or
 * the system sound object. Registration gathers the plain functions, stores them, adds host-bound
 * closures and value fields by raw writes, and finally makes the table its own metatable. The two
 * readers of script globals fetch their fields inside a protected call and hand the results out
 * through captured locals, whose initial values serve as the fallback.
 */
#include "app/script/TarnLibrary.h"

#include <cstdint>

#include "app/battle/BattleProfile.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaNumber.h"
#include "app/script/LuaProtectedCall.h"
#include "app/script/TarnFamilies.h"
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
        // The host pointer is the closure's one upvalue, so it must be pushed just before the
        // function is made. The closure then lies on top with the table at -2, where the raw store
        // expects it.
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
    // The null pair ends the array, because Register gets just a pointer and no length.
    entries.push_back({nullptr, nullptr});

    lua_State* L = state.GetState();
    state.Register("TARN", entries.data());
    StoreHostBoundFunctions(host, state);
    StoreValueFields(state);
    // Done last: from here on an ordinary write of a new key reaches RefuseNewKey. The copy is
    // consumed by lua_setmetatable, and the pop below removes the table itself.
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

void PlayBgm(const std::string& name)
{
    const WwiseGameObject* object = GameScripter::GetSystemSoundObject();
    if (!object) return;
    // The switch is set on the same object before the events are posted, so the new music starts
    // with name already selected; the stop comes first so that the old music is ended before.
    middleware::sound::SoundEngine::SetSwitch("music", name, object->GetID());
    object->PostEvent("bgm_stop");
    object->PostEvent("bgm_start");
}

int GetCongratulationsRank()
{
    // Both limits stay 0 when there is no main state or a table is missing; any score of 0 or more
    // then grades 2.
    std::int32_t rank2 = 0;
    std::int32_t rank3 = 0;
    if (const halde::HdRefCountablePtr<LuaState>& main = GameScripter::GetMainLuaState()) {
        CallLuaProtected(main->GetState(), [&rank2, &rank3](lua_State* state) {
            lua_getglobal(state, "GameParams");
            if (!lua_istable(state, -1)) return;
            lua_getfield(state, -1, "Player");
            if (!lua_istable(state, -1)) return;
            // lua_tonumber gives 0 for a value that is neither a number nor
            // a numeric string.
            lua_getfield(state, -1, "congratulations_rank2");
            rank2 = LuaNumberToInt32(lua_tonumber(state, -1));
            // The first value is still on the stack, so the Player table is now at -2.
            lua_getfield(state, -2, "congratulations_rank3");
            rank3 = LuaNumberToInt32(lua_tonumber(state, -1));
        });
    }
    const BattleProfile& profile = BattleProfile::GetInstance();
    const std::int32_t score = profile.m_PlayerState[profile.m_ChallengerSide != 0 ? 0 : 1].total_score;
    // With limits 1000 and 5000, a score of 999 gives 0, 1000 gives 1 and 5000 gives 2. The lower
    // limit is tested first, so it wins if the limits are reversed.
    if (score < rank2) return 0;
    if (score >= rank3) return 2;
    return 1;
}

bool IsLocationTest()
{
    const halde::HdRefCountablePtr<LuaState>& main = GameScripter::GetMainLuaState();
    if (!main) return false;
    // Stays false when GameConfig is no table or the call fails before the assignment.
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
