/*
 * Runs SteamStats against an in-process hub that plays the statistics service, and checks both
 * directions: what a read puts into GameProgress and what StoreAll leaves on the service. The
 * tests seed the service through the client first, then request the statistics or store account
 * data. A read has two steps that must come in order: the client's callbacks bring the answer, and
 * the renderer hook kApplyHook moves its values into the progress record. Stored values are
 * checked through a new client, because the hub outlives each client and keeps them.
 */
#include "app/online/services/SteamStats.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/onlinebase/OnlineAccountData.h"
#include "app/progress/GameProgress.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientHub.h"
#include "middleware/client/ClientIdentity.h"
#include "middleware/client/UserStatsRecords.h"
#include "tarn_test/ScopedTarnHome.h"
#include "tests/online/stats/GameSchemaHub.h"

namespace application {
namespace {

namespace client = middleware::client;
using Values = std::map<std::string, std::int32_t>;

// 2024-01-03 00:00:00 UTC, a Wednesday (weekday 3).
constexpr std::uint32_t kWednesday = 1'704'240'000;
constexpr std::uint32_t kDay = 86'400;

// A user of the hub's statistics service (the game's schema) whose client
// the test can restart; the statistics under test read into their own
// progress record.
class SteamStatsTest : public ::testing::Test {
protected:
    SteamStatsTest()
    {
        tarn_stats_test::GiveHubTheGameSchema(m_Hub);
        StartClient();
    }
    ~SteamStatsTest() override
    {
        m_Stats.reset();
        m_Client.reset();
    }

    // (Re)starts the program's side: a new client of the same user and new
    // statistics on a fresh progress record.
    void StartClient()
    {
        // The statistics are built on references to the client and the progress record, so they
        // are destroyed first here and created last below, when both objects exist again.
        m_Stats.reset();
        m_Client.reset();
        m_Progress = std::make_unique<GameProgress>();
        m_Client = std::make_unique<client::Client>(m_Hub.CreateTransport(kUserId, "player"));
        m_Client->SetLobbyLink(m_Hub.CreateLobbyLink(kUserId));
        m_Hub.SetLoggedOn(kUserId, true);
        // Gives the log-on set on the hub its callback rounds before the statistics are built on
        // this client.
        Pump();
        m_Stats = std::make_unique<SteamStats>(*m_Client, *m_Progress);
    }

    // Moves requests and answers between client and hub by running the callbacks. The number of
    // rounds is fixed instead of waiting for a condition, so an answer that never comes shows up
    // as a failed expectation and not as a hang.
    void Pump()
    {
        for (int round = 0; round < 6; ++round) m_Client->RunCallbacks();
    }

    // Writes statistics on the service as the user.
    void Seed(const Values& values)
    {
        client::ClientUserStats& stats = m_Client->UserStats();
        // The current values have to be requested and pumped in before SetStat is used, and
        // StoreStats then sends the changes. Only the keys in `values` are written, so what an
        // earlier Seed stored under other keys stays on the service.
        ASSERT_TRUE(stats.RequestCurrentStats());
        Pump();
        for (const auto& [key, value] : values) ASSERT_TRUE(stats.SetStat(key, value)) << key;
        ASSERT_TRUE(stats.StoreStats());
        Pump();
    }

    // Requests the statistics and ends the frame after they arrived.
    void Arrive()
    {
        m_Stats->RequestStats();
        Pump();
        // Without this hook the answer is held back and IsReceived stays false, however often the
        // client is pumped.
        m_Stats->OnRendererEvent(SteamStats::kApplyHook);
    }

    // Reads the client's copy, so the caller must have requested the statistics and pumped. The
    // check is EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value.
    std::int32_t Stat(const std::string& key)
    {
        std::int32_t value = -1;
        EXPECT_TRUE(m_Client->UserStats().GetStat(key, &value)) << key;
        return value;
    }

    static constexpr std::uint64_t kUserId = client::MakeUserId(9001);

