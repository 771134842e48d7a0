// Room creation, entry and leaving by the program's match layer on an
// in-process hub: the lobby and member data a created room publishes and
// their order, the creation results and entry responses as errors, entry by
// invitation and by search result with every member in its slot, the
// refusals (a signed-out account, another version, a vanished result) and
// the leave of an owner. Rooms here are entered by entry itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Renderer.h"
#include "app/online/services/SteamFriendInvite.h"
#include "app/onlinebase/LobbyDataKeys.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/online/transport/OnlinePlayStatistics.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientHub.h"
#include "tarn_test/ScopedTarnHome.h"

#include "LobbyDataWriteLog.h"

namespace application {
namespace {

using middleware::client::Client;
using middleware::client::ClientCallResult;
using middleware::client::LobbyCreated_t;
using middleware::client::LobbyEnter_t;

// Lobby type the bare clients pass to CreateLobby. Lobbies made this way have to be found by
// searches, as the key-by-key replay below needs.
constexpr std::int32_t kPublicLobby = 2;

// The `people` argument is the stored capacity value, not a head count: 0 stands for a room of
// two, and 5 gives a member limit of 7 after entry. The remaining fields are fixed, so that tests
// can compare them after an entry.
RoomOption PlayerRoom(const std::string& name, std::int32_t people = 7)
{
    RoomOption option;
    option.m_MatchingType = RoomOption::kMatchingTypePlayer;
    option.m_RoomName = name;
    option.m_RoundTime = 2;
    option.m_PlayerLevel = 1;
    option.m_VoiceChat = 1;
    option.m_VsMode = 0;
    option.m_CharacterMode = 1;
    option.m_PeopleCapacity = people;
    option.m_PeopleNumber = 1;
    return option;
}

// Clears the invitation a test left.
class ScopedInvite {
public:
    // The invitation lives in a process-wide singleton, so one test's leftover would be joined by
    // the next. It is cleared on construction as well as destruction, which also covers whatever
    // ran before the first hub.
    ScopedInvite() { SteamFriendInvite::GetInstance().SetInvitedLobbyId(0); }
    ~ScopedInvite() { SteamFriendInvite::GetInstance().SetInvitedLobbyId(0); }
    ScopedInvite(const ScopedInvite&) = delete;
    ScopedInvite& operator=(const ScopedInvite&) = delete;
};

// Hub clients, each logged on; a member may have a match layer on its
// client with a play account (online unless told) in an empty user folder.
// Members without a layer are bare clients that play other programs.
class EntryHub {
public:
    // Declaration order matters here: members are destroyed in reverse, so the layer goes before
    // the account, and the account before the statistics and client it was built on. Each Member
    // sits behind a unique_ptr in the list, so these addresses stay put when the list grows.
    struct Member {
        std::unique_ptr<Client> m_Client;
        OnlinePlayStatistics m_Statistics;
        std::unique_ptr<OnlinePlayAccountImpl> m_Account;
        std::unique_ptr<OnlineMatchingImpl> m_Layer;
        LobbyDataWriteLog* m_Writes = nullptr; // owned by the client
    };

    // Takes everything down in dependency order across all members: first every layer, then every
    // account, and the clients last. The hub is still alive at this point, so a layer that talks
    // to its client while being destroyed finds both the client and its transport.
    ~EntryHub()
    {
        for (auto& member : m_Members) member->m_Layer.reset();
        for (auto& member : m_Members) member->m_Account.reset();
        m_Members.clear();
    }

    // Adds member k (answers k), named "member<k>".
    int Add(bool withLayer, int accountStatus = OnlinePlayAccount::kStatusOnline)
    {
        // The index is the list size before the insertion, so the first member is 0. It also fixes
        // the user id: member 0 gets account number 700, member 1 gets 701, and no two members of
        // a hub share one.
        const int k = static_cast<int>(m_Members.size());
        const std::uint64_t id = middleware::client::MakeUserId(static_cast<std::uint32_t>(700 + k));
        auto member = std::make_unique<Member>();
        member->m_Client = std::make_unique<Client>(m_Hub.CreateTransport(id, "member" + std::to_string(k)));
        auto link = std::make_unique<LobbyDataWriteLog>(m_Hub.CreateLobbyLink(id));
        // The raw pointer has to be taken before the link is moved into the client; afterwards
        // `link` is empty. It stays usable as long as the client keeps that link.
        member->m_Writes = link.get();
        member->m_Client->SetLobbyLink(std::move(link));
        // Logging on comes before the layer is built, so even a member whose account is signed out
        // has a client the hub accepts. Refusals for such members therefore come from the layer
        // and not from the hub.
        m_Hub.SetLoggedOn(id, true);
        if (withLayer) {
            member->m_Account = std::make_unique<OnlinePlayAccountImpl>(*member->m_Client, member->m_Statistics, false);
            member->m_Account->SetAccountForTesting(accountStatus, "member" + std::to_string(k));
            // The wiring carries plain pointers and owns nothing; the Member keeps both objects
            // alive for the layer.
            OnlineMatchingImpl::Wiring wiring;
            wiring.m_Client = member->m_Client.get();
            wiring.m_Account = member->m_Account.get();
            member->m_Layer = std::make_unique<OnlineMatchingImpl>(wiring);
        }
        m_Members.push_back(std::move(member));
        // Pumping only after the insertion matters, since Pump walks the member list and would
        // otherwise skip the newcomer's own callbacks.
        Pump();
        return k;
    }

    // Runs several rounds because one client's callback can cause an event for another. If member
    // 1 acts in its callback, member 0 has already had its turn in this round and sees the effect
    // only in the next. Four rounds cover the short exchanges used here.
    void Pump()
    {
        for (int round = 0; round < 4; ++round) {
            for (const auto& member : m_Members) member->m_Client->RunCallbacks();
        }
    }

    // Steps the layer's frames, pumping between them, until its request
    // ended (generous bound).
    void Settle(int k)
    {
        // At least one frame runs even if the layer is already idle, since the busy check comes
        // after the pump. Running out of the 100 frames is not reported here, so tests that care
        // check IsBusy or the last error themselves.
        OnlineMatchingImpl& layer = Layer(k);
        for (int frame = 0; frame < 100; ++frame) {
            layer.OnRendererEvent(Renderer::kHookEndOfFrame);
            Pump();
            if (!layer.IsBusy()) return;
        }
    }

    // The layer of member k creates a room; answers its lobby.
    std::uint64_t Create(int k, const RoomOption& option)
    {
        // The answer is 0 when the creation failed, because the layer keeps no lobby after an
        // error. Callers that depend on the room can compare with 0.
        Layer(k).DoCreateRoom(option);
        Settle(k);
        return Layer(k).GetLobbyId();
    }

    // The layer of member k joins `lobby` by invitation.
    void JoinInvited(int k, std::uint64_t lobby)
    {
        // The invitation is shared by all members, so it is set directly before the join that is
        // to consume it. Errors are not checked here; the caller reads them from the layer of
        // member k.
        SteamFriendInvite::GetInstance().SetInvitedLobbyId(lobby);
        Layer(k).DoJoinInvitedRoom();
        Settle(k);
    }

