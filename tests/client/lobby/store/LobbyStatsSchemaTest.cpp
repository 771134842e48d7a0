/*
 * Checks how a lobby stats schema is read from text and from a file. The Parse cases hand in text
 * with a file name and compare the parsed lists, or the error string that carries that name and
 * the line number. The Load cases cover a path that cannot be read and the bundled schema under
 * TARN_DATA_DIR, whose counts and positions are pinned, so an edit to that data file has to be
 * matched here.
 */
#include <gtest/gtest.h>

#include <string>

#include "middleware/client/lobby/LobbyStatsSchema.h"
#include "tarn_test/CheckoutPaths.h"

namespace {

using middleware::client::lobby::LobbyBoardSort;
using middleware::client::lobby::LobbySchemaBoard;
using middleware::client::lobby::LobbyStatsSchema;

TEST(LobbyStatsSchemaTest, ReadsStatisticsAchievementsAndBoardsWithSpacesInTheirNames)
{
    std::string error;
    // The text mixes a comment, an empty line, a CRLF ending and a last line without a newline. A
    // board's name may hold spaces, so its last two words are the sort and the display and what
    // stands before them is the name.
    const auto schema = LobbyStatsSchema::Parse("# comment\n\nstat wins\r\nachievement lets_see_what_you've_got\n"
                                                "board Time Attack_General ascending numeric\n"
                                                "board Player Rank descending numeric",
                                                "schema.txt", error);
    ASSERT_TRUE(schema) << error;
    EXPECT_EQ(schema->GetStats(), std::vector<std::string>{"wins"});
    EXPECT_TRUE(schema->HasAchievement("lets_see_what_you've_got"));
    EXPECT_EQ(schema->GetBoards(), (std::vector<LobbySchemaBoard>{{"Time Attack_General", LobbyBoardSort::Ascending},
                                                                  {"Player Rank", LobbyBoardSort::Descending}}));
    EXPECT_FALSE(schema->HasStat("losses"));
}

TEST(LobbyStatsSchemaTest, AMalformedLineStopsTheReadNamingIt)
{
    struct Case {
        const char* m_Text;
        const char* m_Error;
    };
    // One byte above the limit of 128. It sits on the second line of longLine, so the error must
    // count lines and say 2.
    const std::string longName(129, 'x');
    const std::string longLine = "stat wins\nstat " + longName + "\n";
    // The table keeps bare pointers, so longLine has to outlive it. In "board ascending numeric"
    // the two words are taken as sort and display, which leaves an empty name.
    const Case cases[] = {
        {"stat wins\nstats losses\n", "f.txt:2: stat, achievement, board or monthly is expected"},
        {"stat\n", "f.txt:1: a stat name of 1..128 bytes is expected"},
        {longLine.c_str(), "f.txt:2: a stat name of 1..128 bytes is expected"},
        {"achievement a\nachievement a\n", "f.txt:2: achievement \"a\" twice"},
        {"board Rank sideways numeric\n", "f.txt:1: ascending or descending is expected"},
        {"board Rank ascending seconds\n", "f.txt:1: the display numeric is expected"},
        {"board ascending numeric\n", "f.txt:1: a board name of 1..128 bytes is expected"},
        {"board A ascending numeric\nboard A descending numeric\n", "f.txt:2: board \"A\" twice"},
        {"stat a\tb\n", "f.txt:1: a stat name of 1..128 bytes is expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Text);
        std::string error;
        EXPECT_FALSE(LobbyStatsSchema::Parse(c.m_Text, "f.txt", error));
        EXPECT_EQ(error, c.m_Error);
    }
}

TEST(LobbyStatsSchemaTest, AMissingFileIsNamed)
{
    std::string error;
    EXPECT_FALSE(LobbyStatsSchema::Load("/nonexistent/schema.txt", error));
    // rfind from position 0 that yields 0 is a prefix test; whatever follows the prefix is left
    // open.
    EXPECT_EQ(error.rfind("/nonexistent/schema.txt: cannot read the schema", 0), 0u) << error;
}

TEST(LobbyStatsSchemaTest, TheBundledSchemaHoldsTheGamesStatisticsAchievementsAndFixedBoards)
{
    std::string error;
    const auto schema = LobbyStatsSchema::Load(std::string(TARN_DATA_DIR) + "/online/schema.txt", error);
    ASSERT_TRUE(schema) << error;
    // matchHistory, RQM, lastRQCheck, 13 player statistics, 7 weekday quit
    // counts, and two per character for 36 characters.
    EXPECT_EQ(schema->GetStats().size(), 3u + 13u + 7u + 2u * 36u);
    EXPECT_TRUE(schema->HasStat("playerRankPoints"));
    EXPECT_TRUE(schema->HasStat("RQCount_6"));
    // The character suffixes have gaps: 37 is present although there are 36 characters, and 25 is
    // absent.
    EXPECT_TRUE(schema->HasStat("charSkill37"));
    EXPECT_FALSE(schema->HasStat("charSkill25"));
    EXPECT_EQ(schema->GetAchievements().size(), 46u);
    EXPECT_EQ(schema->GetAchievements().front(), "lets_see_what_you've_got");
    EXPECT_EQ(schema->GetAchievements().back(), "yeah_i_did_it");
    ASSERT_EQ(schema->GetBoards().size(), 41u);
    EXPECT_EQ(schema->GetBoards()[0], (LobbySchemaBoard{"Player Rank", LobbyBoardSort::Descending}));
    EXPECT_EQ(schema->GetBoards()[2], (LobbySchemaBoard{"Time Attack_General", LobbyBoardSort::Ascending}));
    // Three general boards come first, then the avatar boards by hexadecimal suffix: 0x0A lands at
    // 3 + 10 = 13, and the last, 0x25, at 3 + 37 = 40.
    EXPECT_EQ(schema->GetBoards()[3 + 0x0A].m_Name, "Time Attack_Avatar0A");
    EXPECT_EQ(schema->GetBoards()[40], (LobbySchemaBoard{"Time Attack_Avatar25", LobbyBoardSort::Ascending}));
    EXPECT_EQ(schema->FindBoard("Total Monthly Wins"), nullptr);
}

} // namespace
