// The room's membership kept by the program's match layer from the lobby's
// events on an in-process hub with three (or four) clients: the ranked
// count, members in and out and their slots, the owner's slot order, the
// change of owner, expulsion, the readiness handshake and the check key,
// the lobby match list and detail every member mirrors from the owner, and
// the lobby chat entries that reach the dispatcher's list.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/core/Renderer.h"
#include "app/online/services/SteamFriendInvite.h"
#include "app/onlinebase/LobbyDataKeys.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/RoomPingClass.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/online/transport/OnlinePlayStatistics.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientHub.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/ManualOnlineClock.h"
#include "tarn_test/RecordingRoomSession.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using middleware::client::Client;
using middleware::client::ClientCallResult;
using middleware::client::LobbyCreated_t;
using middleware::client::LobbyEnter_t;

// Describes a room whose creator is already counted: one person in it, with the caller's type and
// capacity. The tests here pass 1 as the capacity of a ranked room and 5 for a player room; a
// ranked room still ends up with two counted members.
RoomOption Room(std::int32_t matchingType, std::int32_t people)
{
    RoomOption option;
    option.m_MatchingType = matchingType;
    option.m_RoomName = "room";
    option.m_RoundTime = 2;
    option.m_PeopleCapacity = people;
    option.m_PeopleNumber = 1;
    return option;
}

// Hub clients "member<k>", logged on; each with a match layer on an online
// play account, or bare (another program).
class MemberHub {
public:
    // The account is built from the client and the statistics, and the layer gets raw pointers to
    // the client and the account. Fields are destroyed in reverse order, so the layer has to stay
    // last and the client first. A bare member keeps m_Account and m_Layer null.
    struct Member {
        std::unique_ptr<Client> m_Client;
        OnlinePlayStatistics m_Statistics;
        std::unique_ptr<OnlinePlayAccountImpl> m_Account;
        std::unique_ptr<OnlineMatchingImpl> m_Layer;
    };

    // The invited lobby id lives in a singleton that outlasts the hub. It is cleared here and
    // again in the destructor, so that a lobby id left by one test is not there when the next one
    // starts.
    MemberHub() { SteamFriendInvite::GetInstance().SetInvitedLobbyId(0); }
    ~MemberHub()
    {
        // All layers go first, while each client still exists. Clearing the members straight away
        // would destroy a later member's layer after an earlier member's client had already gone
        // from the hub.
        for (auto& member : m_Members) member->m_Layer.reset();
        m_Members.clear();
        SteamFriendInvite::GetInstance().SetInvitedLobbyId(0);
    }
    MemberHub(const MemberHub&) = delete;
    MemberHub& operator=(const MemberHub&) = delete;

    // A member whose client was not started (`running` false) takes part
    // in the lobby but counts as not running.
    int Add(bool withLayer = true, bool running = true, OnlineRoomSession* session = nullptr)
    {
        // The index k ties everything together: the user id is made from 900 + k and the name is
        // "member<k>". The third member added is therefore "member2", which the tests look for by
        // name.
        const int k = static_cast<int>(m_Members.size());
        const std::uint64_t id = middleware::client::MakeUserId(static_cast<std::uint32_t>(900 + k));
        auto member = std::make_unique<Member>();
        member->m_Client = std::make_unique<Client>(m_Hub.CreateTransport(id, "member" + std::to_string(k)));
        member->m_Client->SetLobbyLink(m_Hub.CreateLobbyLink(id));
        m_Hub.SetLoggedOn(id, true);
        if (running) member->m_Client->Init();
        if (withLayer) {
            member->m_Account = std::make_unique<OnlinePlayAccountImpl>(*member->m_Client, member->m_Statistics, false);
            member->m_Account->SetAccountForTesting(OnlinePlayAccount::kStatusOnline, "member" + std::to_string(k));
            OnlineMatchingImpl::Wiring wiring;
            wiring.m_Client = member->m_Client.get();
            wiring.m_Account = member->m_Account.get();
            wiring.m_RoomSession = session;
            member->m_Layer = std::make_unique<OnlineMatchingImpl>(wiring);
        }
        // The member joins the list before the pump so that its own callbacks run too. The list
        // holds pointers, so growing it does not move a Member, whose statistics the account was
        // given by reference.
        m_Members.push_back(std::move(member));
        Pump();
        return k;
    }

    // One client's handler may write data that calls back another client. A round runs the clients
    // in index order, so an answer from a later client to an earlier one waits for the next round.
    // Six rounds carry such chains to their end; nothing checks that the queues are empty
    // afterwards.
    void Pump()
    {
        for (int round = 0; round < 6; ++round) {
            for (const auto& member : m_Members) member->m_Client->RunCallbacks();
        }
    }

    // Runs at least one frame even if the layer is not busy yet, then goes on until it is idle or
    // 100 frames have passed. Giving up is not reported, so the tests check GetLastError
    // afterwards. Only layer k gets frames: work that another layer left for its frame step stays
    // pending.
    void Settle(int k)
    {
        for (int frame = 0; frame < 100 && (frame == 0 || Layer(k).IsBusy()); ++frame) {
            Layer(k).OnRendererEvent(Renderer::kHookEndOfFrame);
            Pump();
        }
        Pump();
    }

    // The lobby id is kept in m_Lobby, which Join, JoinBare and the data helpers use from then on.
    // A hub therefore works on one lobby at a time, the one created last.
    std::uint64_t Create(int k, const RoomOption& option)
    {
        Layer(k).DoCreateRoom(option);
        Settle(k);
        m_Lobby = Layer(k).GetLobbyId();
        return m_Lobby;
    }

    // Enters through the invitation path: the current lobby is planted as the invited one, and the
    // layer then joins it as it would after an accepted invitation. A lobby must have been created
    // before.
    void Join(int k)
    {
        SteamFriendInvite::GetInstance().SetInvitedLobbyId(m_Lobby);
        Layer(k).DoJoinInvitedRoom();
        Settle(k);
    }

    // A bare client creates a lobby of nine with this lobby data.
    std::uint64_t CreateBare(int k, const std::vector<std::pair<std::string, std::string>>& data)
    {
        // The call result and the optional must live until the pump has run, because the callback
        // fills `created` from inside it. Only then is the lobby id known and the data can be
        // written; the second pump spreads that data to the other clients. If no record arrives,
        // the id stays 0.
        ClientCallResult<LobbyCreated_t> result(ClientOf(k).Callbacks());
        std::optional<LobbyCreated_t> created;
        result.Set(ClientOf(k).Matchmaking().CreateLobby(2, 9),
                   [&](const LobbyCreated_t& record, bool /*ioFailure*/) { created = record; });
        Pump();
        m_Lobby = created ? created->m_ulSteamIDLobby : 0;
        for (const auto& [key, value] : data) ClientOf(k).Matchmaking().SetLobbyData(m_Lobby, key, value);
        Pump();
        return m_Lobby;
    }

    void JoinBare(int k)
    {
        // The call result stays in scope across the pump that delivers the answer. The answer
        // itself is ignored, so a failed join shows only in what the test checks next, such as the
        // lobby's member count.
        ClientCallResult<LobbyEnter_t> result(ClientOf(k).Callbacks());
        result.Set(ClientOf(k).Matchmaking().JoinLobby(m_Lobby), [](const LobbyEnter_t&, bool) {});
        Pump();
    }

