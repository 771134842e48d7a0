// The movies' library `game` in a movie node's state over the program's
// battle profile, player port, owner settings, coin indicator, main state
// and sound, with a recording UI receiver.
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SoundCallRecorder.h"
#include "TarnTestSupport.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "app/scriptlib/GfxNodeGameLibrary.h"
#include "app/ui/GfxNode.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

using tarn_test::RecordingUiReceiver;

// Runs chunks in a Lua state of the node's own, apart from the main state that RunLua uses. What
// the library reads lies in singletons, which the tests set directly through the small helpers
// here.
class GfxNodeGameLibraryTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    GfxNodeGameLibraryTest()
    {
        // The library is registered with the program first; the call on the new state below then
        // puts it there as the global `game`.
        RegisterGfxNodeGameLibrary();
        Reset();
        m_Node = LuaState::Create();
        GfxNode::RegisterGameLibrary(*m_Node);
    }
    // Also clears up after the test, because the singletons live on and other fixtures read them
    // too.
    ~GfxNodeGameLibraryTest() override { Reset(); }

    // Owner settings are not part of this, so a test that depends on one has to set it itself.
    static void Reset()
    {
        BattleProfile::GetInstance().Reset();
        PlayerPort::GetInstance().Reset();
        CoinIndicator::GetInstance().SetSceneMode(CoinIndicator::kSceneModeNone);
    }

    // Indexes the array directly, so the side must be 0 or 1. The other player numbers in the
    // tests go through the library instead.
    static BattleProfile::PlayerState& Side(int side) { return BattleProfile::GetInstance().m_PlayerState[side]; }
    static PlayerController& Fighter(int side) { return PlayerPort::GetInstance().GetPlayer(side); }
    // Retired members are counted from the front of the list: with {10, 11, 12} and one retired,
    // 11 is the first still available.
    static void SetTeam(int side, std::initializer_list<int> ids, std::uint32_t retired)
    {
        TeamProfile& team = Side(side).team;
        // The count doubles as the write position in the loop, so it has to restart at zero or a
        // second call would append to the old team.
        team.m_MemberCount = 0;
        for (int id : ids) team.m_Member[team.m_MemberCount++].avatar_id = id;
        team.m_RetiredMemberCount = retired;
    }
    // Side 1 wins: both have a fighter and side 1 won a round more.
    static void MakeSideOneWin()
    {
        Side(0).single_battle_win_count = 0;
        Side(1).single_battle_win_count = 1;
    }

    // Runs the chunk in the node's state: its first result as text, or
    // "error: " and the message.
    std::string Run(const std::string& chunk) { return RunIn(m_Node->GetState(), chunk); }

    // The leading "=" is Lua's mark for a chunk name that is to be shown as it stands in messages.
    static std::string RunIn(lua_State* L, const std::string& chunk)
    {
        return tarn_test::RunChunkAsText(L, chunk, "=movie");
    }

    // Rows run in order in one Lua state, so a global set by one row is there for the next. The
    // sound bank test builds on this.
    void ExpectResults(std::initializer_list<std::pair<const char*, const char*>> cases)
    {
        for (const auto& [chunk, expected] : cases) EXPECT_EQ(Run(chunk), expected) << chunk;
    }

    // Created anew for each test, so globals set by a movie chunk do not reach the next test.
    halde::HdRefCountablePtr<LuaState> m_Node;
};

