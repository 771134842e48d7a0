// The select screens' script state in the battle profile's select records.
// The scripts store their state every frame; a rollback of the select scene
// loads a snapshot, which sets the records' restored flags, and the scripts
// take the state back once: every restore call clears the flag.

#include "app/battle/lua/BattleLuaSelectRecords.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "app/battle/lua/BattleLuaArguments.h"
#include "app/battle/profile/BattleProfile.h"

namespace application {

namespace {

using Organizer = BattleProfile::CharselSceneTeamOrganizerData;
using TimeCounter = BattleProfile::ArcadeSelectUITimeCounterData;

// One key of the organiser record: a number, or the one boolean.
struct OrganizerKey {
    const char* m_Name;
    double Organizer::*m_Number;
    bool Organizer::*m_Flag;
};

// The keys in the record's order; the script tables use the same names.
constexpr OrganizerKey kOrganizerKeys[] = {
    {"pid", &Organizer::pid, nullptr},
    {"cursor_x", &Organizer::cursor_x, nullptr},
    {"cursor_y", &Organizer::cursor_y, nullptr},
    {"cursor_z", &Organizer::cursor_z, nullptr},
    {"random_char_iterator", &Organizer::random_char_iterator, nullptr},
    {"random_color_iterator", &Organizer::random_color_iterator, nullptr},
    {"random_team_iterator", &Organizer::random_team_iterator, nullptr},
    {"main_state", &Organizer::main_state, nullptr},
    {"main_wait_frame", &Organizer::main_wait_frame, nullptr},
    {"main_wait_next", &Organizer::main_wait_next, nullptr},
    {"registered_team_state", &Organizer::registered_team_state, nullptr},
    {"registered_team_wait_frame", &Organizer::registered_team_wait_frame, nullptr},
    {"registered_team_wait_next", &Organizer::registered_team_wait_next, nullptr},
    {"registered_team_dialog_cursor", &Organizer::registered_team_dialog_cursor, nullptr},
    {"avatar_select_state", &Organizer::avatar_select_state, nullptr},
    {"avatar_select_wait_frame", &Organizer::avatar_select_wait_frame, nullptr},
    {"avatar_select_wait_next", &Organizer::avatar_select_wait_next, nullptr},
    {"color_select_state", &Organizer::color_select_state, nullptr},
    {"color_select_wait_frame", &Organizer::color_select_wait_frame, nullptr},
    {"color_select_wait_next", &Organizer::color_select_wait_next, nullptr},
    {"color_select_cursor", &Organizer::color_select_cursor, nullptr},
    {"color_select_flg_alternative_color", nullptr, &Organizer::color_select_flg_alternative_color},
    {"color_select_ui_time", &Organizer::color_select_ui_time, nullptr},
    {"color_select_time_count", &Organizer::color_select_time_count, nullptr},
    {"handicap_select_state", &Organizer::handicap_select_state, nullptr},
    {"handicap_select_wait_frame", &Organizer::handicap_select_wait_frame, nullptr},
    {"handicap_select_wait_next", &Organizer::handicap_select_wait_next, nullptr},
    {"handicap_select_cursor", &Organizer::handicap_select_cursor, nullptr},
};
static_assert(std::size(kOrganizerKeys) == 28);

constexpr int kTableArgument = 2;

BattleProfile& Profile() { return BattleProfile::GetInstance(); }

// Stores t[name] when it is a number (not a numeric string); any other value
// keeps what the record held. The records are archived, so NaN and the
// infinities raise the argument error (before anything is stored:
// CheckNumberField runs over every key first).
void ReadNumberField(lua_State* L, int table, const char* name, double& stored)
{
    lua_getfield(L, table, name);
    if (lua_type(L, -1) == LUA_TNUMBER) stored = lua_tonumber(L, -1);
    lua_pop(L, 1);
}

// Raises the argument error when t[name] is NaN or infinite.
void CheckNumberField(lua_State* L, int table, const char* name)
{
    lua_getfield(L, table, name);
    const bool refused = lua_type(L, -1) == LUA_TNUMBER && !std::isfinite(lua_tonumber(L, -1));
    lua_pop(L, 1);
    if (refused) luaL_argerror(L, table, lua_pushfstring(L, "field '%s' is not a finite number", name));
}

void WriteNumberField(lua_State* L, int table, const char* name, double value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, table, name);
}

int PushBoolean(LuaStack& stack, bool value)
{
    lua_pushboolean(stack.GetState(), value ? 1 : 0);
    return 1;
}

// ---------------------------------------------------------------------------
// The team organiser, one per side

int StoreCharselSceneTeamOrganizer(LuaStack& stack)
{
    lua_State* L = stack.GetState();
    const int side = LuaArguments::OptInteger(stack, 1, 0) & 1;
    luaL_checktype(L, kTableArgument, LUA_TTABLE);
    for (const OrganizerKey& key : kOrganizerKeys) {
        if (key.m_Number) CheckNumberField(L, kTableArgument, key.m_Name);
    }
    Organizer& record = Profile().m_CharselSceneTeamOrganizer[side];
    for (const OrganizerKey& key : kOrganizerKeys) {
        if (key.m_Number) {
            ReadNumberField(L, kTableArgument, key.m_Name, record.*key.m_Number);
        } else {
            lua_getfield(L, kTableArgument, key.m_Name);
            record.*key.m_Flag = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
        }
    }
    record.m_FlgStored = true;
    return 0;
}

// Only a side's own state comes back: the stored pid must be the side.
int RestoreCharselSceneTeamOrganizer(LuaStack& stack)
{
    lua_State* L = stack.GetState();
    const int side = LuaArguments::OptInteger(stack, 1, 0) & 1;
    luaL_checktype(L, kTableArgument, LUA_TTABLE);
    Organizer& record = Profile().m_CharselSceneTeamOrganizer[side];
    const bool restore = record.m_FlgStored && record.m_FlgRestored && record.pid == static_cast<double>(side);
    record.m_FlgRestored = false;
    if (!restore) return PushBoolean(stack, false);
    for (const OrganizerKey& key : kOrganizerKeys) {
        if (key.m_Number) {
            WriteNumberField(L, kTableArgument, key.m_Name, record.*key.m_Number);
        } else {
            lua_pushboolean(L, record.*key.m_Flag ? 1 : 0);
            lua_setfield(L, kTableArgument, key.m_Name);
        }
    }
    return PushBoolean(stack, true);
}

// ---------------------------------------------------------------------------
// The select screens' count-down

constexpr int kCounterTableArgument = 1;

constexpr const char* kCounterKeys[] = {"max_time", "time", "count"};

void CheckTimeCounter(lua_State* L)
{
    for (const char* name : kCounterKeys) CheckNumberField(L, kCounterTableArgument, name);
}

void StoreTimeCounter(lua_State* L, TimeCounter& record)
{
    ReadNumberField(L, kCounterTableArgument, "max_time", record.max_time);
    ReadNumberField(L, kCounterTableArgument, "time", record.time);
    ReadNumberField(L, kCounterTableArgument, "count", record.count);
    record.m_FlgStored = true;
}

int InitArcadeSelectUITimeCounter(LuaStack& stack)
{
    lua_State* L = stack.GetState();
    luaL_checktype(L, kCounterTableArgument, LUA_TTABLE);
    CheckTimeCounter(L);
    TimeCounter& record = Profile().m_ArcadeSelectUITimeCounter;
    record = TimeCounter();
    StoreTimeCounter(L, record);
    return 0;
}

int StoreArcadeSelectUITimeCounter(LuaStack& stack)
{
    lua_State* L = stack.GetState();
    luaL_checktype(L, kCounterTableArgument, LUA_TTABLE);
    CheckTimeCounter(L);
    StoreTimeCounter(L, Profile().m_ArcadeSelectUITimeCounter);
    return 0;
}

// A counter without a running time (max_time 0) has nothing to give back.
int RestoreArcadeSelectUITimeCounter(LuaStack& stack)
{
    lua_State* L = stack.GetState();
    luaL_checktype(L, kCounterTableArgument, LUA_TTABLE);
    TimeCounter& record = Profile().m_ArcadeSelectUITimeCounter;
    const bool restore = record.max_time > 0.0 && record.m_FlgStored && record.m_FlgRestored;
    record.m_FlgRestored = false;
    if (!restore) return PushBoolean(stack, false);
    WriteNumberField(L, kCounterTableArgument, "time", record.time);
    WriteNumberField(L, kCounterTableArgument, "count", record.count);
    return PushBoolean(stack, true);
}

constexpr LuaFunctionEntry kSelectRecordFunctions[] = {
    {"StoreCharselSceneTeamOrganizer", &StoreCharselSceneTeamOrganizer},
    {"RestoreCharselSceneTeamOrganizer", &RestoreCharselSceneTeamOrganizer},
    {"InitArcadeSelectUITimeCounter", &InitArcadeSelectUITimeCounter},
    {"StoreArcadeSelectUITimeCounter", &StoreArcadeSelectUITimeCounter},
    {"RestoreArcadeSelectUITimeCounter", &RestoreArcadeSelectUITimeCounter},
};

} // namespace

void AppendBattleSelectRecordFunctions(LuaLibraryEntries& entries)
{
    entries.insert(entries.end(), std::begin(kSelectRecordFunctions), std::end(kSelectRecordFunctions));
}

} // namespace application
