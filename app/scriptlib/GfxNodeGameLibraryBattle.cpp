// The battle display's members of the movies' library `game`.

#include <string>

#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/script/LuaProtectedCall.h"
#include "app/scriptlib/GfxNodeGameLibrary.h"
#include "app/ui/GFX_ImagePosition.h"

namespace application::gfx_game_detail {

namespace {

// The character whose fighters carry the special item.
constexpr int kSpecialItemCharacter = 14;

// Does not limit the side itself: callers pass it through MaskSide or check IsExactSide first.
PlayerController& Fighter(int side) { return PlayerPort::GetInstance().GetPlayer(side); }

// Masks the side again, so any integer selects one of the two teams; 3 gives team 1.
const TeamProfile& Team(int side) { return BattleProfile::GetInstance().m_PlayerState[side & 1].team; }

int GetRoundTime(LuaStack& stack)
{
    const BattleProfile& profile = BattleProfile::GetInstance();
    // An unlimited round is reported as -1, which movies have to tell apart from a time.
    return PushNumber(stack.GetState(), profile.m_FlgRoundTimeInfinite ? -1 : profile.GetRoundTime());
}

// Current over full health, never below 0.
int GetFighterHealth(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const std::int32_t side = ReadInt(state, 1);
    // A side such as 2 answers 0 here instead of wrapping to side 0, and the check must precede
    // the fighter lookup.
    if (!IsExactSide(side)) return PushNumber(state, 0);
    const PlayerHealth& health = Fighter(side).m_health;
    // Also keeps the division below from having a zero divisor.
    if (health.m_FullHealth <= 0) return PushNumber(state, 0);
    // The casts matter: 450 of 1000 gives 0.45, where integer division would give 0. Only the
    // lower end is clamped, so health above full yields more than 1.
    const float ratio = static_cast<float>(health.m_health) / static_cast<float>(health.m_FullHealth);
    return PushNumber(state, ratio < 0.0f ? 0.0f : ratio);
}

// Reads leniently, so a missing argument counts as 0 and answers for side 0.
int GetFighterGuard(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    return PushNumber(state, Fighter(MaskSide(ReadInt(state, 1))).m_GuardHardiness.GetShare());
}

// The strict read makes a missing or non-numeric side a Lua error, unlike GetFighterGuard.
int GetAvailableTeamMemberCount(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    return PushNumber(state, Team(MaskSide(ReadStrictInt(state, 1))).GetActiveMemberCount());
}

// The id of entry index when it is below the member count (a negative
// index is not), else -1.
std::int32_t MemberAt(const TeamProfile& team, std::int64_t index)
{
    const std::int64_t count = team.m_MemberCount;
    // The last test bounds the array itself, so a member count larger than the array cannot lead
    // to a read past its end.
    if (index < 0 || index >= count || index >= TeamProfile::kMaxMemberCount) return -1;
    return team.m_Member[index].avatar_id;
}

int GetAvailableTeamMember(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const TeamProfile& team = Team(MaskSide(ReadStrictInt(state, 1)));
    const std::int32_t n = ReadStrictInt(state, 2);
    // Entry n counts from the first member not yet retired. With three members and one retired, n
    // = 0 reads index 1, n = 1 reads index 2, and n = 2 reaches index 3 and gives -1. The sum is
    // formed in 64 bits, so a large n cannot overflow.
    return PushNumber(state, MemberAt(team, static_cast<std::int64_t>(n) + team.m_RetiredMemberCount));
}

int GetPowerGaugeMAXStock(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const PlayerSkillPower& power = Fighter(MaskSide(ReadStrictInt(state, 1))).m_SkillPower;
    // The result is one more than the stored maximum, so 3 is pushed as 4. Adding in double avoids
    // integer overflow.
    return PushNumber(state, static_cast<double>(power.m_MaxStockCount) + 1.0);
}

int GetPlayerPowerValue(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const std::int32_t side = ReadStrictInt(state, 1);
    if (!IsExactSide(side)) return PushNumber(state, 0);
    const PlayerSkillPower& power = Fighter(side).m_SkillPower;
    // Whole stocks plus the gauge in progress as a fraction: 2 stocks and a value of 50 give 2.5.
    return PushNumber(state, static_cast<float>(power.m_StockCount) + power.m_Value / 100.0f);
}

int GetPlayerCCValue(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const std::int32_t side = ReadStrictInt(state, 1);
    if (!IsExactSide(side)) return PushNumber(state, 0);
    return PushNumber(state, Fighter(side).m_CCPower.GetShare());
}

int GetCCGaugeMAXNum(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const std::int32_t side = ReadStrictInt(state, 1);
    if (!IsExactSide(side)) return PushNumber(state, 0);
    // Converts the maximum to units of 100, so 300 gives 3.
    return PushNumber(state, Fighter(side).m_CCPower.m_MaxValue / 100.0f);
}

int GetSpecialItemVisible(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    return PushBoolean(state, Fighter(MaskSide(ReadInt(state, 1))).GetCharacterId() == kSpecialItemCharacter);
}

int GetSpecialItemNum(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const PlayerController& fighter = Fighter(MaskSide(ReadInt(state, 1)));
    // Uses the same test as GetSpecialItemVisible, so a fighter for whom the item is hidden also
    // reports a count of 0.
    const bool carries = fighter.GetCharacterId() == kSpecialItemCharacter;
    return PushNumber(state, carries ? static_cast<double>(fighter.m_AvatarDependModeLevel) : 0.0);
}

// 0 while both sides are on their last member: the display shows no round
// number in a final stand.
int GetRoundCount(LuaStack& stack)
{
    const BattleProfile& profile = BattleProfile::GetInstance();
    // Both teams must be down to one active member; one against two still shows the round.
    const bool lastStand = Team(0).GetActiveMemberCount() == 1 && Team(1).GetActiveMemberCount() == 1;
    return PushNumber(stack.GetState(), lastStand ? 0 : profile.m_Round);
}

// The entry of the image-position table's group, read in the main state
// that holds it; 0 while it is not loaded, for a group that is no table and
// for an entry that is no number.
int GetImageParameter(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const char* groupText = ReadText(state, 1);
    const char* keyText = ReadText(state, 2);
    const GFX_ImagePosition& positions = GFX_ImagePosition::GetInstance();
    LuaState* main = GameScripterMainState();
    // Everything is checked before the main state is used, so a missing name or an unready table
    // costs no Lua call there.
    if (!groupText || !keyText || !positions.IsReady() || !main) return PushNumber(state, 0);
    // The names are copied because their text belongs to this node's Lua stack, while the lookup
    // runs in another state.
    const std::string group = groupText;
    const std::string key = keyText;
    // Stays 0 if the lookup returns early or is cut short by a Lua error.
    double value = 0.0;
    CallLuaProtected(main->GetState(), [&](lua_State* owner) {
        // The reference is an index into the main state's registry and means nothing in the node's
        // own state.
        lua_rawgeti(owner, LUA_REGISTRYINDEX, positions.GetTableRef());
        if (!lua_istable(owner, -1)) return;
        lua_getfield(owner, -1, group.c_str());
        if (!lua_istable(owner, -1)) return;
        lua_getfield(owner, -1, key.c_str());
        // Tests the exact type, so a numeric string such as "12" is not converted and leaves the
        // 0.
        if (lua_type(owner, -1) == LUA_TNUMBER) value = lua_tonumber(owner, -1);
    });
    return PushNumber(state, value);
}

} // namespace

// Adds at the end of the list, so entries from groups appended earlier are kept.
void AppendBattleMembers(LuaLibraryEntries& entries)
{
    entries.insert(entries.end(), {
        {"GetRoundTime", &GetRoundTime},
        {"GetFighterHealth", &GetFighterHealth},
        {"GetFighterGuard", &GetFighterGuard},
        {"GetAvailableTeamMemberCount", &GetAvailableTeamMemberCount},
        {"GetAvailableTeamMember", &GetAvailableTeamMember},
        {"GetPowerGaugeMAXStock", &GetPowerGaugeMAXStock},
        {"GetPlayerPowerValue", &GetPlayerPowerValue},
        {"GetPlayerCCValue", &GetPlayerCCValue},
        {"GetCCGaugeMAXNum", &GetCCGaugeMAXNum},
        {"GetSpecialItemVisible", &GetSpecialItemVisible},
        {"GetSpecialItemNum", &GetSpecialItemNum},
        {"GetRoundCount", &GetRoundCount},
        {"GetImageParameter", &GetImageParameter},
    });
}

} // namespace application::gfx_game_detail
