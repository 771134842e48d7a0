#include "middleware/client/ClientIdentity.h"
#include "middleware/client/lobby/LobbyDirectory.h"
#include "middleware/client/lobby/MemoryLobbyStore.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::lobby {
namespace {

class RecordingListener final : public LobbyListener {
public:
    void OnLobbyEvent(const LobbyEvent& event) override { m_Events.push_back(event); }

    template <class Event>
    std::vector<Event> Take()
    {
        std::vector<Event> taken;
        for (const LobbyEvent& event : m_Events) {
            if (const Event* e = std::get_if<Event>(&event)) taken.push_back(*e);
        }
        m_Events.clear();
        return taken;
    }

    std::vector<LobbyEvent> m_Events;
};

// A directory on a memory store with a clock the test moves, and users that
// sign in on demand.
class LobbyRulesTest : public ::testing::Test {
protected:
    LobbyRulesTest() { m_Store.SetAcceptUnknownAccounts(true); }

    std::uint64_t SignIn(std::uint32_t account, std::string name = "player")
    {
        const std::uint64_t id = MakeUserId(account);
        m_Directory.SignIn(id, name, m_Listeners[id]);
        m_Listeners[id].m_Events.clear();
        return id;
    }
    RecordingListener& Heard(std::uint64_t id) { return m_Listeners[id]; }

    std::int64_t m_NowMs = 0;
    MemoryLobbyStore m_Store;
    LobbyDirectory m_Directory{m_Store, [this] { return m_NowMs; }};
    std::map<std::uint64_t, RecordingListener> m_Listeners;
};

TEST_F(LobbyRulesTest, LimitsHoldAtTheirCapsAndRefuseOneOver)
{
    enum class What { LobbyData, MemberData, Chat };
    struct Case {
        const char* name;
        What what;
        std::vector<std::pair<std::string, std::string>> before; // sets that fill the data first
        std::string key;
        std::size_t valueBytes;
        LobbyRefusal expected;
    };
    const std::string filler(4095, 'f');
    const Case cases[] = {
        {"lobby key of 255", What::LobbyData, {}, std::string(255, 'k'), 1, LobbyRefusal::None},
        {"lobby key of 256", What::LobbyData, {}, std::string(256, 'k'), 1, LobbyRefusal::BadKey},
        {"empty lobby key", What::LobbyData, {}, "", 1, LobbyRefusal::BadKey},
        {"lobby value of 4096", What::LobbyData, {}, "k", 4096, LobbyRefusal::None},
        {"lobby value of 4097", What::LobbyData, {}, "k", 4097, LobbyRefusal::BadValue},
        {"location of 1023", What::LobbyData, {}, "location", 1023, LobbyRefusal::None},
        // Three keys of 1 + 4,095 bytes leave 4,096: key "d" with 4,095 fills 16 KiB exactly.
        {"lobby data of 16384", What::LobbyData, {{"a", filler}, {"b", filler}, {"c", filler}}, "d", 4095,
         LobbyRefusal::None},
        {"lobby data of 16385", What::LobbyData, {{"a", filler}, {"b", filler}, {"c", filler}}, "d", 4096,
         LobbyRefusal::DataFull},
        {"member key of 256", What::MemberData, {}, std::string(256, 'k'), 1, LobbyRefusal::BadKey},
        {"member value of 4097", What::MemberData, {}, "k", 4097, LobbyRefusal::BadValue},
        {"member data of 8192", What::MemberData, {{"a", filler}}, "b", 4095, LobbyRefusal::None},
        {"member data of 8193", What::MemberData, {{"a", filler}}, "b", 4096, LobbyRefusal::DataFull},
        {"chat of 3072", What::Chat, {}, "", 3072, LobbyRefusal::None},
        {"chat of 3073", What::Chat, {}, "", 3073, LobbyRefusal::BadChat},
        {"empty chat", What::Chat, {}, "", 0, LobbyRefusal::BadChat},
    };
    std::uint32_t account = 1;
    for (const Case& c : cases) {
        const std::uint64_t owner = SignIn(account++);
        const std::uint64_t other = SignIn(account++);
        const std::uint64_t lobby = m_Directory.CreateLobby(owner, 2, 0).m_Lobby.m_Id;
        ASSERT_EQ(m_Directory.JoinLobby(other, lobby).m_Response, kEnterSuccess);
        for (const auto& [key, value] : c.before) {
            const LobbyRefusal filled = c.what == What::LobbyData ? m_Directory.SetLobbyData(owner, lobby, key, value)
                                                                  : m_Directory.SetMemberData(owner, lobby, key, value);
            ASSERT_EQ(filled, LobbyRefusal::None) << c.name;
        }
        const std::optional<LobbySnapshot> before = m_Directory.FindLobby(lobby);
        Heard(other).m_Events.clear();

        const std::string value(c.valueBytes, 'v');
        LobbyRefusal refusal = LobbyRefusal::None;
        switch (c.what) {
        case What::LobbyData: refusal = m_Directory.SetLobbyData(owner, lobby, c.key, value); break;
        case What::MemberData: refusal = m_Directory.SetMemberData(owner, lobby, c.key, value); break;
        case What::Chat:
            refusal = m_Directory.SendChat(owner, lobby,
                                           {reinterpret_cast<const std::uint8_t*>(value.data()), value.size()});
            break;
        }
        EXPECT_EQ(refusal, c.expected) << c.name;
        // A refusal changes nothing and tells nobody; an accepted set or chat
        // reaches the other member.
        EXPECT_EQ(Heard(other).m_Events.size(), c.expected == LobbyRefusal::None ? 1u : 0u) << c.name;
        if (c.expected != LobbyRefusal::None) {
            EXPECT_EQ(m_Directory.FindLobby(lobby), before) << c.name;
        }
    }
}

TEST_F(LobbyRulesTest, NumbersAreSignedDecimalsAndNothingElse)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"5", 5},
        {"-3", -3},
        {"0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseLobbyNumber(c.text), c.expected) << "'" << c.text << "'";
}