    void LeaveBare(int k)
    {
        ClientOf(k).Matchmaking().LeaveLobby(m_Lobby);
        Pump();
    }

    // Member data of member k as it writes it.
    void SetMemberData(int k, const std::string& key, const std::string& value)
    {
        // Pumping here means that every layer on the hub has had its chance to handle the new
        // value before the helper returns, so a test can check the effects on the next line.
        ClientOf(k).Matchmaking().SetLobbyMemberData(m_Lobby, key, value);
        Pump();
    }
    std::string MemberData(int reader, int k, const std::string& key)
    {
        // Reads the value through the reader's client, not through the writer's, so a check with
        // two different members also proves that the value travelled across the hub. A key that
        // was never published reads as an empty string.
        return ClientOf(reader).Matchmaking().GetLobbyMemberData(m_Lobby, Id(k), key);
    }
    std::string LobbyData(int reader, const std::string& key)
    {
        return ClientOf(reader).Matchmaking().GetLobbyData(m_Lobby, key);
    }

    // Valid only for a member added with a layer, since a bare member's pointer is null. An index
    // that was never added throws from at().
    OnlineMatchingImpl& Layer(int k) { return *m_Members.at(static_cast<std::size_t>(k))->m_Layer; }
    // Hands out the live table, not a copy. A reference taken once shows later changes, and a test
    // that wants to compare before and after has to copy the part it needs.
    const OnlineMatchingMemberTable& Members(int k) { return Layer(k).MembersForTesting(); }
    Client& ClientOf(int k) { return *m_Members.at(static_cast<std::size_t>(k))->m_Client; }
    std::uint64_t Id(int k) { return ClientOf(k).User().GetSteamID(); }
    std::uint64_t Lobby() const { return m_Lobby; }

private:
    tarn_test::ScopedTarnHome m_Home;
    // Declared before the members, so the hub is built before the clients that take their
    // transports and lobby links from it, and is destroyed after them.
    middleware::client::ClientHub m_Hub;
    std::vector<std::unique_ptr<Member>> m_Members;
    std::uint64_t m_Lobby = 0;
};

// ----- Members in and out --------------------------------------------------------------------------------

TEST(OnlineMatchingMembershipTest, ARankedRoomCountsAThirdVisitorAsTwoAndKeepsTwoWhenItLeaves)
{
    MemberHub hub;
    const int a = hub.Add();
    const int b = hub.Add();
    // The visitor is bare, so it enters the lobby without a match layer that could refuse or leave
    // the full room.
    const int c = hub.Add(false);
    hub.Create(a, Room(RoomOption::kMatchingTypeRank, 1));
    hub.Join(b);
    ASSERT_EQ(hub.Layer(b).GetLastError(), 0);
    EXPECT_EQ(hub.Layer(a).RoomForTesting().m_RoomMemberCount, 2);
    hub.JoinBare(c);
    ASSERT_EQ(hub.ClientOf(a).Matchmaking().GetNumLobbyMembers(hub.Lobby()), 3);
    // The lobby now lists three, as the line above proves, yet both layers hold the ranked count
    // at two. That makes the leaving below a real test: three falls to two in the lobby, while the
    // capped count must not fall to one.
    EXPECT_EQ(hub.Layer(a).RoomForTesting().m_RoomMemberCount, 2);
    EXPECT_EQ(hub.Layer(b).RoomForTesting().m_RoomMemberCount, 2);
    // Counted down from a capped count, both players would be one.
    hub.LeaveBare(c);
    EXPECT_EQ(hub.Layer(a).RoomForTesting().m_RoomMemberCount, 2);
    EXPECT_EQ(hub.Layer(b).RoomForTesting().m_RoomMemberCount, 2);
    // The loss is flagged even though the one who left was only a visitor and the count did not
    // change.
    EXPECT_TRUE(hub.Members(a).m_MemberLost);
}

// The other player of a ranked room who leaves is the match's member, though
// the lobby no longer lists it when its leaving is handled: its session is
// closed, the local readiness falls back to "wait", and the room's session,
// whose socket is bound to it, learns that its match ends because the peer
// left. Both sides: the joiner leaves the owner, and the owner leaves the
// joiner.
TEST(OnlineMatchingMembershipTest, ARankedPlayerWhoLeavesIsTheMatchMemberAndTheReadinessWaitsAgain)
{
    for (const bool ownerStays : {true, false}) {
        MemberHub hub;
        std::array<tarn_test::RecordingRoomSession, 2> sessions;
        const int a = hub.Add(true, true, &sessions[0]);
        const int b = hub.Add(true, true, &sessions[1]);
        // Each recording session names the other player as its peer, so the id that leaves the
        // lobby is the one the staying side's session is bound to.
        sessions[0].m_Peer = hub.Id(b);
        sessions[1].m_Peer = hub.Id(a);
        hub.Create(a, Room(RoomOption::kMatchingTypeRank, 1));
        hub.Join(b);
        ASSERT_EQ(hub.Layer(b).GetLastError(), 0);
        const int stays = ownerStays ? a : b;
        const int leaves = ownerStays ? b : a;
        // The players as the session procedures leave them, the other
        // player selected (the owner is member 1, the joiner member 2); this
        // hub has no online device to open their sockets.
        const std::int32_t partnerNo = ownerStays ? 2 : 1;
        OnlineMatchingMemberTable& members = hub.Layer(stays).MembersForTesting();
        members.m_FlgLobbyMatchActive = true;
        members.m_selectMemberLobbyID = partnerNo;
        // Member numbers start at 1 and slots at 0, so partner number 2 sits in slot 1. This
        // checks that the number set by hand really points at the player who is about to leave.
        ASSERT_EQ(hub.Members(stays).m_MemberIds[static_cast<std::size_t>(partnerNo - 1)], hub.Id(leaves))
            << ownerStays;
        // The readiness has to be published as "ready" first; otherwise the later check for "wait"
        // could pass without anything having fallen back.
        hub.Layer(stays).DoGameReady(true);
        hub.Pump();
        ASSERT_EQ(hub.MemberData(stays, stays, "game_play"), "ready") << ownerStays;
        // Emptied here, as the log capture also starts only below, so that the single
        // DoCloseSession counted afterwards can come only from the handling of the leaving.
        hub.Layer(stays).ClearCallLogForTesting();

        tarn_test::CapturingLog log;
        // The leaving player's client goes out of the lobby directly, past its own layer. What
        // follows is then the staying layer's answer to the lobby event alone.
        hub.LeaveBare(leaves);
        EXPECT_TRUE(log.Contains("OnLobbyChatUpdate Member Lost is_match_member")) << ownerStays;
        EXPECT_FALSE(log.Contains("is_room_member")) << ownerStays;
        const std::vector<std::string> calls = hub.Layer(stays).GetCallLogForTesting();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "DoCloseSession"), 1) << ownerStays;
        const int slot = hub.Layer(stays).GetLocalMemberIndex();
        EXPECT_EQ(hub.Members(stays).m_MemberInfo[static_cast<std::size_t>(slot)].m_ReadyState,
                  OnlineMemberInfo::kReadyWait)
            << ownerStays;
        EXPECT_EQ(hub.MemberData(stays, stays, "game_play"), "wait") << ownerStays;
        // The first member added has index 0 and the second index 1, so the index of the staying
        // member also picks its session.
        EXPECT_EQ(sessions[static_cast<std::size_t>(stays)].m_PeerLeftNotes, 1) << ownerStays;
    }
}