TEST_F(GfxNodeGameLibraryTest, TheBattleDisplayReadsTheFightersAndTheClock)
{
    // 250 of 1000 reads as 0.25. The other fighter's -1 is held at 0, so a bar never gets a
    // negative share.
    Fighter(0).m_health = {250, 1000};
    Fighter(1).m_health = {-1, 1000};
    // Two full stocks and a value of 50 read as 2.5, so one stock is worth 100.
    Fighter(0).m_SkillPower.m_StockCount = 2;
    Fighter(0).m_SkillPower.m_Value = 50.0f;
    Fighter(0).m_SkillPower.m_MaxStockCount = 3;
    Fighter(1).m_CCPower.m_Value = 30.0f;
    // The value is divided by this base. At zero the gauge reads 0, even though 30 is stored.
    Fighter(1).m_CCPower.m_NormalizeBaseValue = 0.0f;
    // The number of gauges comes from the maximum alone: 250 reads as 2.5 in spite of the zero
    // base.
    Fighter(1).m_CCPower.m_MaxValue = 250.0f;
    Fighter(1).m_GuardHardiness.m_Value = 25.0f;
    Fighter(1).m_GuardHardiness.m_FullValue = 100;
    // Numbers given as text are accepted. Players outside the pair are not treated alike: health
    // and power answer 0 for player 2, while guard takes player 3 as side 1 and answers 25 of 100.
    ExpectResults({
        {"return game.GetFighterHealth(0)", "0.25"},
        {"return game.GetFighterHealth('0')", "0.25"},
        {"return game.GetFighterHealth(1)", "0"},
        {"return game.GetFighterHealth(2)", "0"},
        {"return game.GetFighterHealth(-1)", "0"},
        {"return game.GetFighterGuard(3)", "0.25"},
        {"return game.GetPlayerPowerValue(0)", "2.5"},
        {"return game.GetPlayerPowerValue(2)", "0"},
        {"return game.GetPowerGaugeMAXStock(2)", "4"},
        {"return game.GetPlayerCCValue(1)", "0"},
        {"return game.GetCCGaugeMAXNum(1)", "2.5"},
        {"return game.GetSpecialItemVisible(0)", "false"},
        {"return game.GetSpecialItemNum(0)", "0"},
    });
    // A missing player number raises an argument error; it is not taken as player 0.
    EXPECT_NE(Run("return game.GetPlayerPowerValue()").find("number expected"), std::string::npos);

    BattleProfile& profile = BattleProfile::GetInstance();
    // The flag outranks the clock and answers -1, whatever time is left.
    profile.m_FlgRoundTimeInfinite = true;
    EXPECT_EQ(Run("return game.GetRoundTime()"), "-1");
    profile.m_FlgRoundTimeInfinite = false;
    // 37.5 seconds left (16.16) show as the whole seconds, 37.
    profile.m_RoundTimeCount = 37 * BattleProfile::kOneSecond + BattleProfile::kOneSecond / 2;
    EXPECT_EQ(Run("return game.GetRoundTime()"), "37");
    profile.m_RoundTimeCount = 0;
}

TEST_F(GfxNodeGameLibraryTest, TeamMembersAndTheRoundNumber)
{
    // One of three is retired, so two remain and available index 0 is 11. The index counts only
    // those still able to fight.
    SetTeam(0, {10, 11, 12}, 1);
    SetTeam(1, {20}, 0);
    // 4294967296 is 2 to the power 32; cut to 32 bits it becomes 0 and finds the first member, 20.
    // GetPlayerSelectCharacter counts over the whole team, so its index 2 is 12, where the same
    // available index is already past the end.
    ExpectResults({
        {"return game.GetAvailableTeamMemberCount(0)", "2"},
        {"return game.GetAvailableTeamMemberCount(2)", "2"},
        {"return game.GetAvailableTeamMember(0, 0)", "11"},
        {"return game.GetAvailableTeamMember(0, 1)", "12"},
        {"return game.GetAvailableTeamMember(0, 2)", "-1"},
        {"return game.GetAvailableTeamMember(1, -1)", "-1"},
        {"return game.GetAvailableTeamMember(1, 4294967296)", "20"},
        {"return game.GetPlayerSelectCharacter(0, 2)", "12"},
        {"return game.GetTeamMember(0, -1)", "-1"},
        {"return game.GetTeamMemberCount(0)", "3"},
        {"return game.GetPlayerDecisionInfo(1)", "1"},
    });
    EXPECT_NE(Run("return game.GetAvailableTeamMember(0, {})").find("bad argument #2"), std::string::npos);
    // Side 0 still has two members here, so the stored round is shown.
    BattleProfile::GetInstance().m_Round = 4;
    EXPECT_EQ(Run("return game.GetRoundCount()"), "4");
    // Now 12 is the last of side 0 and 20 the only one of side 1, and the round number gives way
    // to 0.
    SetTeam(0, {10, 11, 12}, 2);
    EXPECT_EQ(Run("return game.GetRoundCount()"), "0") << "both sides on their last member";
}

