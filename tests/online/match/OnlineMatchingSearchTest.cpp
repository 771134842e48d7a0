// The room search of the program's match layer on an in-process hub: the
// filters the search sends, in order; which listed lobbies become results
// and what they read; the ping classes of their estimates; how the search
// ends on each kind of answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/Renderer.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/RoomPingClass.h"
#include "app/online/transport/OnlinePlayAccount.h"
#include "app/onlinebase/LobbyDataKeys.h"
#include "app/onlinebase/OnlineAccountData.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientHub.h"
#include "tarn_test/ManualOnlineClock.h"

namespace application {
namespace {

using middleware::client::Client;
using middleware::client::ClientMatchmaking;
using Filter = ClientMatchmaking::SearchFilterCall;

// Drives room searches through their separate steps: DoSearchRoom() takes the request, a run of
// the procedure or a frame step sends it, and Pump() delivers the list, upon which the layer ends
// the search. SearchHub sets this up with client 0 as the searcher and further clients as lobby
// owners, and its Search() does the steps in one go. Tests about the states in between make the
// calls themselves. Outcomes are read from the results, the busy flag, the sent filters, the call
// trace and the last error: 0 after a list with lobbies, 8 after an empty one, 1 after a failure.
constexpr std::int32_t kEqual = 0;
constexpr std::int32_t kAtMost = -2;
constexpr std::int32_t kAtLeast = 2;

// Builds an expected entry to compare with what the client recorded. The value is what the lobby's
// number is held against: "net_level", 3, kAtMost asks for lobbies with 3 or less.
Filter Numeric(const char* key, std::int32_t value, std::int32_t comparison) { return {key, value, comparison, false}; }
// A distance filter has no key or comparison. The last field, true here and false in Numeric(),
// tells the two kinds apart.
Filter Distance(std::int32_t distance) { return {std::string(), distance, 0, true}; }

// An account whose status, record and completion rate the test sets.
class TestAccount final : public OnlinePlayAccount {
public:
    int GetStatus() const override { return m_Status; }
    int GetLastError() const override { return 0; }
    void PlayableConfirm(int /*userId*/) override {}
    void Confirm(int /*userId*/) override {}
    // Null stands for an account without a record, a case in which the ranked search has no
    // completion rate to go by.
    OnlineAccountData* GetPlayRecord() override { return m_FlgHasRecord ? &m_Data : nullptr; }
    bool IsInviteAccepted() const override { return false; }
    int GetIdleAccountInviteAccepted() const override { return 0; }
    int GetAnyAccountInviteAccepted() const override { return 0; }

    // Many ranked games started, none finished.
    void SetLowCompletionRate()
    {
        // 0 finished of 100 started is a rate of 0. The filter test expects this to raise the
        // "battle_complete_preference" filter from 0 to 1.
        m_Data.m_PlayRecord.m_RankStartCount = 100;
        m_Data.m_PlayRecord.m_RankEndCount = 0;
    }

    int m_Status = kStatusOnline;
    bool m_FlgHasRecord = true;
    OnlineAccountData m_Data;
};

// A hub with a searching match layer on client 0 and owners 1..n that each
// create one lobby.
class SearchHub {
public:
    using Data = std::vector<std::pair<std::string, std::string>>;

    // Builds owners + 1 clients, so client k is also owner k, and 0 owners leaves the searcher
    // alone. The logons are pumped through before the layer is built on client 0.
    explicit SearchHub(int owners)
    {
        for (int k = 0; k <= owners; ++k) {
            const std::uint64_t id = middleware::client::MakeUserId(static_cast<std::uint32_t>(700 + k));
            auto client = std::make_unique<Client>(m_Hub.CreateTransport(id, "user" + std::to_string(k)));
            client->SetLobbyLink(m_Hub.CreateLobbyLink(id));
            m_Hub.SetLoggedOn(id, true);
            m_Clients.push_back(std::move(client));
        }
        Pump();
        OnlineMatchingImpl::Wiring wiring;
        wiring.m_Client = m_Clients[0].get();
        m_Layer = std::make_unique<OnlineMatchingImpl>(wiring);
        m_Layer->SetBookingSourcesForTesting(&m_Account, nullptr, nullptr);
    }
    ~SearchHub()
    {
        // The layer holds a plain pointer to client 0, and the clients use transports and links
        // made by the hub, so the layer goes first, then the clients, then the hub as a member.
        m_Layer.reset();
        m_Clients.clear();
    }
    // The layer keeps the address of m_Account inside this object, so a copy would leave it
    // pointing into the wrong one.
    SearchHub(const SearchHub&) = delete;
    SearchHub& operator=(const SearchHub&) = delete;