// Walks through the slot table as A, B, C take slots 0, 1, 2, B leaves and D enters. Slots are not
// closed up: after B has gone, C stays in slot 2 and slot 1 holds 0 until D gets it. The member
// count follows the people, 3 and then 2, not the highest slot used.
TEST(OnlineMatchingMembershipTest, MembersTakeTheFirstFreeSlotAndRepublishedDetailAddsNobody)
{
    MemberHub hub;
    const int a = hub.Add();
    const int b = hub.Add();
    const int c = hub.Add();
    const int d = hub.Add();
    hub.Create(a, Room(RoomOption::kMatchingTypePlayer, 5));
    hub.Join(b);
    hub.Join(c);
    const OnlineMatchingMemberTable& owner = hub.Members(a);
    EXPECT_EQ(owner.m_MemberIds[1], hub.Id(b));
    EXPECT_EQ(owner.m_MemberIds[2], hub.Id(c));
    EXPECT_EQ(owner.m_MemberStatus[2].m_LobbyState, OnlineMemberStatus::kStatePresent);
    EXPECT_EQ(hub.Layer(a).GetMemberInfo(2).GetPlayerName(), "member2");
    EXPECT_EQ(hub.Layer(a).RoomForTesting().m_RoomMemberCount, 3);
    // The owner published the slot order after each entry.
    EXPECT_EQ(hub.MemberData(c, a, "attr_lobby_member_steamId_2"), std::to_string(hub.Id(c)));
    // C publishes its detail again: still one slot.
    hub.SetMemberData(c, "attr_lobby_detail_members", "012000000");
    EXPECT_EQ(std::count(owner.m_MemberIds.begin(), owner.m_MemberIds.end(), hub.Id(c)), 1);
    EXPECT_EQ(owner.m_MemberIds[3], 0u);
    // B leaves: its slot is emptied and D takes it, not slot 3.
    hub.Layer(b).DoLeaveRoomQuiet();
    // Leaving through the layer does not pump the hub, so without this the owner would not have
    // seen B go.
    hub.Pump();
    EXPECT_EQ(owner.m_MemberIds[1], 0u);
    EXPECT_EQ(owner.m_MemberStatus[1].m_LobbyState, OnlineMemberStatus::kStateEmpty);
    EXPECT_EQ(hub.Layer(a).RoomForTesting().m_RoomMemberCount, 2);
    hub.Join(d);
    ASSERT_EQ(hub.Layer(d).GetLastError(), 0);
    EXPECT_EQ(owner.m_MemberIds[1], hub.Id(d));
    EXPECT_EQ(owner.m_MemberIds[3], 0u);
    // C must agree with the owner on where D sits, and D itself knows its place by number: slot 1
    // is member number 2.
    EXPECT_EQ(hub.Members(c).m_MemberIds[1], hub.Id(d));
    EXPECT_EQ(hub.Members(d).m_LocalMemberNo, 2);
}

// An entrant starts from the placed order (owner, other, itself) and has to end in the order the
// owner published. Owner and other are bare, so the slot order and member ids they publish are
// exactly what the test writes, with no layer of theirs to overwrite them.
TEST(OnlineMatchingMembershipTest, AnEntrantTakesTheOwnersSlotOrderOneSwapAPass)
{
    struct Case {
        const char* m_Name;
        std::array<int, 3> m_OwnerOrder; // members 0 (owner), 1, 2 by slot
        int m_LocalSlot;
        int m_OwnerSlot;
    };
    // The rotated case needs more than one swap. From 0, 1, 2, swapping slots 0 and 1 gives 1, 0,
    // 2, and swapping slots 1 and 2 then gives 1, 2, 0. The entrant, member 2, ends in slot 1 and
    // the owner in slot 2.
    const Case cases[] = {
        {"as placed", {0, 1, 2}, 2, 0},
        {"first two swapped", {1, 0, 2}, 2, 1},
        {"rotated", {1, 2, 0}, 1, 2},
    };
    for (const Case& c : cases) {
        MemberHub hub;
        const int owner = hub.Add(false);
        const int other = hub.Add(false);
        const int entrant = hub.Add();
        hub.CreateBare(owner, {{"beta_version", "100"}, {"matching_type", "1"}, {"people_capacity", "5"}});
        hub.JoinBare(other);
        // The other member states its own slot by hand, as a layer does for itself: the last check
        // of this test reads the same key from the entrant.
        hub.SetMemberData(other, "member_id", "1");
        // Written before the entrant joins, so the order is already there to be read on entry.
        for (int k = 0; k < 3; ++k) {
            hub.SetMemberData(owner, "attr_lobby_member_steamId_" + std::to_string(k),
                              std::to_string(hub.Id(c.m_OwnerOrder[static_cast<std::size_t>(k)])));
        }
        hub.Join(entrant);
        ASSERT_EQ(hub.Layer(entrant).GetLastError(), 0) << c.m_Name;
        const OnlineMatchingMemberTable& members = hub.Members(entrant);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(members.m_MemberIds[static_cast<std::size_t>(k)],
                      hub.Id(c.m_OwnerOrder[static_cast<std::size_t>(k)]))
                << c.m_Name << " " << k;
        }
        // Records and statuses moved with their members.
        const auto localSlot = static_cast<std::size_t>(c.m_LocalSlot);
        EXPECT_EQ(members.m_MemberStatus[localSlot].m_FlgSelf, 1) << c.m_Name;
        EXPECT_EQ(hub.Layer(entrant).GetMemberInfo(c.m_LocalSlot).GetPlayerName(), "member2") << c.m_Name;
        EXPECT_EQ(members.m_LocalMemberNo, c.m_LocalSlot + 1) << c.m_Name;
        EXPECT_EQ(members.m_OwnerSlot, c.m_OwnerSlot) << c.m_Name;
        EXPECT_EQ(members.m_MemberStatus[static_cast<std::size_t>(c.m_OwnerSlot)].m_FlgOwner, 1) << c.m_Name;
        // After the moves the entrant has published its new slot as its member id, and the owner's
        // client can read it. In the rotated case that is "1", though the entrant was first placed
        // in slot 2.
        EXPECT_EQ(hub.MemberData(owner, entrant, "member_id"), std::to_string(c.m_LocalSlot)) << c.m_Name;
    }
}

