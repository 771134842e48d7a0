#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StoreBackends.h"
#include "middleware/client/lobby/LobbyStatsRules.h"
#include "middleware/client/lobby/store/LobbyStoreFactory.h"
#include "middleware/client/lobby/store/SqliteStatsStore.h"

namespace {

using namespace middleware::client::lobby;
using tarn_test::StoreBackend;
using Kind = tarn_test::StoreBackend::Kind;

constexpr const char* kSchemaText = "stat wins\n"
                                    "stat losses\n"
                                    "achievement first_win\n"
                                    "achievement tenth_win\n"
                                    "board Most Wins descending numeric\n"
                                    "board Fastest ascending numeric\n"
                                    "monthly Total Monthly Wins descending numeric\n";

// User ids as the service makes them: universe, type and instance bits
// above the account number.
constexpr std::uint64_t User(std::uint32_t number) { return 0x0110000100000000ull | number; }

// The rules on each kind of statistics store: the hub's in-memory SQLite,
// an SQLite file, and a fresh PostgreSQL database (TARN_TEST_POSTGRES).
class LobbyStatsRulesTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        m_Backend = StoreBackend::Make(GetParam());
        const std::string reason = m_Backend->GetUnavailableReason();
        if (!reason.empty()) {
            const char* ci = std::getenv("CI");
            if (ci != nullptr && std::string(ci) == "true") FAIL() << reason << " (required under CI=true)";
            GTEST_SKIP() << reason;
        }
        Open();
    }

    // Opens the store and the rules (again, after a restart: a database kind
    // keeps its rows, the memory kind starts empty).
    void Open()
    {
        m_Rules.reset();
        m_Store.reset();
        std::string error;
        m_Store = GetParam() == Kind::kMemory ? OpenMemoryStatsStore(error) : OpenStatsStore(m_Backend->GetAddress(), error);
        ASSERT_NE(m_Store, nullptr) << error;
        std::string fault;
        std::optional<LobbyStatsSchema> schema = LobbyStatsSchema::Parse(kSchemaText, "schema", fault);
        ASSERT_TRUE(schema) << fault;
        LobbyStatsRules::Neighbours neighbours;
        neighbours.m_Friends = [this](std::uint64_t user) { return m_Friends[user]; };
        neighbours.m_Names = [](std::uint64_t user) { return "user" + std::to_string(user & 0xFFFFFFFF); };
        m_Rules = std::make_unique<LobbyStatsRules>(
            *m_Store, std::move(*schema), std::move(neighbours), [this] { return m_NowMs; },
            [this]() -> std::optional<std::uint64_t> {
                if (m_Handles.empty()) return 0x1234567800000000ull + m_NextHandle++;
                const std::uint64_t next = m_Handles.front();
                m_Handles.erase(m_Handles.begin());
                return next;
            });
        ASSERT_TRUE(m_Rules->IsReady());
    }

    std::uint64_t Board(const std::string& name)
    {
        const LobbyBoardAnswer answer = m_Rules->FindBoard(name);
        EXPECT_EQ(answer.m_Result, LobbyStatsResult::Ok) << name;
        return answer.m_Board.m_Handle;
    }

    LobbyUploadAnswer Upload(std::uint64_t board, std::uint32_t user, std::int32_t score, std::int64_t atMs,
                             LobbyUploadMethod method = LobbyUploadMethod::KeepBest)
    {
        m_NowMs = atMs;
        const std::vector<std::int32_t> details = {score, 7};
        return m_Rules->UploadScore(User(user), board, method, score, details);
    }

    // (account number, rank) of each row.
    static std::vector<std::pair<std::uint32_t, std::int32_t>> Rows(const LobbyEntriesAnswer& answer)
    {
        EXPECT_EQ(answer.m_Result, LobbyStatsResult::Ok);
        std::vector<std::pair<std::uint32_t, std::int32_t>> rows;
        for (const LobbyEntry& entry : answer.m_Entries) {
            rows.emplace_back(static_cast<std::uint32_t>(entry.m_User & 0xFFFFFFFF), entry.m_GlobalRank);
        }
        return rows;
    }

    // Users 1..count on the board, user n with score 1000 - n (descending:
    // user n at rank n).
    void FillBoard(std::uint64_t board, std::uint32_t count)
    {
        for (std::uint32_t user = 1; user <= count; ++user) {
            ASSERT_EQ(Upload(board, user, 1000 - static_cast<std::int32_t>(user), 1000).m_Result,
                      LobbyStatsResult::Ok);
        }
    }

    std::int32_t EntryCount(std::uint64_t board)
    {
        return m_Rules->DownloadEntries(User(1), board, LobbyEntryRange::Global, 1, 1).m_EntryCount;
    }

    std::unique_ptr<StoreBackend> m_Backend;
    std::unique_ptr<LobbyStatsStore> m_Store;
    std::unique_ptr<LobbyStatsRules> m_Rules;
    std::int64_t m_NowMs = 1'700'000'000'000;
    std::map<std::uint64_t, std::vector<std::uint64_t>> m_Friends;
    std::vector<std::uint64_t> m_Handles;
    std::uint64_t m_NextHandle = 1;
};

