#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "app/battle/fighter/AiShared.h"
#include "app/battle/fighter/FighterAIEnvironment.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/lua/BattleLuaArguments.h"
#include "app/battle/lua/BattleLuaFamilies.h"
#include "app/battle/lua/BattleLuaTrialFunctions.h"
#include "app/battle/profile/BattleProfile.h"

namespace application {

namespace {

// The training dummy's key-record modes by the names the training menu
// gives them; a name not listed leaves the mode.
struct KeyRecordModeName {
    const char* m_Name;
    int m_Mode;
};
constexpr int kKeyRecordNone = 0;
constexpr int kKeyRecordRecord = 1;
constexpr int kKeyRecordReplay = 2;
constexpr int kKeyRecordReplayLoop = 3;
constexpr KeyRecordModeName kKeyRecordModeNames[] = {
    {"key_record", kKeyRecordRecord},
    {"key_replay", kKeyRecordReplay},
    {"key_replay_loop", kKeyRecordReplayLoop},
    {"", kKeyRecordNone},
};

// The ranges of the gauge settings: skill stocks, the HD share in percent,
// the stun gauge's full value and the guard share in percent.
constexpr std::int32_t kMaxPowerLevel = 5;
constexpr std::int32_t kMaxPercent = 100;
constexpr std::int32_t kMaxStunLevel = 120;
// A gauge setting that keeps the gauge full.
constexpr std::int32_t kGaugeKeptFull = -1;

// The life modes: 0 refills, 1 cuts the health to about a quarter.
constexpr int kLifeModeRefill = 0;
constexpr int kLifeModeQuarter = 1;

// Seconds of the 16.16 round clock in its upper half.
constexpr int kClockSecondShift = 16;
constexpr std::uint32_t kSecondsPerMinute = 60;

PlayerController& Player(int side) { return PlayerPort::GetInstance().GetPlayer(side); }

BattleProfile& Profile() { return BattleProfile::GetInstance(); }

// An optional side that indexes the pair: absent or nil is side 0; values
// outside 0..1 raise the argument error instead of reaching another side.
int OptStrictSide(LuaStack& stack, int index)
{
    const std::int32_t side = LuaArguments::OptInteger(stack, index, 0);
    if (side != 0 && side != 1) luaL_argerror(stack.GetState(), index, "side must be 0 or 1");
    return side;
}

// A gauge setting from the training menu, 0..max: a number or a numeric
// string is truncated, and outside the range means "kept full" (-1); text
// that is no number also means "kept full"; anything else (nil, absent, a
// table) is 0. NaN and the infinities raise "finite number expected".
std::int32_t ReadGaugeLevel(LuaStack& stack, int index, std::int32_t max)
{
    lua_State* L = stack.GetState();
    if (lua_isnumber(L, index)) {
        const std::int32_t level = LuaArguments::FiniteInteger(stack, index, -1, max + 1);
        return level < 0 || level > max ? kGaugeKeptFull : level;
    }
    return lua_type(L, index) == LUA_TSTRING ? kGaugeKeptFull : 0;
}

// The mode of a name; false for a name that is none of them.
bool FindKeyRecordMode(const char* name, int& mode)
{
    for (const KeyRecordModeName& entry : kKeyRecordModeNames) {
        if (std::strcmp(entry.m_Name, name) == 0) {
            mode = entry.m_Mode;
            return true;
        }
    }
    return false;
}

int IsTrainingMode(LuaStack& stack)
{
    const int side = LuaArguments::OptInteger(stack, 1, 0) & 1;
    const BattleProfile& profile = Profile();
    const bool result = profile.m_PlayerState[side].flg_start_info &&
                        profile.m_PlayerState[1 - side].game_state != BattleProfile::kGameStatePlaying;
    lua_pushboolean(stack.GetState(), result);
    return 1;
}

int GetPlayerGameStartInfo(LuaStack& stack)
{
    const int side = LuaArguments::OptInteger(stack, 1, 0) & 1;
    lua_pushboolean(stack.GetState(), Profile().m_PlayerState[side].flg_start_info);
    return 1;
}

// Mode 0 refills whoever is not inside a combo; mode 1 cuts the side's
// health to h - 3 * (h / 4) in integers (999 leaves 252) and shows it at
// once.
int SetTrainingLifeMode(LuaStack& stack)
{
    const int side = OptStrictSide(stack, 1);
    const std::int32_t mode = LuaArguments::OptInteger(stack, 2, kLifeModeRefill);
    if (mode == kLifeModeRefill) {
        for (int s = 0; s < PlayerPort::kSideCount; ++s) {
            PlayerController& player = Player(s);
            if (player.m_ComboCount.m_Value < 2) player.RefillHealth();
        }
    } else if (mode == kLifeModeQuarter) {
        PlayerController& player = Player(side);
        const std::int32_t health = std::max(player.m_health.m_health, 0);
        std::int32_t cut = health - 3 * (health / 4);
        cut = std::max(std::min(cut, player.m_health.m_FullHealth), -1);
        player.m_health.m_health = cut;
        player.PostHudEvent("eventP%dHpChanged", nullptr, 0);
        player.m_ShownHealth = std::max(cut, 0);
    }
    return 0;
}

// Level 0..5 gives that many bars (carried into stocks) and rebuilds them at
// every training reset; -1 keeps every stock full.
int SetTrainingPowerGaugeMode(LuaStack& stack)
{
    const int side = LuaArguments::OptInteger(stack, 1, 0) & 1;
    const std::int32_t level = ReadGaugeLevel(stack, 2, kMaxPowerLevel);
    PlayerController& player = Player(side);
    if (level == kGaugeKeptFull) {
        player.FillSkillPower();
        player.m_FlgMaxSkillPower = true;
        return 0;
    }
    player.m_SkillPower.m_Value = 0.0f;
    player.m_SkillPower.m_StockCount = 0;
    player.m_TrainingSkillGauge = 0.0f;
    player.m_FlgMaxSkillPower = false;
    if (level > 0) {
        const float value = static_cast<float>(level) * PlayerSkillPower::kBarValue;
        player.m_SkillPower.Add(value);
        player.m_TrainingSkillGauge = value;
    }
    return 0;
}

// A share of the HD (CC) gauge in percent; -1 keeps it full.
int SetTrainingHDGaugeMode(LuaStack& stack)
{
    const int side = LuaArguments::OptInteger(stack, 1, 0) & 1;
    const std::int32_t percent = ReadGaugeLevel(stack, 2, kMaxPercent);
    PlayerController& player = Player(side);
    PlayerCCPower& cc = player.m_CCPower;
    if (percent == kGaugeKeptFull) {
        if (!cc.m_FlgConsumeMode) cc.Add(cc.m_LimitValue);
        player.m_FlgMaxCCPower = true;
        return 0;
    }
    const float share = static_cast<float>(percent) / 100.0f;
    player.m_FlgMaxCCPower = false;
    cc.m_UpBlockFrameCount = 0;
    cc.m_FlgConsumeMode = false;
    cc.m_Value = share * cc.m_MaxValue;
    player.m_TrainingCCGauge = share;
    return 0;
}

// The stun gauge's full value (0: the fighter's own); -1 makes the fighter
// unstunnable with a full value of 120.
int SetTrainingStunMode(LuaStack& stack)
{
    const int side = LuaArguments::OptInteger(stack, 1, 0) & 1;
    const std::int32_t level = ReadGaugeLevel(stack, 2, kMaxStunLevel);
    PlayerController& player = Player(side);
    if (level == kGaugeKeptFull) {
        player.SetStunCheatFullValue(kMaxStunLevel);
        player.m_FlgNoStun = true;
    } else {
        player.m_FlgNoStun = false;
        player.SetStunCheatFullValue(level);
    }
    return 0;
}

// A share of the guard gauge in percent; -1 keeps it full and uncrushable.
int SetTrainingGuardGaugeMode(LuaStack& stack)
{
    const int side = LuaArguments::OptInteger(stack, 1, 0) & 1;
    const std::int32_t percent = ReadGaugeLevel(stack, 2, kMaxPercent);
    PlayerController& player = Player(side);
    if (percent == kGaugeKeptFull) {
        player.SetGuardGaugeShare(static_cast<float>(kMaxPercent));
        player.m_FlgMaxGuardGaude = true;
    } else {
        player.m_FlgMaxGuardGaude = false;
        player.SetGuardGaugeShare(static_cast<float>(percent));
    }
    return 0;
}

int ResetTrainingGauge(LuaStack&)
{
    for (int side = 0; side < PlayerPort::kSideCount; ++side) Player(side).ResetTrainingGauge();
    return 0;
}

int SetTrainingAIOption(LuaStack& stack)
{
    const char* name = LuaArguments::String(stack, 1);
    const char* value = LuaArguments::String(stack, 2);
    FighterAIEnvironment::GetInstance().SetTrainingModeOption(name, value);
    return 0;
}

// The session length is kept from the clock's whole seconds, a signed
// 16-bit number.
int SetTrainingPlayTime(LuaStack&)
{
    BattleProfile& profile = Profile();
    const auto count = static_cast<std::uint32_t>(profile.m_RoundTimeCount);
    profile.m_TrainingTimeLimit = static_cast<std::int16_t>(count >> kClockSecondShift);
    return 0;
}

int GetTrainingModePlayTime(LuaStack& stack)
{
    const std::uint32_t minutes = static_cast<std::uint32_t>(Profile().m_TrainingTimeLimit) / kSecondsPerMinute;
    BattleLuaArguments::PushNumber(stack, static_cast<std::int32_t>(minutes));
    return 1;
}

// A new mode (or the same again) reruns its step: recording starts from
// empty recordings, a replay refills each queue from its copy. The queues
// are shared with the watch-game sender, hence the port's lock.
int SetTrainingKeyRecord(LuaStack& stack)
{
    const char* name = LuaArguments::String(stack, 1);
    FighterAIEnvironment& ai = FighterAIEnvironment::GetInstance();
    int mode = ai.GetKeyRecordMode();
    if (FindKeyRecordMode(name, mode)) ai.SetKeyRecordMode(mode);

    PlayerPort& port = PlayerPort::GetInstance();
    std::lock_guard<std::mutex> lock(port.GetKeyOperationMutex());
    for (int side = 0; side < PlayerPort::kSideCount; ++side) {
        PlayerController& player = port.GetPlayer(side);
        if (mode == kKeyRecordRecord) {
            player.m_KeyOperationQueue.clear();
            player.m_KeyOperationCopy.clear();
            player.m_KeyReplay_nowIndex = 0;
            player.m_PausedKeyFrames = 0;
        } else if (mode == kKeyRecordReplay || mode == kKeyRecordReplayLoop) {
            player.RestoreKeyOperationQueue();
        }
    }
    return 0;
}

int IsTrainingKeyRecord(LuaStack& stack)
{
    const char* name = LuaArguments::String(stack, 1);
    int mode = kKeyRecordNone;
    const bool known = FindKeyRecordMode(name, mode);
    lua_pushboolean(stack.GetState(), known && FighterAIEnvironment::GetInstance().GetKeyRecordMode() == mode);
    return 1;
}

int IsTrainingKeyRecordFrameOver(LuaStack& stack)
{
    const int side = OptStrictSide(stack, 1);
    PlayerPort& port = PlayerPort::GetInstance();
    const std::int64_t limit = FighterParams::GetInstance().m_KeyRecodeLimitFrame;
    std::int64_t recorded = 0;
    {
        std::lock_guard<std::mutex> lock(port.GetKeyOperationMutex());
        recorded = static_cast<std::int64_t>(port.GetPlayer(side).m_KeyOperationCopy.size());
    }
    lua_pushboolean(stack.GetState(), recorded >= limit);
    return 1;
}

int IsTrainingKeyReplayFinish(LuaStack& stack)
{
    const int side = OptStrictSide(stack, 1);
    PlayerPort& port = PlayerPort::GetInstance();
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(port.GetKeyOperationMutex());
        empty = port.GetPlayer(side).m_KeyOperationQueue.empty();
    }
    lua_pushboolean(stack.GetState(), empty);
    return 1;
}

int SetTrainingSelectAction(LuaStack& stack)
{
    FighterAIEnvironment::GetInstance().SetSelectAction(LuaArguments::Flag(stack, 1));
    return 0;
}

int IsTrainingActionStand(LuaStack& stack)
{
    const bool stand = AiShared::TrainingMode && FighterAIEnvironment::GetInstance().IsTrainingActionStand();
    lua_pushboolean(stack.GetState(), stand);
    return 1;
}

} // namespace

