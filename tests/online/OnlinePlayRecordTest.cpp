/*
 * Exercises a player's online record from its byte form to the bookkeeping after a game. Write and
 * Read convert between the fields and a fixed 104-byte little-endian layout, while
 * UpdateRankedMatch and UpdatePlayerMatch book a finished game into separate sets of counters.
 * UpdatePoints and UpdateRank are also called alone, to check one gain without the rest of the
 * booking. Throughout, result code 1 is a win, 2 a loss, 3 a draw and 0 no result. Most cases
 * build their input with MakeResult and RecordAt and compare the public fields afterwards.
 */
#include "app/onlinebase/OnlinePlayRecord.h"

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace application {
namespace {

// The -1 is stored as the byte 0xFF, so this team also covers the conversion from signed ids to
// unsigned bytes.
constexpr OnlinePlayRecord::TeamCharacters kTeam = {4, -1, 37};

OnlineGameResult MakeResult(std::int32_t code, std::vector<std::pair<std::int32_t, std::int64_t>> points = {})
{
    OnlineGameResult result;
    result.m_Result = code;
    // Character ids are passed on unfiltered, so a test can hand in ids such as 38 or -1 that the
    // record has to ignore.
    for (const auto& [character, point] : points) result.m_Points[character].m_Point = point;
    return result;
}

OnlinePlayRecord RecordAt(std::uint32_t rankClass, std::uint32_t rankPoints)
{
    OnlinePlayRecord record;
    // Init comes first because it resets the record and would wipe the class and points set below.
    // The two need not fit each other, since they are assigned without a class update.
    record.Init(kTeam);
    record.m_RankClass = rankClass;
    record.m_RankPoints = rankPoints;
    return record;
}

TEST(OnlinePlayRecordTest, FreshRecordHoldsOnlyTheTeamAndTheMark)
{
    OnlinePlayRecord record;
    // Stale values, so that the comparison fails if Init sets the team but leaves older fields
    // standing.
    record.m_Points = 77;
    record.m_RankMomentum = -3;
    record.Init(kTeam);
    OnlinePlayRecord::Bytes expected{};
    // The team takes bytes 72 to 74 and the mark byte 75; the other bytes of a fresh record are 0.
    expected[72] = 4;
    expected[73] = 0xFF;
    expected[74] = 37;
    expected[75] = 1;
    EXPECT_EQ(record.Write(), expected);
}

TEST(OnlinePlayRecordTest, FormPutsEveryFieldAtItsOffset)
{
    OnlinePlayRecord record;
    record.m_Points = 0x0000'0001'0203'0405;
    record.m_RankPoints = 0x11121314;
    // 26 is the highest class the reader accepts, so the read at the end of this test also covers
    // that bound.
    record.m_RankClass = 26;
    record.m_BestCharacterPoints = 0x21222324;
    record.m_BestCharacterId = 37;
    // From here to the games finished in player matches, the small values equal the byte offsets
    // of their fields, such as 24 at byte 24 and 68 at byte 68. A shifted field therefore shows up
    // at once in a failed comparison.
    record.m_MonthlyRankWins = 24;
    record.m_RankWins = 28;
    record.m_RankLosses = 32;
    record.m_RankLongestStreak = 36;
    record.m_RankCurrentStreak = 40;
    record.m_RankStartCount = 44;
    record.m_RankEndCount = 48;
    record.m_RankHistory = 0xA5A5A5A5;
    record.m_RankMomentum = -5;
    record.m_PlayWins = 60;
    record.m_PlayLosses = 64;
    record.m_PlayEndCount = 68;
    record.m_TeamCharacters = {1, 2, 0xFF};
    record.m_TeamMark = 1;
    // Negative gains must survive as 64-bit two's complement: -2 becomes 0xFE followed by seven
    // bytes of 0xFF.
    record.m_LastPointGain = -2;
    record.m_LastRankPointGain = 0x0102030405060708;
    record.m_LastRankChange = 2;
    record.m_FlgLevelChanged = 1;
    const OnlinePlayRecord::Bytes expected = {
        0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00, // points
        0x14, 0x13, 0x12, 0x11, 26, 0, 0, 0,            // rank points, class
        0x24, 0x23, 0x22, 0x21, 37, 0, 0, 0,            // best character
        24, 0, 0, 0, 28, 0, 0, 0, 32, 0, 0, 0, 36, 0, 0, 0, 40, 0, 0, 0, 44, 0, 0, 0, 48, 0, 0, 0,
        0xA5, 0xA5, 0xA5, 0xA5, 0xFB, 0xFF, 0xFF, 0xFF, // history, momentum
        60, 0, 0, 0, 64, 0, 0, 0, 68, 0, 0, 0,          // player match
        1, 2, 0xFF, 1, 0, 0, 0, 0,                      // team, mark, reserved
        0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // points gained
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // rank points gained
        2, 0, 0, 0, 1, 0, 0, 0,                         // rank change, level change, reserved
    };
    EXPECT_EQ(record.Write(), expected);
    OnlinePlayRecord read;
    ASSERT_TRUE(OnlinePlayRecord::Read(expected, read));
    EXPECT_EQ(read, record);
}

TEST(OnlinePlayRecordTest, ReaderRefusesAWrongLengthOrRankClassAndKeepsTheRecord)
{
    OnlinePlayRecord kept;
    kept.Init(kTeam);
    kept.m_Points = 1234;
    OnlinePlayRecord source;
    source.m_Points = 99;
    const OnlinePlayRecord::Bytes good = source.Write();
    std::vector<std::uint8_t> longer(good.begin(), good.end());
    longer.push_back(0);
    OnlinePlayRecord::Bytes badClass = good;
    // Byte 12 is the low byte of the rank class, so this makes the class 27, one above the
    // highest, in a form of the right length.
    badClass[12] = 27;
    const std::vector<std::vector<std::uint8_t>> refused = {
        {},
        std::vector<std::uint8_t>(good.begin(), good.end() - 1),
        longer,
        std::vector<std::uint8_t>(badClass.begin(), badClass.end()),
    };
    for (const std::vector<std::uint8_t>& bytes : refused) {
        // Each refused input starts from a new copy, so a partial write by one read cannot hide
        // behind another.
        OnlinePlayRecord record = kept;
        EXPECT_FALSE(OnlinePlayRecord::Read(bytes, record)) << bytes.size();
        EXPECT_EQ(record, kept);
    }
}

TEST(OnlinePlayRecordTest, LevelsOfThePointsAndOfTheBestCharacter)
{
    struct Case {
        std::uint64_t m_Points;
        int m_Level;
    };
    // The thresholds are those of the avatar points. The same number goes into both the total and
    // the best character's points, so both level getters must agree on it.
    const Case cases[] = {{9'999, 0}, {10'000, 1}, {48'509'999, 97}, {48'510'000, 98}};
    for (const Case& c : cases) {
        OnlinePlayRecord record;
        record.m_Points = c.m_Points;
        record.m_BestCharacterPoints = static_cast<std::uint32_t>(c.m_Points);
        EXPECT_EQ(record.GetLevel(), c.m_Level) << c.m_Points;
        EXPECT_EQ(record.GetBestCharacterLevel(), c.m_Level) << c.m_Points;
    }
}

TEST(OnlinePlayRecordTest, CompletionRateIsLowAtSevenTenthsOrLess)
{
    struct Case {
        std::uint32_t m_Started;
        std::uint32_t m_Finished;
        float m_Rate;
        bool m_Low;
    };
    // The rate is (finished + 10) / (started + 10), limited to 1. The added 10 softens the first
    // few games: 4 of 10 gives 14 / 20 = 0.7, and 0 of 24 gives 10 / 34 rather than 0.
    const Case cases[] = {
        {0, 0, 1.0f, false},          // a fresh record
        {24, 0, 10.0f / 34.0f, true}, // 0 of 24
        {10, 4, 0.7f, true},          // exactly seven tenths
        {10, 5, 0.75f, false},
        {0, 5, 1.0f, false},          // more finished than started stays 1
    };
    for (const Case& c : cases) {
        OnlinePlayRecord record;
        record.m_RankStartCount = c.m_Started;
        record.m_RankEndCount = c.m_Finished;
        EXPECT_FLOAT_EQ(record.GetBattleCompleteRate(), c.m_Rate) << c.m_Finished << " of " << c.m_Started;
        // Despite its name, this returns whether the rate is low, true at 0.7 and below;
        // GetBattleCompleteRate returns the number itself.
        EXPECT_EQ(record.BattleCompleteRate(), c.m_Low) << c.m_Finished << " of " << c.m_Started;
    }
}

TEST(OnlinePlayRecordTest, PointsOfAGameAreAddedByResult)
{
    struct Case {
        std::int32_t m_Result;
        std::int64_t m_Gain;
    };
    // Characters 3 and 9 earned 3,000 and 17,005; 38 and -1 count for nothing.
    const Case cases[] = {{1, 20'005}, {2, 2'000}, {3, 0}};
    for (const Case& c : cases) {
        OnlinePlayRecord record;
        record.m_Points = 5'000;
        record.UpdatePoints(MakeResult(c.m_Result, {{3, 3'000}, {9, 17'005}, {38, 900'000}, {-1, 900'000}}));
        EXPECT_EQ(record.m_Points, 5'000 + static_cast<std::uint64_t>(c.m_Gain)) << c.m_Result;
        EXPECT_EQ(record.m_LastPointGain, c.m_Gain) << c.m_Result;
        // Only the win crosses a threshold: 5,000 + 20,005 = 25,005 is level 1, while 5,000 +
        // 2,000 = 7,000 stays at level 0.
        EXPECT_EQ(record.m_FlgLevelChanged, c.m_Result == 1 ? 1 : 0) << c.m_Result;
    }
    // The two characters' points together exceed 32 bits, so the sum has to be formed in a wider
    // type before the total is limited.
    OnlinePlayRecord full;
    full.m_Points = 4'294'967'000;
    full.UpdatePoints(MakeResult(1, {{0, 4'294'967'295}, {1, 4'294'967'295}}));
    EXPECT_EQ(full.m_Points, 4'294'967'295u);
}

TEST(OnlinePlayRecordTest, RankPointGainFollowsTheClassesAndTheTable)
{
    struct Case {
        std::uint32_t m_Own;
        std::uint32_t m_Opponent;
        std::int32_t m_Result;
        std::int64_t m_Gain;
    };
    // Losses above class 6 take 80 percent of a table entry: 250 for equal classes gives -200, 100
    // at a distance of 3 gives -80, and 10 at the capped distance gives -8.
    const Case cases[] = {
        {3, 10, 1, 300},  // a win at class 3 or below
        {0, 0, 1, 300},
        {4, 10, 1, 250},  // a win against a higher class above class 3
        {12, 12, 1, 250},
        {12, 11, 1, 200},
        {12, 6, 1, 25},
        {20, 0, 1, 10},   // distance capped at 7
        {6, 20, 2, 50},   // a loss at class 6 or below gains
        {0, 0, 2, 50},
        {7, 7, 2, -200},  // 80 percent of the entry
        {10, 7, 2, -80},
        {10, 20, 2, -8},
        {10, 10, 3, 0},   // a draw
    };
    for (const Case& c : cases) {
        // 20,000 points leave room for the largest loss here, so the limit at 0 does not disturb
        // the sums.
        OnlinePlayRecord record = RecordAt(c.m_Own, 20'000);
        record.UpdateRank(c.m_Result, c.m_Opponent);
        EXPECT_EQ(record.m_LastRankPointGain, c.m_Gain) << c.m_Own << " vs " << c.m_Opponent << " " << c.m_Result;
        EXPECT_EQ(record.m_RankPoints, static_cast<std::uint32_t>(20'000 + c.m_Gain));
    }
    // A loss between equal classes of 8 costs 200. With only 10 points the unsigned total must
    // stop at 0 instead of wrapping round.
    OnlinePlayRecord empty = RecordAt(8, 10);
    empty.UpdateRank(2, 8);
    EXPECT_EQ(empty.m_RankPoints, 0u);
}

TEST(OnlinePlayRecordTest, RankClassWalksAcrossItsBounds)
{
    struct Case {
        std::uint32_t m_Class;
        std::uint32_t m_PointsAfter;
        std::int32_t m_Result;
        std::uint32_t m_NewClass;
        std::uint32_t m_Change;
    };
    // The bounds of neighbouring classes overlap: class 7 is left upwards at 13,000, but class 8
    // is left downwards only at 12,000. A total between the two keeps the class it has. The change
    // reads 1 for up, 2 for down and 0 for none.
    const Case cases[] = {
        {7, 13'000, 1, 8, 1},       // the upper bound moves up
        {8, 12'001, 2, 8, 0},       // the lower bound stays
        {8, 12'000, 2, 7, 2},       // below it moves down
        {0, 1'999, 1, 2, 1},        // several classes at once
        {26, 4'000'000'000u, 1, 26, 0},
    };
    for (const Case& c : cases) {
        OnlinePlayRecord record = RecordAt(c.m_Class, 0);
        OnlineGameResult result = MakeResult(c.m_Result);
        // Start from the points before this game's gain, found by a dry run.
        OnlinePlayRecord probe = RecordAt(c.m_Class, 1'000'000);
        probe.UpdateRank(c.m_Result, c.m_Class);
        // For class 7 the win gains 250, so the record starts at 12,750 and lands on 13,000. For
        // class 8 the loss takes 200, so 12,200 lands on 12,000.
        record.m_RankPoints = static_cast<std::uint32_t>(c.m_PointsAfter - probe.m_LastRankPointGain);
        record.UpdateRankedMatch(result, c.m_Class, kTeam);
        EXPECT_EQ(record.m_RankPoints, c.m_PointsAfter) << c.m_Class;
        EXPECT_EQ(record.m_RankClass, c.m_NewClass) << c.m_Class << " at " << c.m_PointsAfter;
        EXPECT_EQ(record.m_LastRankChange, c.m_Change) << c.m_Class << " at " << c.m_PointsAfter;
    }
}

TEST(OnlinePlayRecordTest, RankedGamesCountStreaksMomentumAndHistory)
{
    OnlinePlayRecord record = RecordAt(0, 0);
    record.m_RankMomentum = -3;
    record.UpdateRankedMatch(MakeResult(1), 0, kTeam);
    EXPECT_EQ(record.m_RankMomentum, 0); // a negative momentum restarts at 0
    record.UpdateRankedMatch(MakeResult(1), 0, kTeam);
    record.UpdateRankedMatch(MakeResult(1), 0, kTeam);
    EXPECT_EQ(record.m_RankMomentum, 2);
    EXPECT_EQ(record.m_RankCurrentStreak, 3u);
    EXPECT_EQ(record.m_RankLongestStreak, 3u);
    EXPECT_EQ(record.m_RankWins, 3u);
    EXPECT_EQ(record.m_MonthlyRankWins, 3u);

    record.UpdateRankedMatch(MakeResult(2), 0, kTeam);
    EXPECT_EQ(record.m_RankMomentum, 0); // 2 or more drops to 0
    EXPECT_EQ(record.m_RankCurrentStreak, 0u);
    EXPECT_EQ(record.m_RankLongestStreak, 3u);
    EXPECT_EQ(record.m_RankLosses, 1u);

    // A draw moves the history and games finished only.
    const OnlinePlayRecord beforeDraw = record;
    record.UpdateRankedMatch(MakeResult(3, {{1, 50'000}}), 0, kTeam);
    // Each game shifts the history left by two bits and puts its result code in the lowest two, so
    // the newest game is on the right: three wins (01), a loss (10), then the draw (11).
    EXPECT_EQ(record.m_RankHistory, 0b01'01'01'10'11u);
    EXPECT_EQ(record.m_RankEndCount, 5u);
    EXPECT_EQ(record.m_RankWins, beforeDraw.m_RankWins);
    EXPECT_EQ(record.m_RankLosses, beforeDraw.m_RankLosses);
    EXPECT_EQ(record.m_RankCurrentStreak, beforeDraw.m_RankCurrentStreak);
    EXPECT_EQ(record.m_RankLongestStreak, beforeDraw.m_RankLongestStreak);
    EXPECT_EQ(record.m_MonthlyRankWins, beforeDraw.m_MonthlyRankWins);
    EXPECT_EQ(record.m_RankMomentum, beforeDraw.m_RankMomentum);
    EXPECT_EQ(record.m_RankPoints, beforeDraw.m_RankPoints);
    // The draw carried 50,000 character points, and none of them may reach the total.
    EXPECT_EQ(record.m_Points, beforeDraw.m_Points);

    for (int i = 0; i < 8; ++i) record.UpdateRankedMatch(MakeResult(2), 0, kTeam);
    // Eight losses from 0 would reach -8, but the momentum stops at -5.
    EXPECT_EQ(record.m_RankMomentum, -5);

    // A result code of 0 books nothing.
    const OnlinePlayRecord beforeNone = record;
    // A different team is passed in, so the comparison also shows that the team is not taken over
    // without a result.
    record.UpdateRankedMatch(MakeResult(0), 0, {1, 2, 3});
    EXPECT_EQ(record, beforeNone);
}

TEST(OnlinePlayRecordTest, CountersStopAtTheirCap)
{
    OnlinePlayRecord record = RecordAt(0, 0);
    // Both kinds of match are booked on one record, each with its own counters already full; one
    // more game must leave them there instead of wrapping to 0.
    record.m_RankEndCount = OnlinePlayRecord::kMaxCounter;
    record.m_RankWins = OnlinePlayRecord::kMaxCounter;
    record.m_PlayEndCount = OnlinePlayRecord::kMaxCounter;
    record.m_PlayLosses = OnlinePlayRecord::kMaxCounter;
    record.UpdateRankedMatch(MakeResult(1), 0, kTeam);
    record.UpdatePlayerMatch(MakeResult(2), kTeam);
    EXPECT_EQ(record.m_RankEndCount, OnlinePlayRecord::kMaxCounter);
    EXPECT_EQ(record.m_RankWins, OnlinePlayRecord::kMaxCounter);
    EXPECT_EQ(record.m_PlayEndCount, OnlinePlayRecord::kMaxCounter);
    EXPECT_EQ(record.m_PlayLosses, OnlinePlayRecord::kMaxCounter);
}

TEST(OnlinePlayRecordTest, PlayerMatchGamesCountAndTakeTheTeamAgain)
{
    struct Case {
        std::int32_t m_Result;
        std::uint32_t m_Wins;
        std::uint32_t m_Losses;
    };
    const Case cases[] = {{1, 1, 0}, {2, 0, 1}, {3, 0, 0}};
    for (const Case& c : cases) {
        OnlinePlayRecord record;
        // Starting with another team shows that booking the game replaces it.
        record.Init({0, 0, 0});
        record.UpdatePlayerMatch(MakeResult(c.m_Result, {{5, 10'000}}), kTeam);
        // A draw counts as a finished game although it is neither a win nor a loss.
        EXPECT_EQ(record.m_PlayEndCount, 1u);
        EXPECT_EQ(record.m_PlayWins, c.m_Wins);
        EXPECT_EQ(record.m_PlayLosses, c.m_Losses);
        // Player matches leave the ranked count and history alone.
        EXPECT_EQ(record.m_RankEndCount, 0u);
        EXPECT_EQ(record.m_RankHistory, 0u);
        EXPECT_EQ(record.m_TeamCharacters, (std::array<std::uint8_t, 3>{4, 0xFF, 37}));
    }
}

} // namespace
} // namespace application