TEST_F(LobbyRulesTest, LobbyIdsComeFromReservedBlocksAndNeverReturn)
{
    const std::uint64_t user = SignIn(1);
    std::set<std::uint64_t> seen;
    std::uint64_t last = 0;
    for (int i = 0; i < 200; ++i) {
        const LobbyCreateAnswer created = m_Directory.CreateLobby(user, 2, 0);
        ASSERT_EQ(created.m_Result, kCreateOk);
        const std::uint64_t id = created.m_Lobby.m_Id;
        EXPECT_TRUE(IsValidLobbyId(id));
        EXPECT_EQ(GetIdUniverse(id), 1u);
        EXPECT_EQ(GetIdAccountType(id), 8u);
        EXPECT_EQ(GetIdInstance(id), 0x40000u);
        EXPECT_GT(id, last);
        last = id;
        EXPECT_TRUE(seen.insert(id).second);
        ASSERT_EQ(m_Directory.LeaveLobby(user, id), LobbyRefusal::None); // the lobby is deleted
    }
    // The next block is reserved while the current one still has numbers.
    const std::optional<std::uint32_t> next = m_Store.ReserveLobbyNumbers(1);
    ASSERT_TRUE(next);
    EXPECT_GT(*next, GetIdAccountNumber(last) + 1);

    // A directory started again on the same store hands out none of them.
    LobbyDirectory restarted(m_Store, [] { return std::int64_t{0}; });
    RecordingListener listener;
    restarted.SignIn(user, "player", listener);
    EXPECT_GT(restarted.CreateLobby(user, 2, 0).m_Lobby.m_Id, MakeLobbyId(*next));
}

