/*
 * Checks how OnlinePlayRecordLoader turns the saved online record into the play record of an
 * online game: counts are capped, ranks and points are kept in range, and the monthly wins are
 * downloaded from a board. The fixture holds both the hub and one signed-in client, and answers
 * reach the client's handlers while Pump runs its callbacks. A downloaded value travels in two
 * steps: a callback takes the answer, then the frame hook of SteamGetPlayerEntry writes it to its
 * destination. Tests therefore pump first and end a frame afterwards, which Settle repeats until
 * nothing is outstanding.
 */
#include "app/online/services/OnlinePlayRecordLoader.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "app/online/services/SteamGetPlayerEntry.h"
#include "app/progress/GameProgress.h"
#include "app/save/OwnerSetting.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientHub.h"
#include "middleware/client/ClientIdentity.h"
#include "middleware/client/UserStatsRecords.h"
#include "tarn_test/ScopedTarnHome.h"
#include "tests/online/stats/GameSchemaHub.h"

namespace application {
namespace {

namespace client = middleware::client;

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
// The largest unsigned 32-bit value, 4,294,967,295, held in 64 bits so that a case can add 5 to it
// without wrapping.
constexpr std::int64_t kWordMax = 0xFFFF'FFFFll;

// A signed-in user of the hub's statistics service with the program's
// monthly-wins reader on its client.
class OnlinePlayRecordLoaderTest : public ::testing::Test {
protected:
    // The hub gets its schema before the client is made, and the client gets its lobby link before
    // the sign-in. Pumping then lets the client see the sign-in, so that each test starts with a
    // user who can already send requests.
    OnlinePlayRecordLoaderTest()
    {
        tarn_stats_test::GiveHubTheGameSchema(m_Hub);
        m_Client = std::make_unique<client::Client>(m_Hub.CreateTransport(kUserId, "player"));
        m_Client->SetLobbyLink(m_Hub.CreateLobbyLink(kUserId));
        m_Hub.SetLoggedOn(kUserId, true);
        Pump();
        m_Entries = std::make_unique<SteamGetPlayerEntry>(*m_Client);
    }
    ~OnlinePlayRecordLoaderTest() override
    {
        // The reader was built on the client and goes before it.
        m_Entries.reset();
        m_Client.reset();
    }

    void Pump()
    {
        // One round may deliver just a part of an exchange, since an answer can lead to another
        // request. Six rounds are run without checking whether they were enough; the callers check
        // the outcome.
        for (int round = 0; round < 6; ++round) m_Client->RunCallbacks();
    }

    // Pumps and ends frames until no download is outstanding (generous
    // bound).
    void Settle()
    {
        for (int frame = 0; frame < 50; ++frame) {
            Pump();
            m_Entries->OnRendererEvent(SteamGetPlayerEntry::kApplyHook);
            if (!m_Entries->IsOutstanding()) break;
        }
        // One more frame end, whichever way the loop was left, so that a result still waiting to
        // be handed over is written before the test looks at it.
        m_Entries->OnRendererEvent(SteamGetPlayerEntry::kApplyHook);
    }

    // A board of the service, with the user's score on it when given.
    std::uint64_t Board(const std::string& name, std::optional<std::int32_t> score)
    {
        // Stays 0 when no board is found. The handler writes to this local, so the pumping has to
        // happen before the function returns.
        std::uint64_t board = 0;
        client::ClientCallResult<client::LeaderboardFindResult_t> find(m_Client->Callbacks());
        find.Set(m_Client->UserStats().FindOrCreateLeaderboard(name, client::kLeaderboardSortDescending,
                                                               client::kLeaderboardDisplayNumeric),
                 [&](const client::LeaderboardFindResult_t& result, bool) { board = result.m_hSteamLeaderboard; });
        Pump();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return one.
        EXPECT_NE(board, 0u) << name;
        if (score) {
            bool uploaded = false;
            client::ClientCallResult<client::LeaderboardScoreUploaded_t> upload(m_Client->Callbacks());
            // A forced update makes the given score the user's entry even when a better one is
            // already there.
            upload.Set(m_Client->UserStats().UploadLeaderboardScore(board, client::kLeaderboardUploadForceUpdate,
                                                                    *score, nullptr, 0),
                       [&](const client::LeaderboardScoreUploaded_t& result, bool) { uploaded = result.m_bSuccess; });
            Pump();
            EXPECT_TRUE(uploaded) << name;
        }
        return board;
    }

