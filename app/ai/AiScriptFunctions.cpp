/*
 * Supplies the native functions that the AI scripts reach through the `ai` table, which AIFactory
 * fills from the list returned here. A call enters through the Guarded wrapper, reads its
 * arguments from the Lua stack, looks at the fighters through PlayerPort, their controllers and
 * bodies, or at the flags in AiShared, and pushes its answer. Whose view is answered depends on
 * ScriptAI::s_Current and s_CurrentSide, so the fighter queries are meaningful while an AI is
 * being resumed. Decisions flow back through Command and OptOperate, which queue input on that AI.
 * The sense flags are cleared by AIFactory::Step once the AIs have run, so they must be raised
 * again before the next AI frame.
 */
#include "app/ai/AiScriptFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>

#include "app/ai/ScriptAI.h"
#include "app/anim/AnimDelegateBase.h"
#include "app/anim/CheatSwitches.h"
#include "app/battle/common/BattleRules.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/fighter/AiShared.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/save/OwnerSetting.h"
#include "app/script/GameRandom.h"
#include "app/script/LuaNumber.h"
#include "app/script/LuaUnprotectedError.h"

namespace application {

namespace {

// The stage spans x from -kStageHalfWidth to kStageHalfWidth.
constexpr float kStageHalfWidth = 789.0f;
// Action categories.
constexpr int kCategoryAttack = 1;
// This and kCategoryAttack are also positions in kCategoryNames; the two must change together.
constexpr int kCategorySkill = 3;
constexpr std::uint32_t kJointHeldInThrow = 4;
// The one character whose skill the training dummy's Zenith guard ignores.
constexpr int kZenithGuardExemptCharacter = 30;
// Compared for equality with the opponent's last accepted command rank, so a higher rank does not
// count.
constexpr std::int32_t kZenithSkillRank = 10;

// The index is the category number a body reports. Scripts receive these strings from
// ActionCategory, so both their order and their spelling matter.
constexpr const char* kCategoryNames[] = {"normal", "attack", "guard", "skill", "stun", "dash", "gacha", "unknown"};

// Direction options by index; index 9 (numbers 9 and above, and negative
// ones) has no name.
constexpr const char* kOptionNames[] = {"none",          "forward",    "backward", "down_backward", "up_backward",
                                        "down_forward", "up_forward", "down",     "up"};
// One past the last named option. It is not the option called "none", which is index 0: the string
// "none" gives 0, the number 9 gives this value.
constexpr int kOptionNone = 9;

// ---------------------------------------------------------------------------
// Fighters

// The AI being resumed, for which the functions answer; null outside a
// resume.
ai_detail::ScriptAI* CurrentAI() { return ai_detail::ScriptAI::s_Current; }
// The mask keeps the result at 0 or 1, fit to index the two-entry arrays in AiShared.
// AIFactory::Step sets the side back to 0 after the AIs have run.
int OwnSide() { return ai_detail::ScriptAI::s_CurrentSide & 1; }
int OpponentSide() { return 1 - OwnSide(); }
// Takes the side as it is, without the mask that Body applies, so callers must pass 0 or 1.
PlayerController& Controller(int side) { return PlayerPort::GetInstance().GetPlayer(side); }
// May be null; the helpers and functions below test the result before using it.
AnimDelegateBase* Body(int side) { return PlayerPort::GetInstance().GetBodyDelegate(side & 1); }

// A side without a body stands at the origin, so rooms and facing tests computed from it behave as
// if it were at the middle of the stage.
halde::HdVector3 Position(int side)
{
    AnimDelegateBase* body = Body(side);
    return body ? body->GetPosition() : halde::HdVector3{0.0f, 0.0f, 0.0f};
}
halde::HdVector3 Velocity(int side)
{
    AnimDelegateBase* body = Body(side);
    return body ? body->GetVelocity() : halde::HdVector3{0.0f, 0.0f, 0.0f};
}
// A flipped fighter faces towards negative x, as BackRoom and IsBackFace assume. Without a body
// the answer is unflipped.
bool IsFlipped(int side)
{
    AnimDelegateBase* body = Body(side);
    return body && body->IsFlipped();
}
// -1 without a body, which names no category.
int Category(int side)
{
    AnimDelegateBase* body = Body(side);
    return body ? body->GetCategory() : -1;
}
bool IsTransitionChanged(int side)
{
    AnimDelegateBase* body = Body(side);
    return body && body->IsTransitionChanged();
}
// Applied to state and transition numbers alike; 1 and 2 are the ones IsNeutralAction reports as
// neutral.
bool IsOneOrTwo(int value) { return value == 1 || value == 2; }

// A changed transition rules the attack out even while the category still says attack or skill.
// Without a body the category is -1, so the answer is false.
bool IsAttackAction(int side)
{
    const int category = Category(side);
    return !IsTransitionChanged(side) && (category == kCategoryAttack || category == kCategorySkill);
}
bool IsThrowGrabee(int side) { return Controller(side).m_JointParam.m_Category == kJointHeldInThrow; }
bool IsDamaging(int side)
{
    // The order of the tests decides. A running combo settles it as true; otherwise a set body
    // flag means false; otherwise the fighter counts as damaged unless it is attacking. With combo
    // 0 and the flag clear, a dash gives true and a skill gives false.
    if (Controller(side).m_ComboCount.m_Value != 0) return true;
    if (AiShared::SenseFlags[static_cast<std::size_t>(side)] & AiShared::kSenseBody) return false;
    return !IsAttackAction(side);
}

// Health over maximum health, negative health counted as 0; a maximum of 0
// (a fighter not set up) also counts as 0 instead of dividing by it.
float HealthRatio(int side)
{
    const PlayerHealth& health = Controller(side).m_health;
    if (health.m_FullHealth == 0) return 0.0f;
    // Only the lower end is limited: 250 of 1000 gives 0.25, -50 of 1000 gives 0, and health above
    // the maximum would give more than 1.
    const float ratio = static_cast<float>(health.m_health) / static_cast<float>(health.m_FullHealth);
    return std::max(ratio, 0.0f);
}

// The training dummy's Zenith-guard timer, kept by the player port.
std::int32_t ReadZenithGuardTimer() { return PlayerPort::GetInstance().m_TrainingModeAIZenithGuardTimer; }

// ---------------------------------------------------------------------------
// Arguments

// who: nil or absent 0, else an integer; picks own (even) or the opponent.
int TargetSide(lua_State* L, int index)
{
    if (lua_isnoneornil(L, index)) return OwnSide();
    const int who = LuaNumberToInt32(luaL_checknumber(L, index));
    // The lowest bit of who is flipped by the own side. For own side 1, who 0 gives 1 (itself),
    // who 1 gives 0 (the opponent) and who 2 gives 1 again.
    return (who & 1) ^ OwnSide();
}

// A direction option: a name of kOptionNames, a number (any outside 0..8
// counts as 9), or nil or absent for 0.
int ReadOption(lua_State* L, int index)
{
    if (lua_isnoneornil(L, index)) return 0;
    // Tests the exact type, so the string "3" is looked up as a name and rejected, while the
    // number 3 selects down_backward.
    if (lua_type(L, index) == LUA_TSTRING) {
        const char* name = lua_tostring(L, index);
        for (int option = 0; option < static_cast<int>(std::size(kOptionNames)); ++option) {
            if (std::strcmp(name, kOptionNames[option]) == 0) return option;
        }
        // luaL_argerror raises a Lua error and does not come back; the return only completes the
        // function for the compiler.
        return luaL_argerror(L, index, lua_pushfstring(L, "invalid option '%s'", name));
    }
    const int option = LuaNumberToInt32(luaL_checknumber(L, index));
    // 4 stays 4, while -1 and 12 both become 9.
    return (option < 0 || option > kOptionNone) ? kOptionNone : option;
}

// A field that is absent or not numeric reads as 0, because lua_tonumber does not raise. The value
// is popped again, so the stack is left as it was found.
float ReadFieldNumber(lua_State* L, int table, const char* name)
{
    lua_getfield(L, table, name);
    const float value = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

// Flags go out as 1 or 0 so that scripts can feed them straight into FuzzyAnd and FuzzyOr. In Lua
// the number 0 is true, so a script has to compare such a result instead of testing it directly.
void PushFlagNumber(lua_State* L, bool flag) { lua_pushnumber(L, flag ? 1.0 : 0.0); }
// The 1 returned here is the count of results on the stack, which Lua expects from a C function.
int ReturnBoolean(lua_State* L, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}
int ReturnNumber(lua_State* L, float value)
{
    lua_pushnumber(L, static_cast<lua_Number>(value));
    return 1;
}
// asFlagNumber decides what scripts see, and changing it for an existing function would alter
// their conditions: a clear flag is false as a boolean but true in Lua as the number 0.
int ReturnOwnSense(lua_State* L, std::uint32_t bit, bool asFlagNumber)
{
    const bool set = (AiShared::SenseFlags[static_cast<std::size_t>(OwnSide())] & bit) != 0;
    if (asFlagNumber) {
        PushFlagNumber(L, set);
        return 1;
    }
    return ReturnBoolean(L, set);
}
int ReturnOpponentSense(lua_State* L, std::uint32_t bit)
{
    PushFlagNumber(L, (AiShared::SenseFlags[static_cast<std::size_t>(OpponentSide())] & bit) != 0);
    return 1;
}

// ---------------------------------------------------------------------------
// Decision tools

int UnpackWorkSpaceValue(lua_State* L)
{
    // Slot 1 is the workspace and slot 2 the list. Fixing the top at 2 lets the results pile up
    // above them in list order, ready to be returned together. With workspace {hp = 5} and list
    // {"hp", f}, the results are 5 and f(workspace).
    lua_settop(L, 2);
    luaL_checktype(L, 2, LUA_TTABLE);
    const std::size_t length = lua_objlen(L, 2);
    if (length == 0) return 0;
    // The length is bounded before it is cast to int. The two extra slots hold the function and
    // its workspace argument while the last entry is evaluated.
    if (length > static_cast<std::size_t>(LUAI_MAXCSTACK) || !lua_checkstack(L, static_cast<int>(length) + 2)) {
        return luaL_error(L, "stack overflow (%s)", "");
    }
    const int count = static_cast<int>(length);
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, 2, i);
        if (lua_type(L, -1) == LUA_TSTRING) {
            // Replaces the key on the top with the workspace's value, so an entry takes one slot
            // here as in the call branch. A missing key leaves nil and keeps its place among the
            // results.
            lua_gettable(L, 1);
        } else {
            // An entry that is not a string, numbers included, is called with the workspace as its
            // argument. The call leaves exactly one result, padded with nil if the function
            // returns none.
            lua_pushvalue(L, 1);
            lua_call(L, 1, 1);
        }
    }
    return count;
}

// The product of the arguments, each first limited to 0..1: 0.5 and 0.4 give 0.2. Without
// arguments the result is 1, which is neutral for a product.
int FuzzyAnd(lua_State* L)
{
    const int count = lua_gettop(L);
    luaL_checkstack(L, 1, "");
    float result = 1.0f;
    for (int i = 1; i <= count; ++i) result *= std::clamp(static_cast<float>(luaL_checknumber(L, i)), 0.0f, 1.0f);
    return ReturnNumber(L, result);
}

// Multiplies the complements and takes the complement of that: 0.5 and 0.4 give 1 - 0.5 * 0.6 =
// 0.7. Without arguments the result is 0.
int FuzzyOr(lua_State* L)
{
    const int count = lua_gettop(L);
    luaL_checkstack(L, 1, "");
    float remaining = 1.0f;
    for (int i = 1; i <= count; ++i) {
        remaining *= 1.0f - std::clamp(static_cast<float>(luaL_checknumber(L, i)), 0.0f, 1.0f);
    }
    return ReturnNumber(L, 1.0f - remaining);
}

// Unlike FuzzyAnd and FuzzyOr it does not limit its argument, so 1.5 gives -0.5; the other two
// limit such a value when it is passed on.
int FuzzyNot(lua_State* L)
{
    lua_settop(L, 1);
    return ReturnNumber(L, 1.0f - static_cast<float>(luaL_checknumber(L, 1)));
}

// The weight of a sequence entry: 2^weight_pow2 when the skill gauge holds
// the entry's power, times a range weight that peaks at 0.5 in the middle
// of the entry's distance range and falls to 0 at its ends. The range is
// pulled in while the fighter is pushed back by a hit. The entry's
// difficulty is read but, as the AI was tuned, does not change the weight.
int GetSequenceCondition(lua_State* L)
{
    lua_settop(L, 2);
    const float margin = static_cast<float>(luaL_checknumber(L, 2));
    const float minRange = ReadFieldNumber(L, 1, "min_range");
    const float maxRange = ReadFieldNumber(L, 1, "max_range");
    ReadFieldNumber(L, 1, "difficulty");
    const float power = ReadFieldNumber(L, 1, "power");
    const float weightPow2 = ReadFieldNumber(L, 1, "weight_pow2");

    const PlayerController& own = Controller(OwnSide());
    // The two ends may come in either order. The margin widens the far end only.
    float low = std::min(minRange, maxRange);
    float high = std::max(minRange, maxRange) + margin;
    const float hitback = std::fabs(own.m_HitbackVelocity);
    low = low - 2.0f * hitback;
    // The far end moves in twice as fast as the near one, so the window both shifts and shrinks.
    // Range 100..300 with margin 0 becomes 80..260 at a hitback of 10. At 100 both ends meet at
    // -100, and the maximum keeps the window from turning inside out beyond that.
    high = std::max(high - 4.0f * hitback, low);

    // The partial value counts in hundredths of a stock: 2 stocks and a value of 50 make 2.5,
    // enough for power 2.5 but not for 3. An entry without a power field needs 0.
    const float stocks = static_cast<float>(own.m_SkillPower.m_StockCount) + own.m_SkillPower.m_Value / 100.0f;
    const float powerOk = stocks >= power ? 1.0f : 0.0f;

    float range = 0.0f;
    // Also protects the division by half below; a window with no width leaves the range weight at
    // 0.
    if (high - low > kFloatEpsilon) {
        const float distance = CurrentAI() ? CurrentAI()->GetDistance() : 0.0f;
        if (low <= distance && distance <= high) {
            const float middle = (low + high) / 2.0f;
            const float half = (high - low) / 2.0f;
            // For the window 80..260 the middle is 170 and half is 90: distance 170 gives 0.5, 188
            // gives 0.3, and 215 gives 0. Farther out the difference is negative and the clamp
            // holds it at 0.
            range = std::clamp(0.5f - std::fabs(distance - middle) / half, 0.0f, 1.0f);
        }
    }
    // A missing weight_pow2 reads as 0 and gives weight 1; 3 gives 8 and -1 gives 0.5. With 3,
    // enough power and the ideal distance the function returns 4.
    const float weight = static_cast<float>(std::pow(2.0, static_cast<double>(weightPow2)));
    return ReturnNumber(L, weight * powerOk * range);
}

// A key drawn with probability proportional to its value: one MainRandom
// draw per call, also when nothing can be drawn. Both walks use lua_next,
// so they visit the entries in the same order.
int SelectSequence(lua_State* L)
{
    lua_settop(L, 1);
    luaL_checktype(L, 1, LUA_TTABLE);
    float sum = 0.0f;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        sum += static_cast<float>(luaL_checknumber(L, -1));
        // Removes the value but leaves the key, which lua_next needs to find the following entry.
        lua_pop(L, 1);
    }
    constexpr float kTwoToMinus24 = 1.0f / 16777216.0f;
    // Drawn before it is known whether the table holds anything, so the random sequence advances
    // equally in both cases. Moving it would break the determinism the AI relies on.
    const std::uint32_t draw = MainRandom.Draw();
    // The upper 24 bits fit a float exactly and give a fraction below 1, so the target stays below
    // a positive sum. With weights 1 and 3, a fraction of 0.5 gives target 2, which falls in the
    // share of the entry weighing 3 in either order.
    const float target = static_cast<float>(draw >> 8) * kTwoToMinus24 * sum;
    float total = 0.0f;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        const float weight = static_cast<float>(luaL_checknumber(L, -1));
        lua_pop(L, 1);
        // The share includes its start but not its end, so an entry of weight 0 cannot be chosen.
        // The value is already popped, which leaves the key on the top as the result.
        if (total <= target && target < total + weight) return 1;
        total += weight;
    }
    // Reached for an empty table or when all weights are 0; the script gets nil as its key.
    lua_pushnil(L);
    return 1;
}

