/*
 * Checks the GameProgress record: unlock flags, rankings, play time, trial clears, statistics and
 * online results. The fixture wires a fresh record for each test to a clock that the test moves
 * through m_Now and to a fake online side whose statistics flag and play record the test sets.
 * Tests set up state through the pointers the Find methods return, call an operation and read the
 * tables back. Steps within a test build on one another, so an expected rank or total often
 * depends on the insertions before it.
 */
#include "app/progress/GameProgress.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FakeGameProgressOnline.h"

namespace application {
namespace {

using ScoreEntry = GameProgress::ScoreEntry;
using TimeEntry = GameProgress::TimeEntry;
constexpr std::uint32_t kNone = GameProgress::kNoTimeRecord;

// A record of its own on a clock the test moves.
class GameProgressTest : public ::testing::Test {
protected:
    GameProgressTest()
    {
        // The lambda captures this and reads m_Now at every call, so moving time on takes nothing
        // more than adding to m_Now.
        m_Progress.SetClock([this] { return m_Now; });
        m_Progress.SetOnline(&m_Online);
    }

    // Copies the entries from rank 0 down, so that a whole table compares at once and a copy taken
    // before an insertion keeps the earlier state. The dereference relies on FindScoreEntry
    // answering for every rank below kRankingSize.
    std::vector<ScoreEntry> Scores() const
    {
        std::vector<ScoreEntry> entries;
        for (int rank = 0; rank < GameProgress::kRankingSize; ++rank) {
            entries.push_back(*m_Progress.FindScoreEntry(rank));
        }
        return entries;
    }

    std::vector<TimeEntry> Times() const
    {
        std::vector<TimeEntry> entries;
        for (int rank = 0; rank < GameProgress::kRankingSize; ++rank) {
            entries.push_back(*m_Progress.FindTimeEntry(rank));
        }
        return entries;
    }