    void Pump()
    {
        // Clients run one after another, so what a later client causes for an earlier one is
        // picked up in the next round. Several rounds let such exchanges settle.
        for (int round = 0; round < 4; ++round) {
            for (const auto& client : m_Clients) client->RunCallbacks();
        }
    }

    // A public lobby of owner k (1..n) with the data of a listed player-match
    // room named "room<k>", changed by `changes` (an empty value removes the
    // key).
    std::uint64_t CreateLobby(int k, const Data& changes = {})
    {
        using namespace middleware::client;
        // Owner numbers start at 1, as client 0 is the searcher. A number above the owner count
        // throws from at().
        Client& owner = *m_Clients.at(static_cast<std::size_t>(k));
        ClientCallResult<LobbyCreated_t> result(owner.Callbacks());
        // Stays 0 if the lobby is not created. The callback writes it during the Pump() below,
        // while both it and the call result are still in scope.
        std::uint64_t lobby = 0;
        constexpr std::int32_t kPublic = 2;
        result.Set(owner.Matchmaking().CreateLobby(kPublic, 2),
                   [&lobby](const LobbyCreated_t& created, bool /*ioFailure*/) { lobby = created.m_ulSteamIDLobby; });
        Pump();
        Data data = {{LobbyDataKeys::kLobbyName, "room" + std::to_string(k)},
                     {LobbyDataKeys::kOwnerId, std::to_string(Id(k))},
                     {LobbyDataKeys::kBetaVersion, "100"},
                     {LobbyDataKeys::kMatchingType, "1"}};
        // Changes go behind the defaults and are written later, so they win: {kMatchingType, "0"}
        // replaces the "1" set just before it.
        data.insert(data.end(), changes.begin(), changes.end());
        for (const auto& [key, value] : data) owner.Matchmaking().SetLobbyData(lobby, key, value);
        // Lets the data reach the hub, so that a search started right after this call can filter
        // on it.
        Pump();
        return lobby;
    }

    // Asks for a search and lets the hub answer it.
    void Search(const RoomOption& option, bool friendsOnly = false)
    {
        m_Layer->DoSearchRoom(option, 10, friendsOnly ? 1 : 0);
        // The request alone sends nothing; this run of the procedure passes the filters and the
        // search to the client.
        m_Layer->RunProcedureForTesting();
        Pump();
    }

    OnlineMatchingImpl& Layer() { return *m_Layer; }
    middleware::client::ClientHub& Hub() { return m_Hub; }
    Client& Searcher() { return *m_Clients[0]; }
    TestAccount& Account() { return m_Account; }
    std::uint64_t Id(int k) const { return m_Clients.at(static_cast<std::size_t>(k))->User().GetSteamID(); }
    std::vector<Filter> SentFilters() const { return m_Clients[0]->Matchmaking().GetLastSearchFiltersForTesting(); }

