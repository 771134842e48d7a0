#include <cstdint>

#include "app/battle/lua/BattleLuaArguments.h"
#include "app/battle/lua/BattleLuaFamilies.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/onlinebase/OnlineMatching.h"

namespace application {

namespace {

// The members of a watched player's team.
constexpr std::uint32_t kWatchTeamSize = 3;

BattleProfile& Profile() { return BattleProfile::GetInstance(); }

int GetTeamMemberAvatarID_WatchGame(LuaStack& stack)
{
    const int side = BattleLuaArguments::Side(stack, 1);
    const std::int32_t index = BattleLuaArguments::Integer(stack, 2);
    // A negative index reads as a huge unsigned one: no member.
    const int id = static_cast<std::uint32_t>(index) >= kWatchTeamSize
                       ? 0
                       : GetOnlineMatching().DoWatchGame_GetTeamMemberAvatarID(side, index);
    BattleLuaArguments::PushNumber(stack, id);
    return 1;
}

// Only the call with the side alone appends; the online layer moves the
// side's first pending member into its team.
int TeamAppendMember_WatchGame(LuaStack& stack)
{
    if (lua_gettop(stack.GetState()) != 1) return 0;
    const int side = BattleLuaArguments::Side(stack, 1);
    GetOnlineMatching().DoWatchGame_TeamAppendMember(side);
    return 0;
}

int IsExistRegisteredTeam_WatchGame(LuaStack& stack)
{
    const int side = LuaArguments::OptInteger(stack, 1, 0) & 1;
    const OnlineTeamEntry member = GetOnlineMatching().GetWatchGameTeamEntry(side, 0);
    lua_pushboolean(stack.GetState(), member.m_AvatarID != -1);
    return 1;
}

// The member at index mod 3; a negative remainder is no member.
int GetRegisteredTeamMember_WatchGame(LuaStack& stack)
{
    const int side = LuaArguments::OptInteger(stack, 1, 0) & 1;
    const std::int32_t index = LuaArguments::OptInteger(stack, 2, 0) % static_cast<std::int32_t>(kWatchTeamSize);
    OnlineTeamEntry member;
    if (index >= 0) member = GetOnlineMatching().GetWatchGameTeamEntry(side, index);
    BattleLuaArguments::PushNumber(stack, member.m_AvatarID);
    BattleLuaArguments::PushNumber(stack, member.m_Color);
    lua_pushboolean(stack.GetState(), member.m_FlgAlternativeColor);
    return 3;
}

// Only the call with exactly one argument sets the flag; any call answers it.
int WatchGame_InputRecordOn(LuaStack& stack)
{
    BattleProfile& profile = Profile();
    if (lua_gettop(stack.GetState()) == 1) profile.m_FlgWatchGameInputRecord = LuaArguments::Flag(stack, 1);
    lua_pushboolean(stack.GetState(), profile.m_FlgWatchGameInputRecord);
    return 1;
}

int WatchGame_InputModeOn(LuaStack& stack)
{
    const bool on = LuaArguments::Flag(stack, 1);
    for (BattleProfile::PlayerState& state : Profile().m_PlayerState) state.game_operation.m_FlgWatchGameInput = on;
    return 0;
}

// Never raises: anything that is not a number is frame 0.
int WatchGame_SetFrame(LuaStack& stack)
{
    const std::int32_t frame = LuaArguments::LenientInteger(stack, 1);
    BattleProfile& profile = Profile();
    for (BattleProfile::PlayerState& state : profile.m_PlayerState) state.game_operation.m_WatchGameFrame = frame;
    profile.m_WatchGameFrame = frame;
    return 0;
}

// Side 0 first, as the input step reads them.
int WatchGame_OperationUpdate(LuaStack&)
{
    for (BattleProfile::PlayerState& state : Profile().m_PlayerState) state.game_operation.Update();
    return 0;
}

// The word goes out as every numeric result does, through `float`: words
// above 2^24 lose their low bits.
int DebugThisFrameOp(LuaStack& stack)
{
    const int side = BattleLuaArguments::Side(stack, 1);
    const std::uint32_t word = Profile().m_PlayerState[side].game_operation.m_ThisFrameOp;
    BattleLuaArguments::PushNumber(stack, static_cast<float>(word));
    return 1;
}

int DebugGetConfirmedFrame(LuaStack& stack)
{
    const OnlineMatching& matching = GetOnlineMatching();
    const bool synced = IsInOnlineRoom(matching) && matching.IsGameSyncRunning();
    const std::int32_t frame = synced ? matching.GetSyncConfirmedFrame() : 0;
    BattleLuaArguments::PushNumber(stack, frame);
    return 1;
}

// The frame the synchroniser simulates, -1 outside a room whose game sync
// runs: a synchronised match's script times its waits by it, since it is
// resumed again in every re-simulated frame.
int DebugGetSyncFrame(LuaStack& stack)
{
    const OnlineMatching& matching = GetOnlineMatching();
    const bool synced = IsInOnlineRoom(matching) && matching.IsGameSyncRunning();
    BattleLuaArguments::PushNumber(stack, synced ? matching.GetSyncFrameCount() : -1);
    return 1;
}

} // namespace

void AppendBattleWatchFunctions(LuaLibraryEntries& entries)
{
    entries.insert(entries.end(), {
                                      {"GetTeamMemberAvatarID_WatchGame", &GetTeamMemberAvatarID_WatchGame},
                                      {"TeamAppendMember_WatchGame", &TeamAppendMember_WatchGame},
                                      {"IsExistRegisteredTeam_WatchGame", &IsExistRegisteredTeam_WatchGame},
                                      {"GetRegisteredTeamMember_WatchGame", &GetRegisteredTeamMember_WatchGame},
                                      {"WatchGame_InputRecordOn", &WatchGame_InputRecordOn},
                                      {"WatchGame_InputModeOn", &WatchGame_InputModeOn},
                                      {"WatchGame_SetFrame", &WatchGame_SetFrame},
                                      {"WatchGame_OperationUpdate", &WatchGame_OperationUpdate},
                                      {"DebugThisFrameOp", &DebugThisFrameOp},
                                      {"DebugGetConfirmedFrame", &DebugGetConfirmedFrame},
                                      {"DebugGetSyncFrame", &DebugGetSyncFrame},
                                  });
}

} // namespace application