    std::int64_t m_Now = 1000;
    save_test::FakeGameProgressOnline m_Online;
    // Declared last so that it is destroyed first: it holds a pointer to m_Online and a clock that
    // reads m_Now.
    GameProgress m_Progress;
};

TEST_F(GameProgressTest, DefaultsOpenTheStartingItemsAndFillTheRankings)
{
    GameProgress& p = m_Progress;
    struct Flag {
        bool* m_Flag;
        bool m_Expected;
    };
    // The ids sit on both sides of each change in the defaults: gallery item 106 is closed and 107
    // open, 113 open and 114 closed, icon 76 open and 77 closed, color 9 not new and 10 new.
    const Flag flags[] = {
        {p.FindGalleryOpen(0), false},      {p.FindGalleryOpen(106), false}, {p.FindGalleryOpen(107), true},
        {p.FindGalleryOpen(113), true},     {p.FindGalleryOpen(114), false}, {p.FindGalleryOpen(130), false},
        {p.FindGalleryOpen(131), true},     {p.FindGalleryOpen(132), false}, {p.FindGalleryOpen(133), true},
        {p.FindGalleryNew(0), true},        {p.FindIconOpen(0), true},       {p.FindIconOpen(76), true},
        {p.FindIconOpen(77), false},        {p.FindIconOpen(182), false},    {p.FindIconNew(182), true},
        {p.FindColorNew(37, 23, 9), false}, {p.FindColorNew(0, 0, 10), true}, {p.FindColorNew(5, 7, 29), true},
        {p.FindTrialClear(3, 4), false},    {p.FindInvitation(46), false},   {p.FindTimeAttackNew(0), false},
        {&p.GuestUnlock(GameProgress::kGuestA), false}, {&p.GuestUnlock(GameProgress::kGuestB), false},
        {&p.GuestUnlock(GameProgress::kGuestC), true},  {&p.GuestUnlock(GameProgress::kGuestD), true},
        {&p.GuestUnlock(GameProgress::kGuestE), true},
    };
    for (std::size_t i = 0; i < std::size(flags); ++i) {
        // The assertion ends the test on a null pointer before the next line can dereference it;
        // the streamed index tells which row failed.
        ASSERT_NE(flags[i].m_Flag, nullptr) << i;
        EXPECT_EQ(*flags[i].m_Flag, flags[i].m_Expected) << i;
    }
    EXPECT_EQ(*p.FindTimeAttackBest(37), kNone);
    EXPECT_EQ(p.GetOnlineRecord().m_TopCharacterId, 10);
    EXPECT_EQ(p.GetPlayTime(), 0u);
    const std::vector<ScoreEntry> scores = {
        {{0, 1, 2}, 1000000},    {{3, 4, 5}, 1000000},    {{6, 7, 8}, 1000000},    {{9, 10, 11}, 1000000},
        {{12, 13, 14}, 1000000}, {{15, 16, 17}, 1000000}, {{18, 19, 20}, 1000000}, {{21, 22, 23}, 1000000},
        {{27, 28, 29}, 1000000}, {{32, 33, 34}, 1000000},
    };
    EXPECT_EQ(Scores(), scores);
    // Each default time belongs to the first member of the score team at the same rank: {27, 28,
    // 29} at rank 8 goes with character 27.
    const std::vector<TimeEntry> times = {{0, kNone},  {3, kNone},  {6, kNone},  {9, kNone},  {12, kNone},
                                          {15, kNone}, {18, kNone}, {21, kNone}, {27, kNone}, {32, kNone}};
    EXPECT_EQ(Times(), times);

    // SetDefault puts them back.
    *p.FindGalleryOpen(107) = false;
    *p.FindIconOpen(3) = false;
    // 5000000 beats every default score and would lead the table, so the comparison after
    // SetDefault shows that the insertion is gone.
    p.InsertScoreRanking(1, 2, 3, 5000000);
    p.SetDefault();
    EXPECT_TRUE(*p.FindGalleryOpen(107));
    EXPECT_TRUE(*p.FindIconOpen(3));
    EXPECT_EQ(Scores(), scores);
}

TEST_F(GameProgressTest, TablesFindNothingOutsideTheirIds)
{
    GameProgress& p = m_Progress;
    // Several ids are the first past a table's end: the defaults test reads gallery item 133 and
    // icon 182, so 134 and 183 must answer null. Tables with more than one index get one bad index
    // at a time, so that each bound is checked by itself.
    EXPECT_EQ(p.FindGalleryOpen(-1), nullptr);
    EXPECT_EQ(p.FindGalleryOpen(134), nullptr);
    EXPECT_EQ(p.FindIconOpen(183), nullptr);
    EXPECT_EQ(p.FindTrialClear(38, 0), nullptr);
    EXPECT_EQ(p.FindTrialClear(0, 10), nullptr);
    EXPECT_EQ(p.FindColorNew(0, 24, 0), nullptr);
    EXPECT_EQ(p.FindColorNew(0, 0, -1), nullptr);
    EXPECT_EQ(p.FindChapterState(32), nullptr);
    EXPECT_EQ(p.FindScoreEntry(10), nullptr);
    EXPECT_EQ(p.FindCustomizeProfile(3), nullptr);
    EXPECT_EQ(p.FindInvitation(47), nullptr);
    EXPECT_EQ(p.FindOnlineCount(0, 10), nullptr);
}

TEST_F(GameProgressTest, PlayTimeAddsTheRunningClockAndStopsForGoodAtItsLimit)
{
    GameProgress& p = m_Progress;
    p.SetSavedPlayTime(100);
    // The clock counts milliseconds and the play time whole seconds: 2999 ms add 2 to the saved
    // 100, and the remainder is cut off, not rounded.
    m_Now += 2999;
    EXPECT_EQ(p.GetPlayTime(), 102u);
    p.RestartPlayTimeClock();
    EXPECT_EQ(p.GetPlayTime(), 100u) << "a restart drops the running part";
    m_Now += 1000;
    EXPECT_EQ(p.GetPlayTime(), 101u);

    p.SetSavedPlayTime(35999990);
    p.RestartPlayTimeClock();
    // 9500 ms count as 9 seconds, and 35999990 + 9 is exactly the limit of 35999999. The further
    // 100 seconds then have to add nothing.
    m_Now += 9500;
    EXPECT_EQ(p.GetPlayTime(), 35999999u);
    m_Now += 100000;
    EXPECT_EQ(p.GetPlayTime(), 35999999u);
    // Takes the limit itself as the saved time, then restarts the clock twice with time passing in
    // between, to show that neither moves the total off the limit.
    p.SetSavedPlayTime(p.GetPlayTime());
    p.RestartPlayTimeClock();
    m_Now += 1000000;
    p.RestartPlayTimeClock();
    m_Now += 1000000;
    EXPECT_EQ(p.GetPlayTime(), 35999999u);

    // A saved time beyond the limit (a file's) answers the limit.
    p.SetSavedPlayTime(0xFFFFFFF0u);
    EXPECT_EQ(p.GetPlayTime(), 35999999u);
}

TEST_F(GameProgressTest, SetDefaultChangesNothingOnceTheStatisticsArrived)
{
    GameProgress& p = m_Progress;
    *p.FindGalleryOpen(5) = true;
    // 40 saved seconds and 5 running ones make the 45 expected after the first SetDefault. A reset
    // that took effect would give 0, as the second one does.
    p.SetSavedPlayTime(40);
    m_Now += 5000;
    m_Online.m_FlgStatisticsReceived = true;
    p.SetDefault();
    EXPECT_TRUE(*p.FindGalleryOpen(5));
    EXPECT_EQ(p.GetPlayTime(), 45u) << "not even the clock restarts";
    m_Online.m_FlgStatisticsReceived = false;
    p.SetDefault();
    EXPECT_FALSE(*p.FindGalleryOpen(5));
    EXPECT_EQ(p.GetPlayTime(), 0u);
}

TEST_F(GameProgressTest, ScoresRankAboveEqualOnesAndKeepTenEntries)
{
    GameProgress& p = m_Progress;
    // All ten defaults hold 1000000, so an equal score that goes above them lands at the top.
    // Returned ranks count from 1, while FindScoreEntry counts from 0; -1 means the score did not
    // enter the table.
    EXPECT_EQ(p.InsertScoreRanking(4, 5, 6, 1000000), 1);
    std::vector<ScoreEntry> scores = Scores();
    EXPECT_EQ(scores[0], (ScoreEntry{{4, 5, 6}, 1000000}));
    EXPECT_EQ(scores[1], (ScoreEntry{{0, 1, 2}, 1000000}));
    EXPECT_EQ(scores[9], (ScoreEntry{{27, 28, 29}, 1000000})) << "{32, 33, 34} dropped";

    // Invalid members become their position; scores stop at 99,999,999.
    EXPECT_EQ(p.InsertScoreRanking(-1, 38, 7, 120000000), 1);
    // -1 in position 0 becomes character 0 and 38 in position 1 becomes character 1, while the
    // valid 7 stays as it is.
    EXPECT_EQ(Scores()[0], (ScoreEntry{{0, 1, 7}, 99999999}));
    // One point below the lowest entry, so it finds no place.
    EXPECT_EQ(p.InsertScoreRanking(1, 1, 1, 999999), -1);

    // A negative score counts as 0 and ranks below the table, never first.
    scores = Scores();
    // Read as an unsigned 32-bit number, -5 would be 4294967291 and lead the table. The copy taken
    // just before shows that no entry moved.
    EXPECT_EQ(p.InsertScoreRanking(1, 1, 1, -5), -1);
    EXPECT_EQ(Scores(), scores);
}

TEST_F(GameProgressTest, TimesRankAboveEqualOnesAndKeepEachCharactersBest)
{
    GameProgress& p = m_Progress;
    // A time of 0 ranks first but records no best.
    EXPECT_EQ(p.InsertTimeRanking(5, 0), 1);
    EXPECT_EQ(*p.FindTimeAttackBest(5), kNone);
    EXPECT_TRUE(*p.FindTimeAttackNew(5));
    EXPECT_EQ(Times()[0], (TimeEntry{5, 0}));
    EXPECT_EQ(Times()[1], (TimeEntry{0, kNone}));

    // The time of 0 stays ahead and the empty entries stay behind, which leaves rank 2 for 5000.
    EXPECT_EQ(p.InsertTimeRanking(3, 5000), 2);
    EXPECT_EQ(*p.FindTimeAttackBest(3), 5000u);
    *p.FindTimeAttackNew(3) = false;
    // One character may hold several places: 6000 goes in behind the same character's 5000, while
    // the best time keeps the faster value.
    EXPECT_EQ(p.InsertTimeRanking(3, 6000), 3);
    EXPECT_EQ(*p.FindTimeAttackBest(3), 5000u);
    EXPECT_FALSE(*p.FindTimeAttackNew(3)) << "a slower time is no new record";
    EXPECT_EQ(p.InsertTimeRanking(3, 5000), 2) << "an equal time goes above";

    // An invalid character is character 0; times stop at 99,999,999.
    EXPECT_EQ(p.InsertTimeRanking(40, 0xFFFFFFF0u), 5);
    // The times 0, 5000, 5000 and 6000 stand ahead, so the capped time takes rank 5, which is
    // index 4, still in front of the entries without a time.
    EXPECT_EQ(Times()[4], (TimeEntry{0, 99999999}));
    EXPECT_EQ(*p.FindTimeAttackBest(0), 99999999u);
}

TEST_F(GameProgressTest, ClampRankingsMakesEveryEntryValid)
{
    GameProgress& p = m_Progress;
    p.ClampRankings();
    EXPECT_EQ(Times()[9], (TimeEntry{32, 99999999})) << "an empty time saves as 99,999,999";
    // An entry already within its range keeps its team and its score.
    EXPECT_EQ(Scores()[0], (ScoreEntry{{0, 1, 2}, 1000000}));
}

TEST_F(GameProgressTest, IconsOfManyAndAllCharactersOpenByRule)
{
    GameProgress& p = m_Progress;
    // Icons 77 to 85 are nine. Icon 113 stays closed although its own flag is set, because it goes
    // by how many of these icons are open; 107 then counts as the tenth.
    for (int icon = 77; icon < 86; ++icon) *p.FindIconOpen(icon) = true;
    *p.FindIconOpen(113) = true;
    EXPECT_FALSE(p.IsCustomIconOpen(113)) << "9 open";
    *p.FindIconOpen(107) = true;
    EXPECT_TRUE(p.IsCustomIconOpen(113)) << "10 open";
    EXPECT_FALSE(p.IsCustomIconOpen(114));
    // Opens all 31 icons from 77 to 107. Icon 114 then answers open even though its own flag is
    // cleared, so the rule decides and not the flag.
    for (int icon = 77; icon <= 107; ++icon) *p.FindIconOpen(icon) = true;
    *p.FindIconOpen(114) = false;
    EXPECT_TRUE(p.IsCustomIconOpen(114));
    EXPECT_TRUE(p.IsCustomIconOpen(76));
    EXPECT_FALSE(p.IsCustomIconOpen(183));
}

TEST_F(GameProgressTest, CharactersMapToTheirIconSlots)
{
    // The index is the character and the value its slot. Characters 0 to 24 keep their own number;
    // after that the order differs, as with 25 in slot 36 and 27 in slot 25. The slots use each
    // number from 0 to 37 once, and an entry left out of the list would silently become 0.
    const int slots[GameProgress::kCharacterCount] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                      13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 36,
                                                      37, 25, 26, 27, 33, 31, 28, 29, 30, 34, 35, 32};
    for (int character = 0; character < GameProgress::kCharacterCount; ++character) {
        EXPECT_EQ(GameProgress::IconSlotOfCharacter(character), slots[character]) << character;
    }
    EXPECT_EQ(GameProgress::IconSlotOfCharacter(38), -1);
    EXPECT_EQ(GameProgress::IconSlotOfCharacter(-1), -1);
}

TEST_F(GameProgressTest, GuestCharactersFollowTheirFlags)
{
    GameProgress& p = m_Progress;
    // These three flags are set by default; clearing them makes sure that a flag seen set later
    // was raised by a call in this test.
    for (const GameProgress::GuestFlag flag :
         {GameProgress::kGuestC, GameProgress::kGuestD, GameProgress::kGuestE}) {
        p.GuestUnlock(flag) = false;
    }
    p.GuestUnlock(GameProgress::kGuestB) = true;
    EXPECT_FALSE(p.IsGuestCharacterUnlocked(31));
    EXPECT_TRUE(p.IsGuestCharacterUnlocked(37));
    EXPECT_FALSE(p.IsGuestCharacterUnlocked(0));
    // Neither call may raise a flag: 0 is no guest character, and 31 leaves kGuestA down as well
    // as the three cleared above.
    p.MarkGuestCharacterAsked(31);
    p.MarkGuestCharacterAsked(0);
    EXPECT_FALSE(p.GuestUnlock(GameProgress::kGuestA));
    EXPECT_FALSE(p.GuestUnlock(GameProgress::kGuestC) || p.GuestUnlock(GameProgress::kGuestD) ||
                 p.GuestUnlock(GameProgress::kGuestE));
    // Character 30 raises kGuestD and leaves kGuestC down; 35 and 36 below raise the two remaining
    // flags between them.
    p.MarkGuestCharacterAsked(30);
    EXPECT_TRUE(p.GuestUnlock(GameProgress::kGuestD));
    EXPECT_FALSE(p.GuestUnlock(GameProgress::kGuestC));
    p.MarkGuestCharacterAsked(35);
    p.MarkGuestCharacterAsked(36);
    EXPECT_TRUE(p.GuestUnlock(GameProgress::kGuestC));
    EXPECT_TRUE(p.GuestUnlock(GameProgress::kGuestE));
}

TEST_F(GameProgressTest, LevelsCountTheThresholdsReached)
{
    // The thresholds shown fit 5000 * n * (n + 1) for level n: 10000, 30000, 60000 and, for level
    // 98, 48510000. One point less stays on the level below, negative points give level 0, and 98
    // is the highest level even for far larger totals.
    const struct {
        std::int64_t m_Points;
        int m_Level;
    } cases[] = {{-1, 0},       {0, 0},        {9999, 0},          {10000, 1},         {29999, 1},
                 {30000, 2},    {60000, 3},    {48509999, 97},     {48510000, 98},     {0xFFFFFFFFll, 98}};
    for (const auto& c : cases) EXPECT_EQ(GameProgress::OnlineLevelOfPoints(c.m_Points), c.m_Level) << c.m_Points;
}

TEST_F(GameProgressTest, AnOnlineGameMergesTheAccountsCharacterCounters)
{
    GameProgress& p = m_Progress;
    *p.FindOnlineCount(6, 0) = 10;
    *p.FindOnlineCount(6, 1) = 500;
    *p.FindOnlineCount(6, 2) = 99'999'990;
    OnlinePlayAvatarPoint account;
    account.m_ActionCount = {3, 40, 20, 0, 0, 0, 0, 0, 0, 7};
    // The account's counters are added to the stored ones: 10 + 3 gives 13, and 99,999,990 + 20 is
    // held at 99,999,999. Counter 1 is the exception, where 40 takes the place of 500.
    p.MergeCharacterOnlineCounts(6, account);
    EXPECT_EQ(*p.FindOnlineCount(6, 0), 13);
    EXPECT_EQ(*p.FindOnlineCount(6, 1), 40) << "counter 1 is replaced";
    EXPECT_EQ(*p.FindOnlineCount(6, 2), 99'999'999) << "at most the cap";
    EXPECT_EQ(*p.FindOnlineCount(6, 9), 7);

    // Other characters and IDs outside 0 to 37 change nothing.
    const auto before = *p.FindCharacterOnline(7);
    p.MergeCharacterOnlineCounts(-1, account);
    p.MergeCharacterOnlineCounts(38, account);
    EXPECT_EQ(*p.FindCharacterOnline(7), before);
}

TEST_F(GameProgressTest, TrialClearsCountMissionsAndFullyClearedCharacters)
{
    struct Case {
        const char* m_Name;
        std::vector<std::pair<int, int>> m_Cleared; // character, mission
        std::int32_t m_Total;
        std::int32_t m_Complete;
    };
    // Two characters with all ten missions cleared give the expected 20 clears and 2 complete
    // characters; using the first and the last one checks both ends of the table.
    std::vector<std::pair<int, int>> allOfFirstAndLast;
    for (int mission = 0; mission < GameProgress::kMissionCount; ++mission) {
        allOfFirstAndLast.emplace_back(0, mission);
        allOfFirstAndLast.emplace_back(GameProgress::kCharacterCount - 1, mission);
    }
    // Starting at mission 1 leaves mission 0 open for everyone: 9 * 38 = 342 clears, yet no
    // character is complete.
    std::vector<std::pair<int, int>> nineEach;
    for (int character = 0; character < GameProgress::kCharacterCount; ++character) {
        for (int mission = 1; mission < GameProgress::kMissionCount; ++mission) nineEach.emplace_back(character, mission);
    }
    const Case cases[] = {
        {"none", {}, 0, 0},
        {"scattered", {{0, 0}, {5, 9}, {37, 4}}, 3, 0},
        {"first and last whole", allOfFirstAndLast, 20, 2},
        {"nine of ten everywhere", nineEach, 9 * GameProgress::kCharacterCount, 0},
    };
    for (const Case& c : cases) {
        // A new record for each case, since clears left over from the case before would be counted
        // again.
        GameProgress progress;
        for (const auto& [character, mission] : c.m_Cleared) *progress.FindTrialClear(character, mission) = true;
        // Starting from -1 exposes an output that was not written, because 0 is a valid count.
        std::int32_t total = -1;
        std::int32_t complete = -1;
        progress.CountTrialClears(total, complete);
        EXPECT_EQ(total, c.m_Total) << c.m_Name;
        EXPECT_EQ(complete, c.m_Complete) << c.m_Name;
    }
}

TEST_F(GameProgressTest, StatisticsAddUpToTheirLimit)
{
    GameProgress& p = m_Progress;
    p.AddStatistic(GameProgress::kStatDriveCancel, 7);
    // A negative amount is ignored, so the value stays at 7.
    p.AddStatistic(GameProgress::kStatDriveCancel, -3);
    EXPECT_EQ(p.StatisticValue(GameProgress::kStatDriveCancel), 7);
    // 7 + 99999995 would be 100000002, which is held at 99999999.
    p.AddStatistic(GameProgress::kStatDriveCancel, 99999995);
    EXPECT_EQ(p.StatisticValue(GameProgress::kStatDriveCancel), 99999999);
}

TEST_F(GameProgressTest, OnlineRecordCopiesTheAccountsPlayRecord)
{
    GameProgress& p = m_Progress;
    EXPECT_FALSE(p.UpdateOnlineRecord()) << "no account";
    EXPECT_EQ(p.GetOnlineMatchGameCount(), 0);
    EXPECT_EQ(p.GetOnlineRecord().m_TopCharacterId, 10);

    OnlineAccountData data;
    OnlinePlayRecord& record = data.m_PlayRecord;
    record.m_Points = 30000;
    record.m_RankClass = 7;
    record.m_RankPoints = 1234;
    record.m_RankWins = 4;
    record.m_RankStartCount = 6;
    record.m_RankEndCount = 5;
    record.m_PlayEndCount = 9;
    record.m_RankHistory = 0x15;
    // Characters 3 and 8 tie, 9 holds more than 32 bits can, and 2 is negative, so one update
    // covers the choice of the top character and both ends of the clamp.
    data.m_Characters[3].m_Point = 60000;
    data.m_Characters[8].m_Point = 60000;
    data.m_Characters[9].m_Point = 0x1'0000'0005ll;
    data.m_Characters[2].m_Point = -8;
    m_Online.m_Record = data;
    EXPECT_TRUE(p.UpdateOnlineRecord());
    // A reference into the record, so the checks after the second update see the new values
    // through the same name.
    const GameProgress::OnlineRecord& copy = p.GetOnlineRecord();
    EXPECT_EQ(copy.m_RankWord, 7);
    EXPECT_EQ(copy.m_Points, 30000);
    EXPECT_EQ(copy.m_Level, 2);
    EXPECT_EQ(copy.m_RankWins, 4);
    EXPECT_EQ(copy.m_RankHistory, 0x15);
    EXPECT_EQ(copy.m_TopCharacterId, 9) << "the highest points";
    EXPECT_EQ(copy.m_TopCharacterPoints, 0x1'0000'0005ll);
    EXPECT_EQ(copy.m_TopCharacterLevel, 98);
    // The per-character points are held between 0 and 0xFFFFFFFF, so -8 is stored as 0, while the
    // top character's points above keep the full 4294967301.
    EXPECT_EQ(p.FindCharacterOnline(9)->m_Points, 0xFFFFFFFFll);
    EXPECT_EQ(p.FindCharacterOnline(2)->m_Points, 0);
    EXPECT_EQ(p.FindCharacterOnline(3)->m_Points, 60000);
    // The 14 matches the 5 finished ranked games plus the 9 in m_PlayEndCount.
    EXPECT_EQ(p.GetOnlineMatchGameCount(), 14);
    // The result tells whether the copy changed anything: the same account data a second time
    // gives false.
    EXPECT_FALSE(p.UpdateOnlineRecord()) << "nothing new";

    // Start and end counts are only raised; a tie keeps the first character.
    m_Online.m_Record->m_PlayRecord.m_RankStartCount = 2;
    // Taking character 9 out of the lead leaves 3 and 8 tied at 60000, and the lower id has to
    // win.
    m_Online.m_Record->m_Characters[9].m_Point = 0;
    EXPECT_TRUE(p.UpdateOnlineRecord());
    EXPECT_EQ(copy.m_RankStartCount, 6);
    EXPECT_EQ(copy.m_TopCharacterId, 3);
}

} // namespace
} // namespace application