TEST_P(LobbyStatsRulesTest, SchemaBoardsExistAndFindOrCreateMakesTheMonthlyBoardOnce)
{
    const LobbyBoardAnswer wins = m_Rules->FindBoard("Most Wins");
    ASSERT_EQ(wins.m_Result, LobbyStatsResult::Ok);
    EXPECT_EQ(wins.m_Board.m_Sort, LobbyBoardSort::Descending);
    EXPECT_EQ(m_Rules->FindBoard("Fastest").m_Board.m_Sort, LobbyBoardSort::Ascending);
    EXPECT_EQ(m_Rules->FindBoard("Total Monthly Wins_2024_0").m_Result, LobbyStatsResult::FileNotFound);

    const LobbyBoardAnswer created = m_Rules->FindOrCreateBoard("Total Monthly Wins_2024_0",
                                                                LobbyBoardSort::Descending, LobbyBoardDisplay::Numeric);
    ASSERT_EQ(created.m_Result, LobbyStatsResult::Ok);
    EXPECT_NE(created.m_Board.m_Handle, wins.m_Board.m_Handle);
    // A board that exists keeps its sort.
    const LobbyBoardAnswer again = m_Rules->FindOrCreateBoard("Total Monthly Wins_2024_0",
                                                              LobbyBoardSort::Ascending, LobbyBoardDisplay::Numeric);
    EXPECT_EQ(again.m_Board, created.m_Board);
    EXPECT_EQ(m_Rules->FindBoard("Total Monthly Wins_2024_0").m_Board, created.m_Board);
}

TEST_P(LobbyStatsRulesTest, TiesRankByTheEarlierUpdateThenTheLowerUserId)
{
    const std::uint64_t board = Board("Most Wins");
    Upload(board, 3, 50, 1000);
    Upload(board, 1, 50, 1000);
    Upload(board, 2, 50, 900);
    Upload(board, 4, 70, 2000);
    const LobbyEntriesAnswer rows = m_Rules->DownloadEntries(User(1), board, LobbyEntryRange::Global, 1, 4);
    EXPECT_EQ(Rows(rows), (std::vector<std::pair<std::uint32_t, std::int32_t>>{{4, 1}, {2, 2}, {1, 3}, {3, 4}}));
    ASSERT_EQ(rows.m_Entries.size(), 4u);
    EXPECT_EQ(rows.m_Entries[0].m_Score, 70);
    EXPECT_EQ(rows.m_Entries[0].m_Details, (std::vector<std::int32_t>{70, 7}));
    EXPECT_EQ(rows.m_Entries[0].m_PersonaName, "user4");
    EXPECT_EQ(rows.m_Entries[0].m_File, kNoSharedFile);
    EXPECT_EQ(rows.m_EntryCount, 4);
}

