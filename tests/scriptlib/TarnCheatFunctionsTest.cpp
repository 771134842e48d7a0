/*
 * Runs the cheat functions as Lua calls in the main state and checks what they leave in the
 * process-wide objects: the switch bytes, the battle profile, the pause, the players, the trophy
 * service and the sound and UI calls. Many of the functions are getter-setters, where a call
 * without an argument only reads and a given value, nil included, is stored as true or false.
 * Because those objects outlive a test, the fixture resets them before and after each one.
 */
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SoundCallRecorder.h"
#include "TarnTestSupport.h"
#include "app/anim/CheatSwitches.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/online/match/Trophy.h"
#include "app/save/OwnerSetting.h"
#include "app/scriptlib/SystemGameScripterEnvironment.h"
#include "app/scriptlib/TarnFamilies.h"
#include "app/scriptlib/TarnLibrary.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Registers the library in the host's main state before each test, so that RunLua can reach the
// functions through the TARN table.
class TarnCheatFunctionsTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    TarnCheatFunctionsTest()
    {
        TARN_Register(*m_Host, Main());
        Reset();
    }
    // The second reset keeps switches, health or a pause set by the last test from reaching other
    // suites in the same process.
    ~TarnCheatFunctionsTest() override { Reset(); }

    static void Reset()
    {
        // A fresh value is not all zero: the pause indication starts on, and the tests of the
        // third byte count on that.
        CheatSwitches::GetInstance() = CheatSwitches{};
        BattleProfile::GetInstance().Reset();
        GamePause& pause = GamePause::GetInstance();
        pause.m_FlgPauseRequested = false;
        pause.m_FlgPauseReply = false;
        pause.m_FlgStepRequested = false;
        Trophy::GetInstance().ResetForTesting();
        PlayerPort::GetInstance().Reset();
    }

    static CheatSwitches& Switches() { return CheatSwitches::GetInstance(); }
    static BattleProfile& Profile() { return BattleProfile::GetInstance(); }
    static PlayerController& Player(int side) { return PlayerPort::GetInstance().GetPlayer(side); }

    // As a member it is in place before the constructor body runs and is removed only after the
    // destructor body, so registration and both resets happen with the recorder installed.
    tarn_test::SoundCallRecorder m_Sound;
};

TEST_F(TarnCheatFunctionsTest, FamilyListsItsNamesInTheTablesOrder)
{
    LuaLibraryEntries entries;
    AppendTarnCheatFunctions(entries);
    std::vector<std::string> names;
    for (const LuaFunctionEntry& entry : entries) names.emplace_back(entry.m_Name);
    EXPECT_THAT(names, ElementsAreArray<std::string>(
                           {"CheatOptionsReset", "CheatPause", "CheatStepPause", "CheatPauseIndicate", "CheatUndead",
                            "CheatKill1P", "CheatKill2P", "CheatNearDeath1P", "CheatNearDeath2P", "CheatMaxSkill",
                            "CheatMaxHD", "CheatAvatarInfo", "CheatCollision", "CheatSafeArea", "CheatAIInfo",
                            "CheatReticle", "CheatStopRoundTime", "CheatRoundTimeOver", "CheatSEMute",
                            "CheatBGMMute", "CheatVoiceMute", "CheatAudienceMute", "CheatMemoryInfoView",
                            "CheatMemoryRecode", "CheatIncrementAIStage", "CheatRankingScoreUp", "CheatMAXAI",
                            "CheatUnlockTrophy"}));
    // Being listed in the family is not enough: this shows that registration also put each name
    // into the TARN table.
    for (const std::string& name : names) EXPECT_EQ(RunLua("return type(TARN." + name + ")"), "function") << name;
}