    // Copies the results out, so a list taken here keeps its contents when a later search on the
    // same layer replaces them.
    std::vector<RoomSearchResult> Results() const
    {
        std::vector<RoomSearchResult> results;
        for (int i = 0; i < m_Layer->GetSearchResultCount(); ++i) results.push_back(m_Layer->GetSearchResult(i));
        return results;
    }
    // Finds a result by lobby id, so the tests need not rely on the order in which the hub lists
    // lobbies.
    std::optional<RoomSearchResult> ResultOf(std::uint64_t lobby) const
    {
        for (const RoomSearchResult& result : Results()) {
            if (result.m_LobbyId == lobby) return result;
        }
        return std::nullopt;
    }

private:
    middleware::client::ClientHub m_Hub;
    std::vector<std::unique_ptr<Client>> m_Clients;
    TestAccount m_Account;
    std::unique_ptr<OnlineMatchingImpl> m_Layer;
};

// Init() leaves the other options at their defaults. For a player match these add no option
// filters, just type, version and distance, as the filter test shows.
RoomOption OptionOf(std::int32_t matchingType)
{
    RoomOption option;
    option.Init(matchingType);
    return option;
}

std::size_t CountOf(const std::vector<std::string>& trace, const std::string& name)
{
    return static_cast<std::size_t>(std::count(trace.begin(), trace.end(), name));
}

// ----- Ping classes --------------------------------------------------------------------------------

TEST(OnlineMatchingSearchTest, PingClassesFollowTheConnectionLevelsAndNoEstimateIsClassThree)
{
    // Both sides of each limit are covered: class 0 ends at 50, class 1 at 83 and class 2 at 150.
    // 0 and -1 are no estimates and share class 3 with the slowest connections.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {1, 0}, {50, 0}, {51, 1}, {67, 1}, {83, 1}, {84, 2}, {150, 2}, {151, 3}, {5000, 3}, {0, 3}, {-1, 3},
    };
    for (const auto& [ping, pingClass] : cases) EXPECT_EQ(RoomPingClass::FromPing(ping), pingClass) << ping;
}

TEST(OnlineMatchingSearchTest, ListedRoomsTakeTheirPingAndClassFromTheLocations)
{
    struct Case {
        const char* m_Location; // "" none
        std::int32_t m_Ping;
        std::int32_t m_Class;
    };
    // The number behind "tarn1:" comes back as the ping, so "tarn1:84" reads 84 and falls in class
    // 2. No location, or one with another prefix, gives -1 and class 3.
    const Case cases[] = {
        {"tarn1:50", 50, 0},  {"tarn1:67", 67, 1}, {"tarn1:84", 84, 2}, {"tarn1:150", 150, 2},
        {"tarn1:151", 151, 3}, {"", -1, 3},         {"elsewhere:20", -1, 3},
    };
    SearchHub hub(static_cast<int>(std::size(cases)));
    std::vector<std::uint64_t> lobbies;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        // An empty location removes the key, which makes that lobby one without a location rather
        // than one with a blank value.
        lobbies.push_back(hub.CreateLobby(static_cast<int>(k) + 1, {{LobbyDataKeys::kLocation, cases[k].m_Location}}));
    }
    hub.Search(OptionOf(RoomOption::kMatchingTypePlayer));
    EXPECT_EQ(hub.Layer().GetLastError(), 0);
    ASSERT_EQ(hub.Results().size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const std::optional<RoomSearchResult> result = hub.ResultOf(lobbies[k]);
        ASSERT_TRUE(result) << cases[k].m_Location;
        EXPECT_EQ(result->m_PingMs, cases[k].m_Ping) << cases[k].m_Location;
        EXPECT_EQ(result->m_Detail.m_DelayLevel, cases[k].m_Class) << cases[k].m_Location;
    }
    // The table of measured delays holds each estimate at its result's index.
    const std::vector<RoomSearchResult> results = hub.Results();
    for (std::size_t r = 0; r < results.size(); ++r) {
        // Results without an estimate are passed over; this test makes no claim about their places
        // in the table.
        if (results[r].m_PingMs > 0) {
            EXPECT_EQ(hub.Layer().RoomForTesting().m_SearchDelays[r], results[r].m_PingMs) << r;
        }
    }
}

TEST(OnlineMatchingSearchTest, TheNetLevelKeepsClassesUpToItAndRoomsWithoutAnEstimate)
{
    SearchHub hub(3);
    const std::uint64_t none = hub.CreateLobby(1);
    const std::uint64_t near = hub.CreateLobby(2, {{LobbyDataKeys::kLocation, "tarn1:50"}});
    const std::uint64_t far = hub.CreateLobby(3, {{LobbyDataKeys::kLocation, "tarn1:151"}});
    struct Case {
        std::int32_t m_NetLevel;
        std::vector<std::uint64_t> m_Listed;
    };
    // At level 2 the far room (151, class 3) is dropped, while the room without an estimate stays
    // although it also reads class 3. So the class alone does not decide: a missing estimate is
    // let through at every level tested. The lobbies differ in nothing but name, owner and
    // location, so the sent "net_level" filter cannot be what separates them.
    const Case cases[] = {
        {0, {none, near}}, {1, {none, near}}, {2, {none, near}}, {3, {none, near, far}}, {4, {none, near, far}},
    };
    // One hub serves all levels, so this also checks that each search replaces the results of the
    // one before.
    for (const Case& c : cases) {
        RoomOption option = OptionOf(RoomOption::kMatchingTypePlayer);
        option.m_NetLevel = c.m_NetLevel;
        hub.Search(option);
        std::vector<std::uint64_t> listed;
        for (const RoomSearchResult& result : hub.Results()) listed.push_back(result.m_LobbyId);
        // Both lists are sorted because the order of results is not under test here.
        std::sort(listed.begin(), listed.end());
        std::vector<std::uint64_t> expected = c.m_Listed;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected) << c.m_NetLevel;
        const std::optional<RoomSearchResult> unmeasured = hub.ResultOf(none);
        ASSERT_TRUE(unmeasured) << c.m_NetLevel;
        EXPECT_EQ(unmeasured->m_PingMs, -1);
        EXPECT_EQ(unmeasured->m_Detail.m_DelayLevel, 3);
    }
}

// ----- Filters -------------------------------------------------------------------------------------