void AppendBattleTrainingFunctions(LuaLibraryEntries& entries)
{
    entries.insert(entries.end(), {
                                      {"IsTrainingMode", &IsTrainingMode},
                                      {"GetPlayerGameStartInfo", &GetPlayerGameStartInfo},
                                      {"SetTrainingLifeMode", &SetTrainingLifeMode},
                                      {"SetTrainingPowerGaugeMode", &SetTrainingPowerGaugeMode},
                                      {"SetTrainingHDGaugeMode", &SetTrainingHDGaugeMode},
                                      {"SetTrainingStunMode", &SetTrainingStunMode},
                                      {"SetTrainingGuardGaugeMode", &SetTrainingGuardGaugeMode},
                                      {"ResetTrainingGauge", &ResetTrainingGauge},
                                      {"SetTrainingAIOption", &SetTrainingAIOption},
                                      {"SetTrainingPlayTime", &SetTrainingPlayTime},
                                      {"GetTrainingModePlayTime", &GetTrainingModePlayTime},
                                      {"SetTrainingKeyRecord", &SetTrainingKeyRecord},
                                      {"IsTrainingKeyRecord", &IsTrainingKeyRecord},
                                      {"IsTrainingKeyRecordFrameOver", &IsTrainingKeyRecordFrameOver},
                                      {"IsTrainingKeyReplayFinish", &IsTrainingKeyReplayFinish},
                                      {"SetTrainingSelectAction", &SetTrainingSelectAction},
                                      {"IsTrainingActionStand", &IsTrainingActionStand},
                                  });
    // Trials, tutorials and the mission difficulty belong to the same family.
    AppendBattleTrialFunctions(entries);
}

} // namespace application