TEST_F(TarnCheatFunctionsTest, EachSwitchStartsClearButThePauseIndicationAndRoundTrips)
{
    struct Case {
        const char* m_Name;
        // A pointer to member names the byte that holds the bit, so one loop can serve switches
        // from two different bytes.
        std::uint8_t CheatSwitches::*m_Byte;
        std::uint8_t m_Bit;
    };
    using S = CheatSwitches;
    const Case cases[] = {
        {"CheatUndead", &S::m_Flags1, S::kUndead},
        {"CheatAvatarInfo", &S::m_Flags1, S::kAvatarInfo},
        {"CheatCollision", &S::m_Flags1, S::kCollisionView},
        {"CheatReticle", &S::m_Flags1, S::kReticle},
        {"CheatMaxHD", &S::m_Flags1, S::kMaxHD},
        {"CheatMaxSkill", &S::m_Flags1, S::kMaxSkill},
        {"CheatStopRoundTime", &S::m_Flags1, S::kStopRoundTime},
        {"CheatMemoryInfoView", &S::m_Flags2, S::kMemoryInfoView},
        {"CheatAudienceMute", &S::m_Flags2, S::kAudienceMute},
        {"CheatBGMMute", &S::m_Flags2, S::kBGMMute},
        {"CheatSEMute", &S::m_Flags2, S::kSEMute},
        {"CheatVoiceMute", &S::m_Flags2, S::kVoiceMute},
        {"CheatAIInfo", &S::m_Flags2, S::kAIInfo},
        {"CheatMAXAI", &S::m_Flags2, S::kMaxAI},
        {"CheatSafeArea", &S::m_Flags2, S::kSafeArea},
    };
    // Tested apart from the table because it is the one switch that starts on, which would fail
    // the first check in the loop.
    EXPECT_EQ(RunLua("return TARN.CheatPauseIndicate()"), "true");
    for (const Case& c : cases) {
        const std::string name = std::string("TARN.") + c.m_Name;
        EXPECT_EQ(RunLua("return " + name + "()"), "false") << c.m_Name;
        EXPECT_EQ(RunLua("return " + name + "(1)"), "true") << c.m_Name;
        // The whole byte is compared, not just the bit, so a function that also set a neighbour's
        // bit would fail. This works only because each case clears its own bit before the next one
        // starts.
        EXPECT_EQ(Switches().*c.m_Byte, c.m_Bit) << c.m_Name;
        EXPECT_EQ(RunLua("return " + name + "()"), "true") << c.m_Name;
        // An explicit nil counts as a given value and clears the switch, whereas the empty
        // argument list one line earlier only reads it.
        EXPECT_EQ(RunLua("return " + name + "(nil)"), "false") << c.m_Name;
        EXPECT_EQ(Switches().*c.m_Byte, 0) << c.m_Name;
    }
    EXPECT_EQ(RunLua("return TARN.CheatPauseIndicate(false)"), "false");
    // The pause indication was the only bit set in this byte, so turning it off leaves zero.
    EXPECT_EQ(Switches().m_Flags3, 0);
}

