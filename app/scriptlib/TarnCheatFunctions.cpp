/*
 * Gives scripts their debug controls. Most entries are instances of one template, Switch, which
 * reads or writes a single bit in the CheatSwitches bytes and may run an extra action that carries
 * the change to the fighters, the round clock or the sound engine. The rest act once, on the pause
 * state, a fighter, the battle profile or the trophies, and apart from CheatPause they return
 * nothing to the script. AppendTarnCheatFunctions ties each function to the name scripts call it
 * by.
 */
#include <algorithm>
#include <cstdint>

#include "app/anim/CheatSwitches.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/online/match/Trophy.h"
#include "app/save/OwnerSetting.h"
#include "app/save/OwnerSettingApply.h"
#include "app/script/LuaArguments.h"
#include "app/scriptlib/TarnFamilies.h"
#include "app/sound/WwiseIntegrator.h"
#include "app/ui/GFX_dispatcherHook.h"

namespace application {

namespace {

using FlagByte = std::uint8_t CheatSwitches::*;
using ExtraAction = void (*)(bool on);

// A getter-setter of one switch: with a value given, stores its truth and
// then runs the extra action with it; always answers the switch.
template <FlagByte Byte, std::uint8_t Bit, ExtraAction Extra = nullptr>
int Switch(LuaStack& stack)
{
    std::uint8_t& flags = CheatSwitches::GetInstance().*Byte;
    // Counted before GetSetFlag runs, since that answers on the same stack and a later count could
    // include its result. An explicit nil counts as given.
    const bool given = lua_gettop(stack.GetState()) >= 1;
    bool on = (flags & Bit) != 0;
    const int results = LuaArguments::GetSetFlag(stack, on);
    // A plain read neither writes the byte nor runs the extra action. A given value does both even
    // if it equals the old one, so setting CheatMaxSkill on twice fills the gauges twice. The bit
    // is stored first, so the action already finds the new state.
    if (given) {
        CheatSwitches::SetBits(flags, Bit, on);
        if constexpr (Extra != nullptr) Extra(on);
    }
    return results;
}

// Gauges are only ever filled by the switch, never lowered.
void FillSkillPowers(bool on)
{
    if (!on) return;
    PlayerPort& port = PlayerPort::GetInstance();
    port.GetPlayer(0).FillSkillPower();
    port.GetPlayer(1).FillSkillPower();
}

// A debug aid: the count-down follows the switch, so switching the stop
// off leaves the round time standing until the battle flow starts it again.
void PassToRoundTimeCountDown(bool on) { BattleProfile::GetInstance().RoundTimeCountDown(on); }

// A muted group is silent; an unmuted one gets its owner-settings volume
// back, mapped as the settings apply it.
template <std::uint32_t (OwnerSetting::*Volume)() const noexcept>
void SetGroupVolume(const char* parameter, bool muted)
{
    // The setting is read at the moment of unmuting, so a volume changed while the group was muted
    // takes effect then.
    const float value = muted ? 0.0f : GetVolumeParameterValue((OwnerSetting::GetInstance().*Volume)());
    WwiseIntegrator::GetInstance().SetRTPCValue(parameter, value);
}

// Switch takes a plain function of one bool as its template argument, so each group has a wrapper
// fixing its settings getter and its sound parameter name.
void MuteSoundEffects(bool on) { SetGroupVolume<&OwnerSetting::GetSEVolume>("volume_parameter_se", on); }
void MuteMusic(bool on) { SetGroupVolume<&OwnerSetting::GetBGMVolume>("volume_parameter_bgm", on); }
void MuteVoices(bool on) { SetGroupVolume<&OwnerSetting::GetVOICEVolume>("volume_parameter_voice", on); }
void MuteAudience(bool on) { SetGroupVolume<&OwnerSetting::GetAMBIENCEVolume>("volume_parameter_ambience", on); }

// Compile-time member pointers, as Switch needs them for template arguments. The fourth byte has
// none because only CheatOptionsReset touches it here.
constexpr FlagByte kFirst = &CheatSwitches::m_Flags1;
constexpr FlagByte kSecond = &CheatSwitches::m_Flags2;
constexpr FlagByte kThird = &CheatSwitches::m_Flags3;

// Every switch off but the music mute and the pause indication. No sound
// parameter changes: a muted group stays muted.
int CheatOptionsReset(LuaStack&)
{
    CheatSwitches& switches = CheatSwitches::GetInstance();
    switches.m_Flags1 = 0;
    // Masking keeps the music mute as it was, on or off, while the assignment to the third byte
    // turns the pause indication on even if it was off. In the fourth byte just one bit is cleared
    // and the others survive. The extra actions of Switch don't run, so the round count-down isn't
    // touched either.
    switches.m_Flags2 &= CheatSwitches::kBGMMute;
    switches.m_Flags3 = CheatSwitches::kPauseIndicate;
    switches.m_Flags4 &= static_cast<std::uint8_t>(~CheatSwitches::kHiddenCharacter5);
    return 0;
}

int CheatPause(LuaStack& stack)
{
    GamePause& pause = GamePause::GetInstance();
    bool requested = pause.IsPauseRequested();
    const int results = LuaArguments::GetSetFlag(stack, requested);
    // Unlike in Switch there is no test for a given value: this runs on a plain read too, with
    // whatever GetSetFlag left in requested.
    pause.SetPauseRequest(requested);
    return results;
}

int CheatStepPause(LuaStack&)
{
    GamePause::GetInstance().RequestSingleStep();
    return 0;
}

// The side is a template parameter because a library entry receives only the stack; each side thus
// gets its own function, with side 0 registered as 1P and side 1 as 2P.
template <int Side>
int CheatKill(LuaStack&)
{
    PlayerPort::GetInstance().GetPlayer(Side).CheatKill();
    return 0;
}

template <int Side>
int CheatNearDeath(LuaStack&)
{
    PlayerPort::GetInstance().GetPlayer(Side).CheatNearDeath();
    return 0;
}

int CheatRoundTimeOver(LuaStack&)
{
    BattleProfile& profile = BattleProfile::GetInstance();
    if (profile.m_RoundTimeCount != 0) profile.m_RoundTimeCount = 0;
    // Sent after the count is 0, so a receiver that reads the profile sees the new time. It goes
    // out even if the count was 0 already.
    GFX_dispatcherHook::Broadcast("eventAdvanceTime", nullptr, 0);
    return 0;
}

// The arcade run moves to its next stage, or ends after its last one; the
// stage scores start again either way.
int CheatIncrementAIStage(LuaStack&)
{
    BattleProfile& profile = BattleProfile::GetInstance();
    // With a final stage of 5, stage 3 becomes 4, while stage 5 stays 5 and only raises the over
    // flag.
    if (profile.m_ArcadeStage == profile.m_ArcadeFinalStage) {
        profile.m_FlgArcadeStageOver = true;
    } else {
        ++profile.m_ArcadeStage;
    }
    for (BattleProfile::PlayerState& state : profile.m_PlayerState) state.stage_score = 0;
    return 0;
}

// Adds in 64 bits, so the sum can't overflow before it is capped: 2,140,000,000 + 10,000,000 is
// past the 32-bit limit of 2,147,483,647, yet is computed correctly and then cut to kMaxScore.
std::int32_t AddScore(std::int32_t score, std::int32_t points)
{
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{score} + points, BattleProfile::kMaxScore));
}