// ---------------------------------------------------------------------------
// Distances and positions

int HealthDifference(lua_State* L) { return ReturnNumber(L, HealthRatio(OwnSide()) - HealthRatio(OpponentSide())); }

int Distance(lua_State* L)
{
    return ReturnNumber(L, CurrentAI() ? CurrentAI()->GetDistance() : 0.0f);
}

int DistanceDelta(lua_State* L)
{
    if (!CurrentAI()) return ReturnNumber(L, 0.0f);
    const int own = OwnSide();
    // The gap at the start of the frame, turned so that an opponent in front counts as positive.
    // Own x 100, opponent x 40 and flipped give -60, then 60; if the AI's distance is now 50, the
    // result is -10.
    float before = Controller(1 - own).m_PositionOnNewFrame.GetX() - Controller(own).m_PositionOnNewFrame.GetX();
    if (IsFlipped(own)) before = -before;
    return ReturnNumber(L, CurrentAI()->GetDistance() - before);
}

int BackRoom(lua_State* L)
{
    const int own = OwnSide();
    const float x = Position(own).GetX();
    // The back is towards positive x for a flipped fighter. At x = 200 that leaves 789 - 200 =
    // 589, and 989 when not flipped. The maximum covers a position past the stage edge.
    return ReturnNumber(L, std::max(IsFlipped(own) ? kStageHalfWidth - x : x + kStageHalfWidth, 0.0f));
}