// The program's script-host environment answers the status line from the
// switches the cheat functions set: each switch alone turns on its label and
// no other.
TEST_F(TarnCheatFunctionsTest, TheProgramsStatusLineSwitchesFollowTheCheatFunctions)
{
    using Status = GameScripterEnvironment::StatusSwitches;
    struct Case {
        const char* m_Function;
        bool Status::*m_Label;
    };
    const Case cases[] = {
        {"CheatUndead", &Status::m_FlgUndead},     {"CheatStopRoundTime", &Status::m_FlgStopRoundTime},
        {"CheatMaxSkill", &Status::m_FlgMaxSkill}, {"CheatMaxHD", &Status::m_FlgMaxHD},
        {"CheatMAXAI", &Status::m_FlgMaxAI},
    };
    // Holds the same five labels as the cases above; a label added to only one of the lists would
    // not be checked against the others.
    const bool Status::*labels[] = {&Status::m_FlgUndead, &Status::m_FlgStopRoundTime, &Status::m_FlgMaxSkill,
                                    &Status::m_FlgMaxHD, &Status::m_FlgMaxAI};
    GameScripterEnvironment& environment = GetSystemScripterEnvironment();
    const Status none = environment.GetStatusSwitches();
    EXPECT_TRUE(none.m_FlgPauseIndicate);
    for (const bool Status::*label : labels) EXPECT_FALSE(none.*label);
    for (const Case& c : cases) {
        RunLua(std::string("TARN.") + c.m_Function + "(true)");
        const Status on = environment.GetStatusSwitches();
        // The expected value comes from comparing member pointers: it is true for the label that
        // belongs to this case and false for the other four.
        for (const bool Status::*label : labels) EXPECT_EQ(on.*label, label == c.m_Label) << c.m_Function;
        // Switched off again before the next case, since a label left on would break the check
        // that only one is lit.
        RunLua(std::string("TARN.") + c.m_Function + "(false)");
        EXPECT_FALSE(environment.GetStatusSwitches().*c.m_Label) << c.m_Function;
    }
    // Sound mutes, the collision view and the AI information have no label.
    RunLua("TARN.CheatSEMute(true) TARN.CheatCollision(true) TARN.CheatAIInfo(true)");
    const Status unlabelled = environment.GetStatusSwitches();
    for (const bool Status::*label : labels) EXPECT_FALSE(unlabelled.*label);

    RunLua("TARN.CheatPauseIndicate(false)");
    EXPECT_FALSE(environment.GetStatusSwitches().m_FlgPauseIndicate);
    // No function sets the hidden-character unlocks: four bits of the third
    // byte, one of the fourth.
    Switches().m_Flags3 = CheatSwitches::kHiddenCharacter2 | CheatSwitches::kHiddenCharacter4;
    Switches().m_Flags4 = CheatSwitches::kHiddenCharacter5;
    // The array is indexed from zero, so characters 2, 4 and 5 appear at indices 1, 3 and 4.
    EXPECT_EQ(environment.GetStatusSwitches().m_FlgHiddenCharacter,
              (std::array<bool, 5>{false, true, false, true, true}));
}

TEST_F(TarnCheatFunctionsTest, OptionsResetKeepsTheMusicMuteAndTouchesNoSoundParameter)
{
    RunLua("TARN.CheatBGMMute(true) TARN.CheatSEMute(true) TARN.CheatUndead(true) TARN.CheatMAXAI(true)");
    RunLua("TARN.CheatPauseIndicate(false) TARN.CheatStopRoundTime(true)");
    // The indication was just turned off, so the byte now holds these two bits alone; the reset
    // must drop both and bring the indication back.
    Switches().m_Flags3 |= 0x30;
    Switches().m_Flags4 = 0x03;
    // Setting the two mutes above recorded parameter calls; they are thrown away here so that the
    // next take shows the reset alone.
    m_Sound.TakeCalls();

    RunLua("TARN.CheatOptionsReset()");
    EXPECT_THAT(m_Sound.TakeCalls(), IsEmpty());
    EXPECT_EQ(Switches().m_Flags1, 0);
    // Three bits of this byte were set: music mute, effects mute and maximum AI. Only the first
    // survives, and the effects mute goes without its volume being sent again.
    EXPECT_EQ(Switches().m_Flags2, CheatSwitches::kBGMMute);
    EXPECT_EQ(Switches().m_Flags3, CheatSwitches::kPauseIndicate);
    // Of the two low bits set before, the reset clears the lowest and keeps the other: 0x03
    // becomes 0x02.
    EXPECT_EQ(Switches().m_Flags4, 0x02);
    EXPECT_EQ(RunLua("return TARN.CheatBGMMute()"), "true");
    EXPECT_EQ(RunLua("return TARN.CheatPauseIndicate()"), "true");
}

