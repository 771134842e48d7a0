/*
 * Runs the lobby store through restarts, blocked writes, refused input and damaged databases, on a
 * memory store, SQLite and PostgreSQL. SetUp makes a StoreBackend for the kind under test and
 * opens m_Store on it; the cases call m_Store and reach beneath it through m_Backend to change
 * rows or hold up writes. A database store answers from memory while its writer thread stores the
 * changes, so cases that depend on stored state wait for the writer or restart first. A database
 * admits one open store at a time, so m_Store must be reset before another open that is meant to
 * succeed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "StoreBackends.h"
#include "middleware/client/lobby/LobbyStore.h"
#include "middleware/client/lobby/store/DatabaseLobbyStore.h"
#include "middleware/client/lobby/store/LobbyStoreFactory.h"
#include "tarn_test/CapturingLog.h"

namespace {

using middleware::client::GetIdAccountNumber;
using middleware::client::IsValidUserId;
using middleware::client::MakeUserId;
using middleware::client::lobby::DatabaseLobbyStore;
using middleware::client::lobby::GetIdDatabaseTag;
using middleware::client::lobby::LobbyAccount;
using middleware::client::lobby::LobbyFriendship;
using middleware::client::lobby::LobbyStore;
using tarn_test::StoreBackend;
using Kind = tarn_test::StoreBackend::Kind;

// An upper bound for waits on the writer thread. The waits end as soon as their condition holds,
// so the full minute passes only when something has failed.
constexpr std::chrono::seconds kGenerousWait{60};

// Fills a buffer with consecutive values that wrap after 255: count 4 from 254 gives 254, 255, 0,
// 1.
std::vector<std::uint8_t> MakeBytes(std::size_t count, std::uint8_t first)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// One account's fields, distinct per seed.
struct AccountFields {
    std::vector<std::uint8_t> m_Salt;
    std::vector<std::uint8_t> m_KeyHash;
    std::string m_Name;
};

// Salt and key hash start 100 apart, so the two differ: seed 1 gives a salt of 1..16 and a hash of
// 101..132. The hash must have exactly 32 bytes, or the store refuses the account.
AccountFields MakeFields(std::uint8_t seed, std::string name)
{
    return {MakeBytes(16, seed), MakeBytes(32, static_cast<std::uint8_t>(seed + 100)), std::move(name)};
}

// Every case runs on each kind of store. The cases about damaged databases,
// locks and failed writes have nothing to act on in the memory store and
// skip there.
class LobbyStoreTest : public ::testing::TestWithParam<Kind> {
protected:
    // FAIL and GTEST_SKIP both return from here, and the test body then does not run. m_Store is
    // still null in that case, which TearDown copes with because resetting an empty pointer does
    // nothing.
    void SetUp() override
    {
        m_Backend = StoreBackend::Make(GetParam());
        const std::string reason = m_Backend->GetUnavailableReason();
        if (!reason.empty()) {
            const char* ci = std::getenv("CI");
            // A missing database server is a skip on a developer's machine but a failure under CI,
            // so a broken CI setup cannot pass as skipped tests. Only the exact value "true"
            // counts.
            if (ci != nullptr && std::string(ci) == "true") FAIL() << reason << " (required under CI=true)";
            GTEST_SKIP() << reason;
        }
        m_Store = OpenStore();
    }

    // The store goes first: its shutdown still writes to the database that the backend stands for.
    void TearDown() override
    {
        m_Store.reset();
        m_Backend.reset();
    }

    // Uses EXPECT because ASSERT cannot stand in a function that returns a value. On failure the
    // caller gets null along with the recorded error.
    std::shared_ptr<LobbyStore> OpenStore()
    {
        std::string error;
        std::shared_ptr<LobbyStore> store = m_Backend->Open(error);
        EXPECT_NE(store, nullptr) << error;
        return store;
    }

    // Stops the store (its writes finish) and opens the database again; the
    // memory store stays as it is.
    void Restart()
    {
        // The old store must be gone before the new one opens, since a second store on the same
        // database is refused. Another shared_ptr copy held by a test would keep it alive and make
        // the open fail.
        m_Store.reset();
        m_Store = OpenStore();
        // An ASSERT in a helper leaves only the helper; the calling test runs on with the failure
        // recorded.
        ASSERT_NE(m_Store, nullptr);
    }

    // The database's open error after a change made directly to its rows;
    // the rows must be as they were after the failed open.
    std::string OpenFailure()
    {
        // Callers reset m_Store beforehand, otherwise the open would be refused for the store that
        // is still running and not for the changed rows.
        const std::string before = m_Backend->Dump();
        std::string error;
        EXPECT_EQ(m_Backend->Open(error), nullptr);
        EXPECT_EQ(m_Backend->Dump(), before) << "a refused open changed the database";
        return error;
    }

    bool SkipWithoutDatabase()
    {
        return !m_Backend->IsPersistent();
    }

    // Answers 0 when the store refuses. Account numbers start at 1, so 0 cannot be mistaken for a
    // real one.
    std::uint32_t CreateAccount(std::uint8_t seed, const std::string& name)
    {
        AccountFields fields = MakeFields(seed, name);
        const std::optional<std::uint32_t> number =
            m_Store->CreateAccount(fields.m_Salt, fields.m_KeyHash, fields.m_Name);
        EXPECT_TRUE(number.has_value());
        return number.value_or(0);
    }

    // The cast to a reference throws std::bad_cast on the memory store, so call this only after
    // SKIP_WITHOUT_DATABASE or a check of IsPersistent.
    DatabaseLobbyStore& GetDatabaseStore() { return dynamic_cast<DatabaseLobbyStore&>(*m_Store); }

    // Waits until a database store has written what it was given: a store
    // raises its sequences on its writer thread, and a burst faster than the
    // writer would run a sequence dry (its reservations answer empty then).
    void Settle()
    {
        if (m_Backend->IsPersistent()) {
            ASSERT_TRUE(GetDatabaseStore().WaitUntilWritten(kGenerousWait));
        }
    }

    // Declared ahead of the backend and the store, so it exists before they are made and is
    // destroyed after them; messages from a store's shutdown can still be checked.
    tarn_test::CapturingLog m_Log;
    std::unique_ptr<StoreBackend> m_Backend;
    std::shared_ptr<LobbyStore> m_Store;
};

// A macro and not a method, because GTEST_SKIP returns from the function it is expanded in, and
// that has to be the test body.
#define SKIP_WITHOUT_DATABASE()                                                                         \
    if (SkipWithoutDatabase()) GTEST_SKIP() << "the memory store has no database to damage, lock or fail"

TEST_P(LobbyStoreTest, RestartKeepsAccountsFriendshipsAndNames)
{
    const std::uint32_t ada = CreateAccount(1, "Ada");
    const std::uint32_t ben = CreateAccount(2, "Ben");
    // The name ends in one character of three UTF-8 bytes, which must come back from the database
    // unchanged.
    const std::uint32_t cy = CreateAccount(3, "Cy \xE6\x97\xA5");
    EXPECT_TRUE(m_Store->AddFriendship(ben, ada));
    EXPECT_TRUE(m_Store->AddFriendship(ben, cy));
    // The pair was added as (ben, cy) and is removed as (cy, ben): a friendship has no direction.
    // The store lists it with the lower number first, whichever way it was given.
    EXPECT_TRUE(m_Store->RemoveFriendship(cy, ben));
    EXPECT_TRUE(m_Store->AddFriendship(cy, ada));
    EXPECT_TRUE(m_Store->SetPersonaName(ben, "Benedict"));
    // Copies taken before the restart. Comparing whole vectors afterwards checks the order of the
    // rows as well as their contents.
    const std::vector<LobbyAccount> accounts = m_Store->ListAccounts();
    const std::vector<LobbyFriendship> friendships = m_Store->ListFriendships();

    Restart();

    EXPECT_EQ(m_Store->ListAccounts(), accounts);
    EXPECT_EQ(m_Store->ListFriendships(), friendships);
    EXPECT_EQ(friendships, (std::vector<LobbyFriendship>{{ada, ben}, {ada, cy}}));
    ASSERT_TRUE(m_Store->FindAccount(ben).has_value());
    EXPECT_EQ(m_Store->FindAccount(ben)->m_PersonaName, "Benedict");
    // The hash depends on the seed alone, so the name passed to MakeFields does not matter here.
    EXPECT_EQ(m_Store->FindAccount(cy)->m_KeyHash, MakeFields(3, "").m_KeyHash);
    EXPECT_TRUE(m_Store->AreFriends(ben, ada));
    EXPECT_FALSE(m_Store->AreFriends(ben, cy));
}

TEST_P(LobbyStoreTest, NoAccountOrLobbyNumberReturnsAfterRestarts)
{
    std::uint32_t highestAccount = 0;
    std::uint32_t highestLobby = 0;
    for (int run = 0; run < 3; ++run) {
        // More than a block of lobby numbers per run, in the rules' steps.
        for (int i = 0; i < 100; ++i) {
            // A reservation answers the first number of a run of 16. If it is 1, the run is 1..16,
            // highestLobby becomes 16, and the next answer has to be 17 or more.
            const std::optional<std::uint32_t> first = m_Store->ReserveLobbyNumbers(16);
            ASSERT_TRUE(first.has_value()) << "run " << run << ", reservation " << i;
            EXPECT_GT(*first, highestLobby);
            highestLobby = *first + 15;
            Settle();
        }
        // Goes past the 64 account numbers a fresh database reserves at first, so the sequence
        // must be raised within a run. Names and seeds repeat on purpose: accounts are told apart
        // by number alone.
        for (int i = 0; i < 70; ++i) {
            const std::uint32_t number = CreateAccount(static_cast<std::uint8_t>(i), "n");
            // Greater, not greater by one: a restart may leave a gap where reserved numbers went
            // unused, but a number may not come back.
            EXPECT_GT(number, highestAccount);
            highestAccount = number;
            Settle();
        }
        Restart();
    }
    EXPECT_EQ(m_Store->ListAccounts().size(), 210u);
}

TEST_P(LobbyStoreTest, FriendshipRulesAreTheSameOnEveryStore)
{
    const std::uint32_t ada = CreateAccount(1, "Ada");
    const std::uint32_t ben = CreateAccount(2, "Ben");
    // The refusals in turn: befriending oneself, an account that does not exist, and removing a
    // friendship that is not there.
    EXPECT_FALSE(m_Store->AddFriendship(ada, ada));
    EXPECT_FALSE(m_Store->AddFriendship(ada, ben + 100));
    EXPECT_FALSE(m_Store->RemoveFriendship(ada, ben));
    EXPECT_TRUE(m_Store->AddFriendship(ada, ben));
    // The same pair the other way round is a duplicate.
    EXPECT_FALSE(m_Store->AddFriendship(ben, ada));
    EXPECT_FALSE(m_Store->SetPersonaName(ben + 100, "Nobody"));
    // An empty run has no first number to answer with, so a count of 0 gets no value.
    EXPECT_FALSE(m_Store->ReserveLobbyNumbers(0).has_value());
    Restart();
    // The duplicate must still be recognised when the friendship was read from the database
    // instead of added in this run.
    EXPECT_FALSE(m_Store->AddFriendship(ada, ben));
    EXPECT_TRUE(m_Store->RemoveFriendship(ben, ada));
    Restart();
    EXPECT_TRUE(m_Store->ListFriendships().empty());
}

TEST_P(LobbyStoreTest, SecondStoreOnTheSameDatabaseIsRefused)
{
    SKIP_WITHOUT_DATABASE();
    std::string error;
    // m_Store, opened in SetUp, still holds the database at this point.
    EXPECT_EQ(m_Backend->Open(error), nullptr);
    EXPECT_EQ(error, "database " + m_Backend->GetLabel() + ": another lobby service has it open");
    // The first store goes on working, and its database opens once it is gone.
    const std::uint32_t ada = CreateAccount(1, "Ada");
    Restart();
    EXPECT_TRUE(m_Store->FindAccount(ada).has_value());
}

TEST_P(LobbyStoreTest, NewerSchemaVersionIsRefused)
{
    SKIP_WITHOUT_DATABASE();
    CreateAccount(1, "Ada");
    // Without this the open would be refused because the database is in use, and the version would
    // not be what is tested.
    m_Store.reset();
    m_Backend->Execute("UPDATE schema_version SET version = 4");
    EXPECT_EQ(OpenFailure(),
              "database " + m_Backend->GetLabel() + ": its schema version 4 is newer than this program's (3)");
}

TEST_P(LobbyStoreTest, VersionOneDatabaseGainsTheStatisticsTablesAndKeepsItsRows)
{
    SKIP_WITHOUT_DATABASE();
    const std::uint32_t ada = CreateAccount(1, "Ada");
    m_Store.reset();
    // Takes the current layout back to version 1: the seven tables and the tag column are removed,
    // while accounts, friendships and sequences stay. The next open has to add what is gone
    // without touching Ada's row.
    for (const char* table : {"lobby_stats", "lobby_achievements", "lobby_boards", "lobby_entries", "lobby_files",
                              "lobby_key_counts", "lobby_block_counts"}) {
        m_Backend->Execute(std::string("DROP TABLE ") + table);
    }
    m_Backend->Execute("ALTER TABLE schema_version DROP COLUMN user_id_tag");
    m_Backend->Execute("UPDATE schema_version SET version = 1");
    m_Store = OpenStore();
    ASSERT_NE(m_Store, nullptr);
    EXPECT_EQ(m_Store->FindAccount(ada)->m_PersonaName, "Ada");
    // The tables are back, and a version 4 is still refused after the upgrade.
    m_Backend->Execute("INSERT INTO lobby_stats (user_id, name, value) VALUES (1, 'wins', 3)");
    m_Store.reset();
    m_Backend->Execute("UPDATE schema_version SET version = 4");
    EXPECT_EQ(OpenFailure(),
              "database " + m_Backend->GetLabel() + ": its schema version 4 is newer than this program's (3)");
}

// The user ids of a database's accounts against those of a second opening:
// another fresh database, the same one again, or the same one made before
// databases had tags (schema version 2).
struct UserIdCase {
    enum class Second { kAnotherDatabase, kSameDatabase, kSameDatabaseMadeBeforeTags };
    const char* m_Name;
    Second m_Second;
    bool m_FlgSameIds;  // the second opening names the accounts with the first's ids
    bool m_FlgPlainIds; // with the ids of the layout before tags (tag 0)
};

// In the last case both flags are true: the ids handed out before tags are plain ones, and the
// upgrade must go on issuing the same.
const UserIdCase kUserIdCases[] = {
    {"TwoFreshDatabasesIssueDisjointIds", UserIdCase::Second::kAnotherDatabase, false, false},
    {"AReopenedDatabaseKeepsItsTag", UserIdCase::Second::kSameDatabase, true, false},
    {"ADatabaseWithoutATagKeepsItsIds", UserIdCase::Second::kSameDatabaseMadeBeforeTags, true, true},
};

// The ids come in the order ListAccounts gives, and UserIdsOfDatabases takes the front one to be
// the first account made.
std::vector<std::uint64_t> ListUserIds(const LobbyStore& store)
{
    std::vector<std::uint64_t> ids;
    for (const LobbyAccount& account : store.ListAccounts()) ids.push_back(store.GetUserId(account.m_AccountNumber));
    return ids;
}

TEST_P(LobbyStoreTest, UserIdsOfDatabases)
{
    SKIP_WITHOUT_DATABASE();
    for (const UserIdCase& c : kUserIdCases) {
        SCOPED_TRACE(c.m_Name);
        // Each case starts on a fresh database, so the store from SetUp or from the previous case
        // is closed before its backend is replaced.
        m_Store.reset();
        m_Backend = StoreBackend::Make(GetParam());
        m_Store = OpenStore();
        ASSERT_NE(m_Store, nullptr);
        const std::uint32_t ada = CreateAccount(1, "Ada");
        CreateAccount(2, "Ben");
        Settle();
        std::vector<std::uint64_t> first = ListUserIds(*m_Store);
        // Declared before second, so that at the end of a round the store is destroyed ahead of
        // the backend it was opened from.
        std::unique_ptr<StoreBackend> other;
        std::shared_ptr<LobbyStore> second;
        switch (c.m_Second) {
        case UserIdCase::Second::kAnotherDatabase:
            // Tags collide 1 time in 65,535: another draw tells a chance from
            // a tag that is not drawn at all.
            for (int draw = 0; draw < 3 && (!second || second->GetUserIdTag() == m_Store->GetUserIdTag()); ++draw) {
                // On a repeated draw the previous store has to close before its backend is
                // replaced. The first round gets in because second is still null.
                second.reset();
                other = StoreBackend::Make(GetParam());
                std::string error;
                second = other->Open(error);
                ASSERT_NE(second, nullptr) << error;
            }
            // Both databases count accounts from the same start, so Ada and Cy share a number and
            // the tag alone keeps their user ids apart.
            EXPECT_EQ(second->CreateAccount(MakeBytes(16, 3), MakeBytes(32, 4), "Cy"), ada) << "the same number";
            second->CreateAccount(MakeBytes(16, 5), MakeBytes(32, 6), "Di");
            // The account number inside this id exists in the second database too; it must be
            // turned down for its tag and not resolved to Cy.
            EXPECT_FALSE(second->FindAccountNumber(first.front()).has_value()) << "another database's id";
            EXPECT_FALSE(m_Store->FindAccountNumber(second->GetUserId(ada)).has_value());
            break;
        case UserIdCase::Second::kSameDatabase:
            Restart();
            second = m_Store;
            break;
        case UserIdCase::Second::kSameDatabaseMadeBeforeTags:
            // Takes the database back to version 2, which had the statistics tables but no tag
            // column.
            m_Store.reset();
            m_Backend->Execute("ALTER TABLE schema_version DROP COLUMN user_id_tag");
            m_Backend->Execute("UPDATE schema_version SET version = 2");
            // The ids that version handed out.
            first = {MakeUserId(ada), MakeUserId(ada + 1)};
            m_Store = OpenStore();
            ASSERT_NE(m_Store, nullptr);
            second = m_Store;
            break;
        }
        const std::vector<std::uint64_t> ids = ListUserIds(*second);
        ASSERT_EQ(ids.size(), 2u);
        for (const std::uint64_t id : ids) {
            EXPECT_TRUE(IsValidUserId(id));
            // Either each id occurs once among the first opening's ids or none does; a partial
            // overlap fails in both kinds of case.
            EXPECT_EQ(std::count(first.begin(), first.end(), id), c.m_FlgSameIds ? 1 : 0) << id;
            EXPECT_EQ(second->FindAccountNumber(id), GetIdAccountNumber(id));
        }
        // Tag 0 and plain ids go together: with tag 0 a user id equals MakeUserId of the account
        // number.
        EXPECT_EQ(second->GetUserIdTag() == 0, c.m_FlgPlainIds);
        EXPECT_EQ(ids.front() == MakeUserId(ada), c.m_FlgPlainIds);
        // An account made now carries the same tag; the tag outlives a restart.
        const std::uint32_t tag = second->GetUserIdTag();
        const std::optional<std::uint32_t> later = second->CreateAccount(MakeBytes(16, 7), MakeBytes(32, 8), "Ed");
        ASSERT_TRUE(later.has_value());
        EXPECT_EQ(GetIdDatabaseTag(second->GetUserId(*later)), tag);
        // Restart reopens m_Backend's database, so the check is left out where second belongs to
        // the other backend.
        if (c.m_Second != UserIdCase::Second::kAnotherDatabase) {
            // second shares ownership with m_Store here. Kept, it would hold the database open and
            // Restart would be refused.
            second.reset();
            Restart();
            EXPECT_EQ(m_Store->GetUserIdTag(), tag);
        }
    }
}

TEST_P(LobbyStoreTest, FailedWriteIsLoggedAndRetriedWhileTheStoreGoesOn)
{
    SKIP_WITHOUT_DATABASE();
    const std::uint32_t ada = CreateAccount(1, "Ada");
    // Lets Ada's writes finish first, so that what fails after the block is Ben's account and the
    // friendship.
    ASSERT_TRUE(GetDatabaseStore().WaitUntilWritten(kGenerousWait));
    m_Backend->BlockWrites();
    const std::uint32_t ben = CreateAccount(2, "Ben");
    EXPECT_TRUE(m_Store->AddFriendship(ada, ben));
    const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
    // The failure happens on the writer thread, so the log is polled. The loop also ends at the
    // deadline, and the ASSERT after it decides which of the two it was.
    while (!m_Log.Contains("write failed") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(m_Log.Contains("> LobbyStoreWriter: " + m_Backend->GetLabel() + ": write failed ("));
    // The caller's side answers from memory meanwhile.
    EXPECT_TRUE(m_Store->AreFriends(ben, ada));
    // Served from numbers whose reservation was stored before the block, so it needs no new write.
    EXPECT_TRUE(m_Store->ReserveLobbyNumbers(4).has_value());
    m_Backend->ReleaseWrites();
    ASSERT_TRUE(GetDatabaseStore().WaitUntilWritten(kGenerousWait));
    EXPECT_GE(GetDatabaseStore().GetRetriedWriteCount(), 1u);
    EXPECT_TRUE(m_Log.Contains("write stored after"));
    // Memory answered for Ben above; only a fresh open shows that the retried writes reached the
    // database.
    Restart();
    EXPECT_TRUE(m_Store->FindAccount(ben).has_value());
    EXPECT_TRUE(m_Store->AreFriends(ada, ben));
}

TEST_P(LobbyStoreTest, NumbersOfWritesLostAtShutdownAreNotHandedOutAgain)
{
    SKIP_WITHOUT_DATABASE();
    CreateAccount(1, "Ada");
    ASSERT_TRUE(GetDatabaseStore().WaitUntilWritten(kGenerousWait));
    m_Backend->BlockWrites();
    // The number is handed out in memory while its row never gets stored.
    const std::uint32_t lost = CreateAccount(2, "Lost");
    const std::optional<std::uint32_t> lobby = m_Store->ReserveLobbyNumbers(16);
    ASSERT_TRUE(lobby.has_value());
    m_Store.reset(); // gives the write up after the shutdown grace
    EXPECT_TRUE(m_Log.Contains("gave up"));
    m_Backend->ReleaseWrites();
    m_Store = OpenStore();
    ASSERT_NE(m_Store, nullptr);
    EXPECT_FALSE(m_Store->FindAccount(lost).has_value());
    // Numbers are reserved in the database in blocks before they are given out. On a fresh
    // database the account sequence already stands at 65 while Lost has number 2, so the next open
    // starts beyond it even though the row is gone.
    EXPECT_GT(CreateAccount(3, "Next"), lost);
    // value_or(0) turns an empty answer into a failed comparison. *lobby + 15 is the last of the
    // 16 numbers reserved before the shutdown.
    EXPECT_GT(m_Store->ReserveLobbyNumbers(1).value_or(0), *lobby + 15);
}

TEST_P(LobbyStoreTest, SequenceWhoseRaiseCannotBeWrittenRunsDryAndRecovers)
{
    SKIP_WITHOUT_DATABASE();
    m_Backend->BlockWrites();
    // The numbers the open reserved serve, then reservations answer empty
    // (a create answers "failed") instead of handing out unwritten numbers.
    std::uint32_t highest = 0;
    int served = 0;
    // The bound of 1000 ends the loop if the store never runs dry; the count check after it then
    // fails.
    for (; served < 1000; ++served) {
        const std::optional<std::uint32_t> first = m_Store->ReserveLobbyNumbers(16);
        if (!first) break;
        highest = *first + 15;
    }
    // Exactly one block may be served, because the write that would reserve the next one is held
    // up. Numbers beyond it could be given out a second time after a restart.
    EXPECT_EQ(served, static_cast<int>(DatabaseLobbyStore::kLobbyBlock / 16));
    EXPECT_FALSE(m_Store->ReserveLobbyNumbers(16).has_value());
    m_Backend->ReleaseWrites();
    ASSERT_TRUE(GetDatabaseStore().WaitUntilWritten(kGenerousWait));
    const std::optional<std::uint32_t> next = m_Store->ReserveLobbyNumbers(16);
    ASSERT_TRUE(next.has_value());
    // Once the raise is written, reservations go on above the numbers already served and do not
    // start over.
    EXPECT_GT(*next, highest);
    Settle();
    Restart();
    EXPECT_GT(m_Store->ReserveLobbyNumbers(16).value_or(0), *next + 15);
}

TEST_P(LobbyStoreTest, StoreRefusesWhatItCouldNotReadBack)
{
    SKIP_WITHOUT_DATABASE();
    const std::uint32_t ada = CreateAccount(1, "Ada");
    const AccountFields good = MakeFields(5, "Good");
    // 64 bytes is one too many for a name; the 63 bytes further down are the longest that pass. In
    // between come a control character, a \xC3 that is not followed by a UTF-8 continuation byte,
    // an empty salt and a hash of 31 bytes.
    EXPECT_FALSE(m_Store->CreateAccount(good.m_Salt, good.m_KeyHash, std::string(64, 'a')).has_value());
    EXPECT_FALSE(m_Store->CreateAccount(good.m_Salt, good.m_KeyHash, "tab\there").has_value());
    EXPECT_FALSE(m_Store->CreateAccount(good.m_Salt, good.m_KeyHash, "bad \xC3(").has_value());
    EXPECT_FALSE(m_Store->CreateAccount({}, good.m_KeyHash, "Good").has_value());
    EXPECT_FALSE(m_Store->CreateAccount(good.m_Salt, MakeBytes(31, 0), "Good").has_value());
    EXPECT_FALSE(m_Store->SetPersonaName(ada, std::string(64, 'a')));
    EXPECT_TRUE(m_Store->CreateAccount(good.m_Salt, good.m_KeyHash, std::string(63, 'a')).has_value());
    Restart();
    // Ada and the 63-byte name. The refused calls must have left no rows, or this reopening would
    // fail or count more.
    EXPECT_EQ(m_Store->ListAccounts().size(), 2u);
    EXPECT_EQ(m_Store->FindAccount(ada)->m_PersonaName, "Ada");
}

TEST_P(LobbyStoreTest, FactoryOpensTheStoreOfItsAddressAndLogsNoPassword)
{
    SKIP_WITHOUT_DATABASE();
    const std::uint32_t ada = CreateAccount(1, "Ada");
    m_Store.reset();
    // Drops the lines logged by SetUp's opening, so that the message found below comes from the
    // factory.
    m_Log.Clear();
    std::string error;
    m_Store = middleware::client::lobby::OpenLobbyStore(m_Backend->GetAddress(), error);
    ASSERT_NE(m_Store, nullptr) << error;
    EXPECT_TRUE(m_Store->FindAccount(ada).has_value());
    EXPECT_TRUE(m_Log.Contains("opening database " + m_Backend->GetLabel()));
    const std::string password = m_Backend->GetPassword();
    // Kinds without a password have nothing to mask, so the checks apply only where one is set.
    if (!password.empty()) {
        EXPECT_NE(m_Backend->GetLabel().find("***"), std::string::npos);
        EXPECT_EQ(m_Log.GetText().find(password), std::string::npos);
        std::string refusal;
        // m_Store still holds the database, so this open is refused, which yields an error text to
        // search for the password as well.
        EXPECT_EQ(middleware::client::lobby::OpenLobbyStore(m_Backend->GetAddress(), refusal), nullptr);
        EXPECT_EQ(refusal.find(password), std::string::npos) << refusal;
    }
}

TEST_P(LobbyStoreTest, LockedSqliteFileIsRefusedAndLeftAsItWas)
{
    if (GetParam() != Kind::kSqlite) GTEST_SKIP() << "only an SQLite file has SQLite's lock";
    CreateAccount(1, "Ada");
    // The store has to let go of the file before the backend can take its lock.
    m_Store.reset();
    const std::string before = m_Backend->Dump();
    m_Backend->LockFile();
    std::string error;
    EXPECT_EQ(m_Backend->Open(error), nullptr);
    // The part after the label is SQLite's own message for a busy database.
    EXPECT_EQ(error, "database " + m_Backend->GetLabel() + ": database is locked");
    // Also ends the lock taken by LockFile; Dump and the next open need the file free.
    m_Backend->ReleaseWrites();
    EXPECT_EQ(m_Backend->Dump(), before);
    m_Store = OpenStore();
    EXPECT_EQ(m_Store->ListAccounts().size(), 1u);
}

TEST_P(LobbyStoreTest, FileThatIsNoDatabaseIsRefusedAndKept)
{
    if (GetParam() != Kind::kSqlite) GTEST_SKIP() << "only for an SQLite file";
    m_Store.reset();
    const std::string path = m_Backend->GetLabel();
    const std::string text = "not a database, but somebody's notes: keep them\n";
    // The write-ahead log and its shared-memory file belong to the database that is about to be
    // overwritten. They go too, so the text stands alone; removing a file that is not there is no
    // error.
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(path + suffix);
    {
        // The block closes the stream, so the text is on disk before the store opens the file.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
    }
    std::string error;
    EXPECT_EQ(m_Backend->Open(error), nullptr);
    EXPECT_EQ(error, "database " + path + ": file is not a database");
    std::ifstream file(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), text);
}

TEST_P(LobbyStoreTest, SqliteFileIsTheOwnersOnlyAndKeepsAWriteAheadLog)
{
    if (GetParam() != Kind::kSqlite) GTEST_SKIP() << "only for an SQLite file";
    const std::filesystem::perms permissions = std::filesystem::status(m_Backend->GetLabel()).permissions();
    // The mask drops bits such as set-user-ID and leaves the nine permission bits, which must read
    // 0600.
    EXPECT_EQ(permissions & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    sqlite3* database = nullptr;
    // A second, read-only connection beside the running store. Write-ahead logging is recorded in
    // the file itself, so this connection sees the mode that the store set.
    ASSERT_EQ(sqlite3_open_v2(m_Backend->GetLabel().c_str(), &database, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(database, "PRAGMA journal_mode", -1, &query, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)), "wal");
    // The statement has to be finalized before the close: sqlite3_close refuses with SQLITE_BUSY
    // while one is left.
    sqlite3_finalize(query);
    sqlite3_close(database);
}

// A row that breaks a limit: the open fails naming the database and the
// fault, and changes nothing.
struct BadRow {
    const char* m_Name;
    // The statements that damage a database holding accounts 1 and 2 (the
    // dialect's blob literal from StoreBackend::Blob).
    std::string (*m_Damage)(const StoreBackend& backend);
    // What the error says after "database <label>: ".
    const char* m_Fault;
};

// The number is text so that values outside 32 bits can be written, such as 4294967296. The values
// are pasted in unescaped, so a name must not contain a quote.
std::string InsertAccount(const StoreBackend& backend, const std::string& number, const std::string& saltHex,
                          const std::string& hashHex, const std::string& name)
{
    return "INSERT INTO lobby_accounts (number, salt, key_hash, persona_name) VALUES (" + number + ", " +
           backend.Blob(saltHex) + ", " + backend.Blob(hashHex) + ", '" + name + "')";
}

// Two hex digits make a byte, so 64 digits are a hash of valid length. The ShortKeyHash row uses
// 62 digits, which gives 31 bytes.
const std::string kHash32(64, 'a');

// Each row breaks one rule and leaves the rest intact, so that the expected fault is the one
// reported.
const BadRow kBadRows[] = {
    {"NameTooLong", [](const StoreBackend&) { return std::string("UPDATE lobby_accounts SET persona_name = '") +
                                                     std::string(64, 'x') + "' WHERE number = 2"; },
     "account 2: its persona name is longer than 63 bytes, holds a control character or is not UTF-8"},
    {"ShortKeyHash", [](const StoreBackend& b) { return InsertAccount(b, "3", "01", std::string(62, 'a'), "C"); },
     "account 3: its key hash has 31 bytes (32)"},
    {"EmptySalt", [](const StoreBackend& b) { return InsertAccount(b, "3", "", kHash32, "C"); },
     "account 3: its salt has 0 bytes (1..64)"},
    {"AccountNumberZero", [](const StoreBackend& b) { return InsertAccount(b, "0", "01", kHash32, "C"); },
     "an account number is 0, outside 1..4294967295"},
    {"AccountNumberAbove32Bits",
     [](const StoreBackend& b) { return InsertAccount(b, "4294967296", "01", kHash32, "C"); },
     "an account number is 4294967296, outside 1..4294967295"},
    {"FriendOfNobody",
     [](const StoreBackend&) { return std::string("INSERT INTO lobby_friendships (low, high) VALUES (1, 7)"); },
     "friendship (1, 7) names an account that does not exist"},
    {"FriendshipOutOfOrder",
     [](const StoreBackend&) { return std::string("INSERT INTO lobby_friendships (low, high) VALUES (2, 1)"); },
     "friendship (2, 1): the lower number does not come first"},
    {"SequenceBelowAnAccount",
     [](const StoreBackend&) {
         // 2 is the number Ben already has, so the next account would get it again. The sequence
         // must stand above the highest account; 4294967296 is the value once the last 32-bit
         // number is reserved.
         return std::string("UPDATE lobby_sequences SET next_unreserved = 2 WHERE name = 'account'");
     },
     "the account sequence stands at 2, not above the highest account (2) and at most 4294967296"},
    {"UnknownSequence",
     [](const StoreBackend&) {
         return std::string("INSERT INTO lobby_sequences (name, next_unreserved) VALUES ('other', 5)");
     },
     "lobby_sequences holds an unknown sequence"},
    {"TwoSchemaVersions",
     [](const StoreBackend&) { return std::string("INSERT INTO schema_version (version) VALUES (1)"); },
     "schema_version has 2 rows instead of 1"},
    {"UserIdTagAbove16Bits",
     [](const StoreBackend&) { return std::string("UPDATE schema_version SET user_id_tag = 65536"); },
     "the user id tag is 65536, outside 0..65535"},
    {"NegativeUserIdTag",
     [](const StoreBackend&) { return std::string("UPDATE schema_version SET user_id_tag = -1"); },
     "the user id tag is -1, outside 0..65535"},
};

TEST_P(LobbyStoreTest, BadRowsAreRefusedAndChangeNothing)
{
    SKIP_WITHOUT_DATABASE();
    CreateAccount(1, "Ada");
    CreateAccount(2, "Ben");
    // The tag is drawn per database, so it has to be remembered to rebuild the schema_version row
    // below.
    const std::string tag = std::to_string(m_Store->GetUserIdTag());
    m_Store.reset();
    for (const BadRow& row : kBadRows) {
        SCOPED_TRACE(row.m_Name);
        const std::string intact = m_Backend->Dump();
        m_Backend->Execute(row.m_Damage(*m_Backend));
        EXPECT_EQ(OpenFailure(), "database " + m_Backend->GetLabel() + ": " + row.m_Fault);
        // Put the database back for the next row by hand: every row of the
        // table starts from the same two accounts.
        m_Backend->Execute("DELETE FROM lobby_accounts WHERE number NOT IN (1, 2)");
        m_Backend->Execute("DELETE FROM lobby_friendships");
        m_Backend->Execute("DELETE FROM lobby_sequences WHERE name = 'other'");
        m_Backend->Execute("UPDATE lobby_accounts SET persona_name = 'Ben' WHERE number = 2");
        // 65 is where the sequence stands on a fresh database after two accounts, with 1..64
        // reserved.
        m_Backend->Execute("UPDATE lobby_sequences SET next_unreserved = 65 WHERE name = 'account'");
        // Removes the surplus version row as well as a damaged tag; the single row is then written
        // anew with the remembered tag.
        m_Backend->Execute("DELETE FROM schema_version");
        m_Backend->Execute("INSERT INTO schema_version (version, user_id_tag) VALUES (3, " + tag + ")");
        // Damage left behind would show up as the next row's fault, so the loop stops here. A new
        // kind of damage in kBadRows needs its own repair statement above.
        ASSERT_EQ(m_Backend->Dump(), intact);
    }
    m_Store = OpenStore();
    EXPECT_EQ(m_Store->ListAccounts().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Stores, LobbyStoreTest, ::testing::Values(Kind::kMemory, Kind::kSqlite, Kind::kPostgres),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             // The kind's name becomes the last part of the test name, where
                             // GoogleTest accepts only letters, digits and underscores and wants
                             // no duplicates.
                             return std::string(StoreBackend::GetKindName(info.param));
                         });

} // namespace