// When the owner leaves, the lobby names another owner, and that member's layer must rewrite the
// lobby data and publish its own slot order, while the remaining member follows. The test checks
// both layers against the same expectations.
TEST(OnlineMatchingMembershipTest, TheNextOwnerTakesTheRoomOverAndTheOthersFollow)
{
    MemberHub hub;
    const int a = hub.Add();
    const int b = hub.Add();
    const int c = hub.Add();
    hub.Create(a, Room(RoomOption::kMatchingTypePlayer, 5));
    hub.Join(b);
    hub.Join(c);
    hub.Layer(a).DoLeaveRoomQuiet();
    hub.Pump();
    // The choice of the next owner is the hub's, so the test accepts B or C and derives the roles
    // from the answer.
    const std::uint64_t next = hub.ClientOf(c).Matchmaking().GetLobbyOwner(hub.Lobby());
    ASSERT_TRUE(next == hub.Id(b) || next == hub.Id(c));
    const int newOwner = next == hub.Id(b) ? b : c;
    const int follower = newOwner == b ? c : b;
    const std::string name = "member" + std::to_string(newOwner);
    EXPECT_EQ(hub.LobbyData(follower, "owner_id"), std::to_string(next));
    EXPECT_EQ(hub.LobbyData(follower, "lobby_name"), name);
    EXPECT_EQ(hub.LobbyData(follower, "location"), hub.MemberData(follower, newOwner, "location"));
    EXPECT_TRUE(hub.Layer(newOwner).IsRoomCreatedHere());
    EXPECT_EQ(hub.Layer(newOwner).GetRoomOption().m_RoomName, name);
    EXPECT_EQ(hub.Layer(follower).GetRoomOption().m_RoomName, name);
    for (const int k : {b, c}) {
        const OnlineMatchingMemberTable& members = hub.Members(k);
        // The former owner's slot is emptied and nobody moves up. B and C therefore keep slots 1
        // and 2, equal to their indices, which is why newOwner serves as the slot and newOwner + 1
        // as the member number in the checks below.
        EXPECT_EQ(members.m_MemberIds[0], 0u) << k;
        EXPECT_EQ(members.m_OwnerSlot, newOwner) << k;
        EXPECT_EQ(members.m_OwnerMemberNo, newOwner + 1) << k;
        EXPECT_EQ(members.m_MemberStatus[static_cast<std::size_t>(newOwner)].m_FlgOwner, 1) << k;
        EXPECT_EQ(hub.Layer(k).RoomForTesting().m_RoomMemberCount, 2) << k;
    }
    // The new owner's slot order, as the follower reads it.
    EXPECT_EQ(hub.MemberData(follower, newOwner, "attr_lobby_member_steamId_0"), "0");
    EXPECT_EQ(hub.MemberData(follower, newOwner, "attr_lobby_member_steamId_" + std::to_string(follower)),
              std::to_string(hub.Id(follower)));
    EXPECT_EQ(hub.Members(follower).m_OwnerMemberTable[static_cast<std::size_t>(newOwner)], next);
}

// The owner publishes its empty slots as "0": the members read them as
// empty without a refusal line; a slot entry that names no user still
// gets its line from each of the two other members and leaves the slot
// order as it was.
TEST(OnlineMatchingMembershipTest, EmptySlotsOfTheOwnersOrderReadWithoutRefusalLines)
{
    // Capturing starts before the hub exists, so refusal lines written during creation and the
    // joins are counted as well.
    tarn_test::CapturingLog log;
    MemberHub hub;
    const int a = hub.Add();
    const int b = hub.Add();
    const int c = hub.Add();
    hub.Create(a, Room(RoomOption::kMatchingTypePlayer, 5));
    hub.Join(b);
    hub.Join(c);
    // Makes sure that an empty slot really was published as "0"; without that, counting no
    // refusals would prove nothing.
    ASSERT_EQ(hub.MemberData(c, a, "attr_lobby_member_steamId_5"), "0");
    const auto refusals = [&log] {
        const std::vector<std::string> lines = log.GetLines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("attr_lobby_member_steamId_") != std::string::npos &&
                   line.find("names no user") != std::string::npos;
        });
    };
    EXPECT_EQ(refusals(), 0) << testing::PrintToString(log.GetLines());
    // A copy, because Members gives the live table and a reference would compare equal to itself
    // after any change.
    const auto before = hub.Members(c).m_MemberIds;
    hub.SetMemberData(a, "attr_lobby_member_steamId_5", "x5");
    EXPECT_EQ(refusals(), 2) << testing::PrintToString(log.GetLines());
    EXPECT_EQ(hub.Members(c).m_MemberIds, before);
}

// The kick travels as lobby data: the owner writes who is to go, the member concerned leaves by
// itself, and the owner then clears the entry. One pump has to carry the whole exchange, and B,
// who sees the same data, must not take it for its own.
TEST(OnlineMatchingMembershipTest, AMemberTheOwnerExpelsLeavesAndTheOwnerClearsTheKick)
{
    MemberHub hub;
    const int a = hub.Add();
    const int b = hub.Add();
    const int c = hub.Add();
    hub.Create(a, Room(RoomOption::kMatchingTypePlayer, 5));
    hub.Join(b);
    hub.Join(c);
    // Takes a member number, not a slot: number 3 is C in slot 2, the slot found empty at the end.
    hub.Layer(a).DoSetExpulsionPlayerId(3);
    hub.Layer(a).DoExpelRoomMember();
    hub.Pump();
    EXPECT_TRUE(hub.Members(c).m_Kicked);
    EXPECT_FALSE(hub.Members(b).m_Kicked);
    EXPECT_EQ(hub.Layer(c).GetLobbyId(), 0u);
    EXPECT_EQ(hub.ClientOf(a).Matchmaking().GetNumLobbyMembers(hub.Lobby()), 2);
    EXPECT_EQ(hub.LobbyData(b, "kick_member_id"), "");
    EXPECT_EQ(hub.Members(a).m_MemberIds[2], 0u);
    EXPECT_EQ(hub.Members(b).m_MemberIds[2], 0u);
}

// B's ping to a member comes from the location text that member publishes. C is bare, so its
// location changes only when the test writes one, and each case can be checked against the number
// in its text.
TEST(OnlineMatchingMembershipTest, MembersPingsComeFromTheirLocations)
{
    tarn_test::ManualOnlineClock clock;
    MemberHub hub;
    const int a = hub.Add();
    const int b = hub.Add();
    const int c = hub.Add(false);
    hub.Create(a, Room(RoomOption::kMatchingTypePlayer, 5));
    hub.JoinBare(c);
    // C enters before B but claims slot 2, which leaves slot 1 to B. The checks below rely on
    // this: B reads C at index 2, and the owner reads B at index 1.
    hub.SetMemberData(c, "member_id", "2");
    hub.Join(b);
    ASSERT_EQ(hub.Layer(b).GetLastError(), 0);
    ASSERT_TRUE(hub.Members(b).m_LocalPingLocation.IsValid());
    struct Case {
        const char* m_Location;
        bool m_Taken;
    };
    // The two unreadable texts stand between two good ones on purpose. After "tarn1:150" they must
    // leave the measured value as it was, neither clearing it nor taking a part of the text, and
    // "tarn1:20" must be accepted again afterwards.
    const Case cases[] = {{"tarn1:150", true}, {"tarn1:x", false}, {"somewhere", false}, {"tarn1:20", true}};
    std::uint16_t last = 0;
    for (const Case& k : cases) {
        hub.SetMemberData(c, "location", k.m_Location);
        const OnlineMemberInfo record = hub.Layer(b).GetMemberInfo(2);
        if (k.m_Taken) {
            const std::string text = k.m_Location;
            const int published = std::stoi(text.substr(text.find(':') + 1));
            // The number after the colon is only a lower bound: for "tarn1:150" the delay must be
            // at least 150. The net level is then checked against the delay actually stored, not
            // against the published number.
            EXPECT_GE(record.m_MeasuredDelay, published) << k.m_Location;
            EXPECT_EQ(record.m_NetLevel, static_cast<std::uint32_t>(RoomPingClass::FromPing(record.m_MeasuredDelay)))
                << k.m_Location;
            last = record.m_MeasuredDelay;
        } else {
            EXPECT_EQ(record.m_MeasuredDelay, last) << k.m_Location;
        }
    }
    // The owner measured B the same way.
    EXPECT_GT(hub.Layer(a).GetMemberInfo(1).m_MeasuredDelay, 0);
    // The frame step measures again every six seconds.
    OnlineMemberInfo& record = hub.Layer(b).MembersForTesting().m_MemberInfo[2];
    // Zeroed by hand so that a new measurement can be seen, since `last` is at least 20. One
    // millisecond short of the interval the frame step leaves the zero alone; with the next
    // millisecond it fills in the same delay from the unchanged location.
    record.m_MeasuredDelay = 0;
    clock.AdvanceMs(OnlineMatchingImpl::kLobbyRefreshIntervalMs - 1);
    hub.Layer(b).OnRendererEvent(Renderer::kHookEndOfFrame);
    EXPECT_EQ(record.m_MeasuredDelay, 0);
    clock.AdvanceMs(1);
    hub.Layer(b).OnRendererEvent(Renderer::kHookEndOfFrame);
    EXPECT_EQ(record.m_MeasuredDelay, last);
}

