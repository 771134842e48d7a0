/*
 * Lets battle scripts set up, restart and query trials and tutorials, and choose the AI difficulty
 * of a mission. The functions hold no state of their own: they turn Lua arguments into fields of
 * the player controllers, `AiShared` and the AI environment, which outlive the call. A script
 * clears the old data, adds its steps, then polls a finished query that compares a progress index
 * with the length of the list. The table at the end ties the script names to the functions.
 */
#include "app/battle/lua/BattleLuaTrialFunctions.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "app/battle/fighter/AiShared.h"
#include "app/battle/fighter/FighterAIEnvironment.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/script/LuaArguments.h"

namespace application {

namespace {

// Trials are player 1's.
constexpr int kTrialSide = 0;
// The mission difficulties of levels 0 to 4; -1 lifts the mission's
// difficulty.
constexpr float kMissionDifficulties[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
constexpr std::int32_t kNoMissionDifficultyLevel = -1;

PlayerController& Player(int side) { return PlayerPort::GetInstance().GetPlayer(side); }

// A trial or tutorial step: absent or nil is step 0. The scripts number
// steps 0 to 255; a negative step would address no step and a huge one
// would grow the list by as many empty steps, so both raise the argument
// error before anything changes.
std::int32_t OptScriptStep(LuaStack& stack, int index)
{
    const std::int32_t step = LuaArguments::OptInteger(stack, index, 0);
    if (step < 0 || step > PlayerController::kMaxScriptStep) {
        // `luaL_argerror` does not return, so only a step in range reaches the return below.
        // Passing `index` makes the message point at the right argument, which is the third for
        // trials and the first for tutorials.
        luaL_argerror(stack.GetState(), index, "step must be 0 to 255");
    }
    return step;
}

// The index must have moved past the last entry: with three steps, index 2 is still running and
// index 3 is finished. Without the empty check, a cleared list at index 0 would count as finished.
bool IsTutorialFinished(const PlayerController& player)
{
    return !player.m_TutorialList.empty() &&
           static_cast<std::size_t>(player.m_TutorialMissionIndex) == player.m_TutorialList.size();
}

int ClearTrialList(LuaStack&)
{
    PlayerController& player = Player(kTrialSide);
    // The list and its index are reset together. An index of 2 left from an earlier trial would
    // make a new two-step list finished at once.
    player.m_TrialList.clear();
    player.m_TrialEventIndex = 0;
    player.m_IsTrialCheckNewAction = true;
    player.m_IsTrialCheckNewActionEffect = true;
    player.m_IsTrialResetWait = true;
    player.m_IsTrialLeverGrab = false;
    player.m_TrialCheckActionEffectEvent = -1;
    return 0;
}

int AddTrialList(LuaStack& stack)
{
    const std::int32_t event = LuaArguments::OptInteger(stack, 1, 0);
    const bool first = LuaArguments::Flag(stack, 2);
    const std::int32_t step = OptScriptStep(stack, 3);
    const bool second = LuaArguments::Flag(stack, 4);
    Player(kTrialSide).AddTrialList(event, first, step, second);
    return 0;
}

// An empty list is never finished, although its index stands at its end.
int IsFinishedTrialList(LuaStack& stack)
{
    const PlayerController& player = Player(kTrialSide);
    const bool finished = !player.m_TrialList.empty() &&
                          static_cast<std::size_t>(player.m_TrialEventIndex) == player.m_TrialList.size();
    lua_pushboolean(stack.GetState(), finished);
    return 1;
}

int ResetTrialList(LuaStack&)
{
    Player(kTrialSide).RestartTrial(true);
    return 0;
}

int SetTrialDemoPlay(LuaStack& stack)
{
    FighterAIEnvironment::GetInstance().SetTrialDemo(LuaArguments::Flag(stack, 1));
    return 0;
}

int IsTrialDemoPlay(LuaStack& stack)
{
    // The demo flag counts only while `TrialDummyMode` is on, so a script can set it with
    // SetTrialDemoPlay and still read false here.
    lua_pushboolean(stack.GetState(), AiShared::TrialDummyMode && FighterAIEnvironment::GetInstance().IsTrialDemo());
    return 1;
}

int SetTrialAIActionID(LuaStack& stack)
{
    AiShared::TrialAiActionId = LuaArguments::OptInteger(stack, 1, 0);
    return 0;
}

int SetTrialLeverGrabFlg(LuaStack& stack)
{
    Player(kTrialSide).m_IsTrialLeverGrab = LuaArguments::Flag(stack, 1);
    return 0;
}

int TutorialModePlay(LuaStack& stack) { return LuaArguments::GetSetFlag(stack, AiShared::TutorialMode); }

int IsFinishedTutorialMission(LuaStack& stack)
{
    // Either side will do, because the steps may sit with player 1 or player 2. The side without
    // steps has an empty list, which never counts as finished, so the routing flag need not be
    // read.
    lua_pushboolean(stack.GetState(), IsTutorialFinished(Player(0)) || IsTutorialFinished(Player(1)));
    return 1;
}

int ClearTutorialData(LuaStack&)
{
    // Both sides are reset, since an earlier tutorial may have put its steps on either one.
    for (int side = 0; side < PlayerPort::kSideCount; ++side) {
        PlayerController& player = Player(side);
        player.m_TutorialMissionIndex = 0;
        player.m_TutorialList.clear();
        player.m_TutorialRepeatCount = 0;
        player.m_TutorialFlag1 = false;
        player.m_TutorialFlag2 = false;
    }
    return 0;
}

// Player 1 holds the tutorial's settings; its first flag puts the steps on
// player 2's fighter.
int SetTutorialFlgData(LuaStack& stack)
{
    // All arguments are read before the first write, so an argument error leaves the old settings
    // whole.
    const bool first = LuaArguments::Flag(stack, 1);
    const bool second = LuaArguments::Flag(stack, 2);
    const std::int32_t repeatCount = LuaArguments::OptInteger(stack, 3, 0);
    PlayerController& player = Player(0);
    player.m_TutorialFlag1 = first;
    player.m_TutorialFlag2 = second;
    player.m_TutorialRepeatCount = repeatCount;
    // Only player 1's list is emptied. The mission indices and player 2's list are left alone;
    // ClearTutorialData resets those.
    player.m_TutorialList.clear();
    return 0;
}

int SetTutorialCommandData(LuaStack& stack)
{
    const std::int32_t step = OptScriptStep(stack, 1);
    const std::int32_t event = LuaArguments::OptInteger(stack, 2, 0);
    const std::int32_t cancelId = LuaArguments::OptInteger(stack, 3, 0);
    const bool flag = LuaArguments::Flag(stack, 4);
    // The flag is read at each call, so SetTutorialFlgData has to run before the steps are added.
    // Changing the flag later does not move steps already stored.
    PlayerController& target = Player(0).m_TutorialFlag1 ? Player(1) : Player(0);
    target.SetTutorialCommandData(step, event, cancelId, flag);
    return 0;
}

int SetTutorialAIActionID(LuaStack& stack)
{
    AiShared::TutorialAiActionId = LuaArguments::OptInteger(stack, 1, 0);
    return 0;
}

// Absent or nil is level 0; a level without a difficulty leaves it.
int SetMissionAiDifficulty(LuaStack& stack)
{
    const std::int32_t level = LuaArguments::OptInteger(stack, 1, 0);
    // The lower bound guards the array index, and the upper one follows the table's size. Level 3
    // gives 0.75, while 5 or -2 matches neither branch and changes nothing.
    if (level >= 0 && level < static_cast<std::int32_t>(std::size(kMissionDifficulties))) {
        AiShared::FixedDifficulty = kMissionDifficulties[level];
    } else if (level == kNoMissionDifficultyLevel) {
        AiShared::FixedDifficulty = AiShared::kNoFixedDifficulty;
    }
    return 0;
}

} // namespace

void AppendBattleTrialFunctions(LuaLibraryEntries& entries)
{
    // Scripts call these functions by the strings, so changing one breaks the scripts that use it.
    // Inserting at the end keeps the entries already collected in their order.
    entries.insert(entries.end(), {
                                      {"ClearTrialList", &ClearTrialList},
                                      {"AddTrialList", &AddTrialList},
                                      {"IsFinishedTrialList", &IsFinishedTrialList},
                                      {"ResetTrialList", &ResetTrialList},
                                      {"SetTrialDemoPlay", &SetTrialDemoPlay},
                                      {"IsTrialDemoPlay", &IsTrialDemoPlay},
                                      {"SetTrialAIActionID", &SetTrialAIActionID},
                                      {"SetTrialLeverGrabFlg", &SetTrialLeverGrabFlg},
                                      {"TutorialModePlay", &TutorialModePlay},
                                      {"IsFinishedTutorialMission", &IsFinishedTutorialMission},
                                      {"ClearTutorialData", &ClearTutorialData},
                                      {"SetTutorialFlgData", &SetTutorialFlgData},
                                      {"SetTutorialCommandData", &SetTutorialCommandData},
                                      {"SetTutorialAIActionID", &SetTutorialAIActionID},
                                      {"SetMissionAiDifficulty", &SetMissionAiDifficulty},
                                  });
}

} // namespace application