TEST_P(LobbyStatsRulesTest, UploadsKeepTheBetterOrForceTheNewScoreOnBothSorts)
{
    struct Case {
        const char* m_Board;
        LobbyUploadMethod m_Method;
        std::int32_t m_First;
        std::int32_t m_Second;
        std::int32_t m_Kept;
        bool m_FlgChanged;
    };
    const Case cases[] = {
        {"Most Wins", LobbyUploadMethod::KeepBest, 50, 40, 50, false},
        {"Most Wins", LobbyUploadMethod::KeepBest, 50, 60, 60, true},
        {"Most Wins", LobbyUploadMethod::ForceUpdate, 50, 40, 40, true},
        {"Fastest", LobbyUploadMethod::KeepBest, 50, 60, 50, false},
        {"Fastest", LobbyUploadMethod::KeepBest, 50, 40, 40, true},
        {"Fastest", LobbyUploadMethod::ForceUpdate, 50, 60, 60, true},
    };
    std::uint32_t user = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.m_Board) + " " + std::to_string(c.m_First) + " then " + std::to_string(c.m_Second));
        const std::uint64_t board = Board(c.m_Board);
        ++user;
        const LobbyUploadAnswer first = Upload(board, user, c.m_First, 1000, c.m_Method);
        EXPECT_TRUE(first.m_FlgChanged);
        EXPECT_EQ(first.m_PreviousRank, 0);
        const LobbyUploadAnswer second = Upload(board, user, c.m_Second, 2000, c.m_Method);
        EXPECT_EQ(second.m_Result, LobbyStatsResult::Ok);
        EXPECT_EQ(second.m_FlgChanged, c.m_FlgChanged);
        EXPECT_EQ(second.m_Score, c.m_Second);
        const LobbyEntriesAnswer own = m_Rules->DownloadEntries(User(user), board, LobbyEntryRange::GlobalAroundUser, 0, 0);
        ASSERT_EQ(own.m_Entries.size(), 1u);
        EXPECT_EQ(own.m_Entries[0].m_Score, c.m_Kept);
    }
}

TEST_P(LobbyStatsRulesTest, UploadAnswersTheNewAndThePreviousRank)
{
    const std::uint64_t board = Board("Most Wins");
    FillBoard(board, 5); // user n at rank n
    const LobbyUploadAnswer risen = Upload(board, 4, 2000, 3000);
    EXPECT_EQ(risen.m_PreviousRank, 4);
    EXPECT_EQ(risen.m_NewRank, 1);
    const LobbyUploadAnswer kept = Upload(board, 5, 1, 3000);
    EXPECT_FALSE(kept.m_FlgChanged);
    EXPECT_EQ(kept.m_PreviousRank, 5);
    EXPECT_EQ(kept.m_NewRank, 5);
}

// Ranks and deep ranges come from counts kept per score and per block of
// scores; after scores move across blocks, both signs and both sorts, each
// user's own rank and every range must still be the board's order.
TEST_P(LobbyStatsRulesTest, RanksAndRangesStayTheBoardOrderAfterScoresMoveAcrossBlocks)
{
    for (const char* name : {"Most Wins", "Fastest"}) {
        SCOPED_TRACE(name);
        const std::uint64_t board = Board(name);
        constexpr std::uint32_t kUsers = 40;
        std::uint32_t seed = 12345;
        for (int round = 0; round < 3; ++round) {
            for (std::uint32_t user = 1; user <= kUsers; ++user) {
                seed = seed * 1103515245u + 12345u;
                // -20,000..19,999: several blocks on both sides of 0, with ties.
                const std::int32_t score = static_cast<std::int32_t>((seed >> 8) % 40) * 1000 - 20000;
                Upload(board, user, score, 1000 + round, LobbyUploadMethod::ForceUpdate);
            }
        }
        const LobbyEntriesAnswer all = m_Rules->DownloadEntries(User(1), board, LobbyEntryRange::Global, 1, 100);
        ASSERT_EQ(all.m_Entries.size(), kUsers);
        EXPECT_EQ(all.m_EntryCount, static_cast<std::int32_t>(kUsers));
        for (std::size_t i = 1; i < all.m_Entries.size(); ++i) {
            const std::int32_t before = all.m_Entries[i - 1].m_Score;
            const std::int32_t after = all.m_Entries[i].m_Score;
            EXPECT_TRUE(std::string(name) == "Fastest" ? before <= after : before >= after);
        }
        for (const LobbyEntry& row : all.m_Entries) {
            const LobbyEntriesAnswer own =
                m_Rules->DownloadEntries(row.m_User, board, LobbyEntryRange::GlobalAroundUser, 0, 0);
            ASSERT_EQ(own.m_Entries.size(), 1u);
            EXPECT_EQ(own.m_Entries[0].m_GlobalRank, row.m_GlobalRank);
        }
        // A range starting anywhere (found through the counts) is the same
        // slice of the board.
        for (std::int32_t first = 1; first <= static_cast<std::int32_t>(kUsers); ++first) {
            const LobbyEntriesAnswer slice =
                m_Rules->DownloadEntries(User(1), board, LobbyEntryRange::Global, first, first + 4);
            const std::size_t from = static_cast<std::size_t>(first - 1);
            const std::vector<LobbyEntry> expected(all.m_Entries.begin() + static_cast<std::ptrdiff_t>(from),
                                                   all.m_Entries.begin() +
                                                       static_cast<std::ptrdiff_t>(std::min<std::size_t>(from + 5, kUsers)));
            EXPECT_EQ(slice.m_Entries, expected) << "from rank " << first;
        }
    }
}