TEST_F(LobbyRulesTest, ASearchListsAtMostFiftyLobbiesInIdOrder)
{
    std::vector<std::uint64_t> created;
    for (std::uint32_t user = 1; user <= 8; ++user) {
        const std::uint64_t id = SignIn(user);
        for (int i = 0; i < 8 && created.size() < 60; ++i) {
            created.push_back(m_Directory.CreateLobby(id, 2, 0).m_Lobby.m_Id);
        }
    }
    ASSERT_EQ(created.size(), 60u);
    const LobbySearchAnswer answer = m_Directory.SearchLobbies(MakeUserId(1), {});
    ASSERT_EQ(answer.m_Lobbies.size(), kMaxSearchResults);
    for (std::size_t i = 0; i < answer.m_Lobbies.size(); ++i) {
        EXPECT_EQ(answer.m_Lobbies[i].m_Id, created[i]);
        EXPECT_EQ(answer.m_Lobbies[i].m_MemberCount, 1);
    }
}

TEST_F(LobbyRulesTest, ASearchWithBadFiltersIsRefused)
{
    const std::uint64_t user = SignIn(1);
    m_Directory.CreateLobby(user, 2, 0);
    struct Case {
        const char* name;
        LobbySearch search;
    };
    LobbySearch tooMany;
    tooMany.m_Filters.assign(kMaxSearchFilters + 1, LobbyNumericalFilter{"k", 1, LobbyComparison::Equal});
    const Case cases[] = {
        {"empty key", {{{"", 1, LobbyComparison::Equal}}}},
        {"key of 256", {{{std::string(256, 'k'), 1, LobbyComparison::Equal}}}},
        {"unknown comparison", {{{"k", 1, static_cast<LobbyComparison>(4)}}}},
        {"too many filters", tooMany},
    };
    for (const Case& c : cases) {
        LobbyRefusal refusal = LobbyRefusal::None;
        EXPECT_TRUE(m_Directory.SearchLobbies(user, c.search, &refusal).m_Lobbies.empty()) << c.name;
        EXPECT_EQ(refusal, LobbyRefusal::BadFilters) << c.name;
    }
}

TEST_F(LobbyRulesTest, ACreateThatCannotReserveAnIdFailsAndChangesNothing)
{
    const std::uint64_t user = SignIn(1);
    m_Store.SetReservationFailure(true);
    EXPECT_EQ(m_Directory.CreateLobby(user, 2, 0).m_Result, kCreateFail);
    EXPECT_TRUE(m_Directory.GetLobbiesOf(user).empty());
    m_Store.SetReservationFailure(false);
    EXPECT_EQ(m_Directory.CreateLobby(user, 2, 0).m_Result, kCreateOk);
}

TEST_F(LobbyRulesTest, JoiningAgainAnswersSuccessAndTellsNobody)
{
    const std::uint64_t owner = SignIn(1);
    const std::uint64_t guest = SignIn(2);
    const std::uint64_t lobby = m_Directory.CreateLobby(owner, 2, 0).m_Lobby.m_Id;
    ASSERT_EQ(m_Directory.JoinLobby(guest, lobby).m_Response, kEnterSuccess);
    EXPECT_EQ(Heard(owner).Take<LobbyMemberEvent>().size(), 1u);
    const LobbyJoinAnswer again = m_Directory.JoinLobby(guest, lobby);
    EXPECT_EQ(again.m_Response, kEnterSuccess);
    EXPECT_EQ(again.m_Lobby.m_Members.size(), 2u);
    EXPECT_TRUE(Heard(owner).m_Events.empty());
}