int FrontRoom(lua_State* L)
{
    const int own = OwnSide();
    const float x = Position(own).GetX();
    // The mirror of BackRoom: at x = 200 a flipped fighter has 989 in front, an unflipped one 589.
    return ReturnNumber(L, std::max(IsFlipped(own) ? x + kStageHalfWidth : kStageHalfWidth - x, 0.0f));
}

int BeyondOpponentRoom(lua_State* L)
{
    const float own = Position(OwnSide()).GetX();
    const float opponent = Position(OpponentSide()).GetX();
    return ReturnNumber(L, own > opponent ? opponent : -opponent);
}

int Height(lua_State* L) { return ReturnNumber(L, Position(TargetSide(L, 1)).GetY()); }
int VelocityY(lua_State* L) { return ReturnNumber(L, Velocity(TargetSide(L, 1)).GetY()); }
// Returned as the body reports it, not turned by the fighter's facing the way DistanceDelta is.
int VelocityX(lua_State* L) { return ReturnNumber(L, Velocity(TargetSide(L, 1)).GetX()); }

// ---------------------------------------------------------------------------
// Acting

int Command(lua_State* L)
{
    lua_settop(L, 2);
    const int type = lua_type(L, 1);
    // A nil or otherwise unusable name is ignored without an error, and the option is then not
    // checked either.
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return 0;
    const char* name = lua_tostring(L, 1);
    // Read before the test for a current AI, so an invalid option raises its error outside a
    // resume too.
    const int option = ReadOption(L, 2);
    if (CurrentAI()) CurrentAI()->PushCommand(name, option);
    return 0;
}

