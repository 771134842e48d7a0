// The movies' library `game` over the program's progress record, owner
// settings, coin indicator, online device and match layer: unlock flags,
// local rankings, rates, the play time, the online profile and the
// controller queries.
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "MovieGameState.h"
#include "app/input/KeyValueMap.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/progress/GameProgress.h"
#include "app/progress/GameProgressOnline.h"
#include "app/progress/ProgressFile.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/FakeOnlineMatching.h"

namespace application {
namespace {

// The account's play record as the online layer would hand it over.
class ScriptedPlayRecord final : public GameProgressOnline {
public:
    // The statistics are never reported as received, yet TheOwnOnlineRecord still expects the
    // values UpdateOnline brings in, so that copy does not depend on this answer.
    bool IsStatisticsReceived() const override { return false; }
    // Hands out the address of the member itself, so the pointer is good only while this object
    // lives; the fixture's destructor detaches it in time.
    const OnlineAccountData* GetPlayRecord() override { return &m_Record; }
    // Public so that a test can fill it in place before it calls UpdateOnline.
    OnlineAccountData m_Record;
};

// The progress record, coin indicator and online account are singletons that outlive each test.
// The constructor therefore puts them into a known state, and the destructor takes back what would
// otherwise refer to this fixture.
class GfxNodeGameLibraryProgressTest : public ::testing::Test, protected tarn_test::MovieGameState {
protected:
    GfxNodeGameLibraryProgressTest()
    {
        // Flags and counts set by an earlier test would still be there, and the rate tests count
        // them.
        Progress().SetDefault();
        // A clock that stands still adds no running time, so the play time reads exactly the saved
        // seconds.
        Progress().SetClock([] { return std::int64_t{0}; });
        // The owner's language reads differently by scene mode, so each test starts with none and
        // sets its own.
        CoinIndicator::GetInstance().SetSceneMode(CoinIndicator::kSceneModeNone);
        CoinIndicator::GetInstance().ClearUsers();
    }
    // The body runs before the members are destroyed, which is the last moment when m_Online can
    // be detached while it still exists.
    ~GfxNodeGameLibraryProgressTest() override
    {
        Progress().SetOnline(nullptr);
        // The name and status set by the online record test would otherwise carry over into the
        // next test.
        OnlinePlayAccountImpl::GetInstance().SetAccountForTesting(OnlinePlayAccountImpl::kStatusIdle, "");
    }

    static GameProgress& Progress() { return GameProgress::GetInstance(); }

    // Both ends are included: SetIcons(77, 85, true) opens nine icons. Each lookup is dereferenced
    // directly, so first and last must lie inside the icon table.
    static void SetIcons(int first, int last, bool open)
    {
        for (int icon = first; icon <= last; ++icon) *Progress().FindIconOpen(icon) = open;
    }
    // Copies the scripted play record into the progress record.
    void UpdateOnline()
    {
        // The source has to be attached before the update, which reads from it. Fill m_Online
        // first as well; values written after this call need another one.
        Progress().SetOnline(&m_Online);
        Progress().UpdateOnlineRecord();
    }