TEST(OnlineMatchingSearchTest, TheFiltersGoOutInOrderAndAnyValuesSendNone)
{
    // Gives each option a set value, so each one that has a filter must send it. 0 counts as a set
    // value too, as "voice_chat" shows.
    const auto every = [](std::int32_t matchingType) {
        RoomOption option = OptionOf(matchingType);
        option.m_RoundTime = 2;
        option.m_VoiceChat = 0;
        option.m_PlayerLevel = 1;
        option.m_NetLevel = 3;
        option.m_VsMode = 1;
        option.m_PeopleCapacity = 3;
        option.m_BattleComplete = 0;
        option.m_Region = 0;
        return option;
    };
    // The expected list is split where the distance filter goes, since the distance and the
    // completion filters behind it vary by case. m_RoundTime is sent twice: as "play_time" in this
    // part and as "round_time" at the very end.
    const std::vector<Filter> before = {Numeric("matching_type", 1, kEqual), Numeric("beta_version", 100, kEqual),
                                        Numeric("play_time", 2, kEqual),     Numeric("voice_chat", 0, kEqual),
                                        Numeric("player_level", 1, kEqual),  Numeric("net_level", 3, kAtMost)};
    const std::vector<Filter> after = {Numeric("vs_mode", 1, kEqual), Numeric("people_capacity", 3, kEqual),
                                       Numeric("round_time", 2, kEqual)};
    // Takes the first list by value and appends to that copy, so the shared parts stay unchanged
    // for the next case.
    const auto join = [](std::vector<Filter> a, const std::vector<Filter>& b, const std::vector<Filter>& c) {
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), c.begin(), c.end());
        return a;
    };
    std::vector<Filter> rankedBefore = before;
    // Entry 0 is "matching_type", the one value in this part that differs for a ranked search.
    // Keep it first in the list above.
    rankedBefore[0].m_Value = 0;

    enum class AccountState { Ready, ReadyLowRate, Offline, NoRecord };
    struct Case {
        const char* m_Name;
        RoomOption m_Option;
        AccountState m_Account;
        std::vector<Filter> m_Expected;
    };
    // m_Region = 0 narrows the distance to 1 in ranked searches, while a player match with the
    // same region still sends 3. "battle_complete_level" follows the option, 0 when set so and 1
    // by default, whatever the account's state. "battle_complete_preference" depends on the
    // account: 1 with a low rate, 0 with an untouched record, and not sent at all when the account
    // is offline or has no record.
    const Case cases[] = {
        {"player, every filter", every(1), AccountState::Ready, join(before, {Distance(3)}, after)},
        {"ranked, ready, low completion rate", every(0), AccountState::ReadyLowRate,
         join(rankedBefore,
              {Distance(1), Numeric("battle_complete_preference", 1, kAtLeast),
               Numeric("battle_complete_level", 0, kAtMost)},
              after)},
        {"ranked, not signed in", every(0), AccountState::Offline,
         join(rankedBefore, {Distance(1), Numeric("battle_complete_level", 0, kAtMost)}, after)},
        {"ranked, no record", every(0), AccountState::NoRecord,
         join(rankedBefore, {Distance(1), Numeric("battle_complete_level", 0, kAtMost)}, after)},
        {"player, defaults", OptionOf(1), AccountState::Ready,
         {Numeric("matching_type", 1, kEqual), Numeric("beta_version", 100, kEqual), Distance(3)}},
        {"invite only, defaults", OptionOf(2), AccountState::Ready,
         {Numeric("matching_type", 2, kEqual), Numeric("beta_version", 100, kEqual), Distance(3)}},
        {"ranked, defaults", OptionOf(0), AccountState::Ready,
         {Numeric("matching_type", 0, kEqual), Numeric("beta_version", 100, kEqual), Distance(3),
          Numeric("battle_complete_preference", 0, kAtLeast), Numeric("battle_complete_level", 1, kAtMost)}},
    };
    for (const Case& c : cases) {
        // A new hub per case keeps account state and recorded filters from carrying over. No
        // lobbies are needed, since just the sent filters are compared.
        SearchHub hub(0);
        TestAccount& account = hub.Account();
        // The offline case still has its record, so it shows that the status by itself is enough
        // to hold back the preference filter.
        account.m_Status = c.m_Account == AccountState::Offline ? OnlinePlayAccount::kStatusLogin
                                                                : OnlinePlayAccount::kStatusOnline;
        account.m_FlgHasRecord = c.m_Account != AccountState::NoRecord;
        if (c.m_Account == AccountState::ReadyLowRate) account.SetLowCompletionRate();
        hub.Search(c.m_Option);
        EXPECT_EQ(hub.SentFilters(), c.m_Expected) << c.m_Name;
    }
}