int OptOperate(lua_State* L)
{
    lua_settop(L, 1);
    const int option = ReadOption(L, 1);
    // A null name queues a direction option without a command.
    if (CurrentAI()) CurrentAI()->PushCommand(nullptr, option);
    return 0;
}

int IsCommandPending(lua_State* L)
{
    return ReturnBoolean(L, !CurrentAI() || !CurrentAI()->IsOperationBufferEmpty());
}

// Outside a resume this and IsCommandPending both answer true, so one is the opposite of the other
// only while an AI is current.
int IsOperationBufferEmpty(lua_State* L)
{
    return ReturnBoolean(L, !CurrentAI() || CurrentAI()->IsOperationBufferEmpty());
}

// 1 in training and whenever nobody plays a side; otherwise rising with the
// arcade stage and the owner's difficulty setting (s / 6 at the default 2).
int NormalizedDifficulty(lua_State* L)
{
    if (AiShared::FixedDifficulty != AiShared::kNoFixedDifficulty) return ReturnNumber(L, AiShared::FixedDifficulty);
    if (AiShared::TrainingMode) return ReturnNumber(L, 1.0f);
    const BattleProfile& profile = BattleProfile::GetInstance();
    int playing = 0;
    for (const BattleProfile::PlayerState& state : profile.m_PlayerState) {
        if (state.game_state == BattleProfile::kGameStatePlaying) ++playing;
    }
    // AIFactory::Update clears TestModeDifficulty when it finishes, so whoever wants it must set
    // it again for each AI frame.
    if (playing == 0 && !AiShared::TestModeDifficulty) return ReturnNumber(L, 1.0f);
    if (CheatSwitches::GetInstance().m_Flags2 & CheatSwitches::kMaxAI) return ReturnNumber(L, 1.0f);
    // Stage 0 counts as stage 1.
    const std::uint32_t stage = std::max<std::uint32_t>(static_cast<std::uint32_t>(profile.m_ArcadeStage), 1);
    const std::uint32_t difficulty = OwnerSetting::GetInstance().GetDifficulty();
    // At setting 2, stage 3 gives 0.5 - 0.5 + 0.5 = 0.5 and stage 6 reaches 1. At setting 0, stage
    // 3 gives 0, and lower stages are held there by the clamp.
    const float value = static_cast<float>(stage) / 6.0f - 0.5f + static_cast<float>(difficulty) * 0.25f;
    return ReturnNumber(L, std::clamp(value, 0.0f, 1.0f));
}