    // A bare client creates a lobby of nine with this lobby data.
    std::uint64_t CreateBare(int k, const std::vector<std::pair<std::string, std::string>>& data)
    {
        // The call result and `created` are locals that the callback writes through a reference,
        // so the answer must arrive in the Pump below, before this function returns.
        ClientCallResult<LobbyCreated_t> result(ClientOf(k).Callbacks());
        std::optional<LobbyCreated_t> created;
        result.Set(ClientOf(k).Matchmaking().CreateLobby(kPublicLobby, 9),
                   [&](const LobbyCreated_t& record, bool /*ioFailure*/) { created = record; });
        Pump();
        // A creation that failed or was never answered gives lobby 0, and that is also what the
        // caller receives.
        const std::uint64_t lobby = created ? created->m_ulSteamIDLobby : 0;
        // The keys are written one after another in the order given, then pumped so that other
        // clients can read them before the lobby is handed back.
        for (const auto& [key, value] : data) ClientOf(k).Matchmaking().SetLobbyData(lobby, key, value);
        Pump();
        return lobby;
    }

    // Enters without a match layer, so no slot or other member data is written on the way in. The
    // response is ignored; the handler exists only to take the answer while `result` is alive.
    // Tests that need the entry to have worked count the members afterwards.
    void JoinBare(int k, std::uint64_t lobby)
    {
        ClientCallResult<LobbyEnter_t> result(ClientOf(k).Callbacks());
        result.Set(ClientOf(k).Matchmaking().JoinLobby(lobby), [](const LobbyEnter_t&, bool) {});
        Pump();
    }

    // Valid only for a member added with a layer: for a bare one the pointer is null and must not
    // be dereferenced. An index out of range throws from at().
    OnlineMatchingImpl& Layer(int k) { return *m_Members.at(static_cast<std::size_t>(k))->m_Layer; }
    Client& ClientOf(int k) { return *m_Members.at(static_cast<std::size_t>(k))->m_Client; }
    // The lobby data keys member k wrote, in order.
    std::vector<std::string> LobbyDataWrites(int k) { return m_Members.at(static_cast<std::size_t>(k))->m_Writes->Keys(); }
    OnlinePlayAccountImpl& Account(int k) { return *m_Members.at(static_cast<std::size_t>(k))->m_Account; }
    std::uint64_t Id(int k) { return ClientOf(k).User().GetSteamID(); }
    middleware::client::ClientHub& Hub() { return m_Hub; }
    // Reads through the reader's own client, so the answer is what that member sees. Pump first if
    // another member did the writing. A key that is not set reads as an empty string.
    std::string LobbyData(int reader, std::uint64_t lobby, const char* key)
    {
        return ClientOf(reader).Matchmaking().GetLobbyData(lobby, key);
    }
    // Here `k` is the member whose data is read and `reader` the one who looks, which lets a test
    // check that a value really reached somebody else.
    std::string MemberData(int reader, std::uint64_t lobby, int k, const std::string& key)
    {
        return ClientOf(reader).Matchmaking().GetLobbyMemberData(lobby, Id(k), key);
    }
    // Counts from one member's point of view. After somebody else enters or leaves, a Pump is
    // needed before the number can be relied on.
    std::int32_t MembersSeenBy(int reader, std::uint64_t lobby)
    {
        return ClientOf(reader).Matchmaking().GetNumLobbyMembers(lobby);
    }

private:
    // Declared first so that the user folder is in place before any client or account is created,
    // and goes away after all of them.
    tarn_test::ScopedTarnHome m_Home;
    ScopedInvite m_Invite;
    // Must stay above m_Members: the clients use transports and links made by this hub, so it has
    // to outlive them.
    middleware::client::ClientHub m_Hub;
    std::vector<std::unique_ptr<Member>> m_Members;
};

// ----- Creation -----------------------------------------------------------------------------------

TEST(OnlineMatchingEntryTest, ACreatedRoomPublishesItsLobbyDataInOrder)
{
    // The two options are chosen to differ in the optional keys: this one adds "friends_only" and
    // writes a voice chat setting, while the ranked one leaves both out and adds the completion
    // pair.
    RoomOption friendsRoom = PlayerRoom("friends");
    friendsRoom.m_FlgFriendsOnly = true;
    RoomOption ranked = PlayerRoom("ranked", 0);
    ranked.m_MatchingType = RoomOption::kMatchingTypeRank;
    ranked.m_VoiceChat = 2;
    ranked.m_BattleComplete = 0;
    struct Case {
        RoomOption m_Option;
        std::vector<std::string> m_Keys;
    };
    // The owner last: searches list the room from then on.
    const Case cases[] = {
        {friendsRoom,
         {"lobby_name", "friends_only", "lobby_number", "beta_version", "play_time", "voice_chat", "player_level",
          "matching_type", "round_time", "vs_mode", "chara_mode_type", "people_capacity", "people_num", "location",
          "owner_id"}},
        // Ranked: no voice chat written for "any", the completion pair.
        {ranked,
         {"lobby_name", "lobby_number", "beta_version", "play_time", "player_level", "battle_complete_level",
          "battle_complete_preference", "matching_type", "round_time", "vs_mode", "chara_mode_type",
          "people_capacity", "people_num", "location", "owner_id"}},
    };
    // A new hub for each case starts with an empty write log, so the keys compared below belong to
    // this one creation.
    for (const Case& c : cases) {
        EntryHub hub;
        const int a = hub.Add(true);
        hub.Hub().SetLobbyDelayMs(hub.Id(a), 0);
        const std::uint64_t lobby = hub.Create(a, c.m_Option);
        ASSERT_NE(lobby, 0u) << c.m_Option.m_RoomName;
        // Whole lists are compared, so a missing, additional, repeated or misplaced key fails.
        // When a key is added to the layer, its place in both lists above has to be decided too.
        EXPECT_EQ(hub.LobbyDataWrites(a), c.m_Keys) << c.m_Option.m_RoomName;
        OnlineMatchingImpl& layer = hub.Layer(a);
        EXPECT_EQ(layer.GetLastError(), 0);
        EXPECT_TRUE(layer.IsRoomCreatedHere());
        EXPECT_EQ(hub.LobbyData(a, lobby, LobbyDataKeys::kLobbyName), c.m_Option.m_RoomName);
        EXPECT_EQ(hub.LobbyData(a, lobby, LobbyDataKeys::kBetaVersion), "100");
        EXPECT_EQ(hub.LobbyData(a, lobby, LobbyDataKeys::kOwnerId), std::to_string(hub.Id(a)));
        // The option does not determine the lobby number, so the published text is compared with
        // the layer's own record and not with a constant.
        EXPECT_EQ(hub.LobbyData(a, lobby, LobbyDataKeys::kLobbyNumber),
                  std::to_string(layer.RoomForTesting().m_LobbyNumber));
        EXPECT_EQ(hub.LobbyData(a, lobby, LobbyDataKeys::kPeopleCapacity),
                  std::to_string(c.m_Option.m_PeopleCapacity));
        // The own slot and member data: "member_id" empty, and the member
        // table only in a room of more than two.
        const OnlineMatchingMemberTable& members = layer.MembersForTesting();
        // Slots count from 0 and member numbers from 1. The creator sits in slot 0 and is
        // therefore member number 1, both as the local member and as the owner.
        EXPECT_EQ(members.m_MemberIds[0], hub.Id(a));
        EXPECT_EQ(members.m_LocalMemberNo, 1);
        EXPECT_EQ(members.m_OwnMemberNo, 1);
        EXPECT_EQ(members.m_OwnerMemberNo, 1);
        // The limit is the option's computed capacity and not the raw m_PeopleCapacity, which is 0
        // for the ranked room.
        EXPECT_EQ(members.m_MemberLimit, c.m_Option.GetCapacity());
        EXPECT_EQ(members.m_MemberStatus[0].m_FlgSelf, 1);
        EXPECT_EQ(members.m_MemberStatus[0].m_FlgOwner, 1);
        EXPECT_EQ(members.m_MemberStatus[0].m_LobbyState, OnlineMemberStatus::kStatePresent);
        EXPECT_EQ(layer.GetMemberInfo(0).m_LobbyStatus, OnlineMemberStatus::kStatePresent);
        EXPECT_EQ(layer.GetRoomMemberCount(), 1);
        EXPECT_TRUE(layer.RoomForTesting().m_LobbyId == lobby);
        EXPECT_EQ(hub.MemberData(a, lobby, a, "member_id"), "");
        EXPECT_EQ(hub.MemberData(a, lobby, a, "message"), std::to_string(layer.GetMemberInfo(0).m_PlayerMessageId));
        EXPECT_EQ(hub.MemberData(a, lobby, a, "location"), hub.LobbyData(a, lobby, LobbyDataKeys::kLocation));
        const bool twoPeople = c.m_Option.m_PeopleCapacity == 0;
        // The table has an entry for each slot from 0 to 8. In the larger room entry 0 holds the
        // creator and the unused entry 8 holds "0"; in the room of two neither key is written, so
        // both read as empty.
        EXPECT_EQ(hub.MemberData(a, lobby, a, "attr_lobby_member_steamId_0"),
                  twoPeople ? "" : std::to_string(hub.Id(a)));
        EXPECT_EQ(hub.MemberData(a, lobby, a, "attr_lobby_member_steamId_8"), twoPeople ? "" : "0");
    }
}

// Each key of a new room reaches the lobby service on its own, so a search
// can come between any two. Replayed key by key in the order the owner
// wrote them, the room is listed by no search before its description is
// whole: a ranked room found half written would be entered as a room of
// unknown type.
TEST(OnlineMatchingEntryTest, ARoomIsListedOnlyOnceItsWholeDescriptionIsWritten)
{
    // Three roles: the owner writes a real room, the replayer has no layer and so adds no keys of
    // its own to the copy, and the searcher looks through the layer's own search, whose filters
    // are what is being tested.
    EntryHub hub;
    const int owner = hub.Add(true);
    const int replayer = hub.Add(false);
    const int searcher = hub.Add(true);
    RoomOption ranked = PlayerRoom("ranked", 0);
    ranked.m_MatchingType = RoomOption::kMatchingTypeRank;
    const std::uint64_t room = hub.Create(owner, ranked);
    ASSERT_NE(room, 0u);
    const std::vector<std::string> written = hub.LobbyDataWrites(owner);
    ASSERT_FALSE(written.empty());

    OnlineMatchingImpl& layer = hub.Layer(searcher);
    RoomOption wanted;
    wanted.Init(RoomOption::kMatchingTypeRank);
    // Looks for one lobby by id, because the owner's finished room stays listed throughout and
    // would otherwise be taken for the copy. Nothing is returned when the lobby is not among the
    // results.
    const auto search = [&](std::uint64_t lobby) -> std::optional<RoomOption> {
        layer.DoSearchRoom(wanted, 10, 0);
        hub.Settle(searcher);
        for (int i = 0; i < layer.GetSearchResultCount(); ++i) {
            if (layer.GetSearchResult(i).m_LobbyId == lobby) return layer.GetSearchResult(i).m_Option;
        }
        return std::nullopt;
    };
    // Establishes first that this search does find a finished room. Without it, the "not found"
    // checks in the loop would also pass for a search that never finds anything.
    const std::optional<RoomOption> whole = search(room);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->m_MatchingType, RoomOption::kMatchingTypeRank);