// The playing side (side 0 when it plays, else side 1) gains 10,000,000 on
// each of its three score counters, each capped, and one win.
int CheatRankingScoreUp(LuaStack&)
{
    constexpr std::int32_t kPoints = 10'000'000;
    BattleProfile& profile = BattleProfile::GetInstance();
    // Side 0 wins if both sides play, and side 1 gets the points if neither does.
    BattleProfile::PlayerState& state = profile.m_PlayerState[profile.m_PlayerState[0].game_state == 1 ? 0 : 1];
    state.stage_score = AddScore(state.stage_score, kPoints);
    state.total_score = AddScore(state.total_score, kPoints);
    state.battle_score = AddScore(state.battle_score, kPoints);
    // The win count has no cap. Going through unsigned makes the step past 2,147,483,647 wrap to
    // the lowest negative value instead of being undefined signed overflow.
    state.win_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(state.win_count) + 1u);
    return 0;
}

int CheatUnlockTrophy(LuaStack&)
{
    Trophy& trophy = Trophy::GetInstance();
    // While the trophy service is busy the request is dropped, not queued, and the script gets no
    // sign of it; it has to call again.
    if (!trophy.IsBusy()) trophy.Unlock(Trophy::kKindUnlockAll, -1);
    return 0;
}

} // namespace