// ---------------------------------------------------------------------------
// Sensing

int OpponentStandGuard(lua_State* L) { return ReturnOpponentSense(L, AiShared::kSenseStandGuard); }
int OpponentCrouchGuard(lua_State* L) { return ReturnOpponentSense(L, AiShared::kSenseCrouchGuard); }
int OpponentBody(lua_State* L) { return ReturnOpponentSense(L, AiShared::kSenseBody); }
int OpponentThrowable(lua_State* L) { return ReturnOpponentSense(L, AiShared::kSenseThrowable); }
int OpponentAttackRect(lua_State* L) { return ReturnOpponentSense(L, AiShared::kSenseAttack); }

int ComboCount(lua_State* L)
{
    lua_pushnumber(L, static_cast<lua_Number>(Controller(TargetSide(L, 1)).m_ComboCount.m_Value));
    return 1;
}

int MissileDetect(lua_State* L) { return ReturnOwnSense(L, AiShared::kSenseMissile, true); }
int StickyMissileDetect(lua_State* L) { return ReturnOwnSense(L, AiShared::kSenseStickyMissile, true); }
int JumpableMissileDetect(lua_State* L) { return ReturnOwnSense(L, AiShared::kSenseJumpableMissile, true); }

int IsHDMode(lua_State* L)
{
    const PlayerCCPower& power = Controller(OwnSide()).m_CCPower;
    // A full gauge that is not being spent. Once consume mode is on the answer is 0, even while
    // the gauge is still full.
    PushFlagNumber(L, !power.m_FlgConsumeMode && power.m_Value == power.m_MaxValue);
    return 1;
}