TEST_F(GfxNodeGameLibraryTest, TheSelectScreensMembers)
{
    // Modes 0 and 7 follow this setting, while 8 and 9 answer a fixed 2. Choosing 3 keeps the two
    // apart.
    OwnerSetting::GetInstance().SetRound(3);
    const std::pair<int, const char*> modes[] = {{0, "3"}, {8, "2"}, {9, "2"}, {7, "3"}};
    for (const auto& [mode, expected] : modes) {
        CoinIndicator::GetInstance().SetSceneMode(mode);
        EXPECT_EQ(Run("return game.GetSingleBattleMaxWinCount()"), expected) << mode;
    }
    // Player 3 is not mapped to side 1 by this member, as it would otherwise answer 2.
    Side(1).single_battle_win_count = 2;
    EXPECT_EQ(Run("return game.GetSingleBattleWinCount(1)"), "2");
    EXPECT_EQ(Run("return game.GetSingleBattleWinCount(3)"), "0");

    // The tables are made in the main state, not in the node's. Only true numbers count: the text
    // '7' reads as 0, like 'x' and like a missing entry. A fractional index is cut, so 3.9 finds
    // entry 3.
    RunLua("GameConfig = {CharacterSelectTable = {[0] = 5, [1] = 'x', [2] = '7'}, "
           "CharacterSelectMapTableReverseSide = {[3] = 9}}");
    ExpectResults({
        {"return game.GetCharacterTable(0)", "5"},
        {"return game.GetCharacterTable(1)", "0"},
        {"return game.GetCharacterTable(2)", "0"},
        {"return game.GetCharacterTable(30)", "0"},
        {"return game.GetReversideCharacter(3.9)", "9"},
    });

    // Has to exist before the call, since it records only the events sent while it is there.
    RecordingUiReceiver receiver;
    Run("game.SetUICurrentAvatar(3, 7)");
    // Player 3 is stored under side 1, but the event checked below carries the 3 as the movie
    // passed it.
    EXPECT_EQ(Side(1).ui_current_avatar, 7);
    ASSERT_EQ(receiver.m_Events.size(), 1u);
    EXPECT_EQ(receiver.m_Events[0].m_Name, "NodeEventCharaSelCurrentAvatar");
    EXPECT_EQ(receiver.m_Events[0].m_Args, std::vector{RecordingUiReceiver::Number(3)});
}

// The list begins with the member who is fighting at the end, followed by the rest of the team in
// a circle.
TEST_F(GfxNodeGameLibraryTest, TheWinnersTeamInResultOrder)
{
    MakeSideOneWin();
    SetTeam(0, {1}, 0);
    struct Case {
        std::uint32_t m_Retired;
        std::vector<std::string> m_Order;
    };
    // With one retired the order starts at 21 and wraps round to 20. With all three retired there
    // is no next member, so it starts at the last one, 22.
    const Case cases[] = {
        {0, {"20", "21", "22"}},
        {1, {"21", "22", "20"}},
        {3, {"22", "20", "21"}},
    };
    for (const Case& c : cases) {
        SetTeam(1, {20, 21, 22}, c.m_Retired);
        // Needed only for the case with the whole team retired; side 1 is still expected as the
        // winner after it.
        if (c.m_Retired == 3) Side(0).game_state = BattleProfile::kGameStatePlaying;
        std::vector<std::string> order;
        for (int n = 0; n < 3; ++n) {
            order.push_back(Run("return game.GetBattleWinnerTeamMember(" + std::to_string(n) + ")"));
        }
        EXPECT_EQ(order, c.m_Order) << c.m_Retired << " retired";
    }
    EXPECT_EQ(Run("return game.GetBattleWinnerPlayerId()"), "1");
    EXPECT_EQ(Run("return game.GetBattleWinnerTeamMemberCount()"), "3");
    // A position before the start answers -1 and does not wrap round.
    EXPECT_EQ(Run("return game.GetBattleWinnerTeamMember(-4)"), "-1");
}