void AppendTarnCheatFunctions(LuaLibraryEntries& entries)
{
    using S = CheatSwitches;
    // A new plain switch needs only a line here with its byte and bit, but the compiler doesn't
    // check that the two belong together: a bit paired with the wrong byte flips an unrelated
    // switch. CheatOptionsReset clears new bits in the first three bytes by itself, but one in the
    // fourth must be added there. CheatMemoryRecode is bound to LuaDoNothing, so scripts that call
    // it still find a function.
    entries.insert(entries.end(), {
                                      {"CheatOptionsReset", &CheatOptionsReset},
                                      {"CheatPause", &CheatPause},
                                      {"CheatStepPause", &CheatStepPause},
                                      {"CheatPauseIndicate", &Switch<kThird, S::kPauseIndicate>},
                                      {"CheatUndead", &Switch<kFirst, S::kUndead>},
                                      {"CheatKill1P", &CheatKill<0>},
                                      {"CheatKill2P", &CheatKill<1>},
                                      {"CheatNearDeath1P", &CheatNearDeath<0>},
                                      {"CheatNearDeath2P", &CheatNearDeath<1>},
                                      {"CheatMaxSkill", &Switch<kFirst, S::kMaxSkill, &FillSkillPowers>},
                                      {"CheatMaxHD", &Switch<kFirst, S::kMaxHD>},
                                      {"CheatAvatarInfo", &Switch<kFirst, S::kAvatarInfo>},
                                      {"CheatCollision", &Switch<kFirst, S::kCollisionView>},
                                      {"CheatSafeArea", &Switch<kSecond, S::kSafeArea>},
                                      {"CheatAIInfo", &Switch<kSecond, S::kAIInfo>},
                                      {"CheatReticle", &Switch<kFirst, S::kReticle>},
                                      {"CheatStopRoundTime",
                                       &Switch<kFirst, S::kStopRoundTime, &PassToRoundTimeCountDown>},
                                      {"CheatRoundTimeOver", &CheatRoundTimeOver},
                                      {"CheatSEMute", &Switch<kSecond, S::kSEMute, &MuteSoundEffects>},
                                      {"CheatBGMMute", &Switch<kSecond, S::kBGMMute, &MuteMusic>},
                                      {"CheatVoiceMute", &Switch<kSecond, S::kVoiceMute, &MuteVoices>},
                                      {"CheatAudienceMute", &Switch<kSecond, S::kAudienceMute, &MuteAudience>},
                                      {"CheatMemoryInfoView", &Switch<kSecond, S::kMemoryInfoView>},
                                      {"CheatMemoryRecode", &LuaDoNothing},
                                      {"CheatIncrementAIStage", &CheatIncrementAIStage},
                                      {"CheatRankingScoreUp", &CheatRankingScoreUp},
                                      {"CheatMAXAI", &Switch<kSecond, S::kMaxAI>},
                                      {"CheatUnlockTrophy", &CheatUnlockTrophy},
                                  });
}

} // namespace application