    ScriptedPlayRecord m_Online;
};

// These members take an index and an optional flag. With a second argument they store it and
// answer the new value, and with the index alone they just read.
TEST_F(GfxNodeGameLibraryProgressTest, FlagMembersSetWithASecondArgumentThenRead)
{
    // The rows run in order on one record, so each sees what the rows before it stored. An
    // explicit nil counts as a given argument and stores false. In the row with three arguments
    // the flag is 0, which is true in Lua, so visual 5 ends up open.
    ExpectResults({
        {"return game.GalleryOpenVisual(5)", "false"},
        {"return game.GalleryOpenVisual(5, true)", "true"},
        {"return game.GalleryOpenVisual(5)", "true"},
        {"return game.GalleryOpenVisual(5, nil)", "false"},
        {"return game.GalleryOpenVisual(5)", "false"},
        // The list is cut to two: the third argument is not the flag.
        {"return game.GalleryOpenVisual(5, 0, false)", "true"},
        {"return game.GalleryNewVisual(7, false)", "false"},
        {"return game.CustomNewIcon(3, false)", "false"},
        {"return game.CustomNewIcon(3)", "false"},
        {"return game.TrophyFlg(4, true)", "false"},
        {"return game.ProgressDataNowLoading(true)", "true"},
        {"return game.ProgressDataNowLoading(1)", "true"},
        {"return game.ProgressDataNowLoading(false)", "false"},
    });
    // Reading the record directly shows that the calls changed it and did not merely echo their
    // argument. Visual 5 is open because of the row that passed 0.
    EXPECT_TRUE(*Progress().FindGalleryOpen(5));
    EXPECT_FALSE(*Progress().FindGalleryNew(7));
    EXPECT_FALSE(*Progress().FindInvitation(4)) << "TrophyFlg only reads";
    *Progress().FindInvitation(46) = true;
    *Progress().FindTrialClear(37, 9) = true;
    // These are the last valid places: trophy 46, character 37 and mission 9. One step further is
    // covered by IndicesOutsideTheTablesReadAsNone.
    ExpectResults({
        {"return game.TrophyFlg(46)", "true"},
        {"return game.IsTrialMissionCleared(37, 9)", "true"},
        {"return game.IsTrialMissionCleared(37, 8)", "false"},
    });
}

// Icons 113 and 114 are not read from flags of their own. Their answer follows from how many of
// the 31 icons 77 to 107 are open: ten open the first, and all 31 open the second.
TEST_F(GfxNodeGameLibraryProgressTest, TheCharacterIconsOpenIcons113And114ByTheirCount)
{
    // Closing the whole range first starts the count at zero, whatever the defaults hold.
    SetIcons(77, 107, false);
    // 77 to 85 are nine icons, one short of the ten that icon 113 needs.
    SetIcons(77, 85, true);
    ExpectResults({{"return game.CustomOpenIcon(113)", "false"}});
    // The tenth open icon tips 113 over.
    SetIcons(86, 86, true);
    // Passing false does not close 113 again, as the count outweighs the argument. Ten icons are
    // still far too few for 114.
    ExpectResults({
        {"return game.CustomOpenIcon(113)", "true"},
        {"return game.CustomOpenIcon(113, false)", "true"},
        {"return game.CustomOpenIcon(114)", "false"},
    });
    // 30 of the 31 are open now, the closest miss for icon 114.
    SetIcons(77, 106, true);
    ExpectResults({{"return game.CustomOpenIcon(114)", "false"}});
    SetIcons(107, 107, true);
    // Icon 20 lies outside the derived pair, so here the argument decides the answer as usual.
    ExpectResults({
        {"return game.CustomOpenIcon(114)", "true"},
        {"return game.CustomOpenIcon(20, true)", "true"},
        {"return game.CustomOpenIcon(20, false)", "false"},
    });
}

// Rates are cut to whole percents, and some entries of the tables are left out of the totals. The
// cases below fix both the rounding and which entries count.
TEST_F(GfxNodeGameLibraryProgressTest, RatesAreSinglePrecisionPercentagesRoundedDown)
{
    // Seven of a character's ten missions give 70. Spread over the missions of the whole roster,
    // the same seven are a little under 2 percent and read as 1.
    for (int mission = 0; mission < 7; ++mission) *Progress().FindTrialClear(4, mission) = true;
    ExpectResults({{"return game.ProgressTrialCompRate(4)", "70"}, {"return game.ProgressTotalTrialCompRate()", "1"}});
    // Clears every mission except those of characters 25 and 26.
    for (int character = 0; character < GameProgress::kCharacterCount; ++character) {
        for (int mission = 0; mission < GameProgress::kMissionCount; ++mission) {
            *Progress().FindTrialClear(character, mission) = character != 25 && character != 26;
        }
    }
    // The total reaches 100 although characters 25 and 26 have nothing cleared, so it leaves both
    // out. Asked for directly, character 25 still answers its own 0.
    ExpectResults({
        {"return game.ProgressTotalTrialCompRate()", "100"},
        {"return game.ProgressTrialCompRate(25)", "0"},
        {"return game.ProgressTrialCompRate(3)", "100"},
    });

    SetIcons(0, GameProgress::kIconCount - 1, true);
    ExpectResults({{"return game.ProgressIconOpenRate()", "100"}});
    SetIcons(0, GameProgress::kIconCount - 1, false);
    // Icons 34 to 36 are not counted. If they were, 3 of 174 would be 1.72 and read as 1.
    SetIcons(34, 36, true);
    ExpectResults({{"return game.ProgressIconOpenRate()", "0"}});
    SetIcons(0, 0, true);
    ExpectResults({{"return game.ProgressIconOpenRate()", "0"}}); // 1 of 174 is 0.57
    // The second counted icon makes 2 of 174, which is 1.15 and the first value to show as 1.
    SetIcons(1, 1, true);
    ExpectResults({{"return game.ProgressIconOpenRate()", "1"}});

    for (int visual = 0; visual < GameProgress::kGalleryCount; ++visual) *Progress().FindGalleryOpen(visual) = false;
    // Visuals from 113 on are outside the rate, so opening all of them leaves it at 0.
    for (int visual = 113; visual < GameProgress::kGalleryCount; ++visual) *Progress().FindGalleryOpen(visual) = true;
    ExpectResults({{"return game.ProgressGalleryOpenRate()", "0"}});
    // 57 of the 113 counted visuals are 50.4 percent, cut to 50.
    for (int visual = 0; visual < 57; ++visual) *Progress().FindGalleryOpen(visual) = true;
    ExpectResults({{"return game.ProgressGalleryOpenRate()", "50"}});
}

// The same stored number is offered under two member names, one signed and one unsigned. The pairs
// run opposite ways: ProgressScore is the unsigned score, while ProgressTimeAttack is the signed
// time.
TEST_F(GfxNodeGameLibraryProgressTest, RankingsInSignedAndUnsignedForms)
{
    // The rankings are changed through their saved keys. Writing the current record out first
    // gives a full set, so after reading it back only the three keys changed here differ from the
    // defaults.
    KeyValueMap map;
    ProgressFile::WriteKeys(Progress(), map);
    map.At("ScoreRankScore_0") = INT_MIN + 5; // 2147483653 as unsigned
    map.At("TimeRankScore_1") = 4321;
    map.At("TimeRankAid_1") = 12;
    ProgressFile::ReadKeys(Progress(), map);
    *Progress().FindSurvivalResult(3) = 40;
    *Progress().FindSurvivalResult(9) = -2; // the highest when compared unsigned
    *Progress().FindSurvivalResult(11) = -2;
    *Progress().FindTimeAttackBest(6) = 2500;
    // An untouched time slot holds -1, which the unsigned form shows as 4294967295. For survival,
    // -2 compares as 4294967294 and beats the 40 of character 3; as a float it prints as
    // 4.2949673e+09. Characters 9 and 11 tie, and the lower index wins.
    ExpectResults({
        {"return game.ScoreRankingScore(0)", "-2147483643"},
        {"return game.ProgressScore(0)", "2147483653"},
        {"return game.ScoreRankingTeamMember(1, 2)", "5"},
        {"return game.ProgressScoreTeamIcon(1, 0)", "3"},
        {"return game.TimeAttackRankingScore(0)", "4294967295"},
        {"return game.ProgressTimeAttack(0)", "-1"},
        {"return game.TimeAttackRankingScore(1)", "4321"},
        {"return game.ProgressTimeAttack(1)", "4321"},
        {"return game.TimeAttackRankingCharacter(1)", "12"},
        {"return game.ProgressTimeAttackChar(1)", "12"},
        {"return game.ProgressTimeAttackCharBest(5)", "-1"},
        {"return game.ProgressTimeAttackCharBest(6)", "2500"},
        {"return game.ProgressSurvival(3)", "40"},
        {"return game.ProgressBestSurvival()", "4.2949673e+09"},
        {"return game.ProgressBestSurvivalChar()", "9"},
        {"return game.BattleRankingScore()", "none"},
        {"return game.BattleRankingTeamMember(0, 0)", "none"},
        {"return game.BattleRankingWinCount(0)", "none"},
    });
    for (int character = 0; character < GameProgress::kCharacterCount; ++character) {
        *Progress().FindSurvivalResult(character) = 0;
    }
    // With every result at zero the tie again goes to the lowest index, character 0.
    ExpectResults({{"return game.ProgressBestSurvival()", "0"}, {"return game.ProgressBestSurvivalChar()", "0"}});
}

TEST_F(GfxNodeGameLibraryProgressTest, PlayTimeRightAlignsTheHoursAndLogsTheSeconds)
{
    // The log has to be captured before the call, because the query itself writes the line checked
    // below.
    tarn_test::CapturingLog log;
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. The hour is padded with blanks to four
    // columns.
    Progress().SetSavedPlayTime(3725);
    ExpectResults({{"return game.ProgressPlayeTime()", "   1:02:05"}});
    // The log says ProgressPlayTime while the movies call ProgressPlayeTime. Both are matched as
    // text, so neither spelling can change alone.
    EXPECT_TRUE(log.Contains("ProgressPlayTime(   1:02:05)...3725 \n")) << log.GetText();
    // The maximum is 35999999 seconds, which fills all four hour columns and keeps the text at the
    // same width.
    Progress().SetSavedPlayTime(GameProgress::kMaxPlayTime);
    ExpectResults({{"return game.ProgressPlayeTime()", "9999:59:59"}});
}

TEST_F(GfxNodeGameLibraryProgressTest, UseCountsAddTheOnlineCount)
{
    *Progress().FindLocalUseCount(8) = 5;
    *Progress().FindOnlineCount(8, 0) = 7;
    *Progress().FindOnlineCount(8, 2) = 3;
    // Local 5 and online 7 make 12 under both total names, while the online and offline members
    // answer just their own share. Column 2 of the online counts is the KO count; the battle count
    // reads another column, left at 0.
    ExpectResults({
        {"return game.GetUseCharacterAmount(8)", "12"},
        {"return game.ProgressTotalUsedCharacter(8)", "12"},
        {"return game.GetOnlineUseCharacterAmount(8)", "7"},
        {"return game.ProgressTotalOfflineUsedCharacter(8)", "5"},
        {"return game.OnlineCharKoCount(8)", "3"},
        {"return game.OnlineCharBattleCount(8)", "0"},
    });
}

TEST_F(GfxNodeGameLibraryProgressTest, OwnerSettingsOfTheProfile)
{
    OwnerSetting& settings = OwnerSetting::GetInstance();
    // Language 8 is reported as it is without a scene mode, but as 1 in the mode "main". The
    // stored setting does not change between the two queries, so the choice is made when the movie
    // asks.
    settings.SetLanguage(8);
    ExpectResults({{"return game.OwnerSettingLanguage()", "8"}});
    CoinIndicator::GetInstance().SetSceneMode(CoinIndicator::FindSceneModeId("main"));
    ExpectResults({{"return game.OwnerSettingLanguage()", "1"}});
    // Language 4 passes through unchanged even in "main", so not every language is replaced there.
    settings.SetLanguage(4);
    ExpectResults({{"return game.OwnerSettingLanguage()", "4"}});

    // Three valid entries. Index 1 answers its character, 37, and positions outside the three
    // answer -1.
    settings.SetOnlineTeamEntry(0, {3, 14, false});
    settings.SetOnlineTeamEntry(1, {37, 0, false});
    settings.SetOnlineTeamEntry(2, {0, 2, true});
    ExpectResults({
        {"return game.OnlineOwnerTeamIcon(1)", "37"},
        {"return game.OnlineOwnerTeamIcon(3)", "-1"},
        {"return game.OnlineOwnerTeamIcon(-1)", "-1"},
    });
    // Just entry 2 is changed, yet the query for entry 0 turns to -1: one unacceptable entry voids
    // the whole team. 14 passed in entry 0 above, and 15 is refused here.
    settings.SetOnlineTeamEntry(2, {0, 15, false});
    ExpectResults({{"return game.OnlineOwnerTeamIcon(0)", "-1"}});
    // A character of -1 voids the team in the same way as a second value out of range.
    settings.SetOnlineTeamEntry(2, {-1, 0, false});
    ExpectResults({{"return game.OnlineOwnerTeamIcon(0)", "-1"}});
}

TEST_F(GfxNodeGameLibraryProgressTest, TheOwnOnlineRecord)
{
    tarn_test::CapturingLog log;
    // Before any online record is copied in, the rate answers -1, which tells it apart from a real
    // 0.
    ExpectResults({{"return game.OnlineBattleCompleteRate()", "-1"}});
    OnlinePlayRecord& record = m_Online.m_Record.m_PlayRecord;
    // Above the largest signed 32-bit value, so the experience reads back correctly only if it
    // stays unsigned all the way to the movie.
    record.m_Points = 4'000'000'000;
    record.m_RankClass = 6;
    record.m_RankPoints = 1234;
    // Two bits per match, with match 0 in the lowest pair: the pairs give 3, then 1, then 2.
    // Calling without an index reads match 0.
    record.m_RankHistory = 0b10'01'11;
    record.m_RankStartCount = 10;
    record.m_RankWins = 21;
    // Character 4 is the only one given points here, which makes it the best character in the
    // queries below.
    m_Online.m_Record.m_Characters[4].m_Point = 30000;
    // Must come after all the fields above are filled, since this is what brings them into the
    // progress record.
    UpdateOnline();
    // 30000 points are level 3, and four thousand million stop at level 99 while the experience
    // itself is shown in full.
    ExpectResults({
        {"return game.OnlineBattleCompleteRate()", "50"},
        {"return game.OnlineRankIcon()", "6"},
        {"return game.OnlineBestCharIcon()", "4"},
        {"return game.OnlineBattleRecordPastTen()", "3"},
        {"return game.OnlineBattleRecordPastTen(1)", "1"},
        {"return game.OnlineBattleRecordPastTen(2)", "2"},
        {"return game.OnlineBattleRecordPastTen(10)", "0"},
        {"return game.OnlinePlayerSkillExp()", "4000000000"},
        {"return game.OnlinePlayerSkillLevel()", "99"},
        {"return game.OnlineBestCharSkillLevel()", "3"},
        {"return game.OnlineBestCharSkillExp()", "30000"},
        {"return game.OnlineCharSkillLevel(4)", "3"},
        {"return game.OnlineCharSkill(4)", "30000"},
        {"return game.OnlineRankBattleRecordWin()", "21"},
    });
    // The hex escape must be followed by the blank, as a hex digit right behind it would become
    // part of the escape.
    EXPECT_TRUE(log.Contains("BattleCompleteRate: PlayerData 50\x81\x93 <0 / 10> \n")) << log.GetText();

    // The client is logged off: idle from the account's first frame start.
    OnlinePlayAccountImpl::GetInstance().UpdateLogOn();
    ExpectResults({{"return game.DeviceAccountName()", "---"}});
    // A name alone is not enough: during login the placeholder stays, and only the online status
    // shows the name.
    OnlinePlayAccountImpl::GetInstance().SetAccountForTesting(OnlinePlayAccountImpl::kStatusLogin, "Rin");
    ExpectResults({{"return game.DeviceAccountName()", "---"}});
    OnlinePlayAccountImpl::GetInstance().SetAccountForTesting(OnlinePlayAccountImpl::kStatusOnline, "Rin");
    ExpectResults({{"return game.DeviceAccountName()", "Rin"}});

    // Declaring the fake is all that is needed to put it in place; the fight rate is then its own
    // player's m_NetLevel.
    tarn_test::FakeOnlineMatching matching;
    matching.m_OwnPlayerInfo.m_NetLevel = 3;
    ExpectResults({{"return game.OnlineFightRate()", "3"}});
}

TEST_F(GfxNodeGameLibraryProgressTest, ControllerStylesComeFromTheUsersInputsAndAreLogged)
{
    tarn_test::CapturingLog log;
    // With no users added, styles fall back to 0 and the primary user's id to -1.
    ExpectResults({
        {"return game.GetControllerStyle(0)", "0"},
        {"return game.GetPrimaryControllerStyle()", "0"},
        {"return game.GetPrimaryControllerUserID()", "-1"},
        {"return game.IsOKButtonFlip()", "true"},
        {"return game.GetPlatformName()", "win32"},
    });
    EXPECT_TRUE(log.Contains("> ---- GfxNode::GetControllerStyle(0): 0\n")) << log.GetText();

    auto node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    // Only input 1 gets a style other than 0, so the answers tell the two users apart.
    node->SetControllerStyle(1, 3);
    CoinIndicator& indicator = CoinIndicator::GetInstance();
    // Users are numbered in the order they are added, so input 1 becomes user 1, the one made
    // primary below.
    indicator.AddUser(node->GetInput(0));
    indicator.AddUser(node->GetInput(1));
    indicator.SetPrimaryUser(1);
    ExpectResults({
        {"return game.GetControllerStyle(1)", "3"},
        {"return game.GetControllerStyle(0)", "0"},
        {"return game.GetPrimaryControllerStyle()", "3"},
        {"return game.GetPrimaryControllerUserID()", "1"},
    });
    EXPECT_TRUE(log.Contains("> ---- GfxNode::GetControllerStyle(1): 3\n"));
    EXPECT_TRUE(log.Contains("> ---- GfxNode::GetPrimaryControllerStyle(): 3\n"));
    EXPECT_TRUE(log.Contains("> ---- GfxNode::GetPrimaryControllerUserID(): 1\n"));
    // The indicator outlives the node, so the primary user and the inputs are dropped before the
    // node goes out of scope.
    indicator.ReleasePrimaryUser();
    indicator.ClearUsers();
}

// Indices outside the record's tables read as the member's "none" value and
// store nothing.
TEST_F(GfxNodeGameLibraryProgressTest, IndicesOutsideTheTablesReadAsNone)
{
    // Each call uses -1 or the first index past a table: 134 visuals, 183 icons, 47 trophies, 38
    // characters, 10 missions, 10 ranks and 4 team places. The "none" value belongs to the member:
    // ProgressTimeAttack answers -1, but TimeAttackRankingScore answers 0.
    ExpectResults({
        {"return game.GalleryOpenVisual(134, true)", "false"},
        {"return game.GalleryNewVisual(-1, true)", "false"},
        {"return game.CustomOpenIcon(183, true)", "false"},
        {"return game.CustomNewIcon(-1, true)", "false"},
        {"return game.TrophyFlg(47)", "false"},
        {"return game.IsTrialMissionCleared(38, 0)", "false"},
        {"return game.IsTrialMissionCleared(0, 10)", "false"},
        {"return game.ScoreRankingTeamMember(10, 0)", "0"},
        {"return game.ScoreRankingTeamMember(0, 4)", "0"},
        {"return game.ScoreRankingTeamMember(0, -1)", "0"},
        {"return game.ScoreRankingScore(10)", "0"},
        {"return game.ProgressScore(-1)", "0"},
        {"return game.TimeAttackRankingCharacter(10)", "0"},
        {"return game.TimeAttackRankingScore(-1)", "0"},
        {"return game.ProgressTimeAttack(10)", "-1"},
        {"return game.ProgressTimeAttackChar(10)", "0"},
        {"return game.ProgressTimeAttackCharBest(38)", "-1"},
        {"return game.ProgressSurvival(38)", "0"},
        {"return game.GetUseCharacterAmount(38)", "0"},
        {"return game.GetOnlineUseCharacterAmount(-1)", "0"},
        {"return game.ProgressTotalOfflineUsedCharacter(38)", "0"},
        {"return game.ProgressTrialCompRate(38)", "0"},
        {"return game.OnlineCharSkillLevel(38)", "0"},
        {"return game.OnlineCharSkill(38)", "0"},
        {"return game.OnlineCharHyperDriveUseCount(-1)", "0"},
        {"return game.OnlineBattleRecordPastTen(-1)", "0"},
    });
    // Nothing was stored next to the tables.
    EXPECT_TRUE(*Progress().FindGalleryOpen(133));
    EXPECT_TRUE(*Progress().FindGalleryNew(0));
}

} // namespace
} // namespace application
