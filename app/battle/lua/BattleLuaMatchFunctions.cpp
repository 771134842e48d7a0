// The Battle library's match, stage and round flow, the sides' game states,
// their inputs and the audience calls.

#include <cstdint>
#include <cstring>

#include "app/battle/BattleBGColorManager.h"
#include "app/battle/BattleSyncBarrier.h"
#include "app/battle/common/BattleAudienceDispatcher.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/lua/BattleLuaArguments.h"
#include "app/battle/lua/BattleLuaFamilies.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/input/Input.h"
#include "app/input/InputNode.h"
#include "app/input/InputTestAction.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"

namespace application {

namespace {

using Arguments = BattleLuaArguments;

// The user slots of the two players of an online game.
constexpr int kOnlineSlotA = -2;
constexpr int kOnlineSlotB = -3;
constexpr std::int32_t kBattleOrderUILimitSeconds = 10;

// GameState's names, by state number.
const char* const kGameStateNames[] = {"ready", "playing", "continue", "game_over", "name_entry", nullptr};
constexpr int kGameStateNameCount = 5;

BattleProfile& Profile() { return BattleProfile::GetInstance(); }
BattleProfile::PlayerState& State(int side) { return Profile().m_PlayerState[side & 1]; }
bool IsPlaying(int side) { return State(side).game_state == BattleProfile::kGameStatePlaying; }

void PushBoolean(LuaStack& stack, bool value) { lua_pushboolean(stack.GetState(), value ? 1 : 0); }

// The port of the side's Input, resolved through its node for a negative
// one (the online node answers the local player's own port); -1 without an
// Input.
int GetPlayerUserID(int side)
{
    const halde::HdRefCountablePtr<Input>& input = State(side).game_operation.m_Input;
    if (!input) return -1;
    int port = input->GetPort();
    if (port < 0 && input->GetOwner()) port = input->GetOwner()->ResolveUserID(input->GetDeviceId(), port);
    return port;
}

// ---------------------------------------------------------------------------
// Match, stage and round

// Battle.InitializeArcadeGame("online" | slotA, slotB)
int Battle_InitializeArcadeGame(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 2);
    lua_State* state = stack.GetState();
    int slotA = kOnlineSlotA;
    int slotB = kOnlineSlotB;
    if (lua_type(state, 1) == LUA_TSTRING) {
        if (std::strcmp(lua_tostring(state, 1), "online") != 0) luaL_error(state, "InitializeArcadeGame(), unkonwn option");
    } else {
        slotA = Arguments::OptIntegerNegativesMinusOne(stack, 1, 0);
        slotB = Arguments::OptIntegerNegativesMinusOne(stack, 2, 1);
        // Two missing users would leave nobody to play: side 0 takes the
        // first slot.
        if (slotA == -1 && slotB == -1) slotA = 0;
    }
    Profile().InitializeArcadeGame(slotA, slotB);
    return 0;
}

// Battle.InitializeStage(cpu, round): cpu 0 plays side 0 by the computer,
// 1 side 1, any other number both; none or a non-number neither.
int Battle_InitializeStage(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    bool cpuA = false;
    bool cpuB = false;
    if (lua_type(state, 1) == LUA_TNUMBER) {
        const std::int32_t cpu = Arguments::Integer(stack, 1);
        cpuA = cpu != 1;
        cpuB = cpu != 0;
    }
    const bool roundGiven = !lua_isnoneornil(state, 2);
    const std::int32_t round = LuaArguments::OptInteger(stack, 2, 1);
    Profile().InitializeStage(cpuA, cpuB, round);
    if (!(roundGiven && round == 0)) BattleAudienceDispatcher::Notify(BattleAudienceDispatcher::kRoundStart);
    return 0;
}

// Battle.InitializeRound(seconds): -1 takes the owner's round time. The
// fighters stay locked until the round script releases them.
int Battle_InitializeRound(LuaStack& stack)
{
    const std::int32_t seconds = LuaArguments::OptFiniteInteger(stack, 1, -1, INT32_MIN, INT32_MAX);
    Profile().InitializeRound(seconds);
    PlayerPort::GetInstance().SetOperationLock(true);
    BattleBGColorManager::GetInstance().ResetEffect();
    return 0;
}

int Battle_Round(LuaStack& stack)
{
    Arguments::PushNumber(stack, Profile().m_Round);
    return 1;
}

int Battle_RoundIncrement(LuaStack& stack)
{
    BattleProfile& profile = Profile();
    if (profile.m_Round < INT32_MAX) ++profile.m_Round;
    Arguments::PushNumber(stack, profile.m_Round);
    BattleAudienceDispatcher::Notify(BattleAudienceDispatcher::kRoundStart);
    return 1;
}

// Battle.RoundTimeCountDown(run): whether the clock runs. While an online
// battle re-simulates, the clock ran only at sync frames strictly inside
// the recorded round; the frames compare as unsigned 32-bit numbers, as the
// player port's lock does, so an unset end frame (-1) never closes the
// window and an unset begin frame keeps it shut.
int Battle_RoundTimeCountDown(LuaStack& stack)
{
    BattleProfile& profile = Profile();
    if (Arguments::IsPresent(stack, 1)) profile.RoundTimeCountDown(LuaArguments::Flag(stack, 1));
    bool running = profile.m_FlgRoundTimeCountDown;
    const OnlineMatching& matching = GetOnlineMatching();
    if (IsInOnlineRoom(matching) && matching.IsGameSyncRunning()) {
        const auto frame = static_cast<std::uint32_t>(matching.GetSyncFrameCount());
        const auto begin = static_cast<std::uint32_t>(profile.m_RoundBeginFrame);
        const auto end = static_cast<std::uint32_t>(profile.m_RoundEndFrame);
        running = running && begin < frame && frame < end;
    }
    PushBoolean(stack, running);
    return 1;
}

// Battle.SyncBarrier(frame): in a synchronised match, the script's next
// write into the battle comes in sync frame `frame`, where its wait ends;
// the session simulates that frame only with every input up to it
// confirmed. Outside one it does nothing.
int Battle_SyncBarrier(LuaStack& stack)
{
    const std::int32_t frame = LuaArguments::OptFiniteInteger(stack, 1, -1, -1, INT32_MAX);
    const OnlineMatching& matching = GetOnlineMatching();
    if (IsInOnlineRoom(matching) && matching.IsGameSyncRunning()) BattleSyncBarrier::GetInstance().Request(frame);
    return 0;
}

int Battle_RoundTimeIsOver(LuaStack& stack)
{
    PushBoolean(stack, Profile().IsRoundTimeOver());
    return 1;
}

int Battle_RoundTimeCount(LuaStack& stack)
{
    Arguments::PushNumber(stack, Profile().GetRoundTime());
    return 1;
}

// Battle.GetBattleTime(limit): milliseconds elapsed of a limit in seconds
// (0 or none: the owner's training limit), in single precision as the
// scripts' numbers are.
int Battle_GetBattleTime(LuaStack& stack)
{
    std::int32_t limit = LuaArguments::OptInteger(stack, 1, 0);
    if (limit == 0) limit = static_cast<std::int32_t>(OwnerSetting::GetInstance().GetTrainingLimit());
    const float left = static_cast<float>(Profile().m_RoundTimeCount) / static_cast<float>(BattleProfile::kOneSecond);
    const float elapsed = static_cast<float>(static_cast<std::uint32_t>(limit)) - left;
    Arguments::PushNumber(stack, LuaArguments::TruncateToInteger(elapsed * 1000.0f));
    return 1;
}

int Battle_SetTimeAttackBaseTime(LuaStack& stack)
{
    const std::int32_t seconds = LuaArguments::OptFiniteInteger(stack, 1, 0, INT32_MIN, INT32_MAX);
    CoinIndicator::GetInstance().SetTimeAttackBaseTime(seconds);
    return 0;
}

// ---------------------------------------------------------------------------
// Game states

// Battle.GameState(side, state): sets the state when given (the profile may
// refuse the change), returns the name of the state now.
int Battle_GameState(LuaStack& stack)
{
    const int side = Arguments::Side(stack, 1);
    if (Arguments::IsPresent(stack, 2)) {
        const int state = LuaArguments::Option(stack, 2, nullptr, kGameStateNames);
        Profile().SetGameState(side, state);
    }
    const std::int32_t current = State(side).game_state;
    if (current >= 0 && current < kGameStateNameCount) {
        lua_pushstring(stack.GetState(), kGameStateNames[current]);
    } else {
        lua_pushnil(stack.GetState());
    }
    return 1;
}

int Battle_HumanPlayerCount(LuaStack& stack)
{
    Arguments::PushNumber(stack, static_cast<std::int32_t>(IsPlaying(0)) + static_cast<std::int32_t>(IsPlaying(1)));
    return 1;
}

int Battle_IsHuman(LuaStack& stack)
{
    if (lua_isnoneornil(stack.GetState(), 1)) {
        PushBoolean(stack, IsPlaying(0) || IsPlaying(1));
    } else {
        PushBoolean(stack, IsPlaying(Arguments::Side(stack, 1)));
    }
    return 1;
}

int Battle_IsIntrude(LuaStack& stack)
{
    PushBoolean(stack, IsPlaying(0) && IsPlaying(1));
    return 1;
}

int Battle_ChallengerSide(LuaStack& stack)
{
    Arguments::PushNumber(stack, Profile().m_ChallengerSide != 0 ? 1 : 0);
    return 1;
}

// Battle.IsVersusLimit(): the wins of the first playing side that still has
// a member to send reach the owner's versus limit (0: no limit).
int Battle_IsVersusLimit(LuaStack& stack)
{
    std::uint32_t wins = 0;
    for (int side = 0; side < BattleProfile::kSideCount; ++side) {
        const BattleProfile::PlayerState& state = State(side);
        if (state.game_state != BattleProfile::kGameStatePlaying) continue;
        if (state.team.m_MemberCount == state.team.m_RetiredMemberCount) continue;
        wins = static_cast<std::uint32_t>(state.win_count);
        break;
    }
    const std::uint32_t limit = OwnerSetting::GetInstance().GetVersusLimit();
    PushBoolean(stack, limit != 0 && wins >= limit);
    return 1;
}

// ---------------------------------------------------------------------------
// Inputs

// Battle.Operation(side, action, held): the action was pressed this frame,
// or with held is held now.
int Battle_Operation(LuaStack& stack)
{
    const int side = Arguments::Side(stack, 1);
    const char* action = LuaArguments::String(stack, 2);
    const bool held = LuaArguments::Flag(stack, 3);
    const BattleProfile::GameOperation& operation = State(side).game_operation;
    PushBoolean(stack, InputTestAction(held ? operation.m_ThisFrameOp : operation.m_RisingEdgeOp, action));
    return 1;
}

// Battle.SetPlayerInputOperation(side, slot): the side (its lowest bit)
// reads the user input of the slot, in the profile and in its fighter.
int Battle_SetPlayerInputOperation(LuaStack& stack)
{
    const int side = LuaArguments::OptInteger(stack, 1, 0) & 1;
    const int slot = LuaArguments::OptInteger(stack, 2, 0);
    BattleProfile::GetInstance().SetPlayerInputOperation(side, slot);
    return 0;
}

// Battle.GetPlayerUserID(side): one side's user id, or both sides' in order.
int Battle_GetPlayerUserID(LuaStack& stack)
{
    if (lua_isnoneornil(stack.GetState(), 1)) {
        Arguments::PushNumber(stack, GetPlayerUserID(0));
        Arguments::PushNumber(stack, GetPlayerUserID(1));
        return 2;
    }
    Arguments::PushNumber(stack, GetPlayerUserID(Arguments::Side(stack, 1)));
    return 1;
}

int Battle_GetControllerUserID(LuaStack& stack)
{
    Arguments::PushNumber(stack, GetPlayerUserID(Arguments::Side(stack, 1)));
    return 1;
}

int Battle_GetControllerStyle(LuaStack& stack)
{
    const halde::HdRefCountablePtr<Input>& input = State(Arguments::Side(stack, 1)).game_operation.m_Input;
    InputNode* node = input ? input->GetOwner() : nullptr;
    Arguments::PushNumber(stack, node ? node->GetControllerStyle(input->GetDeviceId()) : 0);
    return 1;
}

// Battle.CoinOpButtonMap(side, map): stores a given map, returns the map.
int Battle_CoinOpButtonMap(LuaStack& stack)
{
    const int side = Arguments::OptStrictSide(stack, 1, 0);
    std::int32_t& map = State(side).coin_op_button_map;
    if (!lua_isnoneornil(stack.GetState(), 2)) map = Arguments::Integer(stack, 2);
    Arguments::PushNumber(stack, map);
    return 1;
}

int Battle_MemoryBattleBgName(LuaStack& stack)
{
    const char* name = lua_isnoneornil(stack.GetState(), 1) ? "bg00" : LuaArguments::String(stack, 1);
    Profile().m_BattleBgName = name;
    return 0;
}

// ---------------------------------------------------------------------------
// Audience and select screens

int Battle_NotifyAudienceEvent(LuaStack& stack)
{
    static const char* const kNames[] = {"fight_call", "ko_call", "winner_call", "cache_1p", "cache_2p", nullptr};
    static constexpr std::int32_t kEvents[] = {
        BattleAudienceDispatcher::kRoundCall,   BattleAudienceDispatcher::kKOCall,
        BattleAudienceDispatcher::kWinnerCall,  BattleAudienceDispatcher::kHoldPlayer1,
        BattleAudienceDispatcher::kHoldPlayer2,
    };
    const int index = LuaArguments::Option(stack, 1, nullptr, kNames);
    BattleAudienceDispatcher::Notify(kEvents[index]);
    return 0;
}

int Battle_GetAvatarSelectUILimitTime(LuaStack& stack)
{
    const OwnerSetting& settings = OwnerSetting::GetInstance();
    Arguments::PushNumber(stack, settings.IsRarryMode() ? -1 : static_cast<std::int32_t>(settings.GetAvatarSelectTime()));
    return 1;
}

int Battle_GetBattleOrderUILimitTime(LuaStack& stack)
{
    Arguments::PushNumber(stack, kBattleOrderUILimitSeconds);
    return 1;
}

int Battle_InitializeSingleBattleMode(LuaStack&)
{
    for (BattleProfile::PlayerState& state : Profile().m_PlayerState) state.single_battle_win_count = 0;
    return 0;
}

int Battle_IncrementSingleBattleWinCount(LuaStack& stack)
{
    std::int32_t& count = State(Arguments::OptStrictSide(stack, 1, 0)).single_battle_win_count;
    if (count < INT32_MAX) ++count;
    return 0;
}

int Battle_SingleBattleWinCount(LuaStack& stack)
{
    Arguments::PushNumber(stack, State(Arguments::OptStrictSide(stack, 1, 0)).single_battle_win_count);
    return 1;
}

} // namespace

