/*
 * Gathers the six function families into one list, registers it as the Battle table, and sets the
 * round clock's pace from the script settings. BattleProfile::RegisterLuaLibrary runs both steps,
 * so GameParams must already be filled in that state or the clock gets the default step.
 */
#include "app/battle/lua/BattleLuaLibrary.h"

#include <utility>

#include "app/battle/lua/BattleLuaFamilies.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaState.h"
#include "halde/HdDebuggerLog.h"

namespace application {

void RegisterBattleLuaLibrary(LuaState& state)
{
    LuaLibraryEntries entries;
    AppendBattleMatchFunctions(entries);
    AppendBattleTeamFunctions(entries);
    AppendBattleArcadeFunctions(entries);
    AppendBattleFighterFunctions(entries);
    AppendBattleTrainingFunctions(entries);
    AppendBattleWatchFunctions(entries);
    RegisterLuaLibrary(state, "Battle", std::move(entries));
}

std::int32_t ReadRoundTimeStep(lua_State* state)
{
    // Up to three values are pushed below, depending on how far the lookup gets; restoring this
    // height drops them on each path.
    const int top = lua_gettop(state);
    std::int32_t frames = 0;
    lua_getfield(state, LUA_GLOBALSINDEX, "GameParams");
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, "Player");
        if (lua_istable(state, -1)) {
            lua_getfield(state, -1, "battle_countdown_frame");
            if (lua_isnumber(state, -1)) {
                // A count such as 0.5 truncates to 0 and so takes the default step below.
                frames = LuaArguments::TruncateToInteger(static_cast<float>(lua_tonumber(state, -1)));
            }
        }
    }
    lua_settop(state, top);
    // The step is a second divided by the frames: without a positive count
    // there is none to take, and the clock keeps its default pace.
    if (frames < 1) {
        halde::DebugLogPrintf("> BattleProfile: RegisterLuaLibrary: GameParams.Player.battle_countdown_frame is not a "
                              "positive number of frames; the round clock keeps %d per frame\n",
                              static_cast<int>(BattleProfile::kDefaultRoundTimeStep));
        return BattleProfile::kDefaultRoundTimeStep;
    }
    // Integer division drops the remainder: at 60 frames, 65536 / 60 gives 1092, so 60 steps add
    // up to 65520.
    return BattleProfile::kOneSecond / frames;
}

void BattleProfile::RegisterLuaLibrary(LuaState& state)
{
    RegisterBattleLuaLibrary(state);
    GetInstance().m_RoundTimeStep = ReadRoundTimeStep(state.GetState());
}

} // namespace application