TEST_F(TarnCheatFunctionsTest, MutesSilenceTheirGroupAndUnmutingRestoresTheMappedVolume)
{
    OwnerSetting& settings = OwnerSetting::GetInstance();
    // The fixture does not reset the owner settings, so the test keeps the old volumes and puts
    // them back at the end.
    const std::uint32_t saved[] = {settings.GetSEVolume(), settings.GetBGMVolume(), settings.GetVOICEVolume(),
                                   settings.GetAMBIENCEVolume()};
    settings.SetSEVolume(10);
    settings.SetBGMVolume(20);
    settings.SetVOICEVolume(1);
    settings.SetAMBIENCEVolume(0);
    RunLua("TARN.CheatSEMute(true) TARN.CheatSEMute(false)");
    // The number 1 mutes and nil unmutes, as true and false do in the other lines.
    RunLua("TARN.CheatBGMMute(1) TARN.CheatBGMMute(nil)");
    RunLua("TARN.CheatVoiceMute(true) TARN.CheatVoiceMute(false)");
    RunLua("TARN.CheatAudienceMute(true) TARN.CheatAudienceMute(false)");
    // A bare call only reads the switch, so it must add no line to the eight expected below.
    RunLua("TARN.CheatSEMute()");
    // Each mute sends 0 and each unmute sends the mapped setting: 10 gives 4.3 and 20 gives 8.6,
    // while 1 gives 1, so the mapping is not one constant factor. For the audience the setting
    // itself is 0, so both lines are the same.
    EXPECT_THAT(m_Sound.TakeCalls(),
                ElementsAre("SetRTPCValue volume_parameter_se 0", "SetRTPCValue volume_parameter_se 4.3",
                            "SetRTPCValue volume_parameter_bgm 0", "SetRTPCValue volume_parameter_bgm 8.6",
                            "SetRTPCValue volume_parameter_voice 0", "SetRTPCValue volume_parameter_voice 1",
                            "SetRTPCValue volume_parameter_ambience 0", "SetRTPCValue volume_parameter_ambience 0"));
    // The checks above are EXPECTs, which do not leave the test, so the volumes are put back even
    // after a mismatch.
    settings.SetSEVolume(saved[0]);
    settings.SetBGMVolume(saved[1]);
    settings.SetVOICEVolume(saved[2]);
    settings.SetAMBIENCEVolume(saved[3]);
}

TEST_F(TarnCheatFunctionsTest, MaxSkillFillsBothSkillGaugesOnlyWhenSetTrue)
{
    for (int side = 0; side < 2; ++side) {
        // Starting below the limit in both stock and value makes any filling visible: 1 of 3
        // stocks, and a gauge at 40.
        Player(side).m_SkillPower.m_MaxStockCount = 3;
        Player(side).m_SkillPower.m_StockCount = 1;
        Player(side).m_SkillPower.m_Value = 40.0f;
    }
    RunLua("TARN.CheatMaxSkill(false)");
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(Player(side).m_SkillPower.m_StockCount, 1u);
        EXPECT_EQ(Player(side).m_SkillPower.m_Value, 40.0f);
    }
    RunLua("TARN.CheatMaxSkill(true)");
    for (int side = 0; side < 2; ++side) {
        // The stock rises to the player's own maximum of 3, and the gauge value to 100 rather than
        // back to 0.
        EXPECT_EQ(Player(side).m_SkillPower.m_StockCount, 3u);
        EXPECT_EQ(Player(side).m_SkillPower.m_Value, 100.0f);
    }
}

TEST_F(TarnCheatFunctionsTest, KillAndNearDeathActOnTheirSide)
{
    // Has to exist before the first cheat runs, because it collects the events as they are sent.
    tarn_test::RecordingUiReceiver receiver;
    Player(0).m_health.m_health = 500;
    Player(1).m_health.m_health = 500;
    RunLua("TARN.CheatKill2P()");
    EXPECT_EQ(Player(0).m_health.m_health, 500);
    // Kill leaves -1 and near death leaves 0, so zero health is a different state from the killed
    // one here.
    EXPECT_EQ(Player(1).m_health.m_health, -1);
    RunLua("TARN.CheatNearDeath1P()");
    EXPECT_EQ(Player(0).m_health.m_health, 0);
    // The sides swap roles: player 1 goes from 0 to -1, and player 2 goes from -1 up to 0. Near
    // death therefore sets the health outright and does not only lower it.
    RunLua("TARN.CheatKill1P() TARN.CheatNearDeath2P()");
    EXPECT_EQ(Player(0).m_health.m_health, -1);
    EXPECT_EQ(Player(1).m_health.m_health, 0);
    // Each of the four calls sends one event named after its own side, in the order of the calls.
    EXPECT_THAT(receiver.GetNames(),
                ElementsAre("eventP2HpChanged", "eventP1HpChanged", "eventP1HpChanged", "eventP2HpChanged"));
}