// The owner queues chat for an entrant and sends it from its frame step. If the entrant is still
// there, the message must arrive; if it has left and the owner is alone, the queue must be emptied
// without anything reaching the entrant.
TEST(OnlineMatchingMembershipTest, AnEntrantGetsTheOwnersRecordAndALoneOwnerDiscardsItsLobbyChat)
{
    for (const bool entrantStays : {true, false}) {
        MemberHub hub;
        const int a = hub.Add();
        const int b = hub.Add();
        hub.Create(a, Room(RoomOption::kMatchingTypePlayer, 5));
        hub.Join(b);
        // A's layer placed B and queued the detail request and its own
        // record; its frame step has not run since.
        OnlineMatchingLobbyChat& chat = hub.Layer(a).LobbyChatForTesting();
        ASSERT_FALSE(chat.m_SendQueue.Empty());
        OnlineMatchingLobbyChat& received = hub.Layer(b).LobbyChatForTesting();
        // Marks everything already received as free, so that the search below can find only what
        // the owner's next frame sends.
        for (OnlineLobbyChatRecord& record : received.m_ReceiveList) record.m_FlgUsed = false;
        if (!entrantStays) hub.Layer(b).DoLeaveRoomQuiet();
        hub.Pump();
        hub.Layer(a).OnRendererEvent(Renderer::kHookEndOfFrame);
        hub.Pump();
        // Holds in both runs: the queue was either sent or discarded, and nothing is kept for a
        // later entrant.
        EXPECT_TRUE(chat.m_SendQueue.Empty()) << entrantStays;
        const auto record =
            std::find_if(received.m_ReceiveList.begin(), received.m_ReceiveList.end(),
                         [](const OnlineLobbyChatRecord& r) { return r.m_FlgUsed && r.m_Message[8] == 35; });
        ASSERT_EQ(record != received.m_ReceiveList.end(), entrantStays);
        if (!entrantStays) continue;
        // 264 bytes to the lobby, A's record at 48.
        EXPECT_EQ(record->m_SenderId, hub.Id(a));
        // Bytes 12 and 13 are the low half of the little-endian total size: 264 is stored as 8 and
        // 1, and 8 | 1 << 8 gives 264 again. The record read below starts at 48 and takes 216
        // bytes, which is exactly the rest.
        EXPECT_EQ(record->m_Message[12] | record->m_Message[13] << 8, 264);
        OnlineMemberInfo sent;
        ASSERT_TRUE(OnlineMemberInfo::Read(std::span<const std::uint8_t>(record->m_Message.data() + 48, 216), sent));
        EXPECT_EQ(sent.GetPlayerName(), "member0");
    }
}

// ----- The match partner -------------------------------------------------------------------------------

// B's layer in A's player room with C, A as B's partner (set as the lobby
// match does).
struct PartnerRoom {
    // The initialisers run in declaration order, so the hub exists before the three members are
    // added and A, B, C become indices 0, 1, 2. After the joins these are also their slots: in B's
    // tables record 0 is the partner's and record 1 is B's own.
    MemberHub m_Hub;
    int m_A = m_Hub.Add();
    int m_B = m_Hub.Add();
    int m_C = m_Hub.Add();

    PartnerRoom()
    {
        m_Hub.Create(m_A, Room(RoomOption::kMatchingTypePlayer, 5));
        m_Hub.Join(m_B);
        m_Hub.Join(m_C);
        // Member number 1 is A in slot 0. It is set on B's layer only, since B is the side under
        // test.
        m_Hub.Layer(m_B).MembersForTesting().m_selectMemberLobbyID = 1;
    }
    OnlineMemberInfo& Record(int slot) { return m_Hub.Layer(m_B).MembersForTesting().m_MemberInfo[slot]; }
};

// Each case gives the partner's new value and B's own state, then what B publishes and where both
// records end. The table shows the states as 0 for "wait", 1 for "ready" and 2 for "start".
TEST(OnlineMatchingMembershipTest, TheReadinessHandshakeFollowsThePartnersValue)
{
    struct Case {
        const char* m_Partner;
        std::uint32_t m_Local;
        const char* m_Published; // "" nothing published
        std::uint32_t m_LocalAfter;
        std::uint32_t m_PartnerAfter;
        bool m_Agreed;
    };
    // With B at 1, a partner's "ready" makes B publish "start" and go to 2, but nothing is agreed
    // while the partner is at 1. Agreement needs both at 2, as with "start" against 1 or 2. A
    // partner falling back to "wait" takes B from 2 to 1, and B publishes "ready" again.
    const Case cases[] = {
        {"ready", 0, "", 0, 1, false},         {"ready", 1, "start", 2, 1, false},
        {"start", 0, "", 0, 2, false},         {"start", 1, "start", 2, 2, true},
        {"start", 2, "", 2, 2, true},          {"wait", 2, "ready", 1, 0, false},
        {"wait", 1, "", 1, 0, false},          {"other", 1, "start", 2, 2, false},
    };
    for (const Case& c : cases) {
        PartnerRoom room;
        MemberHub& hub = room.m_Hub;
        // Set in the record directly, not through the layer, so B has published nothing beforehand
        // and an empty string really means that the handshake stayed silent.
        room.Record(1).m_ReadyState = c.m_Local;
        hub.SetMemberData(room.m_A, "game_play", c.m_Partner);
        const std::string what = std::string(c.m_Partner) + " " + std::to_string(c.m_Local);
        EXPECT_EQ(hub.MemberData(room.m_A, room.m_B, "game_play"), c.m_Published) << what;
        EXPECT_EQ(room.Record(1).m_ReadyState, c.m_LocalAfter) << what;
        if (std::string(c.m_Partner) != "other") {
            EXPECT_EQ(room.Record(0).m_ReadyState, c.m_PartnerAfter) << what;
        }
        EXPECT_EQ(hub.Members(room.m_B).m_StartAgreed, c.m_Agreed) << what;
    }
}

