/*
 * Checks what BattleProfile::RegisterLuaLibrary does to a Lua state: it creates or reuses the
 * global table Battle, fills it with exactly the listed functions, refuses a global of that name
 * which is no table, and derives the round clock's step from the script's GameParams. Each test
 * has a Lua state of its own, but the profile is shared, so the fixture resets it afterwards.
 * GameParams must be set before registering, because the setting is read at that moment.
 */
#include "app/battle/lua/BattleLuaLibrary.h"

#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "app/battle/profile/BattleProfile.h"
#include "app/script/LuaState.h"
#include "tarn_test/CapturingLog.h"

namespace application {
namespace {

// Every name of the library, family by family: match and round flow, teams,
// arcade progress, fighter control, training, watch game and debug.
const char* const kLibraryNames[] = {
    "InitializeArcadeGame", "InitializeStage", "InitializeRound", "Round", "RoundIncrement", "RoundTimeCountDown",
    "RoundTimeIsOver", "SyncBarrier", "RoundTimeCount", "GetBattleTime", "SetTimeAttackBaseTime", "GameState",
    "HumanPlayerCount", "IsHuman", "IsIntrude", "ChallengerSide", "IsVersusLimit", "Operation", "SetPlayerInputOperation",
    "GetPlayerUserID", "GetControllerUserID", "GetControllerStyle", "CoinOpButtonMap", "MemoryBattleBgName",
    "NotifyAudienceEvent", "GetAvatarSelectUILimitTime", "GetBattleOrderUILimitTime", "InitializeSingleBattleMode",
    "IncrementSingleBattleWinCount", "SingleBattleWinCount", "InstallRandomSelectAvatarSet", "UICurrentAvatar",
    "UICurrentColorVariation", "TeamMemberCount", "TeamRetiredMemberCount", "TeamAvailableMemberCount",
    "TeamIsContains", "TeamMember", "TeamAvailableMember", "TeamAppendMember", "TeamAppendMemberColor",
    "TeamRandomAppendMember", "TeamRestoreRetiredMember", "TeamRetireFrontMember", "TeamRetireAllMember",
    "TeamDisband", "TeamRemoveRetiredMember", "TeamMemberSelectedNo", "TeamCharacterSelectedSort",
    "IsTeamRandomSelected", "IsRandomSelected", "SetRandomSelected", "IsColorUndecided", "IsAlterColor",
    "RememberHumanBattleAvatar", "IsOrderDecided", "IsConfirmedOrderSelect", "GetUnlockCharaIDToBaseCharaID",
    "GetAvatarIDForMorvane", "GetAvatarIDForKeshel", "IsExistRegisteredTeam", "GetRegisteredTeamMember",
    "StoreCharselSceneTeamOrganizer", "RestoreCharselSceneTeamOrganizer", "InitArcadeSelectUITimeCounter",
    "StoreArcadeSelectUITimeCounter", "RestoreArcadeSelectUITimeCounter", "AIGameStage", "AIGameStageReset",
    "AIgameStageExtendFinal", "AIGameStageIsOver", "AIGameStageIsFinal", "AIGameStageIncrement", "AIGameScoreUp",
    "AIGameContinueScoreUp", "AIGameTotalScore", "BattleGameScoreUp", "AIGameMissionPowerUp", "GetTotalScore",
    "GetBattleScore", "IncrementWinCount", "WinHealthBonusValue", "WinTimeBonusValue", "WinPerfectBonusValue",
    "ChainBonusValue", "BonusScoreClear", "StageScoreClear", "KOCommandRank", "SetLoseEnemyInfo",
    "GetCongratulationType", "ResetArcadeSpecialIntrudeParam", "SetArcadeSpecialIntrudeParam",
    "ArcadeSpecialIntrudeID", "IncrementCompleteTargetAction", "TotalTargetAction", "AIGameArcadeRank",
    "AIGameArcadeSpecialKO", "AIGameArcadeClearRank", "ClearTrophyParamForBattle", "SaveTrophyParamForBattle",
    "SetTrophyParamForSurvival", "UpdateOnlineAvatarFightCount", "FighterIsDead", "FighterOperationLock",
    "FighterCompareHealth", "FighterIsPerfect", "FighterVictoryPause", "FighterLosePause", "FighterRecoverHealth",
    "FighterFullRecoverHealth", "SetFighterHealth", "FighterInitializeGauge", "FighterInvincible",
    "SetFighterPosition", "PostEventForFighter", "IsHitStopFighter", "IsPlayerNeutralAction", "IsCurrentState",
    "SetVersusHandicapLevel", "VictoryCameraZoom", "BGFXLastTeamMemberKO", "BGFXVelmoFinish", "IsTrainingMode",
    "GetPlayerGameStartInfo", "SetTrainingLifeMode", "SetTrainingPowerGaugeMode", "SetTrainingHDGaugeMode",
    "SetTrainingStunMode", "SetTrainingGuardGaugeMode", "ResetTrainingGauge", "SetTrainingAIOption",
    "SetTrainingPlayTime", "GetTrainingModePlayTime", "SetTrainingKeyRecord", "IsTrainingKeyRecord",
    "IsTrainingKeyRecordFrameOver", "IsTrainingKeyReplayFinish", "SetTrainingSelectAction", "IsTrainingActionStand",
    "ClearTrialList", "AddTrialList", "IsFinishedTrialList", "ResetTrialList", "SetTrialDemoPlay",
    "IsTrialDemoPlay", "SetTrialAIActionID", "SetTrialLeverGrabFlg", "TutorialModePlay",
    "IsFinishedTutorialMission", "ClearTutorialData", "SetTutorialFlgData", "SetTutorialCommandData",
    "SetTutorialAIActionID", "SetMissionAiDifficulty", "GetTeamMemberAvatarID_WatchGame",
    "TeamAppendMember_WatchGame", "IsExistRegisteredTeam_WatchGame", "GetRegisteredTeamMember_WatchGame",
    "WatchGame_InputRecordOn", "WatchGame_InputModeOn", "WatchGame_SetFrame", "WatchGame_OperationUpdate",
    "DebugThisFrameOp", "DebugGetConfirmedFrame", "DebugGetSyncFrame",
};

class BattleLuaLibraryTest : public ::testing::Test {
protected:
    // Registering writes the round clock's step into the shared profile, so the reset keeps it
    // from reaching other tests.
    ~BattleLuaLibraryTest() override { BattleProfile::GetInstance().Reset(); }

