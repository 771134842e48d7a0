// The select screens' members of the movies' library `game`.

#include "app/battle/profile/BattleProfile.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "app/script/LuaProtectedCall.h"
#include "app/scriptlib/GfxNodeGameLibrary.h"
#include "app/ui/GFX_dispatcherHook.h"

namespace application::gfx_game_detail {

namespace {

// Online matches and replays always play two rounds to win.
constexpr int kOnlineSceneMode = 8;
constexpr int kReplaySceneMode = 9;
constexpr std::int32_t kFixedMaxWinCount = 2;

BattleProfile::PlayerState& Side(int side) { return BattleProfile::GetInstance().m_PlayerState[side & 1]; }

int GetSingleBattleMaxWinCount(LuaStack& stack)
{
    const int mode = CoinIndicator::GetInstance().GetSceneMode();
    if (mode == kOnlineSceneMode || mode == kReplaySceneMode) return PushNumber(stack.GetState(), kFixedMaxWinCount);
    return PushNumber(stack.GetState(), OwnerSetting::GetInstance().GetRound());
}

int GetSingleBattleWinCount(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const std::int32_t side = ReadInt(state, 1);
    if (!IsExactSide(side)) return PushNumber(state, 0);
    return PushNumber(state, Side(side).single_battle_win_count);
}

// Entry slot of the table GameConfig[tableName] in the main state, as an
// integer; 0 without a host, for a missing table and an entry that is no
// number.
int PushGameConfigEntry(lua_State* state, const char* tableName)
{
    const std::int32_t slot = ReadInt(state, 1);
    LuaState* main = GameScripterMainState();
    std::int32_t value = 0;
    if (main) {
        CallLuaProtected(main->GetState(), [&](lua_State* owner) {
            lua_getglobal(owner, "GameConfig");
            if (!lua_istable(owner, -1)) return;
            lua_getfield(owner, -1, tableName);
            if (!lua_istable(owner, -1)) return;
            lua_pushnumber(owner, slot);
            lua_gettable(owner, -2);
            if (lua_type(owner, -1) == LUA_TNUMBER) value = ReadInt(owner, -1);
        });
    }
    return PushNumber(state, value);
}

int GetCharacterTable(LuaStack& stack) { return PushGameConfigEntry(stack.GetState(), "CharacterSelectTable"); }

int GetReversideCharacter(LuaStack& stack)
{
    return PushGameConfigEntry(stack.GetState(), "CharacterSelectMapTableReverseSide");
}

// Stores the character under the masked side's cursor and tells the other
// nodes, with the side as it was given.
int SetUICurrentAvatar(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const std::int32_t side = ReadInt(state, 1);
    Side(MaskSide(side)).ui_current_avatar = ReadInt(state, 2);
    const GFxValue argument(static_cast<double>(side));
    GFX_dispatcherHook::Broadcast("NodeEventCharaSelCurrentAvatar", &argument, 1);
    return 0;
}

// The id of team entry n when n is below the member count, else -1.
int PushTeamMember(lua_State* state)
{
    const TeamProfile& team = Side(MaskSide(ReadInt(state, 1))).team;
    const auto n = static_cast<std::uint32_t>(ReadInt(state, 2));
    const bool present = n < team.m_MemberCount && n < TeamProfile::kMaxMemberCount;
    return PushNumber(state, present ? team.m_Member[n].avatar_id : -1);
}

int GetPlayerSelectCharacter(LuaStack& stack) { return PushTeamMember(stack.GetState()); }

int GetTeamMemberCount(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    return PushNumber(state, Side(MaskSide(ReadInt(state, 1))).team.m_MemberCount);
}

} // namespace

void AppendSelectMembers(LuaLibraryEntries& entries)
{
    entries.insert(entries.end(), {
        {"GetSingleBattleMaxWinCount", &GetSingleBattleMaxWinCount},
        {"GetSingleBattleWinCount", &GetSingleBattleWinCount},
        {"GetCharacterTable", &GetCharacterTable},
        {"GetReversideCharacter", &GetReversideCharacter},
        {"SetUICurrentAvatar", &SetUICurrentAvatar},
        {"GetPlayerSelectCharacter", &GetPlayerSelectCharacter},
        {"GetPlayerDecisionInfo", &GetTeamMemberCount},
        {"GetTeamMemberCount", &GetTeamMemberCount},
        {"GetTeamMember", &GetPlayerSelectCharacter},
    });
}

} // namespace application::gfx_game_detail
