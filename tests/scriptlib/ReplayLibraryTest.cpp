/*
 * Calls the Replay script library from Lua and checks the answers as text, together with what
 * changes in the replay store, the battle profile and the two fighters. Those three and the scene
 * mode are shared singletons, so the fixture puts them back before and after a test. The scene
 * mode sets the direction data takes: in mode 8 the calls copy teams, gauges and keys into the
 * record, in mode 9 they copy them back out, and the match layer's watch flag makes a third path
 * for a record still arriving. A match runs in order: the record is created, then its teams, then
 * a round's header, then the start and stop around that round's keys.
 */
#include "app/scriptlib/ReplayLibrary.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TarnTestSupport.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/input/Input.h"
#include "app/online/match/WatchGameReplayList.h"
#include "app/replay/ReplayFile.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "app/save/StorageDeviceInfo.h"
#include "app/scriptlib/MainLuaLibraries.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/FakeOnlineMatching.h"

namespace application {
namespace {

// Mode 8 records and mode 9 plays back. The tests use mode 0 for a scene that does neither.
constexpr int kSceneModeOnline = 8;
constexpr int kSceneModeReplay = 9;

// Every result of a call, as text joined by commas ("" for none).
constexpr const char* kAll = R"(
local function all(...)
  local t = {}
  for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end
  return table.concat(t, ',')
end
return all()";

using Cases = std::vector<std::pair<const char*, const char*>>;

// The main state with the host's Replay library, over an empty replay
// store, the battle profile and the player port's two fighters; the fake
// match layer stands in for the program's.
class ReplayLibraryTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    ReplayLibraryTest()
    {
        // Picks the one library by name out of the main table, so the Lua state gets the real
        // registration and not a copy of the function list kept here.
        for (const MainLuaLibrary& library : GetMainLuaLibraries()) {
            if (std::string(library.m_Name) == "Replay") library.m_Register(Main(), *m_Host);
        }
        // The singletons outlive a fixture, so a record or key queue left by an earlier test in
        // the same process has to go before this one starts.
        Reset();
    }
    ~ReplayLibraryTest() override
    {
        // Reset does not touch the scene mode or the free space query, so both are put back
        // separately here. Left alone, mode 9 or a made-up disk size would leak into the next
        // test.
        Reset();
        CoinIndicator::GetInstance().SetSceneMode(0);
        StorageDeviceInfo::GetInstance().SetFreeSpaceQuery(m_SavedQuery);
    }

    // Afterwards the store has no record and an empty index, which the test without a record
    // depends on. The fighters' queues, playback positions and held-back frames are cleared too,
    // because the round calls read and fill them directly.
    static void Reset()
    {
        Store().FinalizeReplay();
        Store().ClearIndex();
        Store().ReplayKeyRecord(false);
        Store().SetPendingCatchUpPasses(0);
        Profile().Reset();
        for (int side : {0, 1}) {
            PlayerController& player = Player(side);
            player.m_KeyOperationQueue.clear();
            player.m_KeyOperationCopy.clear();
            player.m_KeyReplay_nowIndex = 0;
            player.m_PausedKeyFrames = 0;
        }
    }

    static ReplayFile& Store() { return ReplayFile::GetInstance(); }
    // Dereferences the store's pointer, so a record must exist: call InitReplayRecord or
    // InitReplayRecordGame first. It is fetched anew on every use, so a test that begins a second
    // recording sees the new record.
    static ReplayRecord& Record() { return *Store().GetRecord(); }
    static BattleProfile& Profile() { return BattleProfile::GetInstance(); }
    static TeamProfile& Team(int side) { return Profile().m_PlayerState[side].team; }
    static PlayerController& Player(int side) { return PlayerPort::GetInstance().GetPlayer(side); }
    // Rounds are indices from 0 here, while the profile's m_Round counts from 1: what is recorded
    // with m_Round 2 is read as Header(1).
    static ReplayRecord::RoundHeader Header(int round)
    {
        ReplayRecord::RoundHeader header;
        Record().ReadRoundHeader(round, header);
        return header;
    }

    // The script text ends in an open "all(", so the call becomes its last argument and passes on
    // all of its results. Two empty strings read as ",", a nil as "nil". No result and one empty
    // string both read as "", so the text alone cannot tell those two apart.
    std::string All(const std::string& call) { return RunLua(std::string(kAll) + call + ")"); }
    void Expect(const Cases& cases)
    {
        // The calls run in order on one Lua state, so an earlier case can affect a later one. The
        // call's text labels a failure.
        for (const auto& [call, expected] : cases) EXPECT_EQ(All(call), expected) << call;
    }

    // A recorded online match: scene mode 8, a record, the given teams.
    void StartRecording(std::vector<int> side0, std::vector<int> side1)
    {
        CoinIndicator::GetInstance().SetSceneMode(kSceneModeOnline);
        RunLua("Replay.InitReplayRecordGame('ST01')");
        // A test may start a second recording, so the old teams go first; otherwise the new
        // members would join those of the match before.
        for (int side : {0, 1}) Profile().TeamDisband(side);
        for (int id : side0) Profile().TeamAppendMember(0, id, 1, false, false);
        for (int id : side1) Profile().TeamAppendMember(1, id, 2, false, false);
        // Makes every member count as still to fight: a side given {8, 2} is later recorded with 2
        // members left. A test that wants retired members sets the count after this.
        for (int side : {0, 1}) Profile().TeamRestoreRetiredMembers(side);
    }