TEST(OnlineMatchingSearchTest, TheLobbyServiceAppliesTheSentFilters)
{
    SearchHub hub(3);
    const std::uint64_t ranked = hub.CreateLobby(1, {{LobbyDataKeys::kMatchingType, "0"}});
    // The length is written under both keys because a search with a round time filters on both; a
    // lobby with just one of them would not match this case cleanly.
    const std::uint64_t shortRounds = hub.CreateLobby(2, {{LobbyDataKeys::kPlayTime, "0"},
                                                          {LobbyDataKeys::kRoundTime, "0"}});
    const std::uint64_t longRounds = hub.CreateLobby(3, {{LobbyDataKeys::kPlayTime, "2"},
                                                         {LobbyDataKeys::kRoundTime, "2"}});
    hub.Search(OptionOf(RoomOption::kMatchingTypePlayer));
    EXPECT_FALSE(hub.ResultOf(ranked));
    EXPECT_TRUE(hub.ResultOf(shortRounds));
    EXPECT_TRUE(hub.ResultOf(longRounds));
    RoomOption option = OptionOf(RoomOption::kMatchingTypePlayer);
    // 0 is a real choice, not "any": it asks for "play_time" and "round_time" equal to 0, so the
    // lobby with 2 drops out.
    option.m_RoundTime = 0;
    hub.Search(option);
    ASSERT_EQ(hub.Results().size(), 1u);
    EXPECT_EQ(hub.Results()[0].m_LobbyId, shortRounds);
}

// ----- Results -------------------------------------------------------------------------------------

TEST(OnlineMatchingSearchTest, LobbiesWithoutAnOwnerOrOfAnotherVersionGiveNoResultsAndNoError)
{
    // An owner must be present, be a number and be a user's id: a lobby id is a valid number but
    // of the wrong kind. The version must be exactly 100, so a missing one and -100 fail as well.
    const SearchHub::Data rejected[] = {
        {{LobbyDataKeys::kOwnerId, ""}},
        {{LobbyDataKeys::kOwnerId, "owner"}},
        {{LobbyDataKeys::kOwnerId, std::to_string(middleware::client::MakeLobbyId(9))}},
        {{LobbyDataKeys::kBetaVersion, "99"}},
        {{LobbyDataKeys::kBetaVersion, ""}},
        {{LobbyDataKeys::kBetaVersion, "-100"}},
    };
    SearchHub hub(static_cast<int>(std::size(rejected)));
    for (std::size_t k = 0; k < std::size(rejected); ++k) hub.CreateLobby(static_cast<int>(k) + 1, rejected[k]);
    // The service's version filter already drops some; the rest are dropped here.
    hub.Layer().SetTracingForTesting(true);
    hub.Search(OptionOf(RoomOption::kMatchingTypePlayer));
    // Shows that the layer itself read and refused some lobbies. Without this check the empty
    // result could come from the service's filter alone.
    EXPECT_GT(CountOf(hub.Layer().TakeTraceForTesting(), "ReadListedLobby"), 0u);
    EXPECT_FALSE(hub.Layer().IsBusy());
    // The service did list lobbies, so the search ends without an error even though none was
    // accepted. Error 8 belongs to an empty list.
    EXPECT_EQ(hub.Layer().GetLastError(), 0);
    EXPECT_EQ(hub.Layer().GetSearchResultCount(), 0);
}

TEST(OnlineMatchingSearchTest, TheEleventhAcceptableLobbyIsNotRead)
{
    struct Case {
        const char* m_Name;
        int m_Unacceptable; // the first lobbies, without an owner
        std::size_t m_Read;
    };
    // Reading stops once ten lobbies are accepted, and refused ones do not count towards the ten.
    // With twelve good lobbies 10 are read; with two ownerless ones in front it takes 2 + 10 = 12
    // reads to fill the list.
    const Case cases[] = {{"twelve acceptable", 0, 10}, {"two without an owner first", 2, 12}};
    for (const Case& c : cases) {
        SearchHub hub(12);
        for (int k = 1; k <= 12; ++k) {
            hub.CreateLobby(k, k <= c.m_Unacceptable ? SearchHub::Data{{LobbyDataKeys::kOwnerId, ""}}
                                                      : SearchHub::Data{});
        }
        // Switched on after the lobbies are made, so the trace covers the search.
        hub.Layer().SetTracingForTesting(true);
        hub.Search(OptionOf(RoomOption::kMatchingTypePlayer));
        const std::vector<std::string> trace = hub.Layer().TakeTraceForTesting();
        EXPECT_EQ(CountOf(trace, "ReadListedLobby"), c.m_Read) << c.m_Name;
        EXPECT_EQ(hub.Layer().GetSearchResultCount(), 10) << c.m_Name;
        // The delay-measure timer restarts before any lobby is read.
        const auto restart = std::find(trace.begin(), trace.end(), "RestartDelayMeasure");
        // Compares positions in the trace. If the restart were missing, its position would be the
        // end and the check would fail.
        EXPECT_LT(restart, std::find(trace.begin(), trace.end(), "ReadListedLobby")) << c.m_Name;
    }
}