TEST_F(GfxNodeGameLibraryTest, ScoresAreLimitedAndTheRankIsALetter)
{
    MakeSideOneWin();
    SetTeam(0, {1}, 0);
    SetTeam(1, {2}, 0);
    BattleProfile::PlayerState& winner = Side(1);
    // Each bonus is far above the limit, and their sum of 4000000000 does not fit a signed 32-bit
    // number. The total must still come out as the limit, not as a wrapped value.
    winner.health_bonus = 2000000000;
    winner.time_bonus = 2000000000;
    winner.perfect_bonus = 300;
    winner.chain_bonus = 0;
    winner.max_combo_score = 12;
    // Movie numbers are floats: the limit 99999999 reads as 1e8 there.
    ExpectResults({
        {"return game.GetBattleScoreLifeBonusPoint()", "100000000"},
        {"return game.GetBattleScoreTimeBonusPoint()", "100000000"},
        {"return game.GetBattleScorePerfectBonusPoint()", "300"},
        {"return game.GetBattleScoreSuccessiveVictoriesBonusPoint()", "0"},
        {"return game.GetBattleScoreMaxComboCount()", "12"},
        {"return game.GetBattleScoreTotalPoint()", "100000000"},
    });
    // Below the limit the total is the plain sum 1000 + 20000 + 300 + 0 + 12; the combo score
    // counts as points too.
    winner.health_bonus = 1000;
    winner.time_bonus = 20000;
    EXPECT_EQ(Run("return game.GetBattleScoreTotalPoint()"), "21312");
    // 100000 is still a C and 100001 a B, so a step has to be exceeded, not just reached.
    const std::pair<std::int32_t, const char*> ranks[] = {
        {400001, "SS"}, {300001, "S"}, {200001, "A"}, {100001, "B"}, {100000, "C"}, {0, "C"}};
    for (const auto& [points, letter] : ranks) {
        winner.health_bonus = points;
        // With the other parts at zero, the total that is ranked equals the points of the case.
        winner.time_bonus = winner.perfect_bonus = winner.max_combo_score = 0;
        EXPECT_EQ(Run("return game.GetBattleResultRank()"), letter) << points;
    }
    // Side 0 lost, and its team is the one offered for the continue: index 1 is 6, and index 2 is
    // past the end.
    SetTeam(0, {5, 6}, 0);
    ExpectResults({
        {"return game.IsPlayContinueService()", "true"},
        {"return game.StartContinueTimer(1, 2)", "true"},
        {"return game.StopContinueTimer()", "true"},
        {"return game.StartContinueServiceTimer()", "true"},
        {"return game.GetContenueMemberCount()", "2"},
        {"return game.GetContenueMember(1)", "6"},
        {"return game.GetContenueMember(2)", "-1"},
        {"return game.GetContenueMember(-1)", "-1"},
    });
}

TEST_F(GfxNodeGameLibraryTest, EventsGoToEveryReceiverAndUnknownNamesAnswerOne)
{
    RecordingUiReceiver receiver;
    // Fractions are cut towards zero, so -3.7 arrives as -3 and not as -4.
    Run("game.ChangeBgColor(1.9, 2.2, -3.7, 4)");
    // Only the call with a text sends an event. A table or no argument is passed over without an
    // error, so the chunk runs on to its end.
    Run("game.NotifyEvent('eventHello') game.NotifyEvent({}) game.NotifyEvent()");
    Run("game.CongratulationsCallFadeOut()");
    using V = RecordingUiReceiver;
    // Stops the test when the list differs, because the lines below index into it.
    ASSERT_EQ(receiver.GetNames(),
              (std::vector<std::string>{"ChangeBgColor", "eventHello", "eventCongratulationsFadeOut"}));
    EXPECT_EQ(receiver.m_Events[0].m_Args, (std::vector{V::Number(1), V::Number(2), V::Number(-3), V::Number(4)}));
    EXPECT_TRUE(receiver.m_Events[1].m_Args.empty());
    // A name the library lacks still gives something callable that answers 1, so a misspelt member
    // does not show up as a Lua error. The metatable is hidden behind the text "locked".
    ExpectResults({
        {"return game.NoSuchMember(1, 'x')", "1"},
        {"return game.GetRoundTimeX()", "1"},
        {"return game.TranslateMessage('HUD_KO')", "nil"},
        {"return game.TranslateMessage()", "nil"},
        {"return game.GetMissionText()", ""},
        {"return getmetatable(game)", "locked"},
    });
}