int ActionCategory(lua_State* L)
{
    const char* name = GetActionCategoryName(Category(TargetSide(L, 1)));
    if (name) {
        lua_pushstring(L, name);
    } else {
        // Nil stands for a missing body, whose category is -1, and for a number beyond the table.
        lua_pushnil(L);
    }
    return 1;
}

// The suffix only keeps the C++ name apart from the helper it calls; kFunctions registers it for
// scripts without the suffix.
int IsThrowGrabeeFunction(lua_State* L) { return ReturnBoolean(L, IsThrowGrabee(TargetSide(L, 1))); }
int IsAttackActionFunction(lua_State* L) { return ReturnBoolean(L, IsAttackAction(TargetSide(L, 1))); }

int IsSkillAction(lua_State* L)
{
    const int side = TargetSide(L, 1);
    return ReturnBoolean(L, !IsTransitionChanged(side) && Category(side) == kCategorySkill);
}

int IsBackFace(lua_State* L)
{
    const int target = TargetSide(L, 1);
    const float own = Position(target).GetX();
    const float other = Position(1 - target).GetX();
    // True when the other fighter is behind the target: at x 100 and flipped, another at 150 is
    // behind. Equal positions give false for both facings.
    return ReturnBoolean(L, IsFlipped(target) ? other > own : own > other);
}

int IsDamagingFunction(lua_State* L) { return ReturnBoolean(L, IsDamaging(TargetSide(L, 1))); }

int IsTrainingMode(lua_State* L) { return ReturnBoolean(L, AiShared::TrainingMode); }