    // Runs a chunk; its error message, or "".
    std::string Run(const std::string& chunk)
    {
        std::string error;
        // The message is copied into the string before the stack is cleared, since Lua may free
        // its own text once it leaves the stack.
        if (luaL_dostring(L, chunk.c_str()) != 0) error = lua_tostring(L, -1);
        // Drops everything on the stack, results included, so a test must not keep values of its
        // own there across a call.
        lua_settop(L, 0);
        return error;
    }

    halde::HdRefCountablePtr<LuaState> m_State = LuaState::Create();
    // Borrowed from m_State, which has to stay declared first so that the state exists by then and
    // outlives this pointer's use.
    lua_State* L = m_State->GetState();
};

TEST_F(BattleLuaLibraryTest, TheTableHoldsExactlyTheLibrarysNamesAsFunctions)
{
    BattleProfile::RegisterLuaLibrary(*m_State);
    // Registration has to leave the stack as it found it, because it works on the caller's state.
    EXPECT_EQ(lua_gettop(L), 0);
    for (const char* name : kLibraryNames) {
        // One chunk per name makes a failure point at the missing function instead of at the whole
        // list.
        EXPECT_EQ(Run(std::string("assert(type(Battle.") + name + ") == 'function')"), "") << name;
    }
    // The loop above proves that no name is missing, and this count proves that none is extra. A
    // name listed twice would fail too, as it raises the list's size but not the table's. The
    // second argument of assert makes the real count the error text.
    const std::string count = "local n = 0 for _ in pairs(Battle) do n = n + 1 end assert(n == " +
                              std::to_string(std::size(kLibraryNames)) + ", n)";
    EXPECT_EQ(Run(count), "");
    // A literal on purpose: it catches a name dropped from both the library and the list, which
    // the two checks above would let through. Adding a function means changing the list and this
    // number.
    EXPECT_EQ(std::size(kLibraryNames), 165u);
}

TEST_F(BattleLuaLibraryTest, ASecondRegistrationReusesTheTable)
{
    BattleProfile::RegisterLuaLibrary(*m_State);
    // Sets up three things to tell reuse from replacement: a second reference to the table, a
    // library function removed, and a value the library does not own. The second registration must
    // keep the table and the value and put the function back.
    ASSERT_EQ(Run("first = Battle; Battle.Round = nil; Battle.ScriptValue = 7"), "");
    BattleProfile::RegisterLuaLibrary(*m_State);
    EXPECT_EQ(Run("assert(Battle == first and Battle.ScriptValue == 7 and type(Battle.Round) == 'function')"), "");
}

TEST_F(BattleLuaLibraryTest, ANonTableGlobalOfTheNameIsAConflict)
{
    ASSERT_EQ(Run("Battle = 3"), "");
    // Registration reports the conflict as a Lua error, which needs a protected call around it;
    // unprotected, Lua would end the process. A function for Lua cannot capture anything, so the
    // state object travels as a light userdata argument.
    lua_pushcfunction(L, [](lua_State* state) -> int {
        BattleProfile::RegisterLuaLibrary(*static_cast<LuaState*>(lua_touserdata(state, 1)));
        return 0;
    });
    lua_pushlightuserdata(L, m_State.Get());
    // Has to stop the test on success, as the next line reads an error message that would not be
    // on the stack.
    ASSERT_NE(lua_pcall(L, 1, 0, 0), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("module name conflict"), std::string::npos);
}

// A chunk that sets GameParams, the step expected after registering, and whether a log line naming
// the setting must appear.
struct StepCase {
    const char* m_Params;
    std::int32_t m_Step;
    bool m_Logged;
};

TEST_F(BattleLuaLibraryTest, TheCountdownSettingGivesTheRoundClocksStep)
{
    // The steps agree with 65536 divided by the whole number of frames, rounded down: 60 gives
    // 1092 and 30 gives 2184. The count is cut before dividing, so 59.9 counts as 59 and gives
    // 1110, where 59.9 itself would give 1094. A numeric string such as '60' is accepted like the
    // number.
    const StepCase cases[] = {
        {"GameParams = { Player = { battle_countdown_frame = 60 } }", 1092, false},
        {"GameParams = { Player = { battle_countdown_frame = 30 } }", 2184, false},
        {"GameParams = { Player = { battle_countdown_frame = '60' } }", 1092, false},
        {"GameParams = { Player = { battle_countdown_frame = 59.9 } }", 1110, false},
        // No positive count of frames: the default pace and a line naming
        // the setting.
        {"GameParams = { Player = { battle_countdown_frame = 0 } }", 1092, true},
        {"GameParams = { Player = { battle_countdown_frame = -30 } }", 1092, true},
        {"GameParams = { Player = { battle_countdown_frame = 'fast' } }", 1092, true},
        {"GameParams = { Player = {} }", 1092, true},
        {"GameParams = nil", 1092, true},
    };
    for (const StepCase& c : cases) {
        // Cleared so that each registration has to write the step; otherwise a default row would
        // pass on the 1092 left by the row before it.
        BattleProfile::GetInstance().m_RoundTimeStep = 0;
        ASSERT_EQ(Run(c.m_Params), "");
        // Built anew for each case, so the search below sees the lines of this registration and
        // not those of earlier ones.
        tarn_test::CapturingLog log;
        BattleProfile::RegisterLuaLibrary(*m_State);
        EXPECT_EQ(BattleProfile::GetInstance().m_RoundTimeStep, c.m_Step) << c.m_Params;
        // Compares two truth values, so an unwanted log line fails the test just as a missing one
        // does.
        EXPECT_EQ(log.GetText().find("battle_countdown_frame") != std::string::npos, c.m_Logged) << c.m_Params;
        // Covers the early ways out as well, such as GameParams being nil, where the nested lookup
        // ends at its first step.
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

} // namespace
} // namespace application