TEST_F(LobbyRulesTest, SigningOutLeavesEveryLobbyAsTheChangeGiven)
{
    const std::uint64_t a = SignIn(1);
    const std::uint64_t b = SignIn(2);
    const std::uint64_t first = m_Directory.CreateLobby(a, 2, 0).m_Lobby.m_Id;
    const std::uint64_t second = m_Directory.CreateLobby(a, 0, 0).m_Lobby.m_Id;
    m_Directory.JoinLobby(b, first);
    m_Directory.JoinLobby(b, second);
    m_Directory.SignOut(a, kMemberDisconnected);
    const std::vector<LobbyMemberEvent> heard = Heard(b).Take<LobbyMemberEvent>();
    ASSERT_EQ(heard.size(), 2u);
    for (const LobbyMemberEvent& event : heard) {
        EXPECT_EQ(event.m_Member, a);
        EXPECT_EQ(event.m_Change, kMemberDisconnected);
        EXPECT_EQ(event.m_Owner, b);
    }
    EXPECT_FALSE(m_Directory.IsSignedIn(a));
    EXPECT_EQ(m_Directory.CreateLobby(a, 2, 0).m_Result, kCreateFail);
}

TEST_F(LobbyRulesTest, TicketVerdicts)
{
    const std::vector<std::uint8_t> ticket(64, 0x5A);
    struct Case {
        const char* name;
        std::uint64_t target;        // 0: anyone; 1: the asker; 2: a third user
        bool cancel;
        bool claimOther;             // the asker names the third user as the owner
        bool ownerSignsOut;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"for the asker", 1, false, false, false, kAuthOk},
        {"for anyone", 0, false, false, false, kAuthOk},
        {"cancelled", 1, true, false, false, kAuthCancelled},
        {"claimed by another user", 1, false, true, false, kAuthInvalid},
        {"meant for another", 2, false, false, false, kAuthInvalid},
        {"owner signed out", 1, false, false, true, kAuthOwnerSignedOut},
    };
    std::uint32_t account = 1;
    for (const Case& c : cases) {
        const std::uint64_t owner = SignIn(account++);
        const std::uint64_t asker = SignIn(account++);
        const std::uint64_t third = SignIn(account++);
        std::vector<std::uint8_t> own = ticket;
        own[0] = static_cast<std::uint8_t>(account); // a ticket of its own per case
        const std::uint64_t target = c.target == 1 ? asker : c.target == 2 ? third : 0;
        ASSERT_EQ(m_Directory.RegisterTicket(owner, own, target), LobbyRefusal::None);
        if (c.cancel) m_Directory.CancelTicket(owner, own);
        if (c.ownerSignsOut) m_Directory.SignOut(owner, kMemberLeft);
        ASSERT_EQ(m_Directory.CheckTicket(asker, own, c.claimOther ? third : owner), LobbyRefusal::None);
        const auto verdicts = Heard(asker).Take<LobbyTicketVerdictEvent>();
        ASSERT_EQ(verdicts.size(), 1u) << c.name;
        EXPECT_EQ(verdicts[0].m_Verdict, c.expected) << c.name;
        EXPECT_EQ(verdicts[0].m_ClaimedOwner, c.claimOther ? third : owner) << c.name;
    }
}

TEST_F(LobbyRulesTest, AnUnknownTicketWaitsTwoSecondsForItsRegistration)
{
    const std::uint64_t owner = SignIn(1);
    const std::uint64_t asker = SignIn(2);
    const std::vector<std::uint8_t> late(64, 1);
    const std::vector<std::uint8_t> never(64, 2);

    m_Directory.CheckTicket(asker, late, owner);
    m_Directory.CheckTicket(asker, never, owner);
    EXPECT_TRUE(Heard(asker).m_Events.empty());
    EXPECT_EQ(m_Directory.NextWakeMs(), 2000);

    m_NowMs = 1000;
    m_Directory.ExpireWaits();
    m_Directory.RegisterTicket(owner, late, asker);
    auto verdicts = Heard(asker).Take<LobbyTicketVerdictEvent>();
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].m_Verdict, kAuthOk);

    m_NowMs = 1999;
    m_Directory.ExpireWaits();
    EXPECT_TRUE(Heard(asker).m_Events.empty());
    m_NowMs = 2000;
    m_Directory.ExpireWaits();
    verdicts = Heard(asker).Take<LobbyTicketVerdictEvent>();
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].m_Verdict, kAuthInvalid);
    EXPECT_FALSE(m_Directory.NextWakeMs());

    // The same asker may check again.
    m_Directory.CheckTicket(asker, late, owner);
    verdicts = Heard(asker).Take<LobbyTicketVerdictEvent>();
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].m_Verdict, kAuthOk);
}