// The listed rooms' probes are timed from the search's answer: the timer
// that the second probe's send time reads starts again there.
TEST(OnlineMatchingSearchTest, TheSearchsAnswerRestartsTheRoundTripTimer)
{
    SearchHub hub(1);
    hub.CreateLobby(1);
    tarn_test::ManualOnlineClock clock(&hub.Hub());
    OnlineMatchingGameSync& sync = hub.Layer().GameSyncForTesting();
    // Sets up an old measurement, started 100 ms before the search and with 9 ms elapsed. Both
    // values must be replaced, so a timer that merely kept running would fail the checks.
    sync.m_RoundTripStartMs = clock.NowMs();
    sync.m_RoundTripElapsedMs = 9;
    clock.AdvanceMs(100);
    hub.Search(OptionOf(RoomOption::kMatchingTypePlayer));
    ASSERT_EQ(hub.Layer().GetSearchResultCount(), 1);
    EXPECT_EQ(sync.m_RoundTripStartMs, clock.NowMs());
    EXPECT_EQ(sync.m_RoundTripElapsedMs, 0);
}

TEST(OnlineMatchingSearchTest, ResultsReadTheRoomWithDefaultsAndCaps)
{
    SearchHub hub(2);
    const std::uint64_t plain = hub.CreateLobby(1);
    // Out-of-range numbers are brought into range: player level 7 reads as 2, and so does
    // character mode -5. The other values are in range and must come back unchanged.
    const std::uint64_t written = hub.CreateLobby(2, {{LobbyDataKeys::kPlayTime, "-1"},
                                                      {LobbyDataKeys::kVoiceChat, "1"},
                                                      {LobbyDataKeys::kPlayerLevel, "7"},
                                                      {LobbyDataKeys::kVsMode, "0"},
                                                      {LobbyDataKeys::kCharacterModeType, "-5"},
                                                      {LobbyDataKeys::kPeopleCapacity, "2"}});
    hub.Search(OptionOf(RoomOption::kMatchingTypePlayer));
    const std::optional<RoomSearchResult> a = hub.ResultOf(plain);
    const std::optional<RoomSearchResult> b = hub.ResultOf(written);
    // Both optionals are dereferenced below, so the test has to stop here if either room is
    // missing.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->m_Option.m_RoomName, "room1");
    EXPECT_EQ(a->m_Option.m_MatchingType, 1);
    // The plain room has just a name, an owner, a version and a type, so the values from here to
    // the capacity are the defaults. The round time's default of 3 differs from its cap of 4,
    // which keeps the two cases apart.
    EXPECT_EQ(a->m_Option.m_RoundTime, 3);
    EXPECT_EQ(a->m_Option.m_VoiceChat, 2);
    EXPECT_EQ(a->m_Option.m_PlayerLevel, 2);
    EXPECT_EQ(a->m_Option.m_VsMode, 2);
    EXPECT_EQ(a->m_Option.m_CharacterMode, 2);
    EXPECT_EQ(a->m_Option.m_PeopleCapacity, 8);
    EXPECT_EQ(a->m_Option.m_Version, 100);
    EXPECT_EQ(a->m_Option.m_PeopleNumber, 1);
    EXPECT_EQ(a->m_ReservedA, 1);
    EXPECT_EQ(a->m_ReservedB, 1);
    // A negative "play_time" reads as unsigned: the cap.
    EXPECT_EQ(b->m_Option.m_RoundTime, 4);
    EXPECT_EQ(b->m_Option.m_VoiceChat, 1);
    EXPECT_EQ(b->m_Option.m_PlayerLevel, 2);
    EXPECT_EQ(b->m_Option.m_VsMode, 0);
    EXPECT_EQ(b->m_Option.m_CharacterMode, 2);
    EXPECT_EQ(b->m_Option.m_PeopleCapacity, 2);
}