TEST_P(LobbyStatsRulesTest, GlobalRangesAreInclusiveFromOneAndAnswerAtMostTheirFirstHundredRows)
{
    const std::uint64_t board = Board("Most Wins");
    FillBoard(board, 150);
    struct Case {
        std::int32_t m_First;
        std::int32_t m_Last;
        std::size_t m_Rows;
        std::int32_t m_FirstRank;
    };
    const Case cases[] = {
        {1, 10, 10, 1}, {5, 5, 1, 5}, {0, 3, 3, 1}, {-5, 2, 2, 1}, {140, 200, 11, 140},
        {1, 150, 100, 1}, {30, 400, 100, 30}, {10, 9, 0, 0}, {151, 160, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m_First) + ".." + std::to_string(c.m_Last));
        const auto rows = Rows(m_Rules->DownloadEntries(User(1), board, LobbyEntryRange::Global, c.m_First, c.m_Last));
        ASSERT_EQ(rows.size(), c.m_Rows);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::int32_t rank = c.m_FirstRank + static_cast<std::int32_t>(i);
            EXPECT_EQ(rows[i], (std::pair<std::uint32_t, std::int32_t>{static_cast<std::uint32_t>(rank), rank}));
        }
    }
}

TEST_P(LobbyStatsRulesTest, AroundTheUserStaysWithinTheBoardAtBothEnds)
{
    const std::uint64_t board = Board("Most Wins");
    FillBoard(board, 50);
    struct Case {
        std::uint32_t m_User;
        std::int32_t m_First;
        std::int32_t m_Last;
        std::int32_t m_FromRank; // 0: no rows
        std::int32_t m_ToRank;
    };
    const Case cases[] = {
        {1, 0, 0, 1, 1},     {1, -3, 3, 1, 4},     {50, -2, 2, 48, 50}, {50, 0, 0, 50, 50},
        {20, 0, 30, 20, 50}, {10, 0, 30, 10, 40},  {20, -5, 5, 15, 25}, {20, -10, -5, 10, 15},
        {20, 3, 6, 23, 26},  {20, 5, -5, 0, 0},    {99, 0, 0, 0, 0},    {40, -200, 200, 1, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("user " + std::to_string(c.m_User) + " " + std::to_string(c.m_First) + ".." +
                     std::to_string(c.m_Last));
        const auto rows = Rows(
            m_Rules->DownloadEntries(User(c.m_User), board, LobbyEntryRange::GlobalAroundUser, c.m_First, c.m_Last));
        std::vector<std::pair<std::uint32_t, std::int32_t>> expected;
        for (std::int32_t rank = c.m_FromRank; c.m_FromRank != 0 && rank <= c.m_ToRank; ++rank) {
            expected.emplace_back(static_cast<std::uint32_t>(rank), rank);
        }
        EXPECT_EQ(rows, expected);
    }
}

TEST_P(LobbyStatsRulesTest, FriendsRowsHoldTheUserAndItsFriendsWithGlobalRanks)
{
    const std::uint64_t board = Board("Fastest");
    Upload(board, 1, 300, 1000); // rank 3
    Upload(board, 2, 100, 1000); // rank 1, a friend
    Upload(board, 4, 200, 1000); // rank 2, no friend
    Upload(board, 5, 400, 1000); // rank 4, a friend
    m_Friends[User(1)] = {User(5), User(2), User(3)}; // 3 has no entry
    const auto rows = Rows(m_Rules->DownloadEntries(User(1), board, LobbyEntryRange::Friends, 0, 0));
    EXPECT_EQ(rows, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{2, 1}, {1, 3}, {5, 4}}));
    // A user without friends or an entry gets no rows.
    EXPECT_TRUE(Rows(m_Rules->DownloadEntries(User(9), board, LobbyEntryRange::Friends, 0, 0)).empty());
}