TEST_F(TarnCheatFunctionsTest, RankingScoreUpRaisesThePlayingSidesCountersToTheirCap)
{
    BattleProfile::PlayerState& side0 = Profile().m_PlayerState[0];
    side0.game_state = 1;
    // The three scores cover the cases of adding 10,000,000 under a cap of 99,999,999: 95,000,000
    // would pass the cap and is cut to it, 5 becomes 10,000,005, and 89,999,999 lands on the cap
    // exactly.
    side0.stage_score = 95'000'000;
    side0.total_score = 5;
    side0.battle_score = 89'999'999;
    side0.win_count = 2;
    RunLua("TARN.CheatRankingScoreUp()");
    EXPECT_EQ(side0.stage_score, 99'999'999);
    EXPECT_EQ(side0.total_score, 10'000'005);
    EXPECT_EQ(side0.battle_score, 99'999'999);
    // The win count goes up by one per call, apart from the score step.
    EXPECT_EQ(side0.win_count, 3);
    EXPECT_EQ(Profile().m_PlayerState[1].total_score, 0);

    // Side 0 not playing: side 1 gains, whatever it does.
    side0.game_state = 2;
    RunLua("TARN.CheatRankingScoreUp() TARN.CheatRankingScoreUp()");
    // Two calls add 10,000,000 each to side 1, though its game state was never set to playing; its
    // two wins come from the same calls.
    EXPECT_EQ(Profile().m_PlayerState[1].total_score, 20'000'000);
    EXPECT_EQ(Profile().m_PlayerState[1].win_count, 2);
    EXPECT_EQ(side0.win_count, 3);
}

TEST_F(TarnCheatFunctionsTest, IncrementAIStageEndsTheRunAtTheLastStage)
{
    // One stage before the last, so the first call can still advance and the second one finds no
    // stage left.
    Profile().m_ArcadeStage = 3;
    Profile().m_ArcadeFinalStage = 4;
    Profile().m_PlayerState[0].stage_score = 100;
    Profile().m_PlayerState[1].stage_score = 200;
    Profile().m_PlayerState[1].total_score = 300;
    RunLua("TARN.CheatIncrementAIStage()");
    EXPECT_EQ(Profile().m_ArcadeStage, 4u);
    EXPECT_FALSE(Profile().m_FlgArcadeStageOver);
    EXPECT_EQ(Profile().m_PlayerState[0].stage_score, 0);
    EXPECT_EQ(Profile().m_PlayerState[1].stage_score, 0);
    // Only the stage scores are cleared on a stage change; the total carries over.
    EXPECT_EQ(Profile().m_PlayerState[1].total_score, 300);
    // Given a value again so that the second call's clearing can be seen as well.
    Profile().m_PlayerState[0].stage_score = 100;
    RunLua("TARN.CheatIncrementAIStage()");
    // At the final stage the number stays at 4 and the over flag is raised instead.
    EXPECT_EQ(Profile().m_ArcadeStage, 4u);
    EXPECT_TRUE(Profile().m_FlgArcadeStageOver);
    EXPECT_EQ(Profile().m_PlayerState[0].stage_score, 0);
}