    static constexpr std::uint64_t kUserId = client::MakeUserId(9101);

    tarn_test::ScopedTarnHome m_Home;
    client::ClientHub m_Hub;
    std::unique_ptr<client::Client> m_Client;
    std::unique_ptr<SteamGetPlayerEntry> m_Entries;
    GameProgress m_Progress;
    OwnerSetting m_Settings;
};

TEST_F(OnlinePlayRecordLoaderTest, CountsAreCappedAndPointsKeptWithin32Bits)
{
    struct Case {
        const char* m_Name;
        std::int64_t m_From;
        std::int64_t m_Expected;
    };
    // Describes one field by member pointers. Exactly one of m_Narrow and m_Int is set and names
    // the source; m_To names the destination, and m_FlgCount picks the table of cases.
    struct Field {
        const char* m_Name;
        std::int64_t GameProgress::OnlineRecord::*m_Narrow; // the 64-bit fields
        std::int32_t GameProgress::OnlineRecord::*m_Int;
        std::uint32_t OnlinePlayRecord::*m_To; // null: the 64-bit points
        bool m_FlgCount;
    };
    const Field fields[] = {
        {"rank points", nullptr, &GameProgress::OnlineRecord::m_RankPoints, &OnlinePlayRecord::m_RankPoints, false},
        {"ranked wins", nullptr, &GameProgress::OnlineRecord::m_RankWins, &OnlinePlayRecord::m_RankWins, true},
        {"ranked losses", nullptr, &GameProgress::OnlineRecord::m_RankLosses, &OnlinePlayRecord::m_RankLosses, true},
        {"longest streak", nullptr, &GameProgress::OnlineRecord::m_RankLongestStreak,
         &OnlinePlayRecord::m_RankLongestStreak, true},
        {"ranked started", nullptr, &GameProgress::OnlineRecord::m_RankStartCount, &OnlinePlayRecord::m_RankStartCount,
         true},
        {"ranked finished", nullptr, &GameProgress::OnlineRecord::m_RankEndCount, &OnlinePlayRecord::m_RankEndCount,
         true},
        {"wins", nullptr, &GameProgress::OnlineRecord::m_PlayWins, &OnlinePlayRecord::m_PlayWins, true},
        {"losses", nullptr, &GameProgress::OnlineRecord::m_PlayLosses, &OnlinePlayRecord::m_PlayLosses, true},
        {"games finished", nullptr, &GameProgress::OnlineRecord::m_PlayEndCount, &OnlinePlayRecord::m_PlayEndCount,
         true},
        {"points", &GameProgress::OnlineRecord::m_Points, nullptr, nullptr, false},
    };
    // Counts end at 99,999,999, so 2,147,483,647 becomes 99,999,999. The other fields end at the
    // 32-bit maximum, so 4,294,967,300 becomes 4,294,967,295. A negative value becomes 0 in both
    // tables.
    const Case counts[] = {{"negative", -1, 0}, {"at the cap", 99'999'999, 99'999'999}, {"above", kIntMax, 99'999'999}};
    const Case words[] = {{"negative", -1, 0}, {"large", kIntMax, kIntMax}, {"above 32 bits", kWordMax + 5, kWordMax}};
    for (const Field& field : fields) {
        // Both branches are made spans so that the two tables need not have the same length.
        for (const Case& c : field.m_FlgCount ? std::span<const Case>(counts) : std::span<const Case>(words)) {
            // A 32-bit source can't hold the last case of the second table; the cast below would
            // change its value. For that table's rank points only the first two cases run, while
            // the 64-bit points get all three.
            if (field.m_Int != nullptr && c.m_From > kIntMax) continue;
            GameProgress progress;
            GameProgress::OnlineRecord& from = progress.MutableOnlineRecord();
            if (field.m_Int != nullptr) from.*field.m_Int = static_cast<std::int32_t>(c.m_From);
            if (field.m_Narrow != nullptr) from.*field.m_Narrow = c.m_From;
            OnlinePlayRecordLoader loader(*m_Entries);
            // Board 0 asks for no monthly entry, so nothing has to be pumped before the record is
            // read.
            ASSERT_TRUE(loader.Load(m_Settings, progress, 0));
            const OnlinePlayRecord& to = loader.GetData().m_PlayRecord;
            const std::uint64_t loaded = field.m_To != nullptr ? to.*field.m_To : to.m_Points;
            EXPECT_EQ(loaded, static_cast<std::uint64_t>(c.m_Expected)) << field.m_Name << ", " << c.m_Name;
        }
    }
}

TEST_F(OnlinePlayRecordLoaderTest, RankPointsCharactersQuitsAndStreaksAreLoaded)
{
    struct Case {
        const char* m_Name;
        std::int32_t m_Rank;
        std::uint32_t m_ExpectedRank;
    };
    // The rank is held between 0 and 26: -3 gives 0 and 40 gives 26, while 17 and 26 pass
    // unchanged.
    const Case ranks[] = {{"negative", -3, 0}, {"in range", 17, 17}, {"top", 26, 26}, {"above", 40, 26}};
    for (const Case& c : ranks) {
        GameProgress progress;
        progress.MutableOnlineRecord().m_RankWord = c.m_Rank;
        OnlinePlayRecordLoader loader(*m_Entries);
        loader.Load(m_Settings, progress, 0);
        EXPECT_EQ(loader.GetData().m_PlayRecord.m_RankClass, c.m_ExpectedRank) << c.m_Name;
    }

    GameProgress::OnlineRecord& from = m_Progress.MutableOnlineRecord();
    from.m_RankLongestStreak = 4;
    from.m_RankCurrentStreak = 6;
    // The word is loaded bit for bit. Its top four bits are 0xD, which read as a signed four-bit
    // number is 13 - 16 = -3, the momentum expected below.
    from.m_RankHistory = static_cast<std::int32_t>(0xD000'0009u);
    auto& block = m_Progress.StatisticsBlock();
    // The order matters: first the quit count, then seven weekday counts, then the time of the
    // last quit check. The seventh weekday count is one above the cap, so it has to come out as
    // 99,999,999.
    block = {3, 1, 2, 3, 4, 5, 6, 100'000'000, 1'700'000'000};
    m_Progress.SetCharacterOnlinePoints(5, 80'000);
    *m_Progress.FindOnlineCount(5, 0) = 12;
    // More points than character 5 has, so character 25 would become the best character if it were
    // loaded by mistake.
    m_Progress.SetCharacterOnlinePoints(25, 90'000);
    *m_Progress.FindOnlineCount(25, 0) = 13;

    OnlinePlayRecordLoader loader(*m_Entries);
    ASSERT_TRUE(loader.Load(m_Settings, m_Progress, 0));
    const OnlineAccountData& data = loader.GetData();
    EXPECT_EQ(data.m_PlayRecord.m_RankLongestStreak, 4u);
    EXPECT_EQ(data.m_PlayRecord.m_RankCurrentStreak, 4u) << "the current run stays within the best";
    EXPECT_EQ(data.m_PlayRecord.m_RankHistory, 0xD000'0009u);
    EXPECT_EQ(data.m_PlayRecord.m_RankMomentum, -3);
    EXPECT_EQ(data.m_QuitCount, 3);
    EXPECT_EQ(data.m_QuitCountByWeekday, (std::array<std::int32_t, 7>{1, 2, 3, 4, 5, 6, 99'999'999}));
    EXPECT_EQ(data.m_LastQuitCheck, 1'700'000'000u);
    EXPECT_EQ(data.m_Characters[5].m_Point, 80'000);
    EXPECT_EQ(data.m_Characters[5].m_ActionCount[0], 12u);
    // Characters 25 and 26 have no statistics to load from.
    EXPECT_EQ(data.m_Characters[25].m_Point, 0);
    EXPECT_EQ(data.m_Characters[25].m_ActionCount[0], 0u);
    // The best character is worked out from the characters loaded.
    EXPECT_EQ(data.m_PlayRecord.m_BestCharacterId, 5u);
    EXPECT_EQ(data.m_PlayRecord.m_BestCharacterPoints, 80'000u);
}

TEST_F(OnlinePlayRecordLoaderTest, MonthlyWinsComeFromTheOwnEntryAtTheEndOfAFrame)
{
    const std::uint64_t board = Board("Total Monthly Wins_2024_0", 12);
    OnlinePlayRecordLoader loader(*m_Entries);
    ASSERT_TRUE(loader.Load(m_Settings, m_Progress, board));
    EXPECT_TRUE(m_Entries->IsOutstanding());
    // Brings the answer to the handler but ends no frame, so the value must still be 0 afterwards.
    Pump();
    EXPECT_EQ(loader.GetData().m_PlayRecord.m_MonthlyRankWins, 0u) << "written on the game thread only";
    Settle();
    EXPECT_EQ(loader.GetData().m_PlayRecord.m_MonthlyRankWins, 12u);
}

TEST_F(OnlinePlayRecordLoaderTest, AFailedDownloadGivesZeroAndTheNextStillGoesOut)
{
    const std::uint64_t scored = Board("Total Monthly Wins_2024_1", 7);
    const std::uint64_t empty = Board("Total Monthly Wins_2024_2", std::nullopt);
    struct Case {
        const char* m_Name;
        std::uint64_t m_Board;
        std::uint32_t m_Expected;
    };
    // Requests that give 0 stand between the scored ones, so the second 7 shows that neither a
    // failure, nor board 0, nor a missing entry holds up the queue.
    const Case cases[] = {
        {"unknown board", 0xDEAD'BEEFull, 0},
        {"scored", scored, 7},
        {"no call", 0, 0},
        {"no entry", empty, 0},
        {"scored again", scored, 7},
    };
    // All queued at once: each waits for the one before.
    std::uint32_t destinations[std::size(cases)];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A start value that no case expects, so that a 0 read later was really written and not
        // just left over.
        destinations[i] = 99;
        m_Entries->Request(cases[i].m_Board, &destinations[i]);
    }
    Settle();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(destinations[i], cases[i].m_Expected) << cases[i].m_Name;
    }

    // Logged off nothing can go out: 0 at the end of the frame.
    m_Hub.SetLoggedOn(kUserId, false);
    // Lets the client notice the sign-off before the next request is made.
    Pump();
    std::uint32_t loggedOff = 99;
    m_Entries->Request(scored, &loggedOff);
    Settle();
    EXPECT_EQ(loggedOff, 0u);
}

TEST_F(OnlinePlayRecordLoaderTest, AForgottenDestinationIsNeverWritten)
{
    const std::uint64_t board = Board("Total Monthly Wins_2024_3", 5);
    std::uint32_t kept = 99;
    {
        // The request made by Load points into the play record inside this loader. Nothing is
        // pumped before the scope ends, so the request is still unanswered when its destination is
        // destroyed.
        OnlinePlayRecordLoader loader(*m_Entries);
        loader.Load(m_Settings, m_Progress, board);
        // Queued behind the loader's request, with a destination that outlives the scope. It gets
        // its 5 only if dropping the first destination doesn't block the queue.
        m_Entries->Request(board, &kept);
    }
    // The loader is gone with its play record; the next request still goes.
    Settle();
    EXPECT_EQ(kept, 5u);
}

} // namespace
} // namespace application