TEST_F(LobbyRulesTest, TicketsOfBadLengthsOrOfAnotherOwnerAreRefused)
{
    const std::uint64_t owner = SignIn(1);
    const std::uint64_t thief = SignIn(2);
    const std::vector<std::uint8_t> ticket(64, 7);
    EXPECT_EQ(m_Directory.RegisterTicket(owner, {}, 0), LobbyRefusal::BadTicket);
    EXPECT_EQ(m_Directory.RegisterTicket(owner, std::vector<std::uint8_t>(1025, 1), 0), LobbyRefusal::BadTicket);
    EXPECT_EQ(m_Directory.RegisterTicket(owner, std::vector<std::uint8_t>(1024, 1), 0), LobbyRefusal::None);
    EXPECT_EQ(m_Directory.RegisterTicket(owner, ticket, 0), LobbyRefusal::None);
    EXPECT_EQ(m_Directory.RegisterTicket(thief, ticket, 0), LobbyRefusal::BadTicket);
    EXPECT_EQ(m_Directory.CheckTicket(thief, std::vector<std::uint8_t>(1025, 1), owner), LobbyRefusal::BadTicket);
}

TEST_F(LobbyRulesTest, PersonaNamesAreCleanedAndCutAtACharacter)
{
    struct Case {
        std::string name;
        std::string expected;
    };
    std::string accents;
    for (int i = 0; i < 40; ++i) accents += "\xC3\xA9"; // 80 bytes of two-byte characters
    const Case cases[] = {
        {"plain", "plain"},
        {"tab\there\n", "tab?here?"},
        {std::string(70, 'x'), std::string(63, 'x')},
        {accents, accents.substr(0, 62)},
    };
    for (const Case& c : cases) EXPECT_EQ(CleanPersonaName(c.name), c.expected);

    const std::uint64_t user = SignIn(1, "bell\a");
    EXPECT_EQ(m_Directory.GetPersonaName(user), "bell?");
}

TEST(MemoryLobbyStoreTest, AccountsAndSymmetricFriendships)
{
    MemoryLobbyStore store;
    const auto first = store.CreateAccount({1}, {2}, "one");
    const auto second = store.CreateAccount({3}, {4}, "two");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, 1u);
    EXPECT_EQ(*second, 2u);
    EXPECT_EQ(store.FindAccount(*second)->m_PersonaName, "two");
    EXPECT_TRUE(store.SetPersonaName(*second, "deux"));
    EXPECT_FALSE(store.SetPersonaName(99, "nobody"));
    EXPECT_EQ(store.ListAccounts().size(), 2u);

    EXPECT_TRUE(store.AddFriendship(2, 1));
    EXPECT_FALSE(store.AddFriendship(1, 2)); // the same pair
    EXPECT_FALSE(store.AddFriendship(1, 1));
    EXPECT_FALSE(store.AddFriendship(1, 99)); // no such account
    EXPECT_TRUE(store.AreFriends(1, 2));
    EXPECT_EQ(store.ListFriendships(), (std::vector<LobbyFriendship>{{1, 2}}));
    EXPECT_TRUE(store.RemoveFriendship(1, 2));
    EXPECT_FALSE(store.RemoveFriendship(2, 1));
    EXPECT_FALSE(store.AreFriends(2, 1));
}

} // namespace
} // namespace middleware::client::lobby