    tarn_test::ScopedTarnHome m_Home;
    // Members are destroyed from the last to the first, so the hub is still there when the client
    // goes.
    client::ClientHub m_Hub;
    std::unique_ptr<GameProgress> m_Progress;
    std::unique_ptr<client::Client> m_Client;
    std::unique_ptr<SteamStats> m_Stats;
};

// Each count is seeded non-zero and each case reads into a new record, so a slot that is still 0
// afterwards was not read. The weekdays found this way are compared with those expected.
TEST_F(SteamStatsTest, QuitCountsAreReadForTheWeekdaysOfTheLastSevenDays)
{
    struct Case {
        const char* m_Name;
        std::int32_t m_LastCheck;
        std::uint32_t m_Now;
        std::vector<int> m_Weekdays; // read; the others stay 0
    };
    // The window reaches back seven days from the server time and ends at the last check. With the
    // check on Wednesday (3) and now on Saturday, it starts on the Saturday before, which leaves
    // 6, 0, 1, 2 and 3. At exactly 7 * 86,400 seconds the check's own weekday still counts; one
    // second more and nothing does.
    const Case cases[] = {
        {"three days ago: the check's weekday and the four before", static_cast<std::int32_t>(kWednesday),
         kWednesday + 3 * kDay, {3, 2, 1, 0, 6}},
        {"just now: the whole week", static_cast<std::int32_t>(kWednesday), kWednesday, {0, 1, 2, 3, 4, 5, 6}},
        {"a week ago to the second: its weekday only", static_cast<std::int32_t>(kWednesday), kWednesday + 7 * kDay,
         {3}},
        {"a week and a second ago: none", static_cast<std::int32_t>(kWednesday), kWednesday + 7 * kDay + 1, {}},
        {"never checked: none", 0, kWednesday, {}},
    };
    for (const Case& c : cases) {
        Values values{{"lastRQCheck", c.m_LastCheck}};
        for (int weekday = 0; weekday < 7; ++weekday) values["RQCount_" + std::to_string(weekday)] = 10 + weekday;
        Seed(values);
        // The age of the last check is measured against the service's clock, so the test sets that
        // clock and does not depend on the machine's time.
        m_Hub.SetServerTime(c.m_Now);
        m_Progress = std::make_unique<GameProgress>();
        m_Stats = std::make_unique<SteamStats>(*m_Client, *m_Progress);
        Arrive();
        ASSERT_TRUE(m_Stats->IsReceived()) << c.m_Name;
        const auto& block = m_Progress->StatisticsBlock();
        std::vector<int> read;
        for (int weekday = 0; weekday < 7; ++weekday) {
            // Slots 1 to 7 hold the counts for weekdays 0 to 6, and slot 8 the time of the last
            // check. That time is expected even in the cases where no count is read.
            const std::int32_t count = block[static_cast<std::size_t>(1 + weekday)];
            if (count != 0) {
                EXPECT_EQ(count, 10 + weekday) << c.m_Name;
                read.push_back(weekday);
            }
        }
        // `read` was filled in rising weekday order, while the cases list their days backwards
        // from the check.
        std::vector<int> expected = c.m_Weekdays;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(read, expected) << c.m_Name;
        EXPECT_EQ(block[8], c.m_LastCheck) << c.m_Name;
    }
}

TEST_F(SteamStatsTest, TheBestCharacterIsTheFirstWithTheMostPoints)
{
    struct Case {
        const char* m_Name;
        Values m_Values;
        std::int32_t m_Id;
        std::int64_t m_Points;
        std::int32_t m_Level;
    };
    // A character must have more than 0 points to be chosen, so negative values leave id 0 with 0
    // points. The tie is decided by character number and not by key text: "charSkill30" sorts
    // before "charSkill5" in the map, yet 5 is expected.
    const Case cases[] = {
        {"all 0", {}, 0, 0, 0},
        {"all negative", {{"charSkill3", -5}, {"charSkill7", -1}}, 0, 0, 0},
        {"9,999 points", {{"charSkill4", 9'999}}, 4, 9'999, 0},
        {"10,000 points", {{"charSkill4", 10'000}}, 4, 10'000, 1},
        {"30,000 points", {{"charSkill4", 30'000}}, 4, 30'000, 2},
        {"a tie goes to the first", {{"charSkill30", 60'000}, {"charSkill5", 60'000}, {"charSkill2", 59'999}}, 5,
         60'000, 3},
        {"the last character", {{"charSkill37", 1}}, 37, 1, 0},
    };
    for (const Case& c : cases) {
        Values values;
        for (int character = 0; character < 38; ++character) {
            // Characters 25 and 26 have no statistics in the schema. The others are set to 0 in
            // each case, because the service would otherwise still hold the points of the case
            // before.
            if (character != 25 && character != 26) values["charSkill" + std::to_string(character)] = 0;
        }
        for (const auto& [key, value] : c.m_Values) values[key] = value;
        Seed(values);
        m_Progress = std::make_unique<GameProgress>();
        m_Stats = std::make_unique<SteamStats>(*m_Client, *m_Progress);
        Arrive();
        const GameProgress::OnlineRecord& record = m_Progress->GetOnlineRecord();
        EXPECT_EQ(record.m_TopCharacterId, c.m_Id) << c.m_Name;
        EXPECT_EQ(record.m_TopCharacterPoints, c.m_Points) << c.m_Name;
        EXPECT_EQ(record.m_TopCharacterLevel, c.m_Level) << c.m_Name;
    }
}

TEST_F(SteamStatsTest, ArrivedValuesFillTheProgressRecordAndZeroesLeaveItsFields)
{
    // What the record held before: every field non-zero.
    GameProgress::OnlineRecord& before = m_Progress->MutableOnlineRecord();
    // The sevens make an untouched field visible: a 7 after the read means the arriving 0 was
    // skipped, while a field that was overwritten shows the seeded value.
    before = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    m_Progress->StatisticsBlock()[0] = 7;
    *m_Progress->FindOnlineCount(1, 0) = 7;
    m_Progress->SetCharacterOnlinePoints(1, 7);
    Seed({{"matchHistory", 0},
          {"RQM", 0},
          {"playerSkill", 123'456},
          {"playerLevel", 0},
          {"playerRank", 12},
          {"playerRankPoints", 0},
          {"rankedWins", 40},
          {"rankedLosses", 0},
          {"playerWins", 50},
          {"playerLosses", 5},
          {"playerMatchesFinished", 60},
          {"rankedMatchesStarted", 45},
          {"rankedMatchesFinished", 44},
          {"consecutiveWins", 9},
          {"currentConsWins", 0},
          {"charUsed0", 150'000'000},
          {"charUsed1", 0},
          {"charSkill0", 2'000},
          {"charSkill1", 0}});

    m_Stats->RequestStats();
    EXPECT_TRUE(m_Stats->IsRequestPending());
    Pump();
    // The values wait for the end of the frame.
    EXPECT_FALSE(m_Stats->IsReceived());
    EXPECT_TRUE(m_Stats->IsRequestPending());
    // The answer has reached the client by now, but the record must not change in the middle of a
    // frame.
    EXPECT_EQ(m_Progress->GetOnlineRecord().m_RankWins, 7);
    m_Stats->OnRendererEvent(SteamStats::kApplyHook);
    EXPECT_TRUE(m_Stats->IsReceived());
    EXPECT_FALSE(m_Stats->IsRequestPending());

    const GameProgress::OnlineRecord& after = m_Progress->GetOnlineRecord();
    EXPECT_EQ(after.m_RankHistory, 7);
    // Slot 0 of the block is where "RQM" goes; it arrived as 0, so the old value stays.
    EXPECT_EQ(m_Progress->StatisticsBlock()[0], 7);
    EXPECT_EQ(after.m_Points, 123'456);
    EXPECT_EQ(after.m_Level, 7);
    EXPECT_EQ(after.m_RankWord, 12);
    EXPECT_EQ(after.m_RankPoints, 0) << "rank points are read also when 0";
    EXPECT_EQ(after.m_RankWins, 40);
    EXPECT_EQ(after.m_RankLosses, 7);
    EXPECT_EQ(after.m_PlayWins, 50);
    EXPECT_EQ(after.m_PlayLosses, 5);
    EXPECT_EQ(after.m_PlayEndCount, 60);
    EXPECT_EQ(after.m_RankStartCount, 45);
    EXPECT_EQ(after.m_RankEndCount, 44);
    EXPECT_EQ(after.m_RankLongestStreak, 9);
    EXPECT_EQ(after.m_RankCurrentStreak, 7);
    // Use counts are capped: 150,000,000 arrives and 99,999,999 is kept.
    EXPECT_EQ(*m_Progress->FindOnlineCount(0, 0), 99'999'999);
    EXPECT_EQ(*m_Progress->FindOnlineCount(1, 0), 7);
    EXPECT_EQ(m_Progress->FindCharacterOnline(0)->m_Points, 2'000);
    EXPECT_EQ(m_Progress->FindCharacterOnline(1)->m_Points, 7);
}

TEST_F(SteamStatsTest, AFailedArrivalOnlyEndsTheRequest)
{
    Seed({{"rankedWins", 40}});
    m_Stats->RequestStats();
    // An error result after the answer replaces it before the frame ends.
    m_Client->Callbacks().Post(client::UserStatsReceived_t{m_Client->Utils().GetAppID(), client::kResultFail, kUserId});
    m_Client->RunCallbacks();
    m_Stats->OnRendererEvent(SteamStats::kApplyHook);
    EXPECT_FALSE(m_Stats->IsReceived());
    EXPECT_FALSE(m_Stats->IsRequestPending());
    // The record is new in this test, so 0 shows that the seeded 40 was not applied.
    EXPECT_EQ(m_Progress->GetOnlineRecord().m_RankWins, 0);

    // Logged off: nothing goes out, so nothing stays pending.
    m_Hub.SetLoggedOn(kUserId, false);
    // Lets the client learn of the log-off before the next request.
    Pump();
    m_Stats->RequestStats();
    EXPECT_FALSE(m_Stats->IsRequestPending());
    Pump();
    m_Stats->OnRendererEvent(SteamStats::kApplyHook);
    EXPECT_FALSE(m_Stats->IsReceived());
}

// All seeded keys start at 7777, and the expected values start as a copy of those marks. A key
// that StoreAll should leave alone therefore has to come back as 7777, which covers "lastRQCheck"
// and the seven weekday counts.
TEST_F(SteamStatsTest, StoreAllWritesExactlyItsKeysAndTheyOutliveARestart)
{
    // Every statistic of the schema holds a mark first.
    Values marks;
    for (const char* key : {"matchHistory", "RQM", "lastRQCheck", "playerSkill", "playerLevel", "playerRank",
                            "playerRankPoints", "rankedWins", "rankedLosses", "playerWins", "playerLosses",
                            "playerMatchesFinished", "rankedMatchesStarted", "rankedMatchesFinished",
                            "consecutiveWins", "currentConsWins"}) {
        marks[key] = 7777;
    }
    for (int weekday = 0; weekday < 7; ++weekday) marks["RQCount_" + std::to_string(weekday)] = 7777;
    for (int character = 0; character < 38; ++character) {
        if (character == 25 || character == 26) continue;
        marks["charUsed" + std::to_string(character)] = 7777;
        marks["charSkill" + std::to_string(character)] = 7777;
    }
    Seed(marks);

    OnlineAccountData data;
    OnlinePlayRecord& record = data.m_PlayRecord;
    // The low 28 bits of the history are kept and the top four are replaced by the momentum. -3 in
    // four bits is 1101, or 0xD, so 0xF1234567 is stored as 0xD1234567.
    record.m_RankHistory = 0xF123'4567u;
    record.m_RankMomentum = -3;
    data.m_QuitCount = 2;
    record.m_Points = 0x1'0000'0010ull; // only the low 32 bits are kept
    record.m_RankClass = 12;
    record.m_RankPoints = 3456;
    record.m_RankWins = 21;
    record.m_RankLosses = 22;
    record.m_PlayWins = 23;
    record.m_PlayLosses = 24;
    record.m_PlayEndCount = 25;
    record.m_RankStartCount = 26;
    record.m_RankEndCount = 27;
    record.m_RankLongestStreak = 28;
    record.m_RankCurrentStreak = 29;
    // The use counts and character points come from the progress record and not from `data`. Each
    // character gets its own numbers, so values stored under the wrong character would be noticed.
    for (int character = 0; character < 38; ++character) {
        *m_Progress->FindOnlineCount(character, 0) = 100 + character;
        m_Progress->SetCharacterOnlinePoints(character, 30'000 + character);
    }
    m_Stats->StoreAll(&data);
    Pump();

    // A restart of the program reads what the service keeps.
    StartClient();
    ASSERT_TRUE(m_Client->UserStats().RequestCurrentStats());
    Pump();
    Values expected = marks;
    expected["matchHistory"] = static_cast<std::int32_t>(0xD123'4567u); // momentum -3 in the top bits
    expected["RQM"] = 2;
    expected["playerSkill"] = 16;
    // The level is worked out from the full 64-bit points, although "playerSkill" keeps only their
    // low half, 0x10 = 16.
    expected["playerLevel"] = OnlinePlayAvatarPoint::GetLevel(0x1'0000'0010ll);
    expected["playerRank"] = 12;
    expected["playerRankPoints"] = 3456;
    expected["rankedWins"] = 21;
    expected["rankedLosses"] = 22;
    expected["playerWins"] = 23;
    expected["playerLosses"] = 24;
    expected["playerMatchesFinished"] = 25;
    expected["rankedMatchesStarted"] = 26;
    expected["rankedMatchesFinished"] = 27;
    expected["consecutiveWins"] = 28;
    expected["currentConsWins"] = 29;
    for (int character = 0; character < 38; ++character) {
        if (character == 25 || character == 26) continue;
        expected["charUsed" + std::to_string(character)] = 100 + character;
        expected["charSkill" + std::to_string(character)] = 30'000 + character;
    }
    for (const auto& [key, value] : expected) EXPECT_EQ(Stat(key), value) << key;
}

// A null record must leave the service as it was: the seeded 5 is still there after a restart.
TEST_F(SteamStatsTest, WithoutAPlayRecordNothingIsStored)
{
    Seed({{"rankedWins", 5}});
    m_Stats->StoreAll(nullptr);
    Pump();
    StartClient();
    ASSERT_TRUE(m_Client->UserStats().RequestCurrentStats());
    Pump();
    EXPECT_EQ(Stat("rankedWins"), 5);
}

} // namespace
} // namespace application