TEST_F(GfxNodeGameLibraryTest, ControlDataGoesToTheNodesControlTable)
{
    // The control table belongs to the main state, while the chunks run in the node's state.
    // Values therefore have to cross from one state to the other.
    lua_State* main = Main().GetState();
    RunLua("control = {}");
    // Leaves the table on the main state's stack right before the node is constructed on that
    // state.
    lua_getglobal(main, "control");
    GfxNode node(GfxNode::Settings{}, main);
    // The library finds its node through this registry entry. A light userdata does not own what
    // it points to, so the node must outlive the chunks below.
    lua_pushlightuserdata(m_Node->GetState(), &node);
    lua_setfield(m_Node->GetState(), LUA_REGISTRYINDEX, GfxNode::kNodePointerKey);
    // Nil, a missing value and a table are refused with an error, while numbers, booleans and text
    // are stored.
    ExpectResults({
        {"return game.SetControlData('x', nil)", "error: SetControlData() not supported type"},
        {"return game.SetControlData('x')", "error: SetControlData() not supported type"},
        {"return game.SetControlData('x', {})", "error: SetControlData() not supported type"},
        {"return game.SetControlData('x', 5)", "nil"},
        {"return game.SetControlData(5, true)", "nil"},
        {"return game.SetControlData('s', 'text')", "nil"},
    });
    EXPECT_NE(Run("game.SetControlData({}, 1)").find("string expected"), std::string::npos);
    // Names become text: the member stored under 5 is found as '5' and not under the number.
    EXPECT_EQ(RunLua("return control.x"), "5");
    EXPECT_EQ(RunLua("return control['5']"), "true");
    EXPECT_EQ(RunLua("return control[5]"), "nil");
    EXPECT_EQ(RunLua("return control.s"), "text");
}

TEST_F(GfxNodeGameLibraryTest, SoundBankHandlesHoldTheirBankUntilDisposed)
{
    // In place before the first bank is created, so that the sound calls go to the recorder.
    tarn_test::SoundCallRecorder sound;
    // Handing h to the second CreateSoundBank gives up its bank, so h no longer completes and g
    // does. Anything that is not a handle answers false without an error. Names with "..", a
    // leading slash or a backslash still yield a handle, but it never completes.
    ExpectResults({
        {"h = game.CreateSoundBank() return game.CompleteSoundBank(h)", "true"},
        {"return getmetatable(h)", "locked"},
        {"g = game.CreateSoundBank('menu_se', h) return game.CompleteSoundBank(g)", "true"},
        {"return game.CompleteSoundBank(h)", "false"},
        {"game.DisposeSoundBank(g) return game.CompleteSoundBank(g)", "false"},
        {"return game.CompleteSoundBank(nil)", "false"},
        {"return game.CompleteSoundBank()", "false"},
        {"return game.CompleteSoundBank({})", "false"},
        {"game.DisposeSoundBank('x') game.DisposeSoundBank() return 0", "0"},
        {"return game.CompleteSoundBank(game.CreateSoundBank('../save'))", "false"},
        {"return game.CompleteSoundBank(game.CreateSoundBank('/etc/x'))", "false"},
        {"return game.CompleteSoundBank(game.CreateSoundBank('a\\\\b'))", "false"},
    });
    // The movie sees only false, so the log is where a refused name can be told from a bank that
    // is not loaded.
    EXPECT_TRUE(m_Log.Contains("refused bank name ../save"));
    EXPECT_NE(Run("return game.CreateSoundBank({})").find("string expected"), std::string::npos);
    // Handles no longer referenced are collected here, while the recorder still exists. Sound
    // calls this causes are then discarded along with the earlier ones.
    lua_gc(m_Node->GetState(), LUA_GCCOLLECT, 0);

    // Sound events and music on the host's system sound object, named by
    // the last argument.
    sound.TakeCalls();
    // Only the first call gives a text as its last argument, so it alone posts an event; the table
    // and the empty call are ignored.
    Run("game.SoundPostEvent('ignored', 'menu_ok') game.SoundPostEvent({}) game.SoundPostEvent()");
    Run("game.PlayBGM(1, 'part_a') game.PlayBGM()");
    // The order matters as well as the calls: the music switch is set before the stop and the
    // start.
    EXPECT_EQ(sound.TakeCalls(), (std::vector<std::string>{"PostEvent menu_ok", "SetSwitch music part_a",
                                                           "PostEvent bgm_stop", "PostEvent bgm_start"}));
}

} // namespace
} // namespace application