void AppendBattleMatchFunctions(LuaLibraryEntries& entries)
{
    const LuaLibraryEntries family = {
        {"InitializeArcadeGame", &Battle_InitializeArcadeGame},
        {"InitializeStage", &Battle_InitializeStage},
        {"InitializeRound", &Battle_InitializeRound},
        {"Round", &Battle_Round},
        {"RoundIncrement", &Battle_RoundIncrement},
        {"RoundTimeCountDown", &Battle_RoundTimeCountDown},
        {"RoundTimeIsOver", &Battle_RoundTimeIsOver},
        {"SyncBarrier", &Battle_SyncBarrier},
        {"RoundTimeCount", &Battle_RoundTimeCount},
        {"GetBattleTime", &Battle_GetBattleTime},
        {"SetTimeAttackBaseTime", &Battle_SetTimeAttackBaseTime},
        {"GameState", &Battle_GameState},
        {"HumanPlayerCount", &Battle_HumanPlayerCount},
        {"IsHuman", &Battle_IsHuman},
        {"IsIntrude", &Battle_IsIntrude},
        {"ChallengerSide", &Battle_ChallengerSide},
        {"IsVersusLimit", &Battle_IsVersusLimit},
        {"Operation", &Battle_Operation},
        {"SetPlayerInputOperation", &Battle_SetPlayerInputOperation},
        {"GetPlayerUserID", &Battle_GetPlayerUserID},
        {"GetControllerUserID", &Battle_GetControllerUserID},
        {"GetControllerStyle", &Battle_GetControllerStyle},
        {"CoinOpButtonMap", &Battle_CoinOpButtonMap},
        {"MemoryBattleBgName", &Battle_MemoryBattleBgName},
        {"NotifyAudienceEvent", &Battle_NotifyAudienceEvent},
        {"GetAvatarSelectUILimitTime", &Battle_GetAvatarSelectUILimitTime},
        {"GetBattleOrderUILimitTime", &Battle_GetBattleOrderUILimitTime},
        {"InitializeSingleBattleMode", &Battle_InitializeSingleBattleMode},
        {"IncrementSingleBattleWinCount", &Battle_IncrementSingleBattleWinCount},
        {"SingleBattleWinCount", &Battle_SingleBattleWinCount},
    };
    entries.insert(entries.end(), family.begin(), family.end());
}

} // namespace application