    // The copy starts with no data at all, so the loop controls exactly which keys exist at each
    // search.
    const std::uint64_t copy = hub.CreateBare(replayer, {});
    for (const std::string& key : written) {
        // Each value is read back from the real room, so the copy ends up with the same
        // description, owner id included.
        hub.ClientOf(replayer).Matchmaking().SetLobbyData(copy, key, hub.LobbyData(owner, room, key.c_str()));
        hub.Pump();
        const std::optional<RoomOption> found = search(copy);
        // Comparing by value identifies the last step because no key is written twice. By the
        // order tested above, that last key is "owner_id".
        if (key != written.back()) {
            // The message is only evaluated when the check fails, that is when `found` holds a
            // value, so dereferencing it here is fine.
            EXPECT_FALSE(found) << "listed after \"" << key << "\" with room type " << found->m_MatchingType;
        } else {
            ASSERT_TRUE(found);
            // Only the options are compared; the lobby ids differ by design.
            EXPECT_EQ(*found, *whole);
        }
    }
}

// Feeds creation results straight into the layer, so that codes the in-process hub would not
// produce can be tried. The order of precedence is I/O failure first, then the account's status,
// then the result code.
TEST(OnlineMatchingEntryTest, CreationResultsBecomeErrorsAndTheRestrictionComesFirst)
{
    struct Case {
        int m_AccountStatus;
        std::int32_t m_Result;
        bool m_IoFailure;
        std::int32_t m_Error;
    };
    // With an online account, result 1 succeeds, 3, 15 and 16 have errors of their own, and the
    // other codes listed fall back to 2. An I/O failure gives 1 even with result 1. For example,
    // {0, 1, false} gives 10 although the lobby was made, while {0, 1, true} gives 1.
    const Case cases[] = {
        {2, 1, false, 0},  {2, 3, false, 4},  {2, 15, false, 5}, {2, 16, false, 7}, {2, 2, false, 2},
        {2, 8, false, 2},  {2, 25, false, 2}, {2, 0, false, 2},  {2, 1, true, 1},
        // Not online: restricted whatever the result, unless the I/O failed.
        {1, 3, false, 10}, {0, 1, false, 10}, {0, 1, true, 1},
    };
    for (const Case& c : cases) {
        EntryHub hub;
        const int a = hub.Add(true, c.m_AccountStatus);
        OnlineMatchingImpl& layer = hub.Layer(a);
        layer.DoCreateRoom(PlayerRoom("room"));
        // Sends the request so that the layer is waiting for an answer. There is no pump
        // afterwards: the hub's real answer must not arrive before the one delivered by hand
        // below.
        layer.RunProcedureForTesting();
        const std::uint64_t lobby = middleware::client::MakeLobbyId(4242);
        layer.DeliverLobbyCreatedForTesting(LobbyCreated_t{c.m_Result, lobby}, c.m_IoFailure);
        EXPECT_EQ(layer.GetLastError(), c.m_Error) << c.m_AccountStatus << " " << c.m_Result;
        EXPECT_FALSE(layer.IsBusy());
        // A failed creation must leave neither a lobby id nor a member behind, even though the
        // delivered record carries a valid-looking id.
        EXPECT_EQ(layer.GetLobbyId(), c.m_Error == 0 ? lobby : 0u) << c.m_Result;
        EXPECT_EQ(layer.GetRoomMemberCount(), c.m_Error == 0 ? 1 : 0) << c.m_Result;
    }
}

// Both clients are logged on and only their accounts are idle, so the hub grants the creation and
// the entry. The layer then has to undo them, which is why the tests look at the remaining state
// as well as at the error.
TEST(OnlineMatchingEntryTest, ASignedOutAccountIsRestrictedAndLeavesTheLobbyItCreatedOrEntered)
{
    EntryHub hub;
    const int a = hub.Add(true, OnlinePlayAccount::kStatusIdle);
    const int b = hub.Add(true, OnlinePlayAccount::kStatusIdle);
    const int owner = hub.Add(true);
    // Creation: the client made the lobby; the layer leaves it again.
    hub.Layer(a).DoCreateRoom(PlayerRoom("signed out"));
    hub.Settle(a);
    EXPECT_EQ(hub.Layer(a).GetLastError(), 10);
    EXPECT_STREQ(hub.Layer(a).GetImplLastErrorName(), "restricted");
    EXPECT_EQ(hub.Layer(a).GetLobbyId(), 0u);
    EXPECT_EQ(hub.Layer(a).GetRoomMemberCount(), 0);
    // Entry: the room stays its owner's alone.
    const std::uint64_t lobby = hub.Create(owner, PlayerRoom("open"));
    // By now the owner's room is complete and open, so nothing but the entrant's account status
    // can cause the refusal.
    hub.JoinInvited(b, lobby);
    EXPECT_EQ(hub.Layer(b).GetLastError(), 10);
    EXPECT_FALSE(hub.Layer(b).IsBusy());
    EXPECT_EQ(hub.Layer(b).GetLobbyId(), 0u);
    EXPECT_EQ(hub.Layer(b).RoomForTesting().m_JoinLobbyId, 0u);
    // Lets the departure reach the owner's client, whose member count is read next.
    hub.Pump();
    EXPECT_EQ(hub.MembersSeenBy(owner, lobby), 1);
}

// ----- Entry ---------------------------------------------------------------------------------------

TEST(OnlineMatchingEntryTest, EntryResponsesBecomeErrors)
{
    struct Case {
        std::uint32_t m_Response;
        std::int32_t m_Error;
    };
    // Response 1 is the success and so does not appear here. 2 and 4 have errors of their own, 5
    // and 8 become 2, and 3, 6, 7 and 9 to 11 become 10. The rest, including values far outside
    // the range such as 100, end as 1.
    const Case cases[] = {{0, 1},  {2, 8},  {3, 10}, {4, 9},  {5, 2},   {6, 10},  {7, 10},
                          {8, 2},  {9, 10}, {10, 10}, {11, 10}, {12, 1}, {100, 1}};
    // One layer serves all cases in turn, so each refusal must also leave it ready for the next
    // request.
    EntryHub hub;
    const int b = hub.Add(true);
    OnlineMatchingImpl& layer = hub.Layer(b);
    const std::uint64_t lobby = middleware::client::MakeLobbyId(4242);
    for (const Case& c : cases) {
        // Puts the layer by hand into the state of a join under way. Without the waiting state and
        // a matching lobby id, the delivered entry would not be judged by its response.
        layer.RoomForTesting().m_AsyncState = OnlineMatchingRoomState::kAsyncWaiting;
        layer.RoomForTesting().m_JoinLobbyId = lobby;
        layer.DeliverLobbyEnteredForTesting(LobbyEnter_t{lobby, 0, false, c.m_Response}, false);
        EXPECT_EQ(layer.GetLastError(), c.m_Error) << c.m_Response;
        EXPECT_FALSE(layer.IsBusy());
        EXPECT_EQ(layer.GetLobbyId(), 0u);
        EXPECT_EQ(layer.RoomForTesting().m_JoinLobbyId, 0u);
    }
    // An I/O failure, or an entry into another lobby than the one joined:
    // error 1.
    for (const bool ioFailure : {true, false}) {
        layer.RoomForTesting().m_AsyncState = OnlineMatchingRoomState::kAsyncWaiting;
        // The response is 1 in both rounds, so the error comes from the one thing that is off: the
        // I/O flag in the first, the lobby id in the second, where the layer waits for `lobby + 1`
        // but hears about `lobby`.
        layer.RoomForTesting().m_JoinLobbyId = ioFailure ? lobby : lobby + 1;
        layer.DeliverLobbyEnteredForTesting(LobbyEnter_t{lobby, 0, false, 1}, ioFailure);
        EXPECT_EQ(layer.GetLastError(), 1) << ioFailure;
        EXPECT_FALSE(layer.IsBusy());
    }
}

// The entrant starts with nothing but a lobby id. Everything checked about the room, the slots and
// the owner's readiness therefore has to come from lobby and member data, and the last part checks
// what the entrant publishes in return.
TEST(OnlineMatchingEntryTest, AnInvitedEntryTakesTheNextSlotReadsTheRoomFromLobbyDataAndTheOwnersReadiness)
{
    EntryHub hub;
    const int a = hub.Add(true);
    const int b = hub.Add(true);
    const std::uint64_t lobby = hub.Create(a, PlayerRoom("A's room", 5));
    // A readied before B came in.
    hub.Layer(a).DoGameReady(true);
    // A's readiness must be on the hub before B enters, so that B has to pick it up on entry and
    // cannot rely on seeing the change happen.
    hub.Pump();
    hub.JoinInvited(b, lobby);
    OnlineMatchingImpl& layer = hub.Layer(b);
    ASSERT_EQ(layer.GetLastError(), 0);
    EXPECT_FALSE(layer.IsBusy());
    EXPECT_EQ(layer.GetLobbyId(), lobby);
    // The join consumes the invitation; otherwise a later join could enter the same room again.
    EXPECT_EQ(SteamFriendInvite::GetInstance().GetInvitedLobbyId(), 0u);
    // The room's option from the lobby data, version 100, the member count.
    const RoomOption option = layer.GetRoomOption();
    EXPECT_EQ(option.m_RoomName, "A's room");
    EXPECT_EQ(option.m_MatchingType, RoomOption::kMatchingTypePlayer);
    EXPECT_EQ(option.m_RoundTime, 2);
    EXPECT_EQ(option.m_PlayerLevel, 1);
    EXPECT_EQ(option.m_VoiceChat, 1);
    EXPECT_EQ(option.m_VsMode, 0);
    EXPECT_EQ(option.m_CharacterMode, 1);
    EXPECT_EQ(option.m_PeopleCapacity, 5);
    // PlayerRoom sets no version, so this value comes from the lobby's "beta_version" text.
    EXPECT_EQ(option.m_Version, 100);
    // The option was created with one person; the entry raises the count to include B.
    EXPECT_EQ(option.m_PeopleNumber, 2);
    EXPECT_EQ(layer.RoomForTesting().m_LobbyNumber, hub.Layer(a).RoomForTesting().m_LobbyNumber);
    EXPECT_FALSE(layer.IsRoomCreatedHere());
    // A wrote an empty "member_id": A in slot 0, B in slot 1.
    const OnlineMatchingMemberTable& members = layer.MembersForTesting();
    EXPECT_EQ(members.m_MemberIds[0], hub.Id(a));
    EXPECT_EQ(members.m_MemberIds[1], hub.Id(b));
    // B took slot 1, which makes it member number 2, while the owner's slot 0 is number 1.
    EXPECT_EQ(members.m_LocalMemberNo, 2);
    EXPECT_EQ(members.m_OwnMemberNo, 2);
    EXPECT_EQ(members.m_OwnerSlot, 0);
    EXPECT_EQ(members.m_OwnerMemberNo, 1);
    // Capacity value 5 means seven places.
    EXPECT_EQ(members.m_MemberLimit, 7);
    EXPECT_EQ(layer.RoomForTesting().m_RoomMemberCount, 2);
    EXPECT_EQ(members.m_MemberStatus[0].m_FlgOwner, 1);
    EXPECT_EQ(members.m_MemberStatus[0].m_FlgSelf, 0);
    EXPECT_EQ(members.m_MemberStatus[1].m_FlgOwner, 0);
    EXPECT_EQ(members.m_MemberStatus[1].m_FlgSelf, 1);
    EXPECT_EQ(members.m_MemberStatus[1].m_LobbyState, OnlineMemberStatus::kStatePresent);
    EXPECT_EQ(members.m_MemberStatus[2].m_LobbyState, OnlineMemberStatus::kStateEmpty);
    // Both the ready state and the name of a member who was there first must be filled in by the
    // entry itself.
    EXPECT_EQ(layer.GetMemberInfo(0).m_ReadyState, OnlineMemberInfo::kReadyReady);
    EXPECT_EQ(layer.GetMemberInfo(0).GetPlayerName(), "member0");
    EXPECT_EQ(layer.GetMemberInfo(1).m_LobbyStatus, OnlineMemberStatus::kStatePresent);
    EXPECT_EQ(layer.GetMemberInfo(1).m_ReadyState, OnlineMemberInfo::kReadyWait);
    // B published its slot, location and message for the others.
    hub.Pump();
    // What is published is the slot index "1", not the member number 2. Later entrants read it to
    // find a free slot, so mixing up the two would shift everybody.
    EXPECT_EQ(hub.MemberData(a, lobby, b, "member_id"), "1");
    EXPECT_EQ(hub.MemberData(a, lobby, b, "location"), hub.MemberData(b, lobby, b, "location"));
    EXPECT_EQ(hub.MemberData(a, lobby, b, "message"), std::to_string(layer.GetMemberInfo(1).m_PlayerMessageId));
}

// Counts the steps an entry takes by reading the layer's trace. The counts depend on the matching
// type and on whether the room holds more than two.
TEST(OnlineMatchingEntryTest, EntryAsksEveryMemberForItsDetailAndOrdersPlayerRoomsOfMoreThanTwo)
{
    struct Case {
        std::int32_t m_MatchingType;
        std::int32_t m_People;
        std::size_t m_DetailRequests;
        std::size_t m_OrderSyncs;
    };
    // With A and B in the room there are two detail requests, one for each member. A room of two
    // sends none and needs no ordering. The last case has the larger size but type 2, and keeps
    // the requests while dropping the ordering.
    const Case cases[] = {{1, 5, 2, 1}, {1, 0, 0, 0}, {2, 5, 2, 0}};
    for (const Case& c : cases) {
        EntryHub hub;
        const int a = hub.Add(true);
        const int b = hub.Add(true);
        RoomOption option = PlayerRoom("room", c.m_People);
        option.m_MatchingType = c.m_MatchingType;
        const std::uint64_t lobby = hub.Create(a, option);
        OnlineMatchingImpl& layer = hub.Layer(b);
        // Switched on just before the join, so nothing from the setup is in the trace.
        layer.SetTracingForTesting(true);
        SteamFriendInvite::GetInstance().SetInvitedLobbyId(lobby);
        layer.DoJoinInvitedRoom();
        // One procedure step and one pump take the place of JoinInvited, whose repeated frames
        // would add steps that are not part of the entry.
        layer.RunProcedureForTesting();
        hub.Pump();
        ASSERT_EQ(layer.GetLastError(), 0) << c.m_People;
        // The entry's own work: what ran before the lobby's first event
        // reached the membership (which refreshes pings again).
        std::vector<std::string> trace = layer.TakeTraceForTesting();
        // Cuts the trace at the first lobby event. If there is none, find_if returns the end and
        // nothing is removed.
        trace.erase(std::find_if(trace.begin(), trace.end(),
                                 [](const std::string& step) { return step.starts_with("OnLobby"); }),
                    trace.end());
        // Matches complete trace entries, so the number after the message name has to agree as
        // well.
        const auto count = [&](const char* name) {
            return static_cast<std::size_t>(std::count(trace.begin(), trace.end(), name));
        };
        EXPECT_EQ(count("SendLobbyChatMessage 34"), c.m_DetailRequests) << c.m_MatchingType << " " << c.m_People;
        EXPECT_EQ(count("SyncMemberOrderFromOwner"), c.m_OrderSyncs) << c.m_MatchingType << " " << c.m_People;
        EXPECT_EQ(count("RefreshMemberPings"), 1u);
        EXPECT_EQ(count("ReadLobbyDetailFromOwner"), 1u);
        EXPECT_EQ(count("SetLobbyDetailMember"), 1u);
    }
}

// Bare members write any "member_id" they like, or none, which sets up tables that layers alone
// would not produce. The entrant must still place everybody and find a free slot for itself.
TEST(OnlineMatchingEntryTest, MembersWithoutASlotOfTheirOwnLandInSlotZeroAndTheEntrantInSlotOne)
{
    struct Case {
        const char* m_Name;
        std::vector<std::string> m_OtherSlots; // "member_id" of each bare member; "-" writes none
        std::array<int, 3> m_Slots;            // expected slot of bare members 0, 1 and of the entrant
    };
    // No "member_id" counts as slot 0, and a later member overwrites an earlier one there; -1 in
    // the expected slots means the member is in no slot. The entrant takes the lowest free slot:
    // with 2 and 0 taken it gets 1, with 0 and 1 taken it gets 2. A value such as 9 or -1 takes up
    // no slot, so it does not push the entrant further back.
    const Case cases[] = {
        {"owner alone, no slot", {"-"}, {0, -1, 1}},
        {"two without a slot: the last one wins", {"-", "-"}, {-1, 0, 1}},
        {"slots 0 and 1 taken", {"0", "1"}, {0, 1, 2}},
        {"an owner in slot 2", {"2", "0"}, {2, 0, 1}},
        {"a slot out of range places nobody", {"0", "9"}, {0, -1, 1}},
        {"a negative slot places nobody", {"-1", "0"}, {-1, 0, 1}},
    };
    for (const Case& c : cases) {
        EntryHub hub;
        std::vector<int> bare;
        // Bare members are added first, so bare[0] is the one that creates and owns the lobby, and
        // the entrant always comes last.
        for (std::size_t i = 0; i < c.m_OtherSlots.size(); ++i) bare.push_back(hub.Add(false));
        const int b = hub.Add(true);
        // The version has to be written, or the layer would refuse the room before placing
        // anybody.
        const std::uint64_t lobby = hub.CreateBare(bare[0], {{"beta_version", "100"}, {"lobby_name", "bare"}});
        for (std::size_t i = 1; i < bare.size(); ++i) hub.JoinBare(bare[i], lobby);
        for (std::size_t i = 0; i < bare.size(); ++i) {
            if (c.m_OtherSlots[i] == "-") continue;
            hub.ClientOf(bare[i]).Matchmaking().SetLobbyMemberData(lobby, "member_id", c.m_OtherSlots[i]);
        }
        // All slots must be readable before the entrant comes in, because it chooses its own from
        // what it finds at that moment.
        hub.Pump();
        hub.JoinInvited(b, lobby);
        OnlineMatchingImpl& layer = hub.Layer(b);
        ASSERT_EQ(layer.GetLastError(), 0) << c.m_Name;
        const OnlineMatchingMemberTable& members = layer.MembersForTesting();
        // Turns a user id into its slot, or -1 if the id is nowhere in the table, which is the
        // same notation the cases use.
        const auto slotOf = [&](std::uint64_t id) {
            const auto found = std::find(members.m_MemberIds.begin(), members.m_MemberIds.end(), id);
            return found == members.m_MemberIds.end() ? -1 : static_cast<int>(found - members.m_MemberIds.begin());
        };
        for (std::size_t i = 0; i < bare.size(); ++i) {
            EXPECT_EQ(slotOf(hub.Id(bare[i])), c.m_Slots[i]) << c.m_Name << " member " << i;
        }
        EXPECT_EQ(slotOf(hub.Id(b)), c.m_Slots[2]) << c.m_Name;
        EXPECT_EQ(members.m_LocalMemberNo, c.m_Slots[2] + 1) << c.m_Name;
        // An owner whose entry was overwritten or whose slot was out of range has no slot to
        // compare with, so the check is skipped for it.
        if (c.m_Slots[0] >= 0) {
            EXPECT_EQ(members.m_OwnerSlot, c.m_Slots[0]) << c.m_Name;
        }
        hub.Pump();
        EXPECT_EQ(hub.MemberData(bare[0], lobby, b, "member_id"), std::to_string(c.m_Slots[2])) << c.m_Name;
    }
}

// The version can only be read once the client is inside the lobby, so a refusal has to be
// followed by a leave. The member count seen by the owner shows whether that happened.
TEST(OnlineMatchingEntryTest, ARoomOfAnotherVersionIsRefusedAndLeft)
{
    struct Case {
        const char* m_Version; // nullptr writes none (read as 1)
        std::int32_t m_Error;
    };
    // Only "100" is accepted. An older number, no value and text that is not a number all end in
    // the same error 2.
    const Case cases[] = {{"99", 2}, {nullptr, 2}, {"abc", 2}, {"100", 0}};
    for (const Case& c : cases) {
        EntryHub hub;
        const int owner = hub.Add(false);
        const int b = hub.Add(true);
        std::vector<std::pair<std::string, std::string>> data = {{"lobby_name", "old"}};
        if (c.m_Version != nullptr) data.emplace_back("beta_version", c.m_Version);
        const std::uint64_t lobby = hub.CreateBare(owner, data);
        hub.JoinInvited(b, lobby);
        // Gives the failure messages a printable name, since a null pointer must not be streamed
        // as text.
        const char* name = c.m_Version != nullptr ? c.m_Version : "none";
        EXPECT_EQ(hub.Layer(b).GetLastError(), c.m_Error) << name;
        EXPECT_FALSE(hub.Layer(b).IsBusy()) << name;
        EXPECT_EQ(hub.Layer(b).GetLobbyId(), c.m_Error == 0 ? lobby : 0u) << name;
        hub.Pump();
        // Two members when the entry was accepted, and only the owner when it was refused.
        EXPECT_EQ(hub.MembersSeenBy(owner, lobby), c.m_Error == 0 ? 2 : 1) << name;
    }
}

TEST(OnlineMatchingEntryTest, AJoinNeedsAListedResultOrAPendingInvitation)
{
    EntryHub hub;
    const int a = hub.Add(true);
    const int b = hub.Add(true);
    const std::uint64_t lobby = hub.Create(a, PlayerRoom("listed"));
    OnlineMatchingImpl& layer = hub.Layer(b);
    // No invitation, no result at 0: busy 0, error 1, nothing joined.
    for (const int index : {-1, 0, 3, -2}) {
        // This layer has not searched, so its result list is empty and each index, negative or
        // not, misses. The request must end within the single step below and not leave the layer
        // waiting.
        layer.DoJoinRoom(index);
        layer.RunProcedureForTesting();
        EXPECT_EQ(layer.GetLastError(), 1) << index;
        EXPECT_FALSE(layer.IsBusy()) << index;
        EXPECT_EQ(layer.GetProcedureForTesting(), OnlineMatchingImpl::Procedure::Idle) << index;
    }
    // Had one of the refused joins sent a request after all, the pump would deliver it and the
    // count below would be 2.
    hub.Pump();
    EXPECT_EQ(hub.MembersSeenBy(a, lobby), 1);
    // A listed result: its option is the room's; a player room connects
    // through the lobby.
    RoomSearchResult listed;
    listed.Init(RoomOption::kMatchingTypePlayer);
    // Three names tell the possible sources apart: the lobby itself says "listed", this result "as
    // listed", and the search option "searched". The room name checked at the end shows which one
    // was used.
    listed.m_Option = PlayerRoom("as listed");
    listed.m_LobbyId = lobby;
    layer.RoomForTesting().m_SearchOption = PlayerRoom("searched");
    layer.RoomForTesting().m_SearchResults = {listed};
    layer.DoJoinRoom(0);
    layer.RunProcedureForTesting();
    // The request has been sent but not pumped, so this is the moment between asking and being
    // answered.
    EXPECT_EQ(layer.RoomForTesting().m_JoinLobbyId, lobby);
    EXPECT_EQ(layer.GetProcedureForTesting(), OnlineMatchingImpl::Procedure::LobbyConnect);
    EXPECT_TRUE(layer.IsBusy());
    hub.Settle(b);
    EXPECT_EQ(layer.GetLastError(), 0);
    EXPECT_EQ(layer.GetLobbyId(), lobby);
    EXPECT_EQ(layer.GetRoomOption().m_RoomName, "as listed");
    EXPECT_EQ(hub.MembersSeenBy(a, lobby), 2);
}

// Only the choice of procedure is checked, so the lobby id need not exist on the hub and nothing
// is pumped.
TEST(OnlineMatchingEntryTest, ARankedJoinConnectsTheSession)
{
    EntryHub hub;
    const int b = hub.Add(true);
    OnlineMatchingImpl& layer = hub.Layer(b);
    RoomOption ranked = PlayerRoom("ranked", 0);
    ranked.m_MatchingType = RoomOption::kMatchingTypeRank;
    // An invitation carries no room type, so the layer goes by the option of the last search. Set
    // to ranked, it leads to the session connection and not to the lobby one.
    layer.RoomForTesting().m_SearchOption = ranked;
    SteamFriendInvite::GetInstance().SetInvitedLobbyId(middleware::client::MakeLobbyId(77));
    layer.DoJoinInvitedRoom();
    layer.RunProcedureForTesting();
    EXPECT_EQ(layer.GetProcedureForTesting(), OnlineMatchingImpl::Procedure::SessionConnect);
    EXPECT_EQ(layer.GetRoomOption().m_MatchingType, RoomOption::kMatchingTypeRank);
    // The invitation is used up when the join starts, before any answer has come.
    EXPECT_EQ(SteamFriendInvite::GetInstance().GetInvitedLobbyId(), 0u);
}

// The complete path of a player: search, pick a result by index, enter. Nothing is put into the
// layer by hand, so the search result and the join have to fit together.
TEST(OnlineMatchingEntryTest, AFoundRoomIsJoinedByItsResultIndex)
{
    EntryHub hub;
    const int a = hub.Add(true);
    const int b = hub.Add(true);
    const std::uint64_t lobby = hub.Create(a, PlayerRoom("found"));
    OnlineMatchingImpl& layer = hub.Layer(b);
    RoomOption wanted;
    wanted.Init(RoomOption::kMatchingTypePlayer);
    layer.DoSearchRoom(wanted, 10, 0);
    hub.Settle(b);
    // Both assertions guard the index used below; with no result, index 0 would fail for a
    // different reason.
    ASSERT_EQ(layer.GetSearchResultCount(), 1);
    ASSERT_EQ(layer.GetSearchResult(0).m_LobbyId, lobby);
    layer.DoJoinRoom(0);
    hub.Settle(b);
    EXPECT_EQ(layer.GetLastError(), 0);
    EXPECT_EQ(layer.GetLobbyId(), lobby);
    EXPECT_EQ(layer.GetRoomOption(), layer.GetSearchResult(0).m_Option);
    EXPECT_EQ(layer.GetRoomOption().m_RoomName, "found");
    // An index counted from 0, so B in slot 1 is 1 here while its member number is 2.
    EXPECT_EQ(layer.GetLocalMemberIndex(), 1);
    hub.Pump();
    EXPECT_EQ(hub.MemberData(a, lobby, b, "member_id"), "1");
}

// A join left before its answer came: the entry is not taken and the
// lobby is left again.
TEST(OnlineMatchingEntryTest, AnEntryNobodyWaitsForIsLeft)
{
    EntryHub hub;
    const int a = hub.Add(true);
    const int b = hub.Add(true);
    const std::uint64_t lobby = hub.Create(a, PlayerRoom("too late"));
    OnlineMatchingImpl& layer = hub.Layer(b);
    SteamFriendInvite::GetInstance().SetInvitedLobbyId(lobby);
    layer.DoJoinInvitedRoom();
    layer.RunProcedureForTesting();
    // There has been no pump since the request went out, so the hub's answer is still to come when
    // the layer gives the room up.
    layer.DoLeaveRoomQuiet();
    ASSERT_FALSE(layer.IsBusy());
    // The late entry arrives during these pumps, and the layer's leave in response has to travel
    // back to the owner as well.
    hub.Pump();
    hub.Pump();
    EXPECT_EQ(layer.GetLobbyId(), 0u);
    EXPECT_EQ(layer.GetRoomMemberCount(), 0);
    EXPECT_EQ(hub.MembersSeenBy(a, lobby), 1);
}

// An entry that succeeds after its search result went (here culled: it had
// no ping) ends cleanly and leaves the lobby.
TEST(OnlineMatchingEntryTest, AnEntryWhoseResultVanishedEndsWithErrorOneAndLeavesTheLobby)
{
    EntryHub hub;
    const int a = hub.Add(true);
    const int b = hub.Add(true);
    const std::uint64_t lobby = hub.Create(a, PlayerRoom("vanishing"));
    OnlineMatchingImpl& layer = hub.Layer(b);
    RoomSearchResult listed;
    listed.Init(RoomOption::kMatchingTypePlayer);
    listed.m_Option = PlayerRoom("vanishing");
    listed.m_LobbyId = lobby;
    // Placed by hand without a ping, which is what makes the cull below remove it. The join itself
    // needs the entry only at index 0.
    layer.RoomForTesting().m_SearchResults = {listed};
    layer.DoJoinRoom(0);
    layer.RunProcedureForTesting();
    // Runs after the request was sent and before it is answered, so the success comes back to an
    // empty result list. Using the old index at that point would read past its end.
    layer.DoCullSlowRooms();
    ASSERT_EQ(layer.GetSearchResultCount(), 0);
    hub.Settle(b);
    EXPECT_FALSE(layer.IsBusy());
    EXPECT_EQ(layer.GetLastError(), 1);
    EXPECT_EQ(layer.GetLobbyId(), 0u);
    EXPECT_EQ(layer.RoomForTesting().m_JoinLobbyId, 0u);
    hub.Pump();
    EXPECT_EQ(hub.MembersSeenBy(a, lobby), 1);
}

// ----- Requests replacing requests ------------------------------------------------------------------

TEST(OnlineMatchingEntryTest, ANewCreateOrJoinDropsTheResultOfTheOneBefore)
{
    EntryHub hub;
    const int a = hub.Add(true);
    const int b = hub.Add(true);
    const int searcher = hub.Add(false);
    // Two creations before the first answer: only the second room is set up
    // and described.
    OnlineMatchingImpl& creator = hub.Layer(a);
    creator.DoCreateRoom(PlayerRoom("first"));
    creator.RunProcedureForTesting();
    creator.DoCreateRoom(PlayerRoom("second"));
    creator.RunProcedureForTesting();
    hub.Settle(a);
    ASSERT_EQ(creator.GetLastError(), 0);
    const std::uint64_t second = creator.GetLobbyId();
    EXPECT_EQ(hub.LobbyData(a, second, LobbyDataKeys::kLobbyName), "second");
    // A bare client requests the list without the layer's filters, because the lobby of the
    // dropped creation has no description and the layer's own search would not show it.
    ClientCallResult<middleware::client::LobbyMatchList_t> list(hub.ClientOf(searcher).Callbacks());
    std::uint32_t listed = 0;
    list.Set(hub.ClientOf(searcher).Matchmaking().RequestLobbyList(),
             [&](const middleware::client::LobbyMatchList_t& result, bool) { listed = result.m_nLobbiesMatching; });
    hub.Pump();
    // The client made both lobbies; dropping the first result does not undo the first creation.
    ASSERT_EQ(listed, 2u);
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < 2; ++i) {
        const std::uint64_t lobby = hub.ClientOf(searcher).Matchmaking().GetLobbyByIndex(i);
        names.push_back(hub.ClientOf(searcher).Matchmaking().GetLobbyData(lobby, LobbyDataKeys::kLobbyName));
    }
    // Sorted because the list order is not part of what is tested. The empty name belongs to the
    // first lobby, which nobody described, so "first" was never written to either.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"", "second"}));