TEST_P(LobbyStatsRulesTest, StatisticsAndAchievementsAreKeptPerUserAndAcrossARestart)
{
    LobbyStatsChange change;
    change.m_Stats = {{"wins", 12}, {"losses", -3}};
    change.m_Achievements = {"first_win"};
    const LobbyStoreStatsAnswer stored = m_Rules->StoreStats(User(1), change);
    ASSERT_EQ(stored.m_Result, LobbyStatsResult::Ok);
    EXPECT_EQ(stored.m_NewAchievements, std::vector<std::string>{"first_win"});
    // Unlocking it again is no news.
    change.m_Stats = {{"wins", 13}};
    change.m_Achievements = {"first_win", "tenth_win"};
    EXPECT_EQ(m_Rules->StoreStats(User(1), change).m_NewAchievements, std::vector<std::string>{"tenth_win"});
    EXPECT_TRUE(m_Rules->RequestStats(User(2)).m_Stats.m_Stats.empty());

    if (GetParam() != Kind::kMemory) Open();
    const LobbyStatsAnswer read = m_Rules->RequestStats(User(1));
    ASSERT_EQ(read.m_Result, LobbyStatsResult::Ok);
    if (GetParam() == Kind::kMemory) return;
    EXPECT_EQ(read.m_Stats.m_Stats, (std::vector<LobbyStatValue>{{"losses", -3}, {"wins", 13}}));
    EXPECT_EQ(read.m_Stats.m_Achievements, (std::vector<std::string>{"first_win", "tenth_win"}));
}

TEST_P(LobbyStatsRulesTest, EntriesAndFilesSurviveARestart)
{
    if (GetParam() == Kind::kMemory) GTEST_SKIP() << "the memory store keeps nothing";
    const std::uint64_t board = Board("Most Wins");
    Upload(board, 1, 50, 1000);
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    const LobbyShareAnswer shared = m_Rules->ShareFile(User(1), "replay", bytes);
    ASSERT_EQ(m_Rules->AttachFile(User(1), board, shared.m_File), LobbyStatsResult::Ok);
    Open();
    const LobbyEntriesAnswer rows = m_Rules->DownloadEntries(User(1), Board("Most Wins"), LobbyEntryRange::Global, 1, 1);
    ASSERT_EQ(rows.m_Entries.size(), 1u);
    EXPECT_EQ(rows.m_Entries[0].m_Score, 50);
    EXPECT_EQ(rows.m_Entries[0].m_File, shared.m_File);
    EXPECT_EQ(m_Rules->ReadFile(shared.m_File).m_File.m_Bytes, bytes);
}