TEST_F(TarnCheatFunctionsTest, RoundTimeOverEndsTheTimeAndTellsTheUi)
{
    tarn_test::RecordingUiReceiver receiver;
    Profile().m_RoundTimeCount = 30 * 65536;
    RunLua("TARN.CheatRoundTimeOver()");
    EXPECT_EQ(Profile().m_RoundTimeCount, 0);
    // With the time already at zero the call changes nothing in the profile but still sends its
    // event, hence two events below.
    RunLua("TARN.CheatRoundTimeOver()");
    EXPECT_EQ(Profile().m_RoundTimeCount, 0);
    // An ASSERT, because the next line indexes the first event and must not run on an empty list.
    ASSERT_THAT(receiver.GetNames(), ElementsAre("eventAdvanceTime", "eventAdvanceTime"));
    EXPECT_THAT(receiver.m_Events[0].m_Args, IsEmpty());
}

TEST_F(TarnCheatFunctionsTest, StopRoundTimePassesItsValueToTheCountDown)
{
    // The flag in the profile takes the same value as the argument, not its opposite, and the
    // switch bit is set by the same call.
    RunLua("TARN.CheatStopRoundTime(true)");
    EXPECT_TRUE(Profile().m_FlgRoundTimeCountDown);
    EXPECT_EQ(Switches().m_Flags1, CheatSwitches::kStopRoundTime);
    RunLua("TARN.CheatStopRoundTime(false)");
    EXPECT_FALSE(Profile().m_FlgRoundTimeCountDown);
    // Only a given value acts.
    Profile().m_FlgRoundTimeCountDown = true;
    RunLua("TARN.CheatStopRoundTime()");
    EXPECT_TRUE(Profile().m_FlgRoundTimeCountDown);
}

TEST_F(TarnCheatFunctionsTest, PauseHoldsFramesAndAStepLetsExactlyOneRun)
{
    GamePause& pause = GamePause::GetInstance();
    EXPECT_EQ(RunLua("return TARN.CheatPause()"), "false");
    EXPECT_EQ(RunLua("return TARN.CheatPause(true)"), "true");
    std::vector<bool> paused;
    // One frame is an update followed by a look at the result; the order matters, as the update is
    // what turns a request into a paused or running frame.
    const auto frame = [&] {
        pause.Update(4);
        paused.push_back(pause.IsPaused());
    };
    frame();
    frame();
    RunLua("TARN.CheatStepPause()");
    frame();
    frame();
    EXPECT_EQ(RunLua("return TARN.CheatPause(false)"), "false");
    frame();
    // Frames 1 and 2 are held, the step lets frame 3 run, frame 4 is held again without a new
    // pause request, and frame 5 runs because the pause was lifted.
    EXPECT_EQ(paused, (std::vector<bool>{true, true, false, true, false}));
    // Counting with select tells a function that returns nothing from one that returns nil, which
    // would give 1.
    EXPECT_EQ(RunLua("return select('#', TARN.CheatStepPause())"), "0");
}

TEST_F(TarnCheatFunctionsTest, UnlockTrophyAsksForEverythingUnlessTheServiceIsBusy)
{
    Trophy& trophy = Trophy::GetInstance();
    trophy.SetBusyForTesting(true);
    RunLua("TARN.CheatUnlockTrophy()");
    // While the service is busy the request is dropped, not queued: kind and error keep their
    // reset values.
    EXPECT_EQ(trophy.GetKind(), 0);
    EXPECT_EQ(trophy.GetLastError(), 0);
    trophy.SetBusyForTesting(false);
    RunLua("TARN.CheatUnlockTrophy()");
    EXPECT_EQ(trophy.GetKind(), Trophy::kKindUnlockAll);
    // Unlocking everything names no single trophy; the value is -1 and the collected list holds
    // every achievement.
    EXPECT_EQ(trophy.GetValue(), -1);
    EXPECT_EQ(trophy.GetCollected().size(), static_cast<std::size_t>(Trophy::kAchievementCount));
    EXPECT_EQ(RunLua("return select('#', TARN.CheatMemoryRecode(1))"), "0");
}

} // namespace
} // namespace application