    // Two joins before the first answer: the room is the second's.
    const std::uint64_t other = hub.CreateBare(searcher, {{"beta_version", "100"}, {"lobby_name", "other"}});
    OnlineMatchingImpl& joiner = hub.Layer(b);
    SteamFriendInvite::GetInstance().SetInvitedLobbyId(second);
    joiner.DoJoinInvitedRoom();
    joiner.RunProcedureForTesting();
    // The first join has already consumed its invitation, so this sets a new one and does not
    // overwrite a pending one.
    SteamFriendInvite::GetInstance().SetInvitedLobbyId(other);
    joiner.DoJoinInvitedRoom();
    joiner.RunProcedureForTesting();
    hub.Settle(b);
    EXPECT_EQ(joiner.GetLastError(), 0);
    EXPECT_EQ(joiner.GetLobbyId(), other);
    EXPECT_EQ(joiner.GetRoomOption().m_RoomName, "other");
}

// ----- Leaving -----------------------------------------------------------------------------------------

TEST(OnlineMatchingEntryTest, AnOwnerThatLeavesClearsTheOwnerAndNetLevelsAndEveryRecord)
{
    EntryHub hub;
    const int a = hub.Add(true);
    // B is a bare client: a layer would take the room over and publish its
    // own owner id and name.
    const int b = hub.Add(false);
    const std::uint64_t lobby = hub.Create(a, PlayerRoom("left behind"));
    hub.JoinBare(b, lobby);
    ASSERT_EQ(hub.MembersSeenBy(a, lobby), 2);
    OnlineMatchingImpl& owner = hub.Layer(a);
    owner.DoSetNetLevel(2);
    // The guest's level is written directly through the owner's client, because B has no layer
    // that would report one.
    hub.ClientOf(a).Matchmaking().SetLobbyData(lobby, LobbyDataKeys::kNetLevelGuest, "1");
    hub.Pump();
    // Without these two checks, the empty values after the leave could simply mean that the levels
    // were never published.
    ASSERT_EQ(hub.LobbyData(b, lobby, LobbyDataKeys::kNetLevelHost), "2");
    ASSERT_EQ(hub.LobbyData(b, lobby, LobbyDataKeys::kNetLevelGuest), "1");
    // Marks a second record by hand, so that the loop over the slots also covers one that is not
    // the owner's.
    owner.MembersForTesting().m_MemberInfo[1].m_Present = 1;
    // Leaves only the calls of the leave itself in the log, which the count of "DoCloseSession"
    // relies on.
    owner.ClearCallLogForTesting();
    owner.DoLeaveRoom();
    // No frame and no pump has run since the call: the leave completes on the spot, and the layer
    // may be used again at once.
    EXPECT_FALSE(owner.IsBusy());
    EXPECT_EQ(owner.GetLastError(), 0);
    EXPECT_EQ(owner.GetLobbyId(), 0u);
    EXPECT_EQ(owner.GetRoomMemberCount(), 0);
    for (int slot = 0; slot < OnlineMatchingMemberTable::kSlotCount; ++slot) {
        // Compares against a default record, so any field that is left over in any slot fails.
        EXPECT_EQ(owner.GetMemberInfo(slot), OnlineMemberInfo{}) << slot;
    }
    const std::vector<std::string> calls = owner.GetCallLogForTesting();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DoCloseSession"), 1);
    EXPECT_EQ(owner.GetProcedureForTesting(), OnlineMatchingImpl::Procedure::GameEnding);
    hub.Pump();
    EXPECT_EQ(hub.MembersSeenBy(b, lobby), 1);
    // Read through B's client, since A is no longer in the lobby. With the owner id gone, the
    // lobby also lacks the key that makes searches list it.
    EXPECT_EQ(hub.LobbyData(b, lobby, LobbyDataKeys::kOwnerId), "");
    EXPECT_EQ(hub.LobbyData(b, lobby, LobbyDataKeys::kNetLevelHost), "");
    EXPECT_EQ(hub.LobbyData(b, lobby, LobbyDataKeys::kNetLevelGuest), "");
    EXPECT_EQ(hub.LobbyData(b, lobby, LobbyDataKeys::kLobbyName), "left behind");
}