TEST_P(LobbyStatsRulesTest, SharedFilesKeepTheNewestOfANameAndWhatAnEntryHolds)
{
    const std::uint64_t board = Board("Most Wins");
    Upload(board, 1, 50, 1000);
    // Handles 0 and all bits set are never handed out.
    m_Handles = {0, kNoSharedFile, 0xA1, 0xA2, 0xA3, 0xA4};
    const std::vector<std::uint8_t> bytes = {9, 8, 7};
    const LobbyShareAnswer first = m_Rules->ShareFile(User(1), "replay", bytes);
    ASSERT_EQ(first.m_Result, LobbyStatsResult::Ok);
    EXPECT_EQ(first.m_File, 0xA1u);
    const LobbyFileAnswer read = m_Rules->ReadFile(0xA1);
    ASSERT_EQ(read.m_Result, LobbyStatsResult::Ok);
    EXPECT_EQ(read.m_File.m_Bytes, bytes);
    EXPECT_EQ(read.m_File.m_Owner, User(1));
    EXPECT_EQ(read.m_File.m_Name, "replay");

    // A newer file of the name replaces an unattached one.
    ASSERT_EQ(m_Rules->ShareFile(User(1), "replay", bytes).m_File, 0xA2u);
    EXPECT_EQ(m_Rules->ReadFile(0xA1).m_Result, LobbyStatsResult::FileNotFound);
    // An attached one stays while its entry holds it...
    ASSERT_EQ(m_Rules->AttachFile(User(1), board, 0xA2), LobbyStatsResult::Ok);
    ASSERT_EQ(m_Rules->ShareFile(User(1), "replay", bytes).m_File, 0xA3u);
    EXPECT_EQ(m_Rules->ReadFile(0xA2).m_Result, LobbyStatsResult::Ok);
    // ...and goes when the entry takes another.
    ASSERT_EQ(m_Rules->AttachFile(User(1), board, 0xA3), LobbyStatsResult::Ok);
    EXPECT_EQ(m_Rules->ReadFile(0xA2).m_Result, LobbyStatsResult::FileNotFound);
    // Files of another name or owner are left alone.
    ASSERT_EQ(m_Rules->ShareFile(User(2), "replay", bytes).m_File, 0xA4u);
    EXPECT_EQ(m_Rules->ReadFile(0xA3).m_Result, LobbyStatsResult::Ok);
    // A new score clears the entry's file.
    Upload(board, 1, 60, 2000);
    EXPECT_EQ(m_Rules->DownloadEntries(User(1), board, LobbyEntryRange::Global, 1, 1).m_Entries.at(0).m_File,
              kNoSharedFile);
}