// Covers the other way to an agreement: B's own "start" comes back to it from the lobby while the
// partner's record already says 2.
TEST(OnlineMatchingMembershipTest, TheOwnStartAgreesOnceThePartnerStarted)
{
    PartnerRoom room;
    MemberHub& hub = room.m_Hub;
    room.Record(0).m_ReadyState = 2;
    room.Record(1).m_ReadyState = 2;
    hub.SetMemberData(room.m_B, "game_play", "start");
    EXPECT_TRUE(hub.Members(room.m_B).m_StartAgreed);
    // Without a partner nothing is agreed.
    PartnerRoom alone;
    // Number 0 selects nobody. Record 0 still says 2, so only the missing partner can keep the
    // start from being agreed.
    alone.m_Hub.Layer(alone.m_B).MembersForTesting().m_selectMemberLobbyID = 0;
    alone.Record(0).m_ReadyState = 2;
    alone.m_Hub.SetMemberData(alone.m_B, "game_play", "start");
    EXPECT_FALSE(alone.m_Hub.Members(alone.m_B).m_StartAgreed);
}

// The agreed start begins the game of a lobby match (or of a ranked room),
// not of a partner met outside one.
TEST(OnlineMatchingMembershipTest, TheAgreedStartBeginsALobbyMatchsGame)
{
    for (const bool lobbyMatch : {true, false}) {
        PartnerRoom room;
        MemberHub& hub = room.m_Hub;
        // The only difference between the two runs. The room is a player room both times and the
        // start is agreed both times, so this flag alone decides whether the game begins.
        hub.Layer(room.m_B).MembersForTesting().m_FlgLobbyMatchActive = lobbyMatch;
        room.Record(1).m_ReadyState = 1;
        hub.SetMemberData(room.m_A, "game_play", "start");
        EXPECT_TRUE(hub.Members(room.m_B).m_StartAgreed) << lobbyMatch;
        EXPECT_EQ(hub.Layer(room.m_B).IsInGame(), lobbyMatch) << lobbyMatch;
    }
}

// The key holds the id of the player who failed the check, and it counts only when it comes from
// the partner and names the local player. The cases break one condition at a time: another sender,
// another player's id, and a text that is not a number.
TEST(OnlineMatchingMembershipTest, OnlyThePartnersCheckKeyPutsTheLocalPlayerOut)
{
    struct Case {
        bool m_FromPartner;
        std::string m_Value; // "B" names the local player
        bool m_Excluded;
    };
    const Case cases[] = {{true, "B", true}, {false, "B", false}, {true, "C", false}, {true, "12x", false}};
    for (const Case& c : cases) {
        PartnerRoom room;
        MemberHub& hub = room.m_Hub;
        const std::string value = c.m_Value == "B"   ? std::to_string(hub.Id(room.m_B))
                                  : c.m_Value == "C" ? std::to_string(hub.Id(room.m_C))
                                                     : c.m_Value;
        hub.SetMemberData(c.m_FromPartner ? room.m_A : room.m_C, "vac_checktimed_out_steam_id", value);
        EXPECT_EQ(hub.Layer(room.m_B).RoomForTesting().m_FlgExcludedByCheck, c.m_Excluded)
            << c.m_FromPartner << " " << c.m_Value;
    }
}

// Values published by the partner are stored in the partner's record on B's side. An unknown
// message number replaces the earlier 7 with 0 instead of leaving it in place.
TEST(OnlineMatchingMembershipTest, ThePartnersMessageAndNetLevelReachItsRecord)
{
    PartnerRoom room;
    MemberHub& hub = room.m_Hub;
    hub.SetMemberData(room.m_A, "message", "7");
    EXPECT_EQ(room.Record(0).m_PlayerMessageId, 7);
    EXPECT_EQ(hub.Layer(room.m_B).GetMessageChatID(0), 7);
    // Another member's message is its own business; a number no screen
    // shows reads as 0.
    hub.SetMemberData(room.m_C, "message", "9");
    EXPECT_EQ(room.Record(0).m_PlayerMessageId, 7);
    hub.SetMemberData(room.m_A, "message", "250");
    EXPECT_EQ(room.Record(0).m_PlayerMessageId, 0);
    // The owner's net level for the guest side is B's partner's.
    hub.Layer(room.m_A).DoSetNetLevel(2);
    hub.Pump();
    EXPECT_EQ(room.Record(0).m_NetLevel, 2u);
}

// ----- The lobby match list ---------------------------------------------------------------------------

TEST(OnlineMatchingMembershipTest, TheOwnersMatchListAndDetailAreMirroredByEveryMember)
{
    tarn_test::CapturingLog log;
    MemberHub hub;
    const int a = hub.Add();
    const int b = hub.Add();
    const int c = hub.Add();
    hub.Create(a, Room(RoomOption::kMatchingTypePlayer, 5));
    hub.Join(b);
    hub.Join(c);
    OnlineMatchingImpl& owner = hub.Layer(a);
    // The call returns 1 for a match that is stored at index 0 of the pair list, as the checks
    // below show.
    EXPECT_EQ(owner.DecidedMatch(2, 3), 1);
    owner.PublishLobbyDetail();
    hub.Pump();
    EXPECT_EQ(hub.MemberData(b, a, "attr_lobby_detail_members"), "000000000");
    // A pair is written as its two member numbers side by side, so 2 and 3 become "23", and a
    // match that is not taken reads "00". The member detail above has one digit for each of nine
    // slots.
    EXPECT_EQ(hub.MemberData(b, a, "attr_lobby_detail_matches_0"), "23");
    EXPECT_EQ(hub.MemberData(b, a, "attr_lobby_detail_matches_3"), "00");
    EXPECT_EQ(hub.MemberData(b, a, "attr_lobby_member_steamId_2"), std::to_string(hub.Id(c)));
    for (const int k : {b, c}) {
        const LobbyMatchList& list = hub.Members(k).m_MatchList;
        EXPECT_EQ(list.m_PublishedPairs[0], (LobbyMatchList::Pair{2, 3})) << k;
        EXPECT_EQ(list.m_MatchIdList[0], (LobbyMatchList::Pair{2, 3})) << k;
    }
    EXPECT_TRUE(
        log.Contains("OnlineMatchingImpl::m_MatchIdList[0] Set p1=2, p2=3 steamID=" + std::to_string(hub.Id(a))));
    // A member that is not the owner publishes nothing others take.
    hub.SetMemberData(b, "attr_lobby_detail_matches_1", "31");
    EXPECT_EQ(hub.Members(c).m_MatchList.m_PublishedPairs[1], LobbyMatchList::Pair{});
    // Closing (3, 2) changes nothing; (2, 3) frees the match everywhere.
    owner.CloseMatch_toHost(3, 2);
    // The order of the two numbers is part of the match: the reversed pair finds nothing to close.
    EXPECT_EQ(hub.Members(a).m_MatchList.m_PublishedPairs[0], (LobbyMatchList::Pair{2, 3}));
    owner.CloseMatch_toHost(2, 3);
    owner.PublishLobbyDetail();
    hub.Pump();
    EXPECT_EQ(hub.Members(c).m_MatchList.m_PublishedPairs[0], LobbyMatchList::Pair{});
    // The detail: C's entry on the owner.
    owner.SetLobbyDetailMember(2);
    hub.Pump();
    // Entry 2 now holds the value 2, which gives "002000000". No separate PublishLobbyDetail call
    // was needed this time; the pump alone brings the change to the others.
    EXPECT_EQ(hub.MemberData(b, a, "attr_lobby_detail_members"), "002000000");
    EXPECT_EQ(hub.Members(b).m_MatchList.m_MemberDetail[2].m_Value, 2);
    // A member's number finds its slot; empty and unknown numbers none.
    EXPECT_EQ(owner.FindMemberSlotByNumber(3), 2);
    EXPECT_EQ(owner.FindMemberSlotByNumber(4), -1);
    EXPECT_EQ(owner.FindMemberSlotByNumber(0), -1);
    EXPECT_EQ(owner.FindMemberSlotByNumber(10), -1);
}

