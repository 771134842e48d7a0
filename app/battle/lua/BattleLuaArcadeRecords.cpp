// The arcade ending's ranks and special intrusions, the trophy counters of
// a battle and the online per-character records.

#include "app/battle/lua/BattleLuaArcadeRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/lua/BattleLuaArguments.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/battle/profile/BattleProfileEnvironment.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/progress/GameProgress.h"
#include "app/save/SceneMode.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaNumber.h"
#include "app/script/LuaProtectedCall.h"

namespace application {

namespace {

using Args = BattleLuaArguments;
using PlayerState = BattleProfile::PlayerState;

BattleProfile& Profile() { return BattleProfile::GetInstance(); }
int OptSide(LuaStack& stack, int index) { return LuaArguments::OptInteger(stack, index, 0) & 1; }

int PushBoolean(LuaStack& stack, bool value)
{
    lua_pushboolean(stack.GetState(), value ? 1 : 0);
    return 1;
}

int PushNumber(LuaStack& stack, std::int32_t value)
{
    Args::PushNumber(stack, value);
    return 1;
}

void AddWrapping(std::int32_t& counter, std::int32_t amount)
{
    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + static_cast<std::uint32_t>(amount));
}

// ---------------------------------------------------------------------------
// Finishes and opponents

// The finish the side landed, from the rank of the command that last hurt
// the other side: 1 a super special, 2 a Zenith, 0 anything else. The same
// grouping counts the online records' finishes.
int KOCommandRank(LuaStack& stack)
{
    const int side = Args::Side(stack, 1);
    switch (BattleProfileEnvironment::GetCurrent().GetLastDamagedCommandRank(1 - side)) {
    case 3:
    case 4:
    case 8:
    case 9: return PushNumber(stack, 1);
    case 5:
    case 10: return PushNumber(stack, 2);
    default: return PushNumber(stack, 0);
    }
}

// The opponents one run can list: far more than an arcade run fights, and
// few enough that a script looping on the call cannot grow the lists (which
// the ending turns into figures) without bound.
constexpr std::size_t kMaxLoseEnemyCount = 256;

// The side picks one of the two records: only 0 and 1 are taken. A full
// list takes no more.
int SetLoseEnemyInfo(LuaStack& stack)
{
    const int side = lua_isnoneornil(stack.GetState(), 1) ? 0 : Args::StrictSide(stack, 1);
    const std::int32_t id = LuaArguments::OptInteger(stack, 2, 0);
    const std::int32_t colour = LuaArguments::OptInteger(stack, 3, 0);
    PlayerState& state = Profile().m_PlayerState[side];
    if (state.lose_enemy_info1.size() >= kMaxLoseEnemyCount) return 0;
    state.lose_enemy_info1.push_back(id);
    state.lose_enemy_info2.push_back(colour);
    return 0;
}

int GetCongratulationType(LuaStack& stack) { return PushNumber(stack, GetCongratulationsRank()); }

// ---------------------------------------------------------------------------
// Ranks and special intrusions

int ResetArcadeSpecialIntrudeParam(LuaStack&)
{
    BattleProfile& profile = Profile();
    profile.m_ArcadeSpecialIntrudeID = 0;
    profile.m_TotalTargetAction = 0;
    profile.m_ArcadeRank = 0;
    profile.m_FlgArcadeSpecialKO = true;
    return 0;
}

// The run keeps its lowest stage rank.
int SetArcadeSpecialIntrudeParam(LuaStack& stack)
{
    const int side = OptSide(stack, 1);
    BattleProfile& profile = Profile();
    const int rank = profile.GetArcadeClearRank(side);
    if (profile.m_ArcadeRank == 0 || profile.m_ArcadeRank > rank) profile.m_ArcadeRank = rank;
    AddWrapping(profile.m_TotalTargetAction, profile.m_PlayerState[side].complete_target_action_count);
    return 0;
}

// An explicit nil stores 0 too.
int ArcadeSpecialIntrudeID(LuaStack& stack)
{
    BattleProfile& profile = Profile();
    if (lua_gettop(stack.GetState()) >= 1) profile.m_ArcadeSpecialIntrudeID = LuaArguments::OptInteger(stack, 1, 0);
    return PushNumber(stack, profile.m_ArcadeSpecialIntrudeID);
}

int IncrementCompleteTargetAction(LuaStack& stack)
{
    AddWrapping(Profile().m_PlayerState[OptSide(stack, 1)].complete_target_action_count, 1);
    return 0;
}

int TotalTargetAction(LuaStack& stack) { return PushNumber(stack, Profile().m_TotalTargetAction); }
int AIGameArcadeRank(LuaStack& stack) { return PushNumber(stack, Profile().m_ArcadeRank); }

// Once cleared the flag stays cleared until the ladder or the intrusion
// parameters are reset.
int AIGameArcadeSpecialKO(LuaStack& stack)
{
    BattleProfile& profile = Profile();
    if (lua_gettop(stack.GetState()) >= 1 && profile.m_FlgArcadeSpecialKO) {
        profile.m_FlgArcadeSpecialKO = LuaArguments::Flag(stack, 1);
    }
    return PushBoolean(stack, profile.m_FlgArcadeSpecialKO);
}

int AIGameArcadeClearRank(LuaStack& stack)
{
    return PushNumber(stack, Profile().GetArcadeClearRank(OptSide(stack, 1)));
}

// ---------------------------------------------------------------------------
// Trophy counters

int ClearTrophyParamForBattle(LuaStack&)
{
    Profile().m_BattleSkillHitData = BattleProfile::BattleSkillHitData();
    return 0;
}

// Each counter joins the play statistic of its kind; the successful target
// actions are counted elsewhere.
int SaveTrophyParamForBattle(LuaStack&)
{
    using Data = BattleProfile::BattleSkillHitData;
    struct Mapping {
        std::int32_t Data::*m_Counter;
        GameProgress::Statistic m_Statistic;
    };
    static constexpr std::array<Mapping, 13> kMappings = {{
        {&Data::skill_hit, GameProgress::kStatSkillHit},
        {&Data::ex_skill_hit, GameProgress::kStatExSkillHit},
        {&Data::super_skill_hit, GameProgress::kStatSuperSkillHit},
        {&Data::ex_super_skill_hit, GameProgress::kStatExSuperSkillHit},
        {&Data::hyper_skill_hit, GameProgress::kStatZenithHit},
        {&Data::perfect_win, GameProgress::kStatPerfectWin},
        {&Data::straight_win, GameProgress::kStatStraightWin},
        {&Data::super_skill_finish, GameProgress::kStatSuperSkillFinish},
        {&Data::zenith_finish, GameProgress::kStatZenithFinish},
        {&Data::drive_cancel, GameProgress::kStatDriveCancel},
        {&Data::super_cancel, GameProgress::kStatSuperCancel},
        {&Data::hd_cancel, GameProgress::kStatHdCancel},
        {&Data::max_cancel, GameProgress::kStatMaxCancel},
    }};
    const Data& data = Profile().m_BattleSkillHitData;
    GameProgress& progress = GameProgress::GetInstance();
    for (const Mapping& mapping : kMappings) progress.AddStatistic(mapping.m_Statistic, data.*mapping.m_Counter);
    return 0;
}

// The survival scripts pass two values that nothing keeps.
int SetTrophyParamForSurvival(LuaStack& stack)
{
    static_cast<void>(LuaArguments::OptInteger(stack, 1, 0));
    static_cast<void>(LuaArguments::OptInteger(stack, 2, 0));
    return 0;
}

// ---------------------------------------------------------------------------
// Online per-character records

constexpr int kResultWin = 2;
constexpr int kResultStraightWin = 3;
constexpr std::int64_t kWinPoints = 500;
constexpr std::int64_t kStraightWinPoints = 1500;

bool IsFightCountedSceneMode(int mode)
{
    return mode == kSceneModeArcade || mode == kSceneModeVersus || mode == kSceneModeOnline ||
           mode == kSceneModeOnlineArcade;
}

// Counts the battle in both sides' front characters' records; a win (2) or
// straight win (3) also gives points to the side with more health left.
// A watched game belongs to other players and counts nothing.
int UpdateOnlineAvatarFightCount(LuaStack& stack)
{
    const std::int32_t result = LuaArguments::OptInteger(stack, 1, 0);
    const std::int32_t straightWinSide = LuaArguments::OptInteger(stack, 2, -1);
    if (!IsFightCountedSceneMode(BattleProfileEnvironment::GetCurrent().GetSceneMode())) return 0;
    if (GetOnlineMatching().IsWatchGameStart()) return 0;
    BattleProfile& profile = Profile();
    for (int side = 0; side < BattleProfile::kSideCount; ++side) {
        profile.UpdateOnlineAvatarFightCount(side, side == straightWinSide);
    }
    if (result != kResultWin && result != kResultStraightWin) return 0;
    const std::int64_t points = result == kResultWin ? kWinPoints : kStraightWinPoints;
    PlayerPort& port = PlayerPort::GetInstance();
    const std::int32_t health[] = {port.GetPlayer(0).m_health.m_health, port.GetPlayer(1).m_health.m_health};
    for (int side = 0; side < BattleProfile::kSideCount; ++side) {
        if (health[side] > health[1 - side]) profile.AddOnlineAvatarPoint(side, points);
    }
    return 0;
}

constexpr LuaFunctionEntry kArcadeRecordFunctions[] = {
    {"KOCommandRank", &KOCommandRank},
    {"SetLoseEnemyInfo", &SetLoseEnemyInfo},
    {"GetCongratulationType", &GetCongratulationType},
    {"ResetArcadeSpecialIntrudeParam", &ResetArcadeSpecialIntrudeParam},
    {"SetArcadeSpecialIntrudeParam", &SetArcadeSpecialIntrudeParam},
    {"ArcadeSpecialIntrudeID", &ArcadeSpecialIntrudeID},
    {"IncrementCompleteTargetAction", &IncrementCompleteTargetAction},
    {"TotalTargetAction", &TotalTargetAction},
    {"AIGameArcadeRank", &AIGameArcadeRank},
    {"AIGameArcadeSpecialKO", &AIGameArcadeSpecialKO},
    {"AIGameArcadeClearRank", &AIGameArcadeClearRank},
    {"ClearTrophyParamForBattle", &ClearTrophyParamForBattle},
    {"SaveTrophyParamForBattle", &SaveTrophyParamForBattle},
    {"SetTrophyParamForSurvival", &SetTrophyParamForSurvival},
    {"UpdateOnlineAvatarFightCount", &UpdateOnlineAvatarFightCount},
};

} // namespace

void AppendBattleArcadeRecordFunctions(LuaLibraryEntries& entries)
{
    entries.insert(entries.end(), std::begin(kArcadeRecordFunctions), std::end(kArcadeRecordFunctions));
}

int GetCongratulationsRank()
{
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
            lua_getfield(state, -2, "congratulations_rank3");
            rank3 = LuaNumberToInt32(lua_tonumber(state, -1));
        });
    }
    const BattleProfile& profile = BattleProfile::GetInstance();
    const std::int32_t score = profile.m_PlayerState[profile.m_ChallengerSide != 0 ? 0 : 1].total_score;
    if (score < rank2) return 0;
    if (score >= rank3) return 2;
    return 1;
}

} // namespace application