TEST_P(LobbyStatsRulesTest, RefusedRequestsAnswerTheirCodeAndChangeNothing)
{
    const std::uint64_t board = Board("Most Wins");
    Upload(board, 1, 50, 1000);
    const LobbyShareAnswer own = m_Rules->ShareFile(User(1), "replay", std::vector<std::uint8_t>{1});
    const LobbyShareAnswer foreign = m_Rules->ShareFile(User(2), "replay", std::vector<std::uint8_t>{2});
    LobbyStatsChange stored;
    stored.m_Stats = {{"wins", 5}};
    ASSERT_EQ(m_Rules->StoreStats(User(1), stored).m_Result, LobbyStatsResult::Ok);

    const std::string longName(kMaxStatsNameBytes + 1, 'n');
    const std::vector<std::int32_t> tooManyDetails(kMaxEntryDetails + 1, 1);
    const std::vector<std::uint8_t> tooBig(kMaxSharedFileBytes + 1, 0);
    LobbyStatsChange outside;
    outside.m_Stats = {{"wins", 99}, {"draws", 1}};
    LobbyStatsChange unknownAchievement;
    unknownAchievement.m_Achievements = {"no_such"};
    LobbyStatsChange longStat;
    longStat.m_Stats = {{longName, 1}};

    struct Case {
        const char* m_Name;
        std::function<LobbyStatsResult()> m_Request;
        LobbyStatsResult m_Expected;
    };
    const Case cases[] = {
        {"find a long name", [&] { return m_Rules->FindBoard(longName).m_Result; }, LobbyStatsResult::InvalidParam},
        {"create a long name",
         [&] {
             return m_Rules->FindOrCreateBoard(longName, LobbyBoardSort::Ascending, LobbyBoardDisplay::Numeric).m_Result;
         },
         LobbyStatsResult::InvalidParam},
        {"create with no sort",
         [&] {
             return m_Rules->FindOrCreateBoard("x", static_cast<LobbyBoardSort>(0), LobbyBoardDisplay::Numeric).m_Result;
         },
         LobbyStatsResult::InvalidParam},
        {"create a board outside the schema",
         [&] {
             return m_Rules->FindOrCreateBoard("Mine", LobbyBoardSort::Ascending, LobbyBoardDisplay::Numeric).m_Result;
         },
         LobbyStatsResult::FileNotFound},
        // The clock stands in 2023: monthly boards up to 2024's.
        {"create a monthly board of a year ahead",
         [&] {
             return m_Rules
                 ->FindOrCreateBoard("Total Monthly Wins_2025_0", LobbyBoardSort::Descending, LobbyBoardDisplay::Numeric)
                 .m_Result;
         },
         LobbyStatsResult::FileNotFound},
        {"create a monthly board of month 12",
         [&] {
             return m_Rules
                 ->FindOrCreateBoard("Total Monthly Wins_2023_12", LobbyBoardSort::Descending, LobbyBoardDisplay::Numeric)
                 .m_Result;
         },
         LobbyStatsResult::FileNotFound},
        {"create a monthly board with a leading zero",
         [&] {
             return m_Rules
                 ->FindOrCreateBoard("Total Monthly Wins_2023_05", LobbyBoardSort::Descending, LobbyBoardDisplay::Numeric)
                 .m_Result;
         },
         LobbyStatsResult::FileNotFound},
        {"a stat outside the schema", [&] { return m_Rules->StoreStats(User(1), outside).m_Result; },
         LobbyStatsResult::FileNotFound},
        {"an achievement outside the schema", [&] { return m_Rules->StoreStats(User(1), unknownAchievement).m_Result; },
         LobbyStatsResult::FileNotFound},
        {"a long stat name", [&] { return m_Rules->StoreStats(User(1), longStat).m_Result; },
         LobbyStatsResult::InvalidParam},
        {"65 details",
         [&] {
             return m_Rules->UploadScore(User(1), board, LobbyUploadMethod::ForceUpdate, 1, tooManyDetails).m_Result;
         },
         LobbyStatsResult::InvalidParam},
        {"upload to an unknown board",
         [&] { return m_Rules->UploadScore(User(1), 999999, LobbyUploadMethod::ForceUpdate, 1, {}).m_Result; },
         LobbyStatsResult::FileNotFound},
        {"download an unknown board",
         [&] { return m_Rules->DownloadEntries(User(1), 999999, LobbyEntryRange::Global, 1, 10).m_Result; },
         LobbyStatsResult::FileNotFound},
        {"download an unknown range",
         [&] { return m_Rules->DownloadEntries(User(1), board, static_cast<LobbyEntryRange>(7), 1, 10).m_Result; },
         LobbyStatsResult::InvalidParam},
        {"share above 1 MiB", [&] { return m_Rules->ShareFile(User(1), "big", tooBig).m_Result; },
         LobbyStatsResult::LimitExceeded},
        {"share a long name", [&] { return m_Rules->ShareFile(User(1), longName, {}).m_Result; },
         LobbyStatsResult::InvalidParam},
        {"attach a foreign file", [&] { return m_Rules->AttachFile(User(1), board, foreign.m_File); },
         LobbyStatsResult::AccessDenied},
        {"attach without an own entry", [&] { return m_Rules->AttachFile(User(2), board, foreign.m_File); },
         LobbyStatsResult::AccessDenied},
        {"attach a missing file", [&] { return m_Rules->AttachFile(User(1), board, 0x77); },
         LobbyStatsResult::FileNotFound},
        {"attach to an unknown board", [&] { return m_Rules->AttachFile(User(1), 999999, own.m_File); },
         LobbyStatsResult::FileNotFound},
        {"read a missing file", [&] { return m_Rules->ReadFile(0x77).m_Result; }, LobbyStatsResult::FileNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        EXPECT_EQ(c.m_Request(), c.m_Expected);
    }
    // Nothing changed: the stat, the entry (no file), the boards and files.
    EXPECT_EQ(m_Rules->RequestStats(User(1)).m_Stats.m_Stats, (std::vector<LobbyStatValue>{{"wins", 5}}));
    const LobbyEntriesAnswer rows = m_Rules->DownloadEntries(User(1), board, LobbyEntryRange::Global, 1, 10);
    ASSERT_EQ(rows.m_Entries.size(), 1u);
    EXPECT_EQ(rows.m_Entries[0].m_Score, 50);
    EXPECT_EQ(rows.m_Entries[0].m_File, kNoSharedFile);
    EXPECT_EQ(m_Rules->FindBoard("x").m_Result, LobbyStatsResult::FileNotFound);
    EXPECT_EQ(m_Rules->ReadFile(own.m_File).m_Result, LobbyStatsResult::Ok);
    EXPECT_EQ(m_Rules->ReadFile(foreign.m_File).m_Result, LobbyStatsResult::Ok);
}

INSTANTIATE_TEST_SUITE_P(Stores, LobbyStatsRulesTest, ::testing::Values(Kind::kMemory, Kind::kSqlite, Kind::kPostgres),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(StoreBackend::GetKindName(info.param));
                         });

} // namespace