int LastJudgeEvent(lua_State* L)
{
    const NamedEvent& events = NamedEvent::GetInstance();
    if (!events.IsLoaded()) {
        // An empty string instead of nil, so that the result is a string in both cases.
        lua_pushstring(L, "");
        return 1;
    }
    const std::string name = events.GetEventName(AiShared::LastJudgeEvent[static_cast<std::size_t>(OwnSide())]);
    // Lua makes its own copy, so the local string may go when the function returns.
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int IsNeutralAction(lua_State* L)
{
    AnimDelegateBase* body = Body(TargetSide(L, 1));
    // Either number is enough: a fighter counts as neutral in state 1 or 2, and also while its
    // current transition is 1 or 2.
    return ReturnBoolean(L, body && (IsOneOrTwo(body->GetCurrentState()) || IsOneOrTwo(body->GetCurrentTransition())));
}

int TestBreakCondition(lua_State* L)
{
    // Turns a missing argument into nil, which the next test needs: lua_isnil is false for an
    // absent one, and luaL_checknumber would then raise an error.
    lua_settop(L, 1);
    if (lua_isnil(L, 1)) return ReturnBoolean(L, false);
    const int kind = LuaNumberToInt32(luaL_checknumber(L, 1));
    const auto own = static_cast<std::size_t>(OwnSide());
    switch (kind) {
    case 1:
        // The kinds answer true when the situation named by their test no longer holds, here when
        // the opponent is no longer taking damage.
        return ReturnBoolean(L, !IsDamaging(OpponentSide()));
    case 2:
        return ReturnBoolean(L, !IsThrowGrabee(OpponentSide()));
    case 3:
        // True only on an AI frame where the count has dropped, for example from 2 to 1. Step
        // moves the current count to the previous one on each frame, so an unchanged count on the
        // next frame gives false again.
        return ReturnBoolean(L, AiShared::MissileCountPrev[own] > AiShared::MissileCount[own]);
    case 4:
        return ReturnBoolean(L, !IsAttackAction(OwnSide()));
    default:
        return ReturnBoolean(L, false);
    }
}

int IsGuardTouched(lua_State* L) { return ReturnOwnSense(L, AiShared::kSenseGuardTouched, false); }

// The opponent's attack or skill counts as in guard range while it is
// closer than the fighters' guard-action distance at the frame's start and
// not a stealth action; otherwise the fighter code's own detection answers.
int IsGuardRangeAttackDetected(lua_State* L)
{
    const PlayerController& own = Controller(OwnSide());
    const int opponent = 1 - own.GetSide();
    AnimDelegateBase* body = Body(opponent);
    if (body) {
        // Only a change towards 1 or 2 cancels the attack here, whereas IsAttackAction lets any
        // changed transition do so.
        const bool changing = body->IsTransitionChanged() && IsOneOrTwo(body->GetCurrentTransition());
        const int category = body->GetCategory();
        if ((category == kCategoryAttack || category == kCategorySkill) && !changing) {
            const float dx = Controller(opponent).m_PositionOnNewFrame.GetX() - own.m_PositionOnNewFrame.GetX();
            // The gap is taken without its sign, so facing plays no part, and a gap equal to the
            // limit does not count.
            if (!body->IsStealthAction() && std::fabs(dx) < FighterParams::GetInstance().m_DistanceGuardAction) {
                return ReturnBoolean(L, true);
            }
        }
    }
    return ReturnBoolean(L, own.m_FlgGuardRangeAttackDetected);
}

int IsOpponentZenithSkillGuard(lua_State* L)
{
    const PlayerController& opponent = Controller(OpponentSide());
    // All three must hold: the dummy's guard timer is running, the rank matches exactly, and the
    // opponent is not the exempt character.
    return ReturnBoolean(L, ReadZenithGuardTimer() != 0 && opponent.m_LastAcceptedCommandRank == kZenithSkillRank &&
                                opponent.GetCharacterId() != kZenithGuardExemptCharacter);
}

int IsRigidGuard(lua_State* L) { return ReturnOwnSense(L, AiShared::kSenseRigidGuard, false); }

// ---------------------------------------------------------------------------
// Trials and tutorials

int IsTrialDummyMode(lua_State* L) { return ReturnBoolean(L, AiShared::TrialDummyMode); }
int GetTrialAiActionID(lua_State* L)
{
    lua_pushnumber(L, AiShared::TrialAiActionId);
    return 1;
}
int IsTutorialMode(lua_State* L) { return ReturnBoolean(L, AiShared::TutorialMode); }
int GetTutorialAiActionID(lua_State* L)
{
    lua_pushnumber(L, AiShared::TutorialAiActionId);
    return 1;
}

int PostTrialRestartUIEvent(lua_State*)
{
    // Acts on side 0 whichever AI calls it, as does SetTrialRestartWaitFlg.
    Controller(0).RestartTrial(false);
    return 0;
}

int SetTrialRestartWaitFlg(lua_State* L)
{
    lua_settop(L, 1);
    // Follows Lua's idea of truth: false, nil or no argument clears the wait, while the number 0
    // sets it.
    Controller(0).m_IsTrialResetWait = lua_toboolean(L, 1) != 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Registration

// A C++ exception must not cross into Lua; Lua's own errors (exceptions of
// its internal type in this build) and a fatal error pass through.
template <lua_CFunction Function>
int Guarded(lua_State* L)
{
    // Filled without allocating, so that building the message cannot throw.
    char message[256];
    try {
        return Function(L);
    } catch (const LuaUnprotectedError&) {
        // Handled ahead of std::exception so that it cannot be turned into an ordinary Lua error,
        // which a script could catch although the state may only be closed.
        throw;
    } catch (const std::exception& error) {
        // Longer texts are cut to 255 characters, and the buffer is terminated in any case.
        std::snprintf(message, sizeof message, "%s", error.what());
    }
    // Raised after the handler has ended, so the caught exception is already gone when Lua starts
    // to unwind.
    return luaL_error(L, "native function failed: %s", message);
}

// The names are what scripts call, so renaming one breaks them. New functions must also go through
// Guarded, and the null pair must stay last because luaL_register stops there.
constexpr luaL_Reg kFunctions[] = {
    {"UnpackWorkSpaceValue", &Guarded<&UnpackWorkSpaceValue>},
    {"FuzzyAnd", &Guarded<&FuzzyAnd>},
    {"FuzzyOr", &Guarded<&FuzzyOr>},
    {"FuzzyNot", &Guarded<&FuzzyNot>},
    {"GetSequenceCondition", &Guarded<&GetSequenceCondition>},
    {"SelectSequence", &Guarded<&SelectSequence>},
    {"HealthDifference", &Guarded<&HealthDifference>},
    {"Distance", &Guarded<&Distance>},
    {"DistanceDelta", &Guarded<&DistanceDelta>},
    {"BackRoom", &Guarded<&BackRoom>},
    {"FrontRoom", &Guarded<&FrontRoom>},
    {"BeyondOpponentRoom", &Guarded<&BeyondOpponentRoom>},
    {"Height", &Guarded<&Height>},
    {"VelocityY", &Guarded<&VelocityY>},
    {"VelocityX", &Guarded<&VelocityX>},
    {"Command", &Guarded<&Command>},
    {"OptOperate", &Guarded<&OptOperate>},
    {"IsCommandPending", &Guarded<&IsCommandPending>},
    {"IsOperationBufferEmpty", &Guarded<&IsOperationBufferEmpty>},
    {"NormalizedDifficulty", &Guarded<&NormalizedDifficulty>},
    {"OpponentStandGuard", &Guarded<&OpponentStandGuard>},
    {"OpponentCrouchGuard", &Guarded<&OpponentCrouchGuard>},
    {"OpponentBody", &Guarded<&OpponentBody>},
    {"OpponentThrowable", &Guarded<&OpponentThrowable>},
    {"OpponentAttackRect", &Guarded<&OpponentAttackRect>},
    {"ComboCount", &Guarded<&ComboCount>},
    {"MissileDetect", &Guarded<&MissileDetect>},
    {"StickyMissileDetect", &Guarded<&StickyMissileDetect>},
    {"JumpableMissileDetect", &Guarded<&JumpableMissileDetect>},
    {"IsHDMode", &Guarded<&IsHDMode>},
    {"ActionCategory", &Guarded<&ActionCategory>},
    {"IsThrowGrabee", &Guarded<&IsThrowGrabeeFunction>},
    {"IsAttackAction", &Guarded<&IsAttackActionFunction>},
    {"IsSkillAction", &Guarded<&IsSkillAction>},
    {"IsBackFace", &Guarded<&IsBackFace>},
    {"IsDamaging", &Guarded<&IsDamagingFunction>},
    {"IsTrainingMode", &Guarded<&IsTrainingMode>},
    {"LastJudgeEvent", &Guarded<&LastJudgeEvent>},
    {"IsNeutralAction", &Guarded<&IsNeutralAction>},
    {"TestBreakCondition", &Guarded<&TestBreakCondition>},
    {"IsGuardTouched", &Guarded<&IsGuardTouched>},
    {"IsGuardRangeAttackDetected", &Guarded<&IsGuardRangeAttackDetected>},
    {"IsOpponentZenithSkillGuard", &Guarded<&IsOpponentZenithSkillGuard>},
    {"IsRigidGuard", &Guarded<&IsRigidGuard>},
    {"IsTrialDummyMode", &Guarded<&IsTrialDummyMode>},
    {"GetTrialAiActionID", &Guarded<&GetTrialAiActionID>},
    {"IsTutorialMode", &Guarded<&IsTutorialMode>},
    {"GetTutorialAiActionID", &Guarded<&GetTutorialAiActionID>},
    {"PostTrialRestartUIEvent", &Guarded<&PostTrialRestartUIEvent>},
    {"SetTrialRestartWaitFlg", &Guarded<&SetTrialRestartWaitFlg>},
    {nullptr, nullptr},
};
// Counts the closing null pair too, so adding or removing a function means changing this number.
static_assert(std::size(kFunctions) == 51, "the ai table has 50 functions");

} // namespace

// The list is a constant of the program and stays valid for as long as it runs; the caller does
// not free it.
const luaL_Reg* GetAiScriptFunctions() noexcept { return kFunctions; }

// Null for a number outside the table, including the -1 of a missing body. ActionCategory turns
// that into nil, and AIFactory::DrawDebugInfo skips the side.
const char* GetActionCategoryName(int category) noexcept
{
    if (category < 0 || category >= static_cast<int>(std::size(kCategoryNames))) return nullptr;
    return kCategoryNames[category];
}

} // namespace application