// Detail texts must have exactly the expected length and hold nothing but digits. A broken text
// leaves the tables untouched and is logged once for its key, however many broken texts follow.
TEST(OnlineMatchingMembershipTest, BrokenDetailDigitsFromTheOwnerLeaveTheTablesWithOneLine)
{
    tarn_test::CapturingLog log;
    MemberHub hub;
    const int owner = hub.Add(false);
    const int entrant = hub.Add();
    const int other = hub.Add(false);
    hub.CreateBare(owner, {{"beta_version", "100"}, {"matching_type", "1"}, {"people_capacity", "5"}});
    // Each digit equals its own position, so a shifted or partly read text would show at once;
    // entry 5, for example, must hold 5.
    hub.SetMemberData(owner, "attr_lobby_detail_members", "012345678");
    hub.SetMemberData(owner, "attr_lobby_detail_matches_0", "12");
    hub.Join(entrant);
    ASSERT_EQ(hub.Layer(entrant).GetLastError(), 0);
    hub.JoinBare(other);
    // A copy of the whole list, to be compared with the live one after the broken texts.
    const LobbyMatchList before = hub.Members(entrant).m_MatchList;
    EXPECT_EQ(before.m_MemberDetail[5].m_Value, 5);
    EXPECT_EQ(before.m_PublishedPairs[0], (LobbyMatchList::Pair{1, 2}));
    log.Clear();
    // One digit short, one too many, a letter inside the right length, and nine good digits
    // followed by something else. The last would pass a reader that stops after nine.
    for (const char* broken : {"01234567", "0123456789", "0123x5678", "912345678!"}) {
        hub.SetMemberData(owner, "attr_lobby_detail_members", broken);
    }
    // The colon is the character right after '9' in ASCII, so "1:" catches a digit check whose
    // upper bound is one too far.
    for (const char* broken : {"1", "123", "a2", "1:"}) hub.SetMemberData(owner, "attr_lobby_detail_matches_0", broken);
    const LobbyMatchList& after = hub.Members(entrant).m_MatchList;
    EXPECT_EQ(after.m_MemberDetail, before.m_MemberDetail);
    EXPECT_EQ(after.m_PublishedPairs, before.m_PublishedPairs);
    // The owner's data as it was before it broke: the pair recorded too.
    EXPECT_EQ(after.m_MatchIdList[0], (LobbyMatchList::Pair{1, 2}));
    const std::vector<std::string> lines = log.GetLines();
    const auto count = [&](const char* key) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(key) != std::string::npos && line.find("decimal digits") != std::string::npos;
        });
    };
    EXPECT_EQ(count("attr_lobby_detail_members"), 1);
    EXPECT_EQ(count("attr_lobby_detail_matches_0"), 1);
}

// ----- Lobby chat --------------------------------------------------------------------------------------

// A lobby chat message of `size` bytes with its total size and receiver.
std::vector<std::uint8_t> ChatMessage(std::size_t size, std::uint64_t receiver, std::uint32_t totalSize = 0)
{
    // The buffer starts as zeros and must have at least 16 bytes, because the size field at 12 to
    // 15 is written without a check. Both numbers are stored lowest byte first: a total of 264
    // becomes 8, 1, 0, 0.
    std::vector<std::uint8_t> bytes(size);
    std::memcpy(bytes.data(), "STEAM", 5);
    bytes[8] = 35;
    // Zero means "use the real length", so a message that declares a total size of 0 cannot be
    // built with this helper.
    const std::uint32_t total = totalSize != 0 ? totalSize : static_cast<std::uint32_t>(size);
    for (int i = 0; i < 4; ++i) bytes[12 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(total >> (8 * i));
    // The receiver takes bytes 28 to 35 and is left out if the message is shorter than 36 bytes,
    // as in the 20-byte case below.
    for (int i = 0; i < 8 && size >= 36; ++i) {
        bytes[28 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(receiver >> (8 * i));
    }
    return bytes;
}

// C is bare and sends raw bytes, and the test counts the records that B's layer queues. Accepted
// are messages to the lobby or to B itself, of at least 40 bytes, whose declared total matches
// their length.
TEST(OnlineMatchingMembershipTest, LobbyChatForTheLobbyOrTheLocalPlayerIsQueuedAndTheRestDropped)
{
    tarn_test::CapturingLog log;
    MemberHub hub;
    const int a = hub.Add();
    const int b = hub.Add();
    const int c = hub.Add(false);
    hub.Create(a, Room(RoomOption::kMatchingTypePlayer, 5));
    hub.Join(b);
    hub.JoinBare(c);
    OnlineMatchingLobbyChat& chat = hub.Layer(b).LobbyChatForTesting();
    // Frees the records left from the joins, so the count starts at zero and the first accepted
    // message goes into record 0, which is examined below.
    for (OnlineLobbyChatRecord& record : chat.m_ReceiveList) record.m_FlgUsed = false;
    const auto used = [&] {
        return std::count_if(chat.m_ReceiveList.begin(), chat.m_ReceiveList.end(),
                             [](const OnlineLobbyChatRecord& record) { return record.m_FlgUsed; });
    };
    const auto send = [&](const std::vector<std::uint8_t>& bytes) {
        ASSERT_TRUE(hub.ClientOf(c).Matchmaking().SendLobbyChatMsg(hub.Lobby(), bytes.data(),
                                                                  static_cast<std::int32_t>(bytes.size())));
        hub.Pump();
    };
    struct Case {
        const char* m_Name;
        std::vector<std::uint8_t> m_Bytes;
        bool m_Queued;
    };
    // Only one thing is wrong in each dropped case. The 39-byte message still has room for its
    // receiver, so its length alone rejects it; 40 bytes pass. The wrong size declares 300 for 264
    // bytes. Three of the eight messages are queued.
    const std::vector<Case> cases = {
        {"to the lobby", ChatMessage(264, hub.Lobby()), true},
        {"to B", ChatMessage(40, hub.Id(b)), true},
        {"to A", ChatMessage(264, hub.Id(a)), false},
        {"to nobody", ChatMessage(264, 0), false},
        {"short", ChatMessage(39, hub.Lobby()), false},
        {"short again", ChatMessage(20, hub.Lobby()), false},
        {"wrong size", ChatMessage(264, hub.Lobby(), 300), false},
        {"largest", ChatMessage(3072, hub.Lobby()), true},
    };
    // The loop's `c` hides the client index of the same name. The `send` lambda captured that
    // index earlier and still sends from client C.
    for (const Case& c : cases) {
        const auto before = used();
        send(c.m_Bytes);
        EXPECT_EQ(used(), before + (c.m_Queued ? 1 : 0)) << c.m_Name;
    }
    // Queued records hold the sender and the message in 3072 bytes.
    const OnlineLobbyChatRecord& first = chat.m_ReceiveList[0];
    EXPECT_EQ(first.m_SenderId, hub.Id(c));
    ASSERT_EQ(first.m_Message.size(), 3072u);
    EXPECT_EQ(first.m_Message[8], 35);
    // One line per lobby and fault from each of the two layers (A's and
    // B's), however often the fault comes.
    const auto count = [&](const char* fault) {
        const std::vector<std::string> lines = log.GetLines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(fault) != std::string::npos; });
    };
    // Two short messages reached two layers, which makes four faults but only two lines.
    EXPECT_EQ(count("shorter than 40 bytes"), 2);
    EXPECT_EQ(count("its total size differs from its length"), 2);
    send(ChatMessage(264, hub.Lobby(), 263));
    EXPECT_EQ(count("its total size differs from its length"), 2);
    // All records in use: the next goes to a new one.
    for (OnlineLobbyChatRecord& record : chat.m_ReceiveList) record.m_FlgUsed = true;
    // Taken before the send, because the list itself is expected to grow by one when no record is
    // free.
    const std::size_t records = chat.m_ReceiveList.size();
    send(ChatMessage(264, hub.Lobby()));
    EXPECT_EQ(chat.m_ReceiveList.size(), records + 1);
}