TEST(OnlineMatchingSearchTest, FriendsOnlyRoomsAndSearchesListOnlyFriendsRooms)
{
    SearchHub hub(3);
    const std::uint64_t strangersFriendsOnly = hub.CreateLobby(1, {{LobbyDataKeys::kFriendsOnly, "1"}});
    const std::uint64_t friendsFriendsOnly = hub.CreateLobby(2, {{LobbyDataKeys::kFriendsOnly, "1"}});
    const std::uint64_t strangersOpen = hub.CreateLobby(3);
    // Owner 2 becomes the searcher's one friend; owners 1 and 3 stay strangers. The pump after it
    // lets the clients learn of this before the first search.
    ASSERT_TRUE(hub.Hub().MakeFriends(hub.Id(0), hub.Id(2)));
    hub.Pump();
    struct Case {
        bool m_FriendsOnlySearch;
        std::vector<std::uint64_t> m_Listed;
    };
    // A stranger's friends-only room is hidden from both searches. The stranger's open room shows
    // up in the normal search and drops out when the search itself is for friends only.
    const Case cases[] = {{false, {friendsFriendsOnly, strangersOpen}}, {true, {friendsFriendsOnly}}};
    for (const Case& c : cases) {
        hub.Search(OptionOf(RoomOption::kMatchingTypePlayer), c.m_FriendsOnlySearch);
        EXPECT_FALSE(hub.ResultOf(strangersFriendsOnly)) << c.m_FriendsOnlySearch;
        for (const std::uint64_t lobby : c.m_Listed) EXPECT_TRUE(hub.ResultOf(lobby)) << c.m_FriendsOnlySearch;
        EXPECT_EQ(hub.Results().size(), c.m_Listed.size()) << c.m_FriendsOnlySearch;
    }
}

// ----- How a search ends ---------------------------------------------------------------------------

TEST(OnlineMatchingSearchTest, ASearchWaitsForItsListAndEndsWithItsError)
{
    SearchHub hub(1);
    hub.Layer().DoSearchRoom(OptionOf(RoomOption::kMatchingTypeRank), 3, 1);
    EXPECT_TRUE(hub.Layer().RoomForTesting().m_SearchFriendsOnly);
    hub.Layer().RunProcedureForTesting();
    // The request is out but no pump has run, so the layer has to stay busy in the waiting state.
    EXPECT_TRUE(hub.Layer().IsBusy());
    EXPECT_EQ(hub.Layer().RoomForTesting().m_AsyncState, OnlineMatchingRoomState::kAsyncWaiting);
    // Waiting frames change nothing.
    hub.Layer().RunProcedureForTesting();
    EXPECT_EQ(hub.Layer().GetProcedureForTesting(), OnlineMatchingImpl::Procedure::SearchRoom);
    EXPECT_TRUE(hub.Layer().IsBusy());
    hub.Pump();
    // No ranked room: "no_such_room"; the next frame step keeps the error.
    EXPECT_FALSE(hub.Layer().IsBusy());
    EXPECT_EQ(hub.Layer().GetLastError(), 8);
    // The search is over, so this frame finds the procedure idle; it must not clear the error
    // before a caller has read it.
    hub.Layer().OnRendererEvent(Renderer::kHookEndOfFrame);
    EXPECT_EQ(hub.Layer().GetLastError(), 8);
    EXPECT_EQ(hub.Layer().GetProcedureForTesting(), OnlineMatchingImpl::Procedure::Idle);
}

TEST(OnlineMatchingSearchTest, AFoundRoomKeepsErrorNoneThroughTheNextFrames)
{
    SearchHub hub(1);
    hub.CreateLobby(1);
    // Through the frame step, as the scripts' request runs.
    hub.Layer().DoSearchRoom(OptionOf(RoomOption::kMatchingTypePlayer), 10, 0);
    // The frame step runs the procedure and so sends the search, as RunProcedureForTesting() does
    // in the other tests.
    hub.Layer().OnRendererEvent(Renderer::kHookEndOfFrame);
    EXPECT_TRUE(hub.Layer().IsBusy());
    hub.Pump();
    // Several frames after the answer, to show that idle frames neither start the search again nor
    // touch its error and results.
    for (int frame = 0; frame < 3; ++frame) hub.Layer().OnRendererEvent(Renderer::kHookEndOfFrame);
    EXPECT_FALSE(hub.Layer().IsBusy());
    EXPECT_EQ(hub.Layer().GetLastError(), 0);
    EXPECT_EQ(hub.Layer().GetSearchResultCount(), 1);
}