    // Tests steer the watched-match path through this object: the start flag switches it on, and
    // the confirmed frame count for a round index says how much of that round has arrived.
    tarn_test::FakeOnlineMatching m_Online;
    // The query the destructor installs. It answers no value, so the free space figures of one
    // test do not reach the next.
    StorageDeviceInfo::FreeSpaceQuery m_SavedQuery = [] { return std::optional<std::uint64_t>(); };
};

TEST_F(ReplayLibraryTest, TheTableHoldsFortyThreeFunctionsAndItsFixedAnswers)
{
    const char* const functions[] = {
        "InitReplayEntry", "InitReplayRecord", "InitReplayRecordGame", "InitReplayRecordAvatar",
        "InitReplayRecordCustomizeColor", "InitReplayRecordRound", "StartReplayRecord", "StopReplayRecord",
        "IsReplayRecordFinalRound", "GetRoundResult", "IsEnableSaveReplay", "LoadReplayData", "SaveReplayData",
        "FinalizeReplaySave", "FinalizeReplay", "SetLoadReplayData", "SetDownloadData", "SetUploadData",
        "SaveReplayHeader", "SetLoadReplayHeader", "BusyCheckReplayFile", "TotalReplayCount",
        "GetReplayAvatarMember", "GetReplayOnlineUserName", "GetReplayCreatorUserName", "SetReplayCreatorUserName",
        "GetReplaySaveTime", "GetReplayOnlineId", "GetReplayRoundTime", "DeleteReplayData", "DeleteReplayEntry",
        "EntryReplayData", "IsEnableEntry", "IsFailReplayData", "IsReplaySingleVS", "GetReplayStageId",
        "ExistReplayFile", "GetBattleWinnerPlayerId", "WatchGamePause", "WatchGameNextRoundPlayCheck",
        "WatchGameNowRoundStartCheck", "ReplayAdvanceFrame", "IsStageID_Valid",
    };
    ASSERT_EQ(std::size(functions), 43u);
    for (const char* name : functions) {
        EXPECT_EQ(RunLua(std::string("return type(Replay.") + name + ")"), "function") << name;
    }
    // The loop above shows that the 43 listed names are functions; this count shows that the table
    // has nothing besides them. A function added to the library must be added to the list and to
    // both numbers.
    EXPECT_EQ(RunLua("local n = 0 for _ in pairs(Replay) do n = n + 1 end return n"), "43");
    Expect({
        {"Replay.SaveReplayHeader(1, 2)", ""},
        {"Replay.SetLoadReplayHeader(1, 2)", ""},
        {"Replay.SetReplayCreatorUserName('name', 2, 3)", ""},
        {"Replay.GetReplayOnlineUserName(0)", ","},
        {"Replay.GetReplayCreatorUserName(0)", ""},
        {"Replay.GetReplayOnlineId(1, 2)", "0"},
        {"Replay.GetBattleWinnerPlayerId()", "3"},
        {"Replay.TotalReplayCount()", "0"},
        {"Replay.IsEnableEntry()", "true"},
        {"Replay.ExistReplayFile()", "-1"},
    });
}

TEST_F(ReplayLibraryTest, WithoutARecordTheRecordReadersAnswerTheirNeutralValues)
{
    // Mode 9 and a valid round are set first, so that the neutral answers come from the lack of a
    // record. GetRoundResult, for one, answers nil,nil outside mode 9 even when a record exists.
    CoinIndicator::GetInstance().SetSceneMode(kSceneModeReplay);
    Profile().m_Round = 1;
    Expect({
        {"Replay.GetReplayRoundTime()", "0"},
        {"Replay.IsReplaySingleVS()", "false"},
        {"Replay.IsReplayRecordFinalRound()", "false"},
        {"Replay.GetRoundResult()", "nil,nil"},
        {"Replay.GetReplayStageId()", ""},
        {"Replay.IsStageID_Valid()", "false"},
        {"Replay.IsFailReplayData()", "true"},
        {"Replay.EntryReplayData()", "false"},
    });
    // Outside scene mode 9 the final-round test answers nothing.
    CoinIndicator::GetInstance().SetSceneMode(kSceneModeOnline);
    EXPECT_EQ(All("Replay.IsReplayRecordFinalRound()"), "");
}

TEST_F(ReplayLibraryTest, TheStageIdIsAnsweredOnlyInPlayback)
{
    RunLua("Replay.InitReplayRecord()");
    Record().SetStageId("ST1");
    // The validity test reads the record in any mode, while the id itself is held back until
    // playback or watching: here the stage is valid and still answered as nothing.
    EXPECT_EQ(All("Replay.IsStageID_Valid()"), "true");
    EXPECT_EQ(All("Replay.GetReplayStageId()"), "");
    // The watch flag is enough by itself, as the scene mode has not changed. The three letters set
    // above come back as four characters, filled with a blank.
    m_Online.m_FlgWatchGameStart = true;
    EXPECT_EQ(All("Replay.GetReplayStageId()"), "ST1 ");
    m_Online.m_FlgWatchGameStart = false;
    CoinIndicator::GetInstance().SetSceneMode(kSceneModeReplay);
    EXPECT_EQ(All("Replay.GetReplayStageId()"), "ST1 ");

    // A recorded match without a stage has four blanks, a short one is
    // filled with blanks.
    const std::pair<const char*, const char*> starts[] = {
        {"Replay.InitReplayRecordGame()", "    "},
        {"Replay.InitReplayRecordGame(nil)", "    "},
        {"Replay.InitReplayRecordGame('AB')", "AB  "},
        {"Replay.InitReplayRecordGame('STAGE9')", "STAG"},
    };
    // The record is made anew for each case, so no stage carries over. Ids are cut or filled to
    // exactly four characters, and the expected validity follows from the first one: "AB  " is
    // valid, four blanks are not.
    for (const auto& [call, stage] : starts) {
        CoinIndicator::GetInstance().SetSceneMode(kSceneModeOnline);
        RunLua(call);
        EXPECT_EQ(std::string(Record().GetStageId().data(), 4), stage) << call;
        EXPECT_EQ(All("Replay.IsStageID_Valid()"), stage[0] == ' ' ? "false" : "true") << call;
    }
}

TEST_F(ReplayLibraryTest, AnEntryWithoutArgumentsIsLocalInTheLowestFreeSlotAndListsItsAvatars)
{
    RunLua("Replay.InitReplayRecord()");
    Record().SetTeamEntry(0, 0, {.m_AvatarID = 4});
    Record().SetTeamEntry(1, 0, {.m_AvatarID = 7});
    Record().SetTeamEntry(1, 1, {.m_AvatarID = 9});
    // Saved at 2023-11-14 22:13:20 UTC (a FILETIME), read in UTC.
    Store().SetSaveTime(133444736000000000ull);
    // The zone is copied into a string because a later setenv may invalidate the pointer getenv
    // gave. Whether it was set is kept apart, since an empty TZ and an unset one are different
    // things to restore.
    const std::string zone = std::getenv("TZ") ? std::getenv("TZ") : "";
    const bool hadZone = std::getenv("TZ") != nullptr;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The entry has to be made while UTC is in force. The save time is asked for only after the
    // old zone is back and must still read 22:13, so the entry keeps the date already split into
    // its parts.
    EXPECT_EQ(All("Replay.EntryReplayData()"), "true");
    if (hadZone) {
        ::setenv("TZ", zone.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    ASSERT_EQ(Store().GetIndex().size(), 1u);
    EXPECT_EQ(Store().GetIndex().front().m_Slot, 0);
    // The avatar list is side 0's three places followed by side 1's, with -1 for an unused place.
    // An index without an entry gives six zeros instead, so 0 and -1 mean different things to a
    // script. An index given as a string is accepted.
    Expect({
        {"Replay.TotalReplayCount()", "1"},
        {"Replay.GetReplayAvatarMember(0)", "4,-1,-1,7,9,-1"},
        {"Replay.GetReplayAvatarMember(1)", "0,0,0,0,0,0"},
        {"Replay.GetReplayAvatarMember('0')", "4,-1,-1,7,9,-1"},
        {"Replay.GetReplaySaveTime(0)", "2023,11,14,22,13"},
        {"Replay.GetReplaySaveTime(1)", "0,0,0,0,0"},
        {"Replay.GetReplaySaveTime(-1)", "0,0,0,0,0"},
    });
}

TEST_F(ReplayLibraryTest, SaveSpaceIsWhatOneMoreReplayLacks)
{
    // One more replay needs 716 KB and the answer is the shortfall, never below 0: with 700 KB
    // free it is 716 - 700 = 16, with 5000 KB free it is 0.
    const std::pair<std::uint64_t, const char*> cases[] = {{716, "0"}, {700, "16"}, {5000, "0"}, {0, "716"}};
    for (const auto& [freeKB, missing] : cases) {
        // The query answers in bytes while the script is told kilobytes, hence the factor 1024.
        // The figure is captured by value because the query stays installed after this pass of the
        // loop.
        StorageDeviceInfo::GetInstance().SetFreeSpaceQuery(
            [kb = freeKB] { return std::optional<std::uint64_t>(kb * 1024); });
        EXPECT_EQ(All("Replay.IsEnableSaveReplay()"), missing) << freeKB;
    }
}

TEST_F(ReplayLibraryTest, TheCustomizeColorCallChangesNoRecordInAnyMode)
{
    RunLua("Replay.InitReplayRecord()");
    // A copy and not a reference; otherwise the comparison below would set the record against
    // itself and could not fail.
    const ReplayRecord before = Record();
    const std::pair<int, const char*> cases[] = {{kSceneModeOnline, "12"}, {kSceneModeReplay, "0"}, {0, "0"}};
    for (const auto& [mode, result] : cases) {
        CoinIndicator::GetInstance().SetSceneMode(mode);
        EXPECT_EQ(All("Replay.InitReplayRecordCustomizeColor(0, 1, 12)"), result) << mode;
        EXPECT_TRUE(Record() == before) << mode;
    }
}

TEST_F(ReplayLibraryTest, ReplayAdvanceFrameAsksForOneCatchUpPassFewer)
{
    // The argument is cut to a whole number and one is taken off: "3" gives 2 and "2.9" gives 2 -
    // 1 = 1. A missing argument, nil or a table counts as 0 and gives -1, and negative requests
    // are passed on as they are.
    const std::pair<const char*, int> cases[] = {{"3", 2},     {"'3'", 2},  {"1", 0},
                                                 {"", -1},     {"nil", -1}, {"{}", -1},
                                                 {"2.9", 1},   {"-1", -2}};
    for (const auto& [argument, passes] : cases) {
        RunLua(std::string("Replay.ReplayAdvanceFrame(") + argument + ")");
        EXPECT_EQ(Store().TakePendingCatchUpPasses(), passes) << argument;
    }
}

TEST_F(ReplayLibraryTest, TheWatchGamePauseReadsTheFightersPlayedFrames)
{
    // Round 1 reads confirmed count 0, here 100 frames. At speed 1 the watcher pauses once a
    // fighter has played 98 of them and goes on at 97. Fighter 0 stays at 90 throughout, so the
    // fighter further ahead decides.
    m_Online.m_FlgWatchGameStart = true;
    m_Online.m_WatchGameConfirmFrames[0] = 100;
    RunLua("Replay.InitReplayRecord()");
    Player(0).m_KeyReplay_nowIndex = 90;
    Player(1).m_KeyReplay_nowIndex = 98;
    EXPECT_EQ(All("Replay.WatchGamePause(1, 1)"), "true");
    Player(1).m_KeyReplay_nowIndex = 97;
    Expect({
        {"Replay.WatchGamePause(1, 1)", "false"},
        {"Replay.WatchGamePause('1', 1.9)", "false"},
        {"Replay.WatchGamePause({}, 1)", "false"},
        {"Replay.WatchGameNowRoundStartCheck(6, 0)", "false"},
        {"Replay.WatchGameNextRoundPlayCheck(0)", "false"},
        {"Replay.WatchGameNextRoundPlayCheck(1)", "true"},
    });
}

TEST_F(ReplayLibraryTest, RecordingCapturesTeamsWithTheirColours)
{
    // Custom colours are found through the variation number: variation 12 goes with the player's
    // own colour 2, variation 11 with the peer's colour 1. The fills 7 and 21 differ so that a
    // mix-up of the two sources would show.
    OwnerSetting::GetInstance().FindCustomColor(5, 2)->m_Values.fill(7);
    application::CustomizeColor peer;
    peer.m_Values.fill(21);
    m_Online.SetPeerCustomizeColor(8, 1, peer);
    auto node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    auto input = halde::MakeRefCounted<Input>(*node, 1, 0);
    // Side 1 gets an input on a synchronised port, and its entry takes its colours from the match
    // layer. Side 0 is given no such input and takes its colours from the owner's settings.
    input->SetPort(InputRootConstants::kPortSyncPlayer1);
    Profile().m_PlayerState[1].game_operation.m_Input = input;

    StartRecording({5, 3}, {8});
    // The colours are set after StartRecording, which builds the teams anew and would discard
    // them.
    Team(0).m_Member[0].color_variation = 12;
    Team(0).m_Member[0].color_is_alternative = true;
    Team(1).m_Member[0].color_variation = 11;
    RunLua("Replay.InitReplayRecordAvatar()");
    EXPECT_TRUE(m_Log.Contains("[TeamAppendMember] LuaInitReplayRecordAvatar"));
    EXPECT_EQ(Store().GetRecordState(), ReplayFile::kRecordStateTeams);

    const ReplayRecord::TeamEntry own = Record().GetTeamEntry(0, 0);
    EXPECT_EQ(own.m_AvatarID, 5);
    EXPECT_EQ(own.m_ColorVariation, 12);
    EXPECT_EQ(own.m_FlgAlternativeColor, 1);
    EXPECT_EQ(own.m_CustomColors[23], 7);
    EXPECT_EQ(Record().GetTeamEntry(0, 1).m_AvatarID, 3);
    // Avatar 3 was given no custom variation, so its colour values stay 0 and do not pick up those
    // of the member before it.
    EXPECT_EQ(Record().GetTeamEntry(0, 1).m_CustomColors[0], 0);
    EXPECT_EQ(Record().GetAvatarID(0, 2), -1);
    const ReplayRecord::TeamEntry peerEntry = Record().GetTeamEntry(1, 0);
    EXPECT_EQ(peerEntry.m_ColorVariation, 11);
    EXPECT_EQ(peerEntry.m_CustomColors[0], 21);
    EXPECT_EQ(Record().GetAvatarID(1, 1), -1);

    // Played back, the teams come from the record; an impossible member
    // (a damaged file) is left out.
    CoinIndicator::GetInstance().SetSceneMode(kSceneModeReplay);
    // One entry is spoilt by its avatar number, the other by its colour variation alone, so both
    // fields are checked. Of side 1's three entries only avatar 8 is left.
    Record().SetTeamEntry(1, 1, {.m_AvatarID = 40});
    Record().SetTeamEntry(1, 2, {.m_AvatarID = 9, .m_ColorVariation = 15});
    // Side 0 is emptied to show that its two members come back from the record. Side 1 goes in
    // with its old team and still ends with one member, so playback does not add to what is there.
    Profile().TeamDisband(0);
    RunLua("Replay.InitReplayRecordAvatar()");
    EXPECT_EQ(Team(0).m_MemberCount, 2u);
    EXPECT_EQ(Team(0).m_RetiredMemberCount, 0u);
    EXPECT_EQ(Team(0).m_Member[0].avatar_id, 5);
    EXPECT_EQ(Team(0).m_Member[0].color_variation, 12u);
    EXPECT_EQ(Team(1).m_MemberCount, 1u);
    EXPECT_EQ(Team(1).m_Member[0].avatar_id, 8);
}

TEST_F(ReplayLibraryTest, ARoundHeaderHoldsTheMembersLeftAndTheGauges)
{
    StartRecording({5}, {8});
    RunLua("Replay.InitReplayRecordAvatar()");
    Profile().m_Round = 2;
    // With one fighter a side there are no team members to count down, so the wins stand in for
    // them: side 1's single win is recorded as 1 left for side 0 and 2 for side 1.
    Profile().m_PlayerState[1].single_battle_win_count = 1;
    Player(0).m_health.m_health = -5;
    Player(1).m_health.m_health = 640;
    // The recorded gauge is a ratio, value over base: 50 / 200 = 0.25. Side 1's base of 0 must
    // give 0 and not a division by zero. Health below zero, such as the -5 above, is recorded as
    // 0.
    Player(0).m_CCPower.m_NormalizeBaseValue = 200.0f;
    Player(0).m_CCPower.m_Value = 50.0f;
    Player(1).m_CCPower.m_NormalizeBaseValue = 0.0f;
    Player(1).m_SkillPower.m_Value = 30.0f;
    Player(1).m_SkillPower.m_StockCount = 2;

    RunLua("Replay.InitReplayRecordRound(0)"); // recording takes part 1 only
    EXPECT_EQ(Store().GetRecordState(), ReplayFile::kRecordStateTeams);
    RunLua("Replay.InitReplayRecordRound(1)");
    EXPECT_TRUE(m_Log.Contains("SingleVS_Replay : member_count p1(1), p2(2) \n"));
    const ReplayRecord::RoundHeader header = Header(1);
    EXPECT_EQ(header.m_MemberCount, (std::array<std::int32_t, 2>{1, 2}));
    EXPECT_EQ(header.m_Health, (std::array<std::int32_t, 2>{0, 640}));
    EXPECT_EQ(header.m_CcGaugeRatio, (std::array<float, 2>{0.25f, 0.0f}));
    EXPECT_EQ(header.m_SkillPower[1], 30.0f);
    EXPECT_EQ(header.m_SkillStock[1], 2u);
    // The final round is an index as well, so m_Round 2 gives 1.
    EXPECT_EQ(Record().GetFinalRound(), 1);
    EXPECT_EQ(Store().GetRecordState(), ReplayFile::kRecordStateRounds);

    // A team match counts members that have not fought.
    StartRecording({5, 3, 9}, {8, 2});
    RunLua("Replay.InitReplayRecordAvatar()");
    // Members left are the team less its retired: 3 - 1 = 2 for side 0 and 2 - 0 = 2 for side 1.
    // The round is still 2, so the header is again at index 1.
    Team(0).m_RetiredMemberCount = 1;
    RunLua("Replay.InitReplayRecordRound(1)");
    EXPECT_EQ(Header(1).m_MemberCount, (std::array<std::int32_t, 2>{2, 2}));

    // Round 6 is index 5, which the record refuses. The log line names the index, not the number
    // the profile holds.
    Profile().m_Round = 6;
    RunLua("Replay.InitReplayRecordRound(1)");
    EXPECT_TRUE(m_Log.Contains("[Check_Round_Safety] LuaInitReplayRecordRound failed. round(5)"));
}

TEST_F(ReplayLibraryTest, RestoredGaugesAreClampedAndTheSkillStocksFilledUpToTheirMaximum)
{
    CoinIndicator::GetInstance().SetSceneMode(kSceneModeReplay);
    RunLua("Replay.InitReplayRecord()");
    Record().SetTeamEntry(0, 0, {.m_AvatarID = 5});
    Record().SetTeamEntry(1, 0, {.m_AvatarID = 8});
    ReplayRecord::RoundHeader header;
    header.m_MemberCount = {0, 3}; // ignored in a single match
    header.m_Health = {321, 456};
    header.m_CcGaugeRatio = {1.5f, std::numeric_limits<float>::quiet_NaN()};
    header.m_SkillPower = {50.0f, 50.0f};
    header.m_SkillStock = {2, 2};
    Record().WriteRoundHeader(0, header);
    Profile().m_Round = 1;
    for (int side : {0, 1}) {
        Player(side).m_CCPower.m_MaxValue = 80.0f;
        // The block count and the consume mode start out set, so that the checks below can show
        // the restore clearing them.
        Player(side).m_CCPower.m_UpBlockFrameCount = 9;
        Player(side).m_CCPower.m_FlgConsumeMode = true;
        Player(side).m_SkillPower.m_MaxStockCount = side == 0 ? 1 : 3;
    }
    RunLua("Replay.InitReplayRecordAvatar()");
    // Without an argument the call acts as part 0, which restores gauges and members. Health waits
    // for part 1, called further down.
    RunLua("Replay.InitReplayRecordRound()");

    // The gauge stops at the fighter's maximum of 80, while the training field keeps the recorded
    // ratio of 1.5. A NaN becomes 0 in both.
    EXPECT_EQ(Player(0).m_CCPower.m_Value, 80.0f);
    EXPECT_EQ(Player(0).m_TrainingCCGauge, 1.5f);
    EXPECT_EQ(Player(0).m_CCPower.m_UpBlockFrameCount, 0u);
    EXPECT_FALSE(Player(0).m_CCPower.m_FlgConsumeMode);
    EXPECT_EQ(Player(1).m_CCPower.m_Value, 0.0f);
    EXPECT_EQ(Player(1).m_TrainingCCGauge, 0.0f);
    // A stock is worth 100, so the header holds 2 * 100 + 50 = 250. Side 0 can carry one stock and
    // ends with that and a full bar. Side 1 has room for three and keeps its 2 stocks and 50.
    EXPECT_EQ(Player(0).m_SkillPower.m_StockCount, 1u);
    EXPECT_EQ(Player(0).m_SkillPower.m_Value, 100.0f);
    // The total is held to what the fighter can hold: one stock and the bar.
    EXPECT_EQ(Player(0).m_TrainingSkillGauge, 200.0f);
    EXPECT_EQ(Player(1).m_SkillPower.m_StockCount, 2u);
    EXPECT_EQ(Player(1).m_SkillPower.m_Value, 50.0f);
    for (int side : {0, 1}) EXPECT_EQ(Team(side).m_RetiredMemberCount, 0u);
    EXPECT_NE(Player(0).m_health.m_health, 321); // part 0 leaves health

    RunLua("Replay.InitReplayRecordRound(1)");
    EXPECT_EQ(Player(0).m_health.m_health, 321);
    EXPECT_EQ(Player(1).m_health.m_health, 456);
}

// A header read from a file may hold any bits: NaN and the infinities count
// as 0, other values are held to what the fighter can hold (CC ratio 0 to
// 100, skill total within the bar and its two stocks, health 0 to full),
// with one line naming the replay slot, round and side; values a player
// can reach play back unchanged and silently.
TEST_F(ReplayLibraryTest, ADamagedRoundHeaderPlaysBackAsWhatTheFighterCanHold)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    CoinIndicator::GetInstance().SetSceneMode(kSceneModeReplay);
    RunLua("Replay.InitReplayRecord()");
    Record().SetTeamEntry(0, 0, {.m_AvatarID = 5});
    Record().SetTeamEntry(1, 0, {.m_AvatarID = 8});
    Profile().m_Round = 1;
    RunLua("Replay.InitReplayRecordAvatar()");
    // The cases are filled by position, so the order of the fields matters: the first four values
    // go into side 0's header, the rest are what the fighter must show afterwards.
    struct Case {
        const char* m_What;
        float m_Ratio;
        float m_SkillValue;
        std::uint32_t m_Stock;
        std::int32_t m_Health;
        // Played back:
        float m_CcValue;
        float m_TrainingCc;
        std::uint32_t m_StockCount;
        float m_BarValue;
        float m_TrainingSkill;
        std::int32_t m_PlayedHealth;
        const char* m_Mended; // null: no line
    };
    // Skill is judged as a total. "Reachable" gives 2 * 100 + 40 = 240. In "infinite skill" the
    // value counts as 0 and one stock leaves 100, shown as a full bar with no stock. "Huge stock"
    // is held to 2 * 100 + 100 = 300. The lowest health is written as a subtraction because
    // 2147483648 does not fit an int.
    const Case cases[] = {
        {"reachable", 0.75f, 40.0f, 2, 1000, 75.0f, 0.75f, 2, 40.0f, 240.0f, 1000, nullptr},
        {"reachable, empty", 0.0f, 0.0f, 0, 0, 0.0f, 0.0f, 0, 0.0f, 0.0f, 0, nullptr},
        {"infinite ratio", kInf, 0.0f, 0, 10, 0.0f, 0.0f, 0, 0.0f, 0.0f, 10, "CC ratio"},
        {"NaN ratio", kNaN, 0.0f, 0, 10, 0.0f, 0.0f, 0, 0.0f, 0.0f, 10, "CC ratio"},
        {"huge ratio", 1.0e30f, 0.0f, 0, 10, 100.0f, 100.0f, 0, 0.0f, 0.0f, 10, "CC ratio"},
        {"negative ratio", -kInf, 0.0f, 0, 10, 0.0f, 0.0f, 0, 0.0f, 0.0f, 10, "CC ratio"},
        {"infinite skill", 0.5f, kInf, 1, 10, 50.0f, 0.5f, 0, 100.0f, 100.0f, 10, "skill value"},
        {"huge skill", 0.5f, 1.0e30f, 0, 10, 50.0f, 0.5f, 2, 100.0f, 300.0f, 10, "skill value"},
        {"huge stock", 0.5f, 0.0f, 4000000000u, 10, 50.0f, 0.5f, 2, 100.0f, 300.0f, 10, "skill total"},
        {"huge health", 0.5f, 0.0f, 0, 2147483647, 50.0f, 0.5f, 0, 0.0f, 0.0f, 1000, "health"},
        {"negative health", 0.5f, 0.0f, 0, -2147483647 - 1, 50.0f, 0.5f, 0, 0.0f, 0.0f, 0, "health"},
    };
    for (const Case& c : cases) {
        ReplayRecord::RoundHeader header;
        header.m_CcGaugeRatio = {c.m_Ratio, 0.25f};
        header.m_SkillPower = {c.m_SkillValue, 10.0f};
        header.m_SkillStock = {c.m_Stock, 1};
        header.m_Health = {c.m_Health, 500};
        Record().WriteRoundHeader(0, header);
        // The limits are set again for every case, as the expected values are worked out from a
        // gauge of 100, two stocks and a full health of 1000.
        for (int side : {0, 1}) {
            Player(side).m_CCPower.m_MaxValue = 100.0f;
            Player(side).m_SkillPower.m_MaxStockCount = 2;
            Player(side).m_health.m_FullHealth = 1000;
        }
        // Cleared for each case, so that a line logged for an earlier one cannot satisfy or break
        // the checks below.
        m_Log.Clear();
        RunLua("Replay.InitReplayRecordRound(0) Replay.InitReplayRecordRound(1)");
        const PlayerController& player = Player(0);
        EXPECT_EQ(player.m_CCPower.m_Value, c.m_CcValue) << c.m_What;
        EXPECT_EQ(player.m_TrainingCCGauge, c.m_TrainingCc) << c.m_What;
        EXPECT_EQ(player.m_SkillPower.m_StockCount, c.m_StockCount) << c.m_What;
        EXPECT_EQ(player.m_SkillPower.m_Value, c.m_BarValue) << c.m_What;
        EXPECT_EQ(player.m_TrainingSkillGauge, c.m_TrainingSkill) << c.m_What;
        EXPECT_EQ(player.m_health.m_health, c.m_PlayedHealth) << c.m_What;
        // Side 1's header is one a player can reach: played as recorded.
        EXPECT_EQ(Player(1).m_TrainingCCGauge, 0.25f) << c.m_What;
        EXPECT_EQ(Player(1).m_TrainingSkillGauge, 110.0f) << c.m_What;
        EXPECT_EQ(Player(1).m_health.m_health, 500) << c.m_What;
        if (c.m_Mended) {
            EXPECT_TRUE(m_Log.Contains(std::string("> ReplayFile: replay slot 0, round 0, side 0: ") + c.m_Mended +
                                       " out of range, played as the nearest value the fighter can hold\n"))
                << c.m_What << "\n" << m_Log.GetText();
        }
        EXPECT_EQ(m_Log.GetText().find("side 1:"), std::string::npos) << c.m_What;
        if (!c.m_Mended) {
            EXPECT_EQ(m_Log.GetText().find("> ReplayFile: replay slot"), std::string::npos) << c.m_What;
        }
    }
}

// Round numbers and play speeds from a script may be any number: the
// lowest int, huge and infinite ones are no round and overflow nothing; a
// catch-up request asks for at most a second of passes.
TEST_F(ReplayLibraryTest, WatchGameNumbersOfAnySizeAnswerWithoutOverflow)
{
    m_Online.m_FlgWatchGameStart = true;
    m_Online.m_WatchGameConfirmFrames[0] = 100;
    RunLua("Replay.InitReplayRecord()");
    // A round becomes an index by taking one off, which the lowest int could not bear; the
    // neighbours just outside the int range, the infinities and NaN test the conversion before
    // that step.
    for (const char* number : {"-2147483648", "-2147483649", "-1e300", "-1/0", "1/0", "0/0", "2147483648", "1e300"}) {
        for (const char* call : {"Replay.WatchGamePause", "Replay.WatchGameNowRoundStartCheck"}) {
            const std::string round = std::string(call) + "(" + number + ", 1)";
            EXPECT_EQ(All(round), "false") << round;
            const std::string speed = std::string(call) + "(1, " + number + ")";
            // The answer for an odd speed is left open; the check is only that the text does not
            // begin with "error".
            EXPECT_NE(All(speed).rfind("error", 0), 0u) << speed;
        }
        EXPECT_EQ(All(std::string("Replay.WatchGameNextRoundPlayCheck(") + number + ")"), "false") << number;
    }
    // One is taken off and the result held to 60: 60 gives 59, 61 gives 60 and anything larger
    // stays at 60. Minus infinity ends at the lowest int instead of wrapping round to a large
    // positive request.
    const std::pair<const char*, int> advances[] = {
        {"2147483647", 60}, {"1e300", 60}, {"1/0", 60}, {"61", 60}, {"60", 59}, {"-1/0", -2147483647 - 1},
    };
    for (const auto& [argument, passes] : advances) {
        RunLua(std::string("Replay.ReplayAdvanceFrame(") + argument + ")");
        EXPECT_EQ(Store().TakePendingCatchUpPasses(), passes) << argument;
    }
}

TEST_F(ReplayLibraryTest, ATeamIsBroughtToTheHeadersMembersLeft)
{
    CoinIndicator::GetInstance().SetSceneMode(kSceneModeReplay);
    RunLua("Replay.InitReplayRecord()");
    for (int member : {0, 1, 2}) {
        Record().SetTeamEntry(0, member, {.m_AvatarID = 4 + member});
        Record().SetTeamEntry(1, member, {.m_AvatarID = 10 + member});
    }
    Profile().m_Round = 1;
    RunLua("Replay.InitReplayRecordAvatar()");
    struct Case {
        std::int32_t m_Left0;
        std::int32_t m_Left1;
        std::uint32_t m_Retired0;
        std::uint32_t m_Retired1;
    };
    // Retired is 3 less the members left, held between 0 and 3: 1 left gives 2, 7 left gives 0, -1
    // left gives 3. The cases follow one another on the same teams, so side 0 goes from 2 retired
    // back to 0: members are brought back as well as retired.
    const Case cases[] = {{1, 3, 2, 0}, {3, 2, 0, 1}, {0, 7, 3, 0}, {-1, 2, 3, 1}};
    for (const Case& c : cases) {
        ReplayRecord::RoundHeader header;
        header.m_MemberCount = {c.m_Left0, c.m_Left1};
        Record().WriteRoundHeader(0, header);
        RunLua("Replay.InitReplayRecordRound(0)");
        EXPECT_EQ(Team(0).m_RetiredMemberCount, c.m_Retired0) << c.m_Left0;
        EXPECT_EQ(Team(1).m_RetiredMemberCount, c.m_Retired1) << c.m_Left1;
    }
}

TEST_F(ReplayLibraryTest, ARecordedRoundsEndKeepsEachSidesStoredCountForItsWatchers)
{
    StartRecording({5}, {8});
    ReplayFileWatchSource source;
    Profile().m_Round = 2;
    EXPECT_EQ(All("Replay.StartReplayRecord()"), "0,0");
    EXPECT_TRUE(source.IsKeyRecording());
    // The keys are queued after the start because starting a recording empties the queues. The
    // numbers run from 1 and from 100, so that a key shows its side and its place.
    for (std::uint32_t i = 0; i < 30; ++i) Player(0).m_KeyOperationQueue.push_back({i + 1, 0});
    for (std::uint32_t i = 0; i < 25; ++i) Player(1).m_KeyOperationQueue.push_back({i + 100, 1});
    // While the round runs the host reads the live queues, short of the
    // frames a controller still holds back.
    Player(1).m_PausedKeyFrames = 5;
    std::array<KeyOperation, 20> keys{};
    EXPECT_TRUE(source.ReadLiveKeys(0, 10, keys));
    // Twenty keys from position 10 reach exactly the end of the 30 queued, and the last one, at
    // position 29, carries 30.
    EXPECT_EQ(keys[19], (KeyOperation{30, 0}));
    // Side 1 has 25 keys less 5 held back, so 20 can be read. From 0 the request just fits; from 1
    // it would need a 21st and is refused whole, as is a negative start.
    EXPECT_TRUE(source.ReadLiveKeys(1, 0, keys));
    EXPECT_FALSE(source.ReadLiveKeys(1, 1, keys));
    EXPECT_FALSE(source.ReadLiveKeys(0, -1, keys));
    Player(1).m_PausedKeyFrames = 0;

    EXPECT_EQ(All("Replay.StopReplayRecord()"), "30,25");
    EXPECT_FALSE(source.IsKeyRecording());
    EXPECT_EQ(source.GetRoundFrameCounters(1), (std::array<std::int32_t, 2>{30, 25}));
    // A round without a recording and an index past the record's rounds both answer zeros.
    EXPECT_EQ(source.GetRoundFrameCounters(0), (std::array<std::int32_t, 2>{0, 0}));
    EXPECT_EQ(source.GetRoundFrameCounters(5), (std::array<std::int32_t, 2>{0, 0}));
    // A round longer than the record counts what the record holds.
    Profile().m_Round = 1;
    EXPECT_EQ(All("Replay.StartReplayRecord()"), "0,0");
    Player(0).m_KeyOperationQueue.assign(9200, KeyOperation{1, 0});
    EXPECT_EQ(All("Replay.StopReplayRecord()"), "9200,0");
    // The script is told the queue's full length, 9200, while watchers get 9120, the number of
    // keys a round has room for on each side.
    EXPECT_EQ(source.GetRoundFrameCounters(0), (std::array<std::int32_t, 2>{9120, 0}));
    // A new record starts without counts.
    StartRecording({5}, {8});
    EXPECT_EQ(source.GetRoundFrameCounters(1), (std::array<std::int32_t, 2>{0, 0}));
}

TEST_F(ReplayLibraryTest, ARoundsKeysAreCopiedUpToTheRecordsRoomAndCountedInFull)
{
    StartRecording({5}, {8});
    Profile().m_Round = 1;
    // A key from before the start, which must not end up in the round.
    Player(0).m_KeyOperationQueue.push_back({1, 0});
    EXPECT_EQ(All("Replay.StartReplayRecord()"), "0,0");
    EXPECT_TRUE(Player(0).m_KeyOperationQueue.empty());
    EXPECT_TRUE(Store().IsKeyRecordActive());
    for (std::uint32_t i = 0; i < 10000; ++i) Player(0).m_KeyOperationQueue.push_back({i + 1, 1});
    Player(1).m_KeyOperationQueue.push_back({7, 0});
    EXPECT_EQ(All("Replay.StopReplayRecord()"), "10000,1");
    EXPECT_FALSE(Store().IsKeyRecordActive());
    KeyOperation entry;
    // Keys are numbered from 1, so position 9119 holds 9120, the last that fits; the other 880 of
    // the 10000 are counted in the answer but not stored.
    ASSERT_TRUE(Record().ReadKeyOperation(0, 0, 9119, entry));
    EXPECT_EQ(entry, (KeyOperation{9120, 1}));
    ASSERT_TRUE(Record().ReadKeyOperation(1, 0, 0, entry)); // round 1 untouched
    EXPECT_EQ(entry, KeyOperation{});

    // Played back, the round's entries feed the fighters.
    CoinIndicator::GetInstance().SetSceneMode(kSceneModeReplay);
    // In playback the start does the work: it fills both queues from the record and answers the
    // stored counts, so 9120 and not 10000. The stop then empties them and answers zeros.
    EXPECT_EQ(All("Replay.StartReplayRecord()"), "9120,1");
    EXPECT_EQ(Player(0).m_KeyOperationQueue.size(), 9120u);
    EXPECT_EQ(Player(1).m_KeyOperationQueue.front(), (KeyOperation{7, 0}));
    EXPECT_EQ(All("Replay.StopReplayRecord()"), "0,0");
    EXPECT_TRUE(Player(0).m_KeyOperationQueue.empty());

    // A watched match reads the record as it arrives.
    m_Online.m_FlgWatchGameStart = true;
    m_Online.m_WatchGameConfirmFrames[0] = 33;
    // The mode is still 9, but with the watch flag set the queues are not filled in advance and
    // the answer is 0,0. The 33 confirmed frames appear in the log only.
    EXPECT_EQ(All("Replay.StartReplayRecord()"), "0,0");
    EXPECT_TRUE(m_Log.Contains("StartReplayRecord round(0), FrameNum(33)"));
    EXPECT_TRUE(Player(0).m_KeyOperationQueue.empty());

    Profile().m_Round = 6;
    EXPECT_EQ(All("Replay.StartReplayRecord()"), "0,0");
    EXPECT_TRUE(m_Log.Contains("[Check_Round_Safety] LuaStartReplayRecord failed. round(5)"));

    // Recording a round that the record has no room for: the round end
    // still answers the queues' lengths, and the record stays as it was.
    m_Online.m_FlgWatchGameStart = false;
    CoinIndicator::GetInstance().SetSceneMode(kSceneModeOnline);
    const ReplayRecord before = Record();
    // The queue is filled by hand, with no start before it, because a start would not accept this
    // round either.
    Player(0).m_KeyOperationQueue.assign(3, KeyOperation{5, 0});
    EXPECT_EQ(All("Replay.StopReplayRecord()"), "3,0");
    EXPECT_TRUE(m_Log.Contains("[Check_Round_Safety] ResetReplayRoundData failed. round(5)"));
    EXPECT_TRUE(Record() == before);

    // Neither recording nor playing back: nothing is touched.
    CoinIndicator::GetInstance().SetSceneMode(0);
    // The round is made valid again, so that only the scene mode can be the reason nothing
    // happens. The key recording is switched on by hand to show that the stop leaves it on, and
    // the three keys from the step before must still be queued.
    Profile().m_Round = 1;
    Store().ReplayKeyRecord(true);
    EXPECT_EQ(All("Replay.StartReplayRecord()"), "0,0");
    EXPECT_EQ(All("Replay.StopReplayRecord()"), "0,0");
    EXPECT_EQ(Player(0).m_KeyOperationQueue.size(), 3u);
    EXPECT_TRUE(Store().IsKeyRecordActive());
    EXPECT_TRUE(Record() == before);
}

TEST_F(ReplayLibraryTest, ThePlaybackAnswersRoundResultsInSceneModeNineOnly)
{
    RunLua("Replay.InitReplayRecord()");
    Record().SetFinalRound(1);
    ReplayRecord::RoundHeader header;
    header.m_MemberCount = {2, 2};
    // A round's result is the drop in members left between its header and the next: from {2, 2} to
    // {2, 1} side 0 lost none and side 1 lost one, answered as 0,1.
    Record().WriteRoundHeader(0, header);
    header.m_MemberCount = {2, 1};
    Record().WriteRoundHeader(1, header);
    Profile().m_Round = 1;
    // The headers for an answer are already there, so the nil pair comes from the scene mode
    // alone.
    EXPECT_EQ(All("Replay.GetRoundResult()"), "nil,nil");
    CoinIndicator::GetInstance().SetSceneMode(kSceneModeReplay);
    Expect({{"Replay.GetRoundResult()", "0,1"}, {"Replay.IsReplayRecordFinalRound()", "false"}});
    // Round 2 is index 1, the final round. No header follows it to compare with, so its result is
    // nil for both sides.
    Profile().m_Round = 2;
    Expect({{"Replay.GetRoundResult()", "nil,nil"}, {"Replay.IsReplayRecordFinalRound()", "true"}});
}

} // namespace
} // namespace application