// B joins the lobby and gets its callbacks, but its client was never started, so its layer must
// queue nothing. A receives the same message and keeps it, which shows that the message was
// delivered and that B's layer dropped it.
TEST(OnlineMatchingMembershipTest, LobbyChatIsDroppedWhileTheClientDoesNotRun)
{
    MemberHub hub;
    const int a = hub.Add();
    const int b = hub.Add(true, false);
    const int c = hub.Add(false);
    hub.Create(a, Room(RoomOption::kMatchingTypePlayer, 5));
    hub.Join(b);
    ASSERT_EQ(hub.Layer(b).GetLastError(), 0);
    hub.JoinBare(c);
    OnlineMatchingLobbyChat& chat = hub.Layer(b).LobbyChatForTesting();
    for (OnlineLobbyChatRecord& record : chat.m_ReceiveList) record.m_FlgUsed = false;
    const std::vector<std::uint8_t> bytes = ChatMessage(264, hub.Lobby());
    ASSERT_TRUE(hub.ClientOf(c).Matchmaking().SendLobbyChatMsg(hub.Lobby(), bytes.data(),
                                                              static_cast<std::int32_t>(bytes.size())));
    hub.Pump();
    EXPECT_TRUE(std::none_of(chat.m_ReceiveList.begin(), chat.m_ReceiveList.end(),
                             [](const OnlineLobbyChatRecord& record) { return record.m_FlgUsed; }));
    // The owner's running client took it.
    const OnlineMatchingLobbyChat& taken = hub.Layer(a).LobbyChatForTesting();
    EXPECT_TRUE(std::any_of(taken.m_ReceiveList.begin(), taken.m_ReceiveList.end(),
                            [&](const OnlineLobbyChatRecord& record) {
                                return record.m_FlgUsed && record.m_SenderId == hub.Id(c);
                            }));
}

// ----- The network thread ------------------------------------------------------------------------------

// Waits (generous bound) until `done` holds; false when it never did.
template <class Condition>
bool WaitFor(Condition done)
{
    // The condition is tried before the deadline is looked at, so one that already holds returns
    // at once. It may do work on each call: the callers below pump clients and run frames inside
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// B's callbacks run on a second thread while this one runs B's frame step and reads its records,
// with C joining, chatting and leaving ten times. It exercises concurrent access to the member
// tables and the chat list.
TEST(OnlineMatchingMembershipTest, HandlersOnAPumpingThreadShareTheTablesWithTheFrameStep)
{
    MemberHub hub;
    const int a = hub.Add();
    const int b = hub.Add();
    const int c = hub.Add(false);
    hub.Create(a, Room(RoomOption::kMatchingTypePlayer, 5));
    hub.Join(b);
    ASSERT_EQ(hub.Layer(b).GetLastError(), 0);
    OnlineMatchingImpl& layer = hub.Layer(b);
    // B's callbacks run on their own thread from here on, as the online
    // device's network thread runs them; this thread plays A, C and B's
    // frames.
    std::atomic<bool> stop{false};
    // From here until the join, hub.Pump must not be used, as it would run B's callbacks on this
    // thread too; pumpOthers leaves B out.
    std::thread network([&] {
        while (!stop.load()) {
            hub.ClientOf(b).RunCallbacks();
            std::this_thread::yield();
        }
    });
    const auto pumpOthers = [&] {
        hub.ClientOf(a).RunCallbacks();
        hub.ClientOf(c).RunCallbacks();
    };
    const auto membersSeenByB = [&] { return hub.ClientOf(b).Matchmaking().GetNumLobbyMembers(hub.Lobby()); };
    const std::vector<std::uint8_t> chat = ChatMessage(264, hub.Lobby());
    bool joined = true;
    bool left = true;
    // A wait that fails ends the loop and is reported after the join. A fatal assertion in between
    // would return from the test with the thread still joinable, and destroying such a std::thread
    // terminates the program.
    for (int round = 0; round < 10 && joined && left; ++round) {
        hub.ClientOf(c).Matchmaking().JoinLobby(hub.Lobby());
        joined = WaitFor([&] {
            pumpOthers();
            layer.OnRendererEvent(Renderer::kHookEndOfFrame);
            return membersSeenByB() == 3;
        });
        hub.ClientOf(c).Matchmaking().SendLobbyChatMsg(hub.Lobby(), chat.data(), static_cast<std::int32_t>(chat.size()));
        // C is the third member in, so it takes slot 2 again in every round, the slot its previous
        // leaving emptied.
        EXPECT_EQ(layer.GetMemberInfo(2).GetPlayerName(), "member2") << round;
        hub.ClientOf(c).Matchmaking().LeaveLobby(hub.Lobby());
        left = WaitFor([&] {
            pumpOthers();
            layer.OnRendererEvent(Renderer::kHookEndOfFrame);
            return membersSeenByB() == 2;
        });
    }
    // The thread has to be finished before the last checks, since they read the tables directly
    // through references. With nobody else writing, slot 2 must be empty after C's final leaving
    // and A must still be in slot 0.
    stop.store(true);
    network.join();
    EXPECT_TRUE(joined);
    EXPECT_TRUE(left);
    EXPECT_EQ(layer.MembersForTesting().m_MemberIds[2], 0u);
    EXPECT_EQ(layer.MembersForTesting().m_MemberIds[0], hub.Id(a));
}

} // namespace
} // namespace application