TEST(OnlineMatchingSearchTest, ASearchRunWithoutARequestEndsWithErrorOne)
{
    SearchHub hub(0);
    hub.Layer().DoSearchRoom(OptionOf(RoomOption::kMatchingTypePlayer), 10, 0);
    // Takes away the mark that DoSearchRoom() left, so the procedure runs with no request to send.
    // It has to end with error 1 before any filter goes out.
    hub.Layer().RoomForTesting().m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
    hub.Layer().RunProcedureForTesting();
    EXPECT_FALSE(hub.Layer().IsBusy());
    EXPECT_EQ(hub.Layer().GetLastError(), 1);
    EXPECT_EQ(hub.Layer().GetProcedureForTesting(), OnlineMatchingImpl::Procedure::Idle);
    EXPECT_TRUE(hub.SentFilters().empty());
}

TEST(OnlineMatchingSearchTest, AnUnansweredListIsAnIoFailure)
{
    SearchHub hub(1);
    hub.CreateLobby(1);
    // The request reaches the service after the client stopped waiting.
    hub.Hub().SetLobbyDelayMs(hub.Id(0), 2 * ClientMatchmaking::kAnswerTimeoutMs);
    hub.Layer().DoSearchRoom(OptionOf(RoomOption::kMatchingTypePlayer), 10, 0);
    hub.Layer().RunProcedureForTesting();
    // One millisecond past the client's timeout, but well short of the service's delay of twice
    // that time. A matching lobby exists, so the empty result comes from the missing answer.
    hub.Hub().AdvanceMs(ClientMatchmaking::kAnswerTimeoutMs + 1);
    hub.Pump();
    EXPECT_FALSE(hub.Layer().IsBusy());
    EXPECT_EQ(hub.Layer().GetLastError(), 1);
    EXPECT_EQ(hub.Layer().GetSearchResultCount(), 0);
}

TEST(OnlineMatchingSearchTest, AListNobodyWaitsForIsIgnored)
{
    SearchHub hub(1);
    hub.CreateLobby(1);
    hub.Layer().DoSearchRoom(OptionOf(RoomOption::kMatchingTypePlayer), 10, 0);
    hub.Layer().RunProcedureForTesting();
    // Makes the layer stop waiting while its request is still on the way. The 6 is a marker:
    // taking in the late list would overwrite it with 0 and add one result.
    hub.Layer().RoomForTesting().m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
    hub.Layer().RoomForTesting().m_LastError = 6;
    hub.Pump();
    EXPECT_EQ(hub.Layer().GetLastError(), 6);
    EXPECT_EQ(hub.Layer().GetSearchResultCount(), 0);
}

TEST(OnlineMatchingSearchTest, ANewSearchDropsTheListOfTheOneBefore)
{
    SearchHub hub(1);
    hub.CreateLobby(1);
    // The first search would find the room; the second, asked before the
    // first is answered, finds none, and only its answer counts.
    hub.Layer().DoSearchRoom(OptionOf(RoomOption::kMatchingTypePlayer), 10, 0);
    hub.Layer().RunProcedureForTesting();
    // Both searches are sent before anything is answered. Were the first list taken, the outcome
    // would be error 0 and one result instead of 8 and none.
    hub.Layer().DoSearchRoom(OptionOf(RoomOption::kMatchingTypeRank), 10, 0);
    hub.Layer().RunProcedureForTesting();
    hub.Pump();
    EXPECT_FALSE(hub.Layer().IsBusy());
    EXPECT_EQ(hub.Layer().GetLastError(), 8);
    EXPECT_EQ(hub.Layer().GetSearchResultCount(), 0);
}

TEST(OnlineMatchingSearchTest, AListArrivingAfterANewRequestIsLeftForTheNewSearch)
{
    SearchHub hub(1);
    hub.CreateLobby(1);
    hub.Layer().DoSearchRoom(OptionOf(RoomOption::kMatchingTypePlayer), 10, 0);
    hub.Layer().RunProcedureForTesting();
    // A new search is asked for before the first list arrives; the first
    // list does not end it.
    hub.Layer().DoSearchRoom(OptionOf(RoomOption::kMatchingTypeRank), 10, 0);
    // The second search is requested but not yet sent, so the list arriving here can be none but
    // the first one's. The layer must stay busy and leave its results empty.
    hub.Pump();
    EXPECT_TRUE(hub.Layer().IsBusy());
    EXPECT_EQ(hub.Layer().GetSearchResultCount(), 0);
    EXPECT_EQ(hub.Layer().GetProcedureForTesting(), OnlineMatchingImpl::Procedure::SearchRoom);
    // Now the second search goes out. It asks for ranked rooms, the hub has none, and its own
    // answer ends it with 8.
    hub.Layer().RunProcedureForTesting();
    hub.Pump();
    EXPECT_FALSE(hub.Layer().IsBusy());
    EXPECT_EQ(hub.Layer().GetLastError(), 8);
}

} // namespace
} // namespace application