// The counterpart of the owner's leave: the same lobby keys must still be there, so clearing them
// has to depend on being the owner. A wrongly cleared owner id would take a living room out of the
// searches.
TEST(OnlineMatchingEntryTest, AGuestThatLeavesKeepsTheRoomsData)
{
    EntryHub hub;
    const int a = hub.Add(true);
    const int b = hub.Add(true);
    const std::uint64_t lobby = hub.Create(a, PlayerRoom("stays"));
    hub.JoinInvited(b, lobby);
    ASSERT_EQ(hub.Layer(b).GetLastError(), 0);
    hub.Layer(b).DoLeaveRoomQuiet();
    // As with the owner's leave, the request is finished when the call returns; the pump further
    // down is only for A's view.
    EXPECT_FALSE(hub.Layer(b).IsBusy());
    EXPECT_EQ(hub.Layer(b).GetRoomMemberCount(), 0);
    hub.Pump();
    EXPECT_EQ(hub.MembersSeenBy(a, lobby), 1);
    EXPECT_EQ(hub.LobbyData(a, lobby, LobbyDataKeys::kOwnerId), std::to_string(hub.Id(a)));
    EXPECT_EQ(hub.LobbyData(a, lobby, LobbyDataKeys::kLobbyName), "stays");
}

} // namespace
} // namespace application
