// The lobby chat of a player-match lobby played by the program's match
// layers on an in-process hub: detail records, matching offers and their
// answers, watcher notices, the pairs the owner records and closes, the
// lobby match's start and end, the warning text, the quick search, the
// published points and classes, and the entries that are dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/Renderer.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/services/SteamFriendInvite.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/online/transport/OnlinePlayStatistics.h"
#include "app/onlinebase/LobbyDataKeys.h"
#include "app/save/OwnerSetting.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientHub.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/ManualOnlineClock.h"
#include "tarn_test/ScopedTarnHome.h"
#include "tests/online/match/LobbyHub.h"

namespace application {
namespace {

using middleware::client::Client;
using middleware::client::ClientCallResult;
using middleware::client::ClientCallbacks;
using middleware::client::LobbyCreated_t;
using Procedure = OnlineMatchingImpl::Procedure;
using lobby_hub_test::Chat;
using lobby_hub_test::CountLines;
using lobby_hub_test::LobbyHub;
using lobby_hub_test::Room;

// Members 1 and 2 decide their pair; the owner and the lobby learn it.
void DecidePairOfMembersOneAndTwo(LobbyHub& hub)
{
    // Calls such as DoMatchLobbyStart take member numbers counted from 1, while Layer() and
    // Members() take indexes counted from 0, so layers 0 and 1 both report the pair {1, 2}. The
    // reports are only queued by the calls; the frames carry them to the owner and the resulting
    // list back to the members.
    for (int k : {0, 1}) hub.Layer(k).DoMatchLobbyStart(1, 2);
    hub.Frames();
}


// ----- Offers --------------------------------------------------------------------------------------------------

TEST(OnlineMatchingLobbyChatTest, ATwoPersonLobbysOfferGoesToTheOtherMemberWhateverItsArgument)
{
    // The member option 0 makes the two-person lobby here; the tests that pass 5 have room for
    // more members and there the offer's argument matters. The assertion below pins that
    // precondition before any case runs.
    LobbyHub hub(2, Room(RoomOption::kMatchingTypePlayer, 0));
    ASSERT_TRUE(hub.Layer(1).IsLobbyTwoPeople());
    struct Case {
        int m_Offerer;
        int m_Argument;
        int m_Receiver;
        int m_ExpectedPartner;
    };
    // Argument 7 names nobody and still reaches member 2; the third case passes 1, the offerer's
    // own number, and still reaches member 2; argument 5 from member 2 reaches member 1. With one
    // other member the argument has no say.
    const Case cases[] = {{0, 7, 1, 2}, {1, 5, 0, 1}, {0, 1, 1, 2}};
    for (const Case& c : cases) {
        ASSERT_TRUE(hub.Layer(c.m_Offerer).DoReq_LobbyMember_MatchingOffer(c.m_Argument));
        // The partner is recorded by the call itself, before a frame has carried the offer
        // anywhere.
        EXPECT_EQ(hub.Members(c.m_Offerer).m_matchingOffer_sendLobbyID, c.m_ExpectedPartner) << c.m_Argument;
        hub.Frames();
        // The notice holds the offerer's member number, hence the index plus one: an offer from
        // index 0 reads 1 at the receiver.
        EXPECT_EQ(hub.Layer(c.m_Receiver).GetLobbyNoticeMatchingOffer(), c.m_Offerer + 1) << c.m_Argument;
        // Declined: the offerer reads 2 and both are free again.
        ASSERT_TRUE(hub.Layer(c.m_Receiver).DoRes_LobbyNotice_MatchingOffer(0));
        hub.Frames();
        EXPECT_EQ(hub.Layer(c.m_Offerer).GetLobbyMemberMatchingOfferAck(), 2);
        // The cases share one hub, so the offerer closes its side after reading the answer;
        // otherwise the next case would start on top of an offer already answered.
        hub.Layer(c.m_Offerer).DoRes_LobbyNotice_MatchingOfferEnd();
        EXPECT_EQ(hub.Layer(c.m_Receiver).GetLobbyNoticeMatchingOffer(), -1);
    }
}

// Follows one offer through its answers. The offerer's ack reads 0 while it waits, 1 when
// accepted, 2 when declined and 3 when the other side is busy with an offer of its own; the
// receiver's notice is the offerer's number, or -1 when there is none.
TEST(OnlineMatchingLobbyChatTest, AnOfferMeetingAnOpenOneIsBusyAndNoticesOffDecline)
{
    tarn_test::CapturingLog log;
    LobbyHub hub(3, Room(RoomOption::kMatchingTypePlayer, 5));
    // A (1) offers B (2); meanwhile C (3) offers A, whose own offer is open.
    hub.Layer(0).DoReq_LobbyMember_MatchingOffer(2);
    // Both offers are made before any frame runs, so they cross: when C's offer arrives at A, A's
    // offer to B is still open. A frame between the two calls would still leave A waiting, but B
    // would already have its notice.
    hub.Layer(2).DoReq_LobbyMember_MatchingOffer(1);
    hub.Frames();
    EXPECT_EQ(hub.Layer(2).GetLobbyMemberMatchingOfferAck(), 3);
    // The busy answer frees C at once (partner 0), while A's own offer to B is untouched by C's
    // attempt.
    EXPECT_EQ(hub.Members(2).m_matchingOffer_sendLobbyID, 0);
    EXPECT_EQ(hub.Members(0).m_matchingOffer_sendLobbyID, 2);
    EXPECT_EQ(hub.Layer(1).GetLobbyNoticeMatchingOffer(), 1);
    // B accepts: A reads 1.
    ASSERT_TRUE(hub.Layer(1).DoRes_LobbyNotice_MatchingOffer(1));
    // Answering clears B's notice locally, before the answer has travelled; A reads its ack only
    // after the frames below.
    EXPECT_EQ(hub.Layer(1).GetLobbyNoticeMatchingOffer(), -1);
    hub.Frames();
    EXPECT_EQ(hub.Layer(0).GetLobbyMemberMatchingOfferAck(), 1);
    EXPECT_EQ(hub.Members(0).m_matchingOffer_sendLobbyID, 0);
    // B turns notices off: C's offer is declined with the line.
    hub.Layer(1).SetMatchingOfferNotifCancel(true);
    // With notices off B never shows the offer, so C gets the same 2 as from a member who declined
    // by hand, and the log line is what tells the two apart.
    hub.Layer(2).DoReq_LobbyMember_MatchingOffer(2);
    hub.Frames();
    EXPECT_EQ(hub.Layer(2).GetLobbyMemberMatchingOfferAck(), 2);
    EXPECT_EQ(hub.Layer(1).GetLobbyNoticeMatchingOffer(), -1);
    EXPECT_EQ(CountLines(log, "MatchOffer Cancel. (NotifOFF)"), 1u);
    // Without an answer the scripts have nothing to answer.
    EXPECT_FALSE(hub.Layer(1).DoRes_LobbyNotice_MatchingOffer(1));
}

// A member may offer again before the first offer is answered. The earlier partner is then kept
// aside in m_PreviousOfferPartner, so that a refusal of the newer offer falls back to the older
// one instead of leaving the offerer without a partner.
TEST(OnlineMatchingLobbyChatTest, ASecondOfferKeepsTheFirstPartnerUntilTheNewOneIsDeclined)
{
    LobbyHub hub(3, Room(RoomOption::kMatchingTypePlayer, 5));
    hub.Layer(0).DoReq_LobbyMember_MatchingOffer(2);
    hub.Layer(0).DoReq_LobbyMember_MatchingOffer(3);
    // Checked before any frame: the second call itself moves 2 aside and makes 3 the current
    // partner.
    EXPECT_EQ(hub.Layer(0).LobbyStateForTesting().m_PreviousOfferPartner, 2);
    hub.Frames();
    // C declines: B, still open, is the partner again.
    ASSERT_TRUE(hub.Layer(2).DoRes_LobbyNotice_MatchingOffer(0));
    hub.Frames();
    EXPECT_EQ(hub.Layer(0).GetLobbyMemberMatchingOfferAck(), 2);
    // Traced: partner 2, then partner 3 with 2 kept aside; C's decline gives ack 2, puts 2 back as
    // the partner and empties the kept place to 0. B's notice was never withdrawn.
    EXPECT_EQ(hub.Members(0).m_matchingOffer_sendLobbyID, 2);
    EXPECT_EQ(hub.Layer(0).LobbyStateForTesting().m_PreviousOfferPartner, 0);
}

TEST(OnlineMatchingLobbyChatTest, AWatchersOfferIsANoticeQueuedOnceByName)
{
    tarn_test::CapturingLog log;
    LobbyHub hub(3, Room(RoomOption::kMatchingTypePlayer, 5));
    // A and B play; C watches them.
    DecidePairOfMembersOneAndTwo(hub);
    // Set by hand because this test does not go through DoLobbyMatch; A has to count as being in a
    // match for its watcher's offer to be treated as a notice.
    hub.Members(0).m_FlgLobbyMatchActive = true;
    ASSERT_TRUE(hub.Layer(2).DoReq_LobbyMember_WatchingOffer(1));
    // 0 is the waiting value: the request has been queued but no frame has brought an answer.
    EXPECT_EQ(hub.Layer(2).GetLobbyMemberWatchingOfferAck(), 0);
    hub.Frames();
    // A precondition for the rest: A must already hold C as a watcher when the offers below
    // arrive.
    ASSERT_EQ(hub.Members(0).m_MemberStatus[2].m_LobbyState, OnlineMemberStatus::kStateWatching);
    ASSERT_TRUE(hub.Layer(2).DoMatchingOffer_WatcherSend());
    // The second send succeeds at C as well. The duplicate is found at A, by the name already in
    // its list, which is why the log line below is expected once and the list yields one name.
    ASSERT_TRUE(hub.Layer(2).DoMatchingOffer_WatcherSend());
    EXPECT_TRUE(hub.Layer(2).IsMatchingOfferWatcherSent());
    hub.Frames();
    // No offer and no answer.
    EXPECT_EQ(hub.Layer(0).GetLobbyNoticeMatchingOffer(), -1);
    EXPECT_EQ(hub.Layer(2).GetLobbyMemberMatchingOfferAck(), 0);
    std::string name;
    // Reading a notice removes it, so the second call finds the list empty and returns false.
    ASSERT_TRUE(hub.Layer(0).GetPopNoticeMatchOffer(name));
    EXPECT_EQ(name, "member2");
    EXPECT_FALSE(hub.Layer(0).GetPopNoticeMatchOffer(name));
    EXPECT_EQ(CountLines(log, "PushNoticeMatchOffer member2 exist return."), 1u);
}

// ----- Detail records -----------------------------------------------------------------------------------------

TEST(OnlineMatchingLobbyChatTest, OnlyTheRequestedMembersRecordSetsTheDetailFlag)
{
    // A waits for one particular member's record. Records that arrive for other reasons, from C or
    // from A itself, must not be taken for the answer, and the answer must not overwrite what A
    // measured on its own.
    LobbyHub hub(3, Room(RoomOption::kMatchingTypePlayer, 5));
    OnlineMatchingImpl& a = hub.Layer(0);
    // A's own measurements of B stay.
    hub.Members(0).m_MemberInfo[1].m_NetLevel = 2;
    hub.Members(0).m_MemberInfo[1].m_MeasuredDelay = 123;
    // 0 and 10 lie just outside the member numbers 1 to 9 and are refused. A's own number 1 is
    // accepted; the request for 2 that follows is the one the ack then waits for.
    EXPECT_FALSE(a.DoReq_LobbyMember_DetailDataGet(0));
    EXPECT_FALSE(a.DoReq_LobbyMember_DetailDataGet(10));
    EXPECT_TRUE(a.DoReq_LobbyMember_DetailDataGet(1));
    ASSERT_TRUE(a.DoReq_LobbyMember_DetailDataGet(2));
    EXPECT_EQ(a.GetLobbyMemberDetailAck(), 0);
    // C's and A's own broadcast records reach A before B's answer.
    OnlineMemberInfo renamed = hub.Layer(2).GetMemberInfo(2);
    renamed.SetPlayerName("renamed");
    hub.Layer(2).DoUpdateLobbyMember(2, renamed, true);
    hub.Layer(0).DoUpdateLobbyMember(0, renamed, true);
    // The frame steps are driven by hand here in place of hub.Frames(), and B's is left out. The
    // two renamed records can therefore go round while B's answer is still not sent, which gives
    // the ack a chance to be set wrongly.
    hub.Layer(2).OnRendererEvent(Renderer::kHookEndOfFrame);
    hub.Pump();
    a.OnRendererEvent(Renderer::kHookEndOfFrame);
    hub.Pump();
    a.OnRendererEvent(Renderer::kHookEndOfFrame);
    EXPECT_EQ(a.GetLobbyMemberDetailAck(), 0);
    // Full frames now include B's step, so its answer leaves and arrives.
    hub.Frames();
    EXPECT_EQ(a.GetLobbyMemberDetailAck(), 1);
    const OnlineMemberInfo b = a.GetMemberInfo(1);
    EXPECT_EQ(b.GetPlayerName(), "member1");
    // The record from B brings its name, but the net level 2 and the delay 123 that A had stored
    // for B survive it: these two describe the connection as A sees it.
    EXPECT_EQ(b.m_NetLevel, 2u);
    EXPECT_EQ(b.m_MeasuredDelay, 123);
    EXPECT_EQ(b.m_Present, 1);
}

// The owner asks for the details of a member entering the lobby as soon as
// it hears of it, twice (its layer on the member's entry, its script when
// the member shows): both requests reach the entrant's client after the
// service let it in but before the entry was delivered to its game thread,
// and are answered once it is, by one record.
TEST(OnlineMatchingLobbyChatTest, AnEntrantAnswersTheDetailRequestsThatCameBeforeItsEntryWasDelivered)
{
    // The hub starts with the owner alone. AddOutsider gives a client outside the lobby and
    // returns its index, so the join can be stepped through by hand.
    LobbyHub hub(1, Room(RoomOption::kMatchingTypePlayer, 5));
    const int k = hub.AddOutsider();
    OnlineMatchingImpl& a = hub.Layer(0);
    Client& entrant = hub.ClientOf(k);
    // Polling moves the entrant's traffic without running its callbacks. That separation is the
    // point of the test: messages can reach the client while its game thread still knows nothing
    // of the entry.
    const auto pollLink = [&entrant] {
        for (int poll = 0; poll < 4; ++poll) entrant.Matchmaking().Poll();
    };
    SteamFriendInvite::GetInstance().SetInvitedLobbyId(hub.Lobby());
    // The invited lobby has to be set on the shared SteamFriendInvite object first, since this
    // call takes no lobby argument.
    hub.Layer(k).DoJoinInvitedRoom();
    hub.Layer(k).OnRendererEvent(Renderer::kHookEndOfFrame);
    pollLink();
    // Running the callbacks of the owner alone lets it hear of the entry, and send its first
    // request, while the entrant has not yet been told that it is inside.
    hub.ClientOf(0).RunCallbacks();
    ASSERT_EQ(hub.Members(0).m_MemberIds[1], hub.Id(k));
    // The second request, as the script would make it. Like the first it is polled over to the
    // entrant below without being dispatched there.
    ASSERT_TRUE(a.DoReq_LobbyMember_DetailDataGet(2));
    a.OnRendererEvent(Renderer::kHookEndOfFrame);
    pollLink();
    // The entrant's first frame takes both requests: one answer waits.
    entrant.RunCallbacks();
    // One frame step handles the entry and both requests together. The queue is examined straight
    // after it, before hub.Frames() can send the answer away.
    hub.Layer(k).OnRendererEvent(Renderer::kHookEndOfFrame);
    EXPECT_EQ(hub.Layer(k).GetLobbyId(), hub.Lobby());
    const LobbyChatSendQueue& queue = hub.Layer(k).LobbyChatForTesting().m_SendQueue;
    std::size_t answers = 0;
    for (std::size_t i = 0; i < queue.Size(); ++i) {
        // The target is compared as well as the type, because a member record (35) can also wait
        // for the whole lobby, as a broadcast, and that would not be an answer to the owner.
        if (queue.At(i).m_Type == 35 && queue.At(i).m_Target == hub.Id(0)) ++answers;
    }
    EXPECT_EQ(answers, 1u);
    hub.Frames();
    EXPECT_EQ(a.GetLobbyMemberDetailAck(), 1);
}

// A player's record goes to the whole lobby when its lobby match starts and
// ends, not when one of its games is booked: until the match ends the other
// members see the player's room results in the answers to their detail
// requests, which leave the match running.
TEST(OnlineMatchingLobbyChatTest, APlayersRoomResultsReachTheLobbyInDetailAnswersAndAtTheMatchsEnd)
{
    // Separates two ways a record spreads: on request, by a detail answer to the one who asked,
    // and by a broadcast at the end of the lobby match. Booking a game in between causes neither.
    LobbyHub hub(3, Room(RoomOption::kMatchingTypePlayer, 5));
    for (int k : {0, 1}) hub.Layer(k).DoMatchLobbyStart(1, 2);
    hub.Frames();
    for (int k : {0, 1}) {
        hub.Layer(k).DoLobbyMatch(1, 2);
        // DoLobbyMatch leaves the procedure at SessionAccept or SessionConnect. Putting it back to
        // LobbyConnect keeps the layers in the lobby, so no real session is needed for the chat to
        // go on.
        hub.Layer(k).SetProcedureForTesting(Procedure::LobbyConnect);
    }
    hub.Frames();
    // Member 1's first game is booked as a loss in its own record.
    hub.Members(0).m_MemberInfo[0].m_RoomInLose = 1;
    // Several frames pass to show that the booked loss really is not sent, rather than merely
    // still being under way: C keeps reading 0.
    hub.Frames(6);
    OnlineMatchingImpl& c = hub.Layer(2);
    EXPECT_EQ(c.GetMemberInfo(0).m_RoomInLose, 0);
    ASSERT_TRUE(c.DoReq_LobbyMember_DetailDataGet(1));
    hub.Frames();
    EXPECT_EQ(c.GetLobbyMemberDetailAck(), 1);
    // The value comes through because C asked for member 1. The loop below then checks, on all
    // three clients, that this answer has not ended the match: the pair still stands and the
    // player's state is still 2.
    EXPECT_EQ(c.GetMemberInfo(0).m_RoomInLose, 1);
    const LobbyMatchList::Pair pair{1, 2};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(hub.Members(k).m_MatchList.m_MatchIdList[0], pair) << k;
        EXPECT_EQ(hub.Members(k).m_MemberStatus[0].m_LobbyState, 2) << k;
    }
    EXPECT_TRUE(hub.Members(1).m_FlgLobbyMatchActive);

    // The second game booked, the lobby match ends: everyone has the record.
    hub.Members(0).m_MemberInfo[0].m_RoomInLose = 2;
    // Ending the match broadcasts the player's record, so C gets the 2 without asking again, and
    // so does B, who was playing.
    ASSERT_TRUE(hub.Layer(0).DoLobbyMatchEnd());
    hub.Frames(6);
    EXPECT_EQ(c.GetMemberInfo(0).m_RoomInLose, 2);
    EXPECT_EQ(hub.Layer(1).GetMemberInfo(0).m_RoomInLose, 2);
}

// Pins the byte layout the clients exchange. The short messages are 40 bytes with the type
// repeated at 36 and a pair at 38 and 39; a value, where there is one, follows at 40 and makes 44.
// A member record repeats the type at 40 and holds the record from 48, so 48 + 216 gives 264.
TEST(OnlineMatchingLobbyChatTest, EachMessageLeavesInItsTypesSizeWithTheTypeAgainAndItsValues)
{
    LobbyHub hub(3, Room(RoomOption::kMatchingTypePlayer, 5));
    OnlineMatchingImpl& b = hub.Layer(1);
    // Held by reference, so it shows each record as it is queued. No frame runs during the cases,
    // so nothing leaves in the meantime.
    const LobbyChatSendQueue& queue = b.LobbyChatForTesting().m_SendQueue;
    struct Case {
        const char* m_Name;
        std::function<void()> m_Send;
        std::uint8_t m_Type;
        std::size_t m_Size;
        std::size_t m_TypeAgainAt;
        std::array<std::uint8_t, 2> m_Pair;
        std::int32_t m_Value;
        std::uint64_t m_Receiver;
    };
    // The order matters: closing the pair sends {2, 3} because the earlier case had B decide that
    // pair. Requests and offers go to the member named, pairs go to the owner, and the own record
    // goes to the lobby.
    const Case cases[] = {
        {"detail request", [&] { b.DoReq_LobbyMember_DetailDataGet(3); }, 34, 40, 36, {0, 0}, 0, hub.Id(2)},
        {"offer", [&] { b.DoReq_LobbyMember_MatchingOffer(3); }, 36, 40, 36, {0, 0}, 0, hub.Id(2)},
        {"decided pair", [&] { b.DoMatchLobbyStart(2, 3); }, 39, 40, 36, {2, 3}, 0, hub.Id(0)},
        {"own record", [&] { b.DoReq_WatchingEnd(); }, 35, 264, 40, {0, 0}, 0, hub.Lobby()},
        {"close pair", [&] { b.DoLobbyMatchEnd(); }, 40, 40, 36, {2, 3}, 0, hub.Id(0)},
    };
    // The last record of `type` for `target`: an own record still waiting
    // is replaced in its place by a newer one.
    const auto findQueued = [&queue](std::uint8_t type, std::uint64_t target) {
        // The queue's size doubles as the answer for nothing found, which the callers can test
        // against. The loop runs on after a match, so the latest one wins.
        std::size_t at = queue.Size();
        for (std::size_t i = 0; i < queue.Size(); ++i) {
            if (queue.At(i).m_Type == type && queue.At(i).m_Target == target) at = i;
        }
        return at;
    };
    for (const Case& c : cases) {
        c.m_Send();
        const std::size_t at = findQueued(c.m_Type, c.m_Receiver);
        ASSERT_LT(at, queue.Size()) << c.m_Name;
        const LobbyChatSendQueue::Record& record = queue.At(at);
        const std::span<const std::uint8_t> bytes = record.Message();
        ASSERT_EQ(bytes.size(), c.m_Size) << c.m_Name;
        OnlineMessageHeader header;
        ASSERT_TRUE(OnlineMessageHeader::Read(bytes, header));
        EXPECT_EQ(header.m_Type, c.m_Type) << c.m_Name;
        EXPECT_EQ(header.m_TotalSize, c.m_Size) << c.m_Name;
        EXPECT_EQ(header.m_Sender, hub.Id(1)) << c.m_Name;
        EXPECT_EQ(header.m_Receiver, c.m_Receiver) << c.m_Name;
        EXPECT_EQ(bytes[c.m_TypeAgainAt], c.m_Type) << c.m_Name;
        EXPECT_EQ(bytes[c.m_TypeAgainAt + 1], 0) << c.m_Name;
        // In a member record the repeated type sits at 40, so bytes 38 and 39 are not a pair there
        // and are left out of the comparison.
        if (c.m_Type != 35) {
            EXPECT_EQ((std::array<std::uint8_t, 2>{bytes[38], bytes[39]}), c.m_Pair) << c.m_Name;
        }
    }
    // The answer of an offer carries its value at 40.
    hub.Frames();
    // The offer queued in the cases has now arrived; 2 is B's member number.
    ASSERT_EQ(hub.Layer(2).GetLobbyNoticeMatchingOffer(), 2);
    hub.Layer(2).DoRes_LobbyNotice_MatchingOffer(1);
    const LobbyChatSendQueue::Record& answer = hub.Layer(2).LobbyChatForTesting().m_SendQueue.At(0);
    // 40 bytes as in the other short messages plus the four of the answer's value.
    ASSERT_EQ(answer.m_Length, 44u);
    EXPECT_EQ(answer.m_Message[36], 37);
    EXPECT_EQ(answer.m_Message[40], 1);
    // A member record's bytes at 48 read back as the record.
    OnlineMemberInfo record;
    // The frames above have given the queue time to empty, so B queues its own record once more to
    // have one to read back.
    hub.Layer(1).DoReq_WatchingEnd();
    const LobbyChatSendQueue::Record& sent = queue.At(findQueued(35, hub.Lobby()));
    // Reading the 216 bytes from 48 up to the end at 264 must give exactly the record B holds for
    // itself, so writing and reading agree on each compared field.
    ASSERT_TRUE(OnlineMemberInfo::Read(std::span<const std::uint8_t>(sent.m_Message.data() + 48, 216), record));
    EXPECT_EQ(record, hub.Layer(1).GetMemberInfo(1));
}

// A published record is not stored as it came: points are replaced by the last point of their
// level, the class is limited to 26, and the rank points already held are kept. The second half
// checks when the own record is worth a broadcast.
TEST(OnlineMatchingLobbyChatTest, PublishedPointsStandForTheirLevelAndClassesStopAt26)
{
    LobbyHub hub(2, Room(RoomOption::kMatchingTypePlayer, 5));
    OnlineMatchingImpl& a = hub.Layer(0);
    struct Case {
        std::uint64_t m_Points;
        std::uint32_t m_RankClass;
        std::uint64_t m_StoredPoints;
        std::uint32_t m_StoredClass;
    };
    // 0 is stored as 9,999 and 10,000 as 29,999, the last point before 30,000 starts the next
    // level. 50,000,000 lies beyond the top and is stored as 48,509,999, below what was published.
    // In the last case 2^32 + 10,000 is cut to 10,000 and so gives 29,999 again.
    const Case cases[] = {
        {0, 0, 9'999, 0},
        {10'000, 5, 29'999, 5},
        {30'000, 26, 59'999, 26},
        {50'000'000, 30, 48'509'999, 26},
        // Only the low 32 bits count.
        {(std::uint64_t{1} << 32) + 10'000, 1, 29'999, 1},
    };
    for (const Case& c : cases) {
        // 77 is put there before each update and the published record carries 5, so finding 77
        // afterwards shows that the published rank points are ignored.
        hub.Members(0).m_MemberInfo[1].m_PlayRecord.m_RankPoints = 77;
        OnlineMemberInfo published;
        published.SetPlayerName("published");
        published.m_PlayRecord.m_Points = c.m_Points;
        published.m_PlayRecord.m_RankClass = c.m_RankClass;
        published.m_PlayRecord.m_RankPoints = 5;
        // The fields from here on are taken over unchanged, in contrast to the points and the
        // class.
        published.m_RoomInWin = 3;
        published.m_LobbyStatus = 2;
        published.m_LobbyPartner = 4;
        ASSERT_TRUE(a.DoUpdateLobbyMember(1, published, false));
        const OnlineMemberInfo stored = a.GetMemberInfo(1);
        EXPECT_EQ(stored.m_PlayRecord.m_Points, c.m_StoredPoints) << c.m_Points;
        EXPECT_EQ(stored.m_PlayRecord.m_RankClass, c.m_StoredClass) << c.m_Points;
        EXPECT_EQ(stored.m_PlayRecord.m_RankPoints, 77u) << c.m_Points;
        EXPECT_EQ(stored.GetPlayerName(), "published");
        EXPECT_EQ(stored.m_RoomInWin, 3);
        EXPECT_EQ(stored.m_LobbyStatus, 2);
        EXPECT_EQ(stored.m_LobbyPartner, 4);
    }
    // The own record under is-update: only a new name goes to the lobby.
    const std::size_t queued = a.LobbyChatForTesting().m_SendQueue.Size();
    // The size was noted first because the queue need not be empty. Updating with an identical
    // record leaves it as it was, and the rename adds exactly one record.
    OnlineMemberInfo own = a.GetMemberInfo(0);
    ASSERT_TRUE(a.DoUpdateLobbyMember(0, own, true));
    EXPECT_EQ(a.LobbyChatForTesting().m_SendQueue.Size(), queued);
    own.SetPlayerName("other");
    ASSERT_TRUE(a.DoUpdateLobbyMember(0, own, true));
    EXPECT_EQ(a.LobbyChatForTesting().m_SendQueue.Size(), queued + 1);
    // The rename is queued but A's own entry still has the old name: the call does not write it
    // into the table itself, and no frame has run.
    EXPECT_EQ(a.GetMemberInfo(0).GetPlayerName(), "member0");
}

// ----- Pairs at the owner ---------------------------------------------------------------------------------------

TEST(OnlineMatchingLobbyChatTest, OnlyTheOwnerTakesPairsAndOnlyFromTheirPlayers)
{
    // Messages 39 (decided) and 40 (closed) change the list when they reach the owner and come
    // from one of the two players. The pair throughout is {2, 3}, so indexes 1 and 2 are its
    // players and index 3 is the outsider.
    tarn_test::CapturingLog log;
    LobbyHub hub(4, Room(RoomOption::kMatchingTypePlayer, 5));
    const auto pairAt = [&](int k) { return hub.Members(k).m_MatchList.m_MatchIdList[0]; };
    const LobbyMatchList::Pair none{};
    const LobbyMatchList::Pair bc{2, 3};
    struct Case {
        const char* m_Name;
        int m_Sender;
        std::uint8_t m_Type;
        int m_Receiver;
        LobbyMatchList::Pair m_OwnerAfter;
    };
    // The cases build on each other, so their order has to stay. The list is empty until the
    // player's message to the owner sets {2, 3}; the refused closings then have something to leave
    // alone, and the last case removes it.
    const Case cases[] = {
        {"decided by an outsider", 3, 39, 0, none},
        {"decided at a member", 1, 39, 2, none},
        {"decided by a player", 1, 39, 0, bc},
        {"closed by an outsider", 3, 40, 0, bc},
        {"closed at a member", 1, 40, 2, bc},
        {"closed by the other player", 2, 40, 0, none},
    };
    for (const Case& c : cases) {
        // A copy taken before the message, to show that a member who receives a pair message
        // itself leaves its slots as they were.
        const LobbyMatchList before = hub.Members(2).m_MatchList;
        const std::uint64_t receiver = hub.Id(c.m_Receiver);
        // Sent raw, past the sending layer, so that a client can claim a pair it does not belong
        // to or address the wrong member.
        hub.SendRaw(c.m_Sender, Chat(c.m_Type, 40, hub.Id(c.m_Sender), receiver, {2, 3}));
        hub.Frames();
        EXPECT_EQ(pairAt(0), c.m_OwnerAfter) << c.m_Name;
        if (c.m_Receiver == 2) {
            EXPECT_EQ(hub.Members(2).m_MatchList.m_MatchSlotUsed, before.m_MatchSlotUsed) << c.m_Name;
        }
    }
    // The members mirror the owner's list.
    EXPECT_EQ(pairAt(3), none);
    // The outsider tried twice, with 39 and with 40, but the fault is logged once.
    EXPECT_EQ(CountLines(log, "a pair its sender is not in"), 1u);
}

// Checks how DoLobbyMatch derives the player's side from the list: the earliest pair that holds
// the own number decides, and the place in that pair says first or second. The side then chooses
// which end accepts the session and which one connects.
TEST(OnlineMatchingLobbyChatTest, FirstPlayerIsFoundAsAFirstIdBeforeItIsFoundAsASecondOne)
{
    tarn_test::CapturingLog log;
    LobbyHub hub(3, Room(RoomOption::kMatchingTypePlayer, 5));
    OnlineMatchingImpl& b = hub.Layer(1);
    using Pairs = std::array<LobbyMatchList::Pair, 4>;
    struct Case {
        const char* m_Name;
        Pairs m_List;
        bool m_First;
    };
    // B is number 2. In {1, 2}, {2, 3} it is met as second before it is met as first, so it is not
    // the first player; with {2, 3} ahead of {1, 2} it is. Empty pairs are passed over, and a
    // number found nowhere counts as second.
    const Case cases[] = {
        {"first of the first pair", {{{2, 3}}}, true},
        {"second of the first pair", {{{3, 2}}}, false},
        {"second before first", {{{1, 2}, {2, 3}}}, false},
        {"first after others", {{{3, 1}, {0, 0}, {2, 1}}}, true},
        {"first before second", {{{0, 0}, {2, 3}, {1, 2}}}, true},
        {"nowhere", {{{1, 3}}}, false},
    };
    hub.Members(1).m_MemberInfo[1].m_PlayerMessageId = 5;
    for (const Case& c : cases) {
        // All four slots are written, including the ones a case leaves empty, so that no pair of
        // the previous case can be found.
        for (int k = 0; k < 4; ++k) {
            const LobbyMatchList::Pair& pair = c.m_List[static_cast<std::size_t>(k)];
            ASSERT_TRUE(b.SetMatchId(k, pair.m_First, pair.m_Second));
        }
        hub.Members(1).m_MemberStatus[1].m_OpponentMemberNo = 3;
        // Cleared so that the check of the chat ID below reads what this case's start wrote and
        // not a value of the case before.
        b.ClearMessageChatIDs();
        // The arguments are 0, so the opponent has to come from the member status set above: the
        // selected member becomes 3.
        ASSERT_TRUE(b.DoLobbyMatch(0, 0));
        EXPECT_EQ(hub.Members(1).m_FlgLocalPlayerFirst, c.m_First) << c.m_Name;
        EXPECT_EQ(b.GetProcedureForTesting(), c.m_First ? Procedure::SessionAccept : Procedure::SessionConnect)
            << c.m_Name;
        // B's message ID 5 is put at its own side's place, 0 for the first player and 1 for the
        // second.
        EXPECT_EQ(b.GetMessageChatID(c.m_First ? 0 : 1), 5) << c.m_Name;
        EXPECT_EQ(hub.Members(1).m_selectMemberLobbyID, 3);
        EXPECT_EQ(hub.Members(1).m_LobbyMatchStage, 2);
        // The start left the procedure on the session; the next case has to begin from the lobby.
        b.SetProcedureForTesting(Procedure::LobbyConnect);
    }
    EXPECT_GE(CountLines(log, "MessageChatID = 69. for DoLobbyMatch"), 1u);
    EXPECT_GE(CountLines(log, "MessageChatID = 5. for DoLobbyMatch"), 1u);
    // Without an opponent nothing starts.
    b.DoLobbyClear();
    // An opponent of 0 means none. The clear above takes away the match left running by the last
    // case, which would otherwise keep the flag checked below set.
    hub.Members(1).m_MemberStatus[1].m_OpponentMemberNo = 0;
    b.DoLobbyMatch(0, 0);
    EXPECT_FALSE(hub.Members(1).m_FlgLobbyMatchActive);
    EXPECT_EQ(b.GetProcedureForTesting(), Procedure::LobbyConnect);
}

// Reading and writing have different ranges: pairs can be set at 0 to 3, while reading also allows
// 4, where a layer keeps the pair it is itself concerned with.
TEST(OnlineMatchingLobbyChatTest, MatchIdIndexesOutsideTheirRangesAreRefused)
{
    LobbyHub hub(2, Room(RoomOption::kMatchingTypePlayer, 5));
    OnlineMatchingImpl& a = hub.Layer(0);
    // 7 is a marker: a refused read must leave the caller's variable as it was.
    std::int32_t first = 7;
    std::int32_t second = 7;
    for (int index : {-1, 5, 100}) {
        EXPECT_FALSE(a.GetMatchId(index, first, second)) << index;
        EXPECT_EQ(first, 7);
    }
    for (int index : {-1, 4}) EXPECT_FALSE(a.SetMatchId(index, 1, 2)) << index;
    OnlineLobbyMatchEntry entry;
    // Entries are indexed 0 to 8 for up to nine members, so 9 is the first index past the end.
    EXPECT_FALSE(a.GetLobbyMatchEntry(-1, entry));
    EXPECT_FALSE(a.GetLobbyMatchEntry(9, entry));
    ASSERT_TRUE(a.GetLobbyMatchEntry(1, entry));
    // Byte 4 of an entry holds the member's state; index 1 is the second member, who is in the
    // lobby.
    EXPECT_EQ(entry.m_Bytes[4], OnlineMemberStatus::kStatePresent);
}

TEST(OnlineMatchingLobbyChatTest, TheLobbyMatchInputDelayGoesToTheSessionAndTheOwnerSettings)
{
    LobbyHub hub(2, Room(RoomOption::kMatchingTypePlayer, 5));
    OnlineMatchingImpl& b = hub.Layer(1);
    OnlineLobbyMatchInfo info;
    ASSERT_TRUE(b.GetLobbyMatchInfo(info));
    EXPECT_EQ(info.m_LocalMemberNo, 2);
    EXPECT_EQ(info.m_OwnerMemberNo, 1);
    EXPECT_EQ(info.m_MemberLimit, Room(RoomOption::kMatchingTypePlayer, 5).GetCapacity());
    OwnerSetting& settings = OwnerSetting::GetInstance();
    // The settings object is shared by the whole process, so its values, and the session's, are
    // noted here and written back at the end; otherwise tests that run later would see the delays
    // set below.
    const std::uint32_t frame = settings.GetInputDelayFrame();
    const std::uint32_t type = settings.GetInputDelayType();
    const bool fixed = b.GetSession().IsFixedDelay();
    const std::int32_t delay = b.GetSession().GetDelayValue();
    struct Case {
        bool m_Auto;
        int m_Value;
        int m_Frames;
    };
    // The value is limited to 0 to 30 frames: 99 becomes 30 and -4 becomes 0. In automatic mode
    // the 3 is still kept as the value, while the session is no longer on a fixed delay.
    for (const Case& c : {Case{false, 5, 5}, Case{true, 3, 3}, Case{false, 99, 30}, Case{false, -4, 0}}) {
        b.DoSetLobbyMatchDelayInputMode(c.m_Auto, c.m_Value);
        EXPECT_EQ(b.IsLobbyMatchDelayInputAuto(), c.m_Auto) << c.m_Value;
        EXPECT_EQ(b.GetLobbyMatchDelayInput(), c.m_Frames) << c.m_Value;
        EXPECT_EQ(b.GetSession().IsFixedDelay(), !c.m_Auto) << c.m_Value;
        EXPECT_EQ(b.GetSession().GetDelayValue(), c.m_Frames) << c.m_Value;
    }
    settings.SetInputDelayFrame(frame);
    settings.SetInputDelayType(type);
    b.GetSession().SetDelayInputMode(fixed, delay);
}

// ----- The lobby match's start and end ---------------------------------------------------------------------------

TEST(OnlineMatchingLobbyChatTest, TheOwnerAndTheWatchersFollowAPairFromStartToEnd)
{
    // Each case names two players, the one who ends the match and a bystander who must see it all.
    // In the first case the owner plays and ends; in the second the owner only looks on, so the
    // end has to reach it from a member.
    struct Case {
        const char* m_Name;
        int m_First;  // member index of the pair's first player
        int m_Second;
        int m_Ender;
        int m_Watcher;
    };
    const Case cases[] = {
        {"ended by the owner", 0, 1, 0, 2},
        {"ended by a member", 1, 2, 1, 0},
    };
    for (const Case& c : cases) {
        // A new hub for each case, so that both start with an empty list.
        LobbyHub hub(3, Room(RoomOption::kMatchingTypePlayer, 5));
        const std::int32_t a = c.m_First + 1;
        const std::int32_t b = c.m_Second + 1;
        hub.Layer(c.m_First).DoMatchLobbyStart(a, b);
        hub.Layer(c.m_Second).DoMatchLobbyStart(a, b);
        hub.Frames();
        const LobbyMatchList::Pair pair{a, b};
        EXPECT_EQ(hub.Members(0).m_MatchList.m_MatchIdList[0], pair) << c.m_Name;
        const OnlineMatchingMemberTable& watcher = hub.Members(c.m_Watcher);
        EXPECT_EQ(watcher.m_MatchList.m_MatchIdList[0], pair) << c.m_Name;
        EXPECT_EQ(watcher.m_MemberStatus[static_cast<std::size_t>(c.m_First)].m_LobbyState, 2) << c.m_Name;
        EXPECT_EQ(watcher.m_MemberStatus[static_cast<std::size_t>(c.m_Second)].m_LobbyState, 2) << c.m_Name;
        std::int32_t first = 0;
        std::int32_t second = 0;
        // Index 4 is the layer's own pair, set at the player without looking it up in the owner's
        // list.
        ASSERT_TRUE(hub.Layer(c.m_First).GetMatchId(4, first, second));
        EXPECT_EQ((LobbyMatchList::Pair{first, second}), pair);
        for (int k : {c.m_First, c.m_Second}) {
            hub.Layer(k).DoLobbyMatch(a, b);
            // Put back from the session step so that the lobby chat goes on without a real
            // connection.
            hub.Layer(k).SetProcedureForTesting(Procedure::LobbyConnect);
        }
        EXPECT_TRUE(hub.Members(c.m_First).m_FlgLocalPlayerFirst);
        EXPECT_FALSE(hub.Members(c.m_Second).m_FlgLocalPlayerFirst);
        ASSERT_TRUE(hub.Layer(c.m_Ender).DoLobbyMatchEnd());
        // The ender is finished at once, before any frame: it is back in the lobby and reports the
        // other player as gone.
        EXPECT_EQ(hub.Layer(c.m_Ender).GetProcedureForTesting(), Procedure::LobbyConnect);
        EXPECT_TRUE(hub.Layer(c.m_Ender).IsLobbyMatchRoomMemberLeft());
        // More frames than elsewhere, since the end takes several steps: the ender's messages
        // travel, the other player ends its match on receiving them, and the owner's emptied list
        // goes out to the members.
        hub.Frames(6);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(hub.Members(k).m_MatchList.m_MatchIdList[0], LobbyMatchList::Pair{}) << c.m_Name << " " << k;
        }
        // The other player's match ended when the ender's record came.
        const int other = c.m_Ender == c.m_First ? c.m_Second : c.m_First;
        for (int k : {c.m_First, c.m_Second}) {
            // 3 is the state after the match, where 2 stood while the pair was playing.
            EXPECT_EQ(hub.Members(c.m_Watcher).m_MemberStatus[static_cast<std::size_t>(k)].m_LobbyState, 3)
                << c.m_Name;
        }
        EXPECT_EQ(hub.Members(other).m_MemberInfo[static_cast<std::size_t>(other)].m_LobbyStatus, 3) << c.m_Name;
        // Back from stage 2, which DoLobbyMatch sets, to stage 1, and the rematch choice is reset
        // to -1, although this player never called DoLobbyMatchEnd.
        EXPECT_EQ(hub.Members(other).m_LobbyMatchStage, 1) << c.m_Name;
        EXPECT_EQ(hub.Layer(other).RematchChoicesForTesting()[0], -1) << c.m_Name;
    }
}

TEST(OnlineMatchingLobbyChatTest, TheEndGameNoticeSetsTheFlagTheScriptsRead)
{
    LobbyHub hub(2, Room(RoomOption::kMatchingTypePlayer, 5));
    EXPECT_FALSE(hub.Layer(1).IsMatchPlayer_EndGame());
    // B has to have A selected as its partner, because an end-of-game message (41) from anyone
    // else is dropped.
    hub.Layer(1).DoSelectLobbyMemberId(1);
    hub.SendRaw(0, Chat(41, 40, hub.Id(0), hub.Id(1)));
    hub.Frames();
    EXPECT_TRUE(hub.Layer(1).IsMatchPlayer_EndGame());
    hub.Layer(1).SetMatchPlayer_EndGame(false);
    EXPECT_FALSE(hub.Layer(1).IsMatchPlayer_EndGame());
}

// ----- Watching ---------------------------------------------------------------------------------------------------

TEST(OnlineMatchingLobbyChatTest, AWatcherTakesThePairAndLeavesItAndHostsServeOnlyTheirWatchers)
{
    // First goes through a watch from the watcher's side, asking and leaving, and then through the
    // host's side with raw messages, before and after the host has a slot for the watcher.
    tarn_test::CapturingLog log;
    LobbyHub hub(3, Room(RoomOption::kMatchingTypePlayer, 5));
    DecidePairOfMembersOneAndTwo(hub);
    OnlineMatchingImpl& c = hub.Layer(2);
    // Tracing is switched on before the request so that the call for the game data shows up among
    // the recorded names.
    c.SetTracingForTesting(true);
    ASSERT_TRUE(c.DoReq_LobbyMember_WatchingOffer(2));
    EXPECT_TRUE(c.IsWatchGameRequested());
    const std::vector<std::string> trace = c.TakeTraceForTesting();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "SendReqWatchGameData(1,0)"), trace.end());
    std::int32_t first = 0;
    std::int32_t second = 0;
    // C plays in no pair, so its own pair at index 4 becomes the one it watches.
    c.GetMatchId(4, first, second);
    EXPECT_EQ((LobbyMatchList::Pair{first, second}), (LobbyMatchList::Pair{1, 2}));
    hub.Frames();
    EXPECT_EQ(hub.Members(0).m_MemberStatus[2].m_LobbyState, OnlineMemberStatus::kStateWatching);
    ASSERT_TRUE(c.DoReq_WatchingEnd());
    // Leaving takes effect at C immediately; A learns of it only through the frames, when C's
    // state returns to present.
    EXPECT_EQ(c.GetLobbyMemberWatchingOfferAck(), -1);
    EXPECT_FALSE(c.IsWatchGameRequested());
    hub.Frames();
    EXPECT_EQ(hub.Members(0).m_MemberStatus[2].m_LobbyState, OnlineMemberStatus::kStatePresent);
    // Requests of a member no slot serves are dropped, one line per type.
    struct Case {
        std::uint8_t m_Type;
        std::size_t m_Size;
        const char* m_Tag;
    };
    const Case cases[] = {{46, 44, "[OnMsgNtfWatchingReq_Frame]"}, {55, 40, "[OnMsgNtfWatchingTerm]"}};
    for (const Case& w : cases) {
        // Sent twice so that the count of one shows the line being held back for the repeat.
        for (int twice = 0; twice < 2; ++twice) {
            hub.SendRaw(2, Chat(w.m_Type, w.m_Size, hub.Id(2), hub.Id(1)));
            hub.Frames(1);
        }
        EXPECT_EQ(CountLines(log, std::string(w.m_Tag) + " not found. memberId = 3"), 1u) << w.m_Tag;
    }
    // 42 and the types after 55 are nobody's.
    for (std::uint8_t type : {42, 56, 60}) {
        hub.SendRaw(2, Chat(type, 44, hub.Id(2), hub.Id(1)));
        hub.Frames(1);
    }
    // The two lines are those of types 46 and 55 above, so 42, 56 and 60 have added none.
    EXPECT_EQ(CountLines(log, "not found. memberId"), 2u);
    // An offer starts serving member 3 on thread 1; its answer reaches a
    // member that no longer watches and is dropped there.
    hub.SendRaw(2, Chat(43, 40, hub.Id(2), hub.Id(1)));
    hub.Frames(4);
    // The host takes its first free slot, index 0, for the watcher with member number 3.
    EXPECT_EQ(hub.Layer(1).WatchForTesting().m_Slots[0].m_MemberNo, 3);
    EXPECT_EQ(hub.Layer(1).WatchForTesting().m_Slots[0].m_Channel, 3);
    EXPECT_EQ(hub.Layer(1).GetLobbyMemberWatchingOfferAck(), 1);
    EXPECT_EQ(CountLines(log, "[OnMsgResWatchingOffer] not the watched member. memberId = 2"), 1u);
    hub.SendRaw(2, Chat(46, 44, hub.Id(2), hub.Id(1)));
    hub.Frames(1);
    // The same message 46 that was dropped earlier now finds a slot, so the count stays at 2.
    EXPECT_EQ(CountLines(log, "not found. memberId"), 2u);
    // The watcher's leaving ends the thread (c's own request and leaving
    // logged the line once before).
    const std::size_t stopsBefore = CountLines(log, "[WatchGame: OnMsgNtfWatchingTerm] Stop_WatchGameThread(3).");
    hub.SendRaw(2, Chat(55, 40, hub.Id(2), hub.Id(1)));
    hub.Frames(4);
    EXPECT_EQ(CountLines(log, "[WatchGame: OnMsgNtfWatchingTerm] Stop_WatchGameThread(3)."), stopsBefore + 1);
    // A thread number of 0 marks a slot as free again.
    EXPECT_EQ(hub.Layer(1).WatchForTesting().m_Slots[0].m_ThreadNo, 0);
}

// ----- The warning text --------------------------------------------------------------------------------------------

TEST(OnlineMatchingLobbyChatTest, TheWarningTextFollowsTheMatchAndBothReadinesses)
{
    // The text is chosen from the match flag, the stage and the readiness of both players. These
    // are written straight into the table, so no frame is needed between the cases.
    LobbyHub hub(2, Room(RoomOption::kMatchingTypePlayer, 5));
    OnlineMatchingImpl& a = hub.Layer(0);
    OnlineMatchingMemberTable& members = hub.Members(0);
    struct Case {
        bool m_Running;
        std::int32_t m_Stage;
        std::uint32_t m_OwnReady;
        std::int32_t m_Opponent;
        std::uint32_t m_OpponentReady;
        const char* m_Text;
    };
    // The conditions are ranked. Without a running match the text is LOBBY05 even with both ready;
    // at stage 1 it is 128; at stage 2 an own readiness of 0 gives LOBBY11. After that LOBBY09
    // needs a ready opponent, and an opponent who is not ready, or number 0 for none, gives
    // LOBBY10.
    const Case cases[] = {
        {false, 2, 1, 2, 1, "@WARNING_MESSAGE_LOBBY05"},
        {true, 1, 1, 2, 1, "@WARNING_MESSAGE128"},
        {true, 2, 0, 2, 1, "@WARNING_MESSAGE_LOBBY11"},
        {true, 2, 1, 2, 1, "@WARNING_MESSAGE_LOBBY09"},
        {true, 2, 2, 2, 0, "@WARNING_MESSAGE_LOBBY10"},
        {true, 2, 1, 0, 1, "@WARNING_MESSAGE_LOBBY10"},
    };
    for (const Case& c : cases) {
        members.m_FlgLobbyMatchActive = c.m_Running;
        members.m_LobbyMatchStage = c.m_Stage;
        members.m_MemberInfo[0].m_ReadyState = c.m_OwnReady;
        members.m_selectMemberLobbyID = c.m_Opponent;
        members.m_MemberInfo[1].m_ReadyState = c.m_OpponentReady;
        EXPECT_EQ(a.DoUpdateInLobbyMatchUIContents(), c.m_Text);
    }
    // Notices are queued once each and not shown.
    EXPECT_TRUE(a.DoPushLobbyNotifMessageID("@NOTICE1"));
    // The repeated ID is refused with false. The text below is still that of the last case, so a
    // queued notice does not replace it.
    EXPECT_FALSE(a.DoPushLobbyNotifMessageID("@NOTICE1"));
    EXPECT_EQ(a.DoUpdateInLobbyMatchUIContents(), "@WARNING_MESSAGE_LOBBY10");
}

// ----- Quick search ------------------------------------------------------------------------------------------------

TEST(OnlineMatchingLobbyChatTest, TheQuickSearchCountsRoomsOfTheKindAndVersionAndZeroOnFailure)
{
    // The hub holds one room, a player match. The search with true does not find it and the search
    // with false does, which shows that the kind is part of the query.
    LobbyHub hub(1, Room(RoomOption::kMatchingTypePlayer, 5));
    OnlineMatchingImpl& a = hub.Layer(0);
    a.DoSimpleSearchRoom(true);
    hub.Pump();
    EXPECT_EQ(a.GetSimpleSearchRoomNum(), 0);
    // A return of 0 means the search was started. The count reads -1 until the answer is in, so
    // waiting can be told apart from a search that found nothing.
    ASSERT_EQ(a.DoSimpleSearchRoom(false), 0);
    EXPECT_EQ(a.GetSimpleSearchRoomNum(), -1);
    const auto filters = hub.ClientOf(0).Matchmaking().GetLastSearchFiltersForTesting();
    // These two conditions are sent with the query, so rooms of another kind or version are left
    // out by the search itself.
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].m_Key, LobbyDataKeys::kMatchingType);
    EXPECT_EQ(filters[0].m_Value, RoomOption::kMatchingTypePlayer);
    EXPECT_EQ(filters[1].m_Key, LobbyDataKeys::kBetaVersion);
    EXPECT_EQ(filters[1].m_Value, LobbyDataKeys::kListedVersion);
    hub.Pump();
    EXPECT_EQ(a.GetSimpleSearchRoomNum(), 1);
    // An answer that never comes is an I/O failure.
    hub.Hub().SetLobbyDelayMs(hub.Id(0), 2 * middleware::client::ClientMatchmaking::kAnswerTimeoutMs);
    a.DoSimpleSearchRoom(false);
    // The answer is delayed by twice the timeout, so one millisecond past the timeout it is still
    // under way. The count then becomes 0 and does not stay at the waiting -1.
    hub.Hub().AdvanceMs(middleware::client::ClientMatchmaking::kAnswerTimeoutMs + 1);
    hub.Pump();
    EXPECT_EQ(a.GetSimpleSearchRoomNum(), 0);
}

// ----- Members who do not play the match ------------------------------------------------------------------

// B plays A. The rematch choice and the end of the game are the match's:
// C's are dropped with one line and change nothing; A's count.
TEST(OnlineMatchingLobbyChatTest, OnlyTheMatchPartnerDecidesTheRematchAndTheEndOfTheGame)
{
    tarn_test::CapturingLog log;
    LobbyHub hub(3, Room(RoomOption::kMatchingTypePlayer, 5));
    OnlineMatchingImpl& b = hub.Layer(1);
    // Makes A, member 1, the partner. The messages below are judged by this selection.
    b.DoSelectLobbyMemberId(1);
    struct Case {
        const char* m_Name;
        int m_From;
        std::uint8_t m_Type;
        std::int32_t m_Value;
        std::array<std::int32_t, 2> m_Choices;
        bool m_EndGame;
    };
    // The state carries over from case to case. C's three messages leave {0, 1} and the flag
    // alone; A's choice 2 goes to the second place and gives {0, 2}; A's -1 resets both places,
    // while the end flag set just before stays true.
    const Case cases[] = {
        {"C declines", 2, 38, -1, {0, 1}, false},
        {"C chooses characters", 2, 38, 2, {0, 1}, false},
        {"C ends the game", 2, 41, 0, {0, 1}, false},
        {"A chooses characters", 0, 38, 2, {0, 2}, false},
        {"A ends the game", 0, 41, 0, {0, 2}, true},
        {"A declines", 0, 38, -1, {-1, -1}, true},
    };
    b.RematchChoicesForTesting() = {0, 1};
    for (const Case& c : cases) {
        // A choice (38) carries a value and takes 44 bytes; the end of the game (41) has none and
        // takes 40.
        const std::size_t size = c.m_Type == 38 ? 44 : 40;
        hub.SendRaw(c.m_From, Chat(c.m_Type, size, hub.Id(c.m_From), hub.Id(1), {}, c.m_Value));
        hub.Frames(1);
        EXPECT_EQ(b.RematchChoicesForTesting(), c.m_Choices) << c.m_Name;
        EXPECT_EQ(b.IsMatchPlayer_EndGame(), c.m_EndGame) << c.m_Name;
    }
    // One line for three dropped messages, even though they are of two types.
    EXPECT_EQ(CountLines(log, "a match message not from the match partner"), 1u);
}

// A watcher that renames itself between its notices keeps one notice, with
// its newest name: the list holds one per member.
TEST(OnlineMatchingLobbyChatTest, AWatcherRenamingItselfKeepsOneNoticeUnderItsNewestName)
{
    LobbyHub hub(3, Room(RoomOption::kMatchingTypePlayer, 5));
    DecidePairOfMembersOneAndTwo(hub);
    hub.Members(0).m_FlgLobbyMatchActive = true;
    OnlineMatchingImpl& c = hub.Layer(2);
    ASSERT_TRUE(c.DoReq_LobbyMember_WatchingOffer(1));
    hub.Frames();
    for (int rename = 0; rename < 40; ++rename) {
        // The renamed record is built by hand and sent raw, with its bytes placed from 48 as in a
        // real member record. C's new name thus reaches A ahead of the notice that follows it.
        OnlineMemberInfo record = c.GetMemberInfo(2);
        record.SetPlayerName("watcher" + std::to_string(rename));
        std::vector<std::uint8_t> entry = Chat(35, 264, hub.Id(2), hub.Lobby());
        const OnlineMemberInfo::Bytes bytes = record.Write();
        std::copy(bytes.begin(), bytes.end(), entry.begin() + 48);
        hub.SendRaw(2, entry);
        ASSERT_TRUE(c.DoMatchingOffer_WatcherSend());
        hub.Frames(2);
    }
    // 40 names went by, but the list is kept by member and not by name, so it cannot grow with the
    // renames.
    EXPECT_EQ(hub.Layer(0).LobbyStateForTesting().m_NoticeMatchOffers.size(), 1u);
    std::string name;
    ASSERT_TRUE(hub.Layer(0).GetPopNoticeMatchOffer(name));
    EXPECT_EQ(name, "watcher39");
    EXPECT_FALSE(hub.Layer(0).GetPopNoticeMatchOffer(name));
}

// A member flooding the chat fills a bounded receive list, and its
// requests leave one answer waiting; what the lobby filled is let go when
// the room ends.
TEST(OnlineMatchingLobbyChatTest, AFloodedChatIsBoundedAndLetGoWhenTheRoomEnds)
{
    tarn_test::CapturingLog log;
    LobbyHub hub(3, Room(RoomOption::kMatchingTypePlayer, 5));
    OnlineMatchingImpl& b = hub.Layer(1);
    const std::vector<std::uint8_t> request = Chat(34, 40, hub.Id(2), hub.Id(1));
    // 200 requests arrive without a frame step at B, so nothing is taken out of the list in
    // between. It stops at its limit, and the entries that did not fit cost one log line in total.
    for (int i = 0; i < 200; ++i) hub.SendRaw(2, request);
    EXPECT_EQ(b.LobbyChatForTesting().m_ReceiveList.size(), OnlineMatchingLobbyChat::kReceiveRecordLimit);
    EXPECT_EQ(CountLines(log, "more entries than a frame takes arrived"), 1u);
    b.OnRendererEvent(Renderer::kHookEndOfFrame);
    // One member record answers all of C's requests.
    const LobbyChatSendQueue& queue = b.LobbyChatForTesting().m_SendQueue;
    // The requests ask for the same record for the same target, so one waiting answer serves them
    // together.
    ASSERT_EQ(queue.Size(), 1u);
    EXPECT_EQ(queue.Front().m_Type, 35u);
    EXPECT_EQ(queue.Front().m_Target, hub.Id(2));
    hub.Frames(1);
    EXPECT_EQ(queue.Size(), 0u);
    b.DoLeaveRoom();
    hub.Frames(4);
    // The receive list shrinks back to its prepared size and not to zero, whereas the send queue
    // gives up its memory entirely.
    EXPECT_EQ(b.LobbyChatForTesting().m_ReceiveList.size(), OnlineMatchingLobbyChat::kPreparedRecords);
    EXPECT_EQ(queue.Capacity(), 0u);
}

// A watching offer is checked before anything is claimed: a member number
// that is no other member's is refused at once (false, answer -1) and
// takes no slot; offers without an end keep one slot.
TEST(OnlineMatchingLobbyChatTest, AWatchingOfferIsCheckedAndRefusedAtOnce)
{
    tarn_test::CapturingLog log;
    LobbyHub hub(3, Room(RoomOption::kMatchingTypePlayer, 5));
    DecidePairOfMembersOneAndTwo(hub);
    OnlineMatchingImpl& c = hub.Layer(2);
    const OnlineWatchGameSlots& watch = c.WatchForTesting();
    // A slot is in use while its thread number is not 0.
    const auto slotsInUse = [&watch] {
        return std::count_if(watch.m_Slots.begin(), watch.m_Slots.end(),
                             [](const WatchGameSlot& slot) { return slot.m_ThreadNo != 0; });
    };
    struct Case {
        int m_MemberNo;
        const char* m_Fault;
    };
    // 0, -1 and 10 fail the range; 3 is C itself; 5 is a possible number, but the lobby has three
    // members. Each gives its own reason in the log.
    const Case cases[] = {
        {0, "no member number 1 to 9"},  {-1, "no member number 1 to 9"}, {10, "no member number 1 to 9"},
        {3, "the own member"},           {5, "no such member in the lobby"},
    };
    for (const Case& r : cases) {
        EXPECT_FALSE(c.DoReq_LobbyMember_WatchingOffer(r.m_MemberNo)) << r.m_MemberNo;
        EXPECT_EQ(c.GetLobbyMemberWatchingOfferAck(), -1) << r.m_MemberNo;
        EXPECT_FALSE(c.IsWatchGameRequested()) << r.m_MemberNo;
        EXPECT_EQ(slotsInUse(), 0) << r.m_MemberNo;
        EXPECT_TRUE(log.Contains("DoReq_LobbyMember_WatchingOffer(" + std::to_string(r.m_MemberNo) +
                                 ") refused: " + r.m_Fault))
            << r.m_MemberNo;
    }
    for (int offer = 0; offer < 8; ++offer) {
        // The offers alternate between members 1 and 2 without a call to DoReq_WatchingEnd. Each
        // new one has to give up the place of the one before, or the eight offers would pile up in
        // the slots.
        ASSERT_TRUE(c.DoReq_LobbyMember_WatchingOffer(1 + offer % 2)) << offer;
        EXPECT_EQ(c.GetLobbyMemberWatchingOfferAck(), 0) << offer;
        EXPECT_EQ(slotsInUse(), 1) << offer;
        hub.Frames(1);
    }
    // The slot's thread runs: it was stepped out of its start.
    const auto running = std::count_if(watch.m_ThreadRecords.begin(), watch.m_ThreadRecords.end(),
                                       [](const auto& record) { return record.m_MemberNo != 0; });
    // The thread records are counted as well as the slots, so a thread left behind by a replaced
    // offer would show here.
    EXPECT_EQ(running, 1);
    EXPECT_EQ(watch.m_ThreadCount, 1);
}

// What waited for a served watcher goes, memory and all, when watching
// ends.
TEST(OnlineMatchingLobbyChatTest, AServedWatchersQueueGivesItsMemoryBackWhenWatchingEnds)
{
    LobbyHub hub(3, Room(RoomOption::kMatchingTypePlayer, 5));
    OnlineMatchingImpl& b = hub.Layer(1);
    // The watch threads are driven under the callback lock, as the lobby
    // chat's dispatch drives them.
    ClientCallbacks::ScopedLock lock(hub.ClientOf(1).Callbacks());
    // Starts serving member 3 directly, without a chat message.
    b.WatchThreadsForTesting().OnMsgNtfWatchingOffer(3);
    const WatchGameSlot& slot = b.WatchForTesting().m_Slots[0];
    ASSERT_EQ(slot.m_MemberNo, 3);
    const std::vector<std::uint8_t> data = Chat(57, 84, 0, 0);
    for (int i = 0; i < 10; ++i) b.SendWatcherMessage(slot.m_ThreadNo, data);
    // No frame runs after the sends, so the ten messages are still waiting when watching ends.
    ASSERT_EQ(slot.m_SendQueue.Size(), 10u);
    b.WatchThreadsForTesting().InitWatchGameData();
    // The capacity is checked and not the size: an emptied queue that kept its storage would have
    // size 0 as well.
    EXPECT_EQ(slot.m_SendQueue.Capacity(), 0u);
}

// ----- Bad entries ------------------------------------------------------------------------------------------------

TEST(OnlineMatchingLobbyChatTest, BadEntriesAreDroppedWithOneLinePerLobbyAndFault)
{
    // Each fault is sent by a member and must change nothing: not the open offer, the rematch
    // choice or the owner's list.
    tarn_test::CapturingLog log;
    LobbyHub hub(3, Room(RoomOption::kMatchingTypePlayer, 5));
    OnlineMatchingImpl& b = hub.Layer(1);
    // Opens an offer to C first. Without it a bad answer would have nothing to settle, and the
    // checks for an unchanged ack and partner would prove little.
    hub.Layer(1).DoReq_LobbyMember_MatchingOffer(3);
    hub.Frames();
    const std::uint64_t c = hub.Id(2);
    struct Case {
        const char* m_Name;
        std::vector<std::uint8_t> m_Bytes;
        const char* m_Fault;
    };
    // Most entries are just outside a range, such as answers 0 and 4 around 1 to 3. The entry in
    // another's name has A in its header but is sent by C. Answers 4 and 0 share one fault, so
    // their four sends together still give a single line.
    const Case cases[] = {
        {"answer of 4", Chat(37, 44, c, hub.Id(1), {}, 4), "an offer answer outside 1 to 3"},
        {"answer of 0", Chat(37, 44, c, hub.Id(1), {}, 0), "an offer answer outside 1 to 3"},
        {"choice of 3", Chat(38, 44, c, hub.Id(1), {}, 3), "a rematch choice outside -1 to 2"},
        {"choice of -2", Chat(38, 44, c, hub.Id(1), {}, -2), "a rematch choice outside -1 to 2"},
        {"short answer", Chat(37, 40, c, hub.Id(1)), "shorter than its type's size"},
        {"in another's name", Chat(37, 44, hub.Id(0), hub.Id(1), {}, 1), "its sender differs from the header's sender"},
        {"pair of 10", Chat(39, 40, c, hub.Id(0), {3, 10}), "a pair outside 1 to 9"},
        {"phase of 3", Chat(47, 44, c, hub.Id(1), {}, 3), "a start battle phase outside 0 to 2"},
        {"round of 0", Chat(45, 44, c, hub.Id(1), {}, 0), "a watched round outside 1 to 5"},
        {"entry index of 6", [&] {
             std::vector<std::uint8_t> bytes = Chat(48, 52, c, hub.Id(1));
             bytes[50] = 6;
             return bytes;
         }(), "a select-member entry outside its ranges"},
    };
    // Noted before the cases, since the choices of 3 and -2 must leave it as it was.
    const int choiceBefore = b.RematchChoicesForTesting()[1];
    for (const Case& entry : cases) {
        for (int twice = 0; twice < 2; ++twice) {
            hub.SendRaw(2, entry.m_Bytes);
            hub.Frames(1);
        }
        EXPECT_EQ(CountLines(log, entry.m_Fault), 1u) << entry.m_Name;
        EXPECT_EQ(b.GetLobbyMemberMatchingOfferAck(), 0) << entry.m_Name;
        EXPECT_EQ(hub.Members(1).m_matchingOffer_sendLobbyID, 3) << entry.m_Name;
        EXPECT_EQ(b.RematchChoicesForTesting()[1], choiceBefore) << entry.m_Name;
        EXPECT_EQ(hub.Members(0).m_MatchList.m_MatchIdList[0], LobbyMatchList::Pair{}) << entry.m_Name;
    }
    // A sender outside the member table.
    OnlineLobbyChatRecord stranger{true, middleware::client::MakeUserId(999), Chat(37, 44, 0, hub.Id(1), {}, 1)};
    // Writes the stranger's ID, low byte first, into the header's sender at 20 to 27. Header and
    // record then agree, so the entry is not stopped as a sender mismatch and gets as far as the
    // membership check.
    for (std::size_t i = 0; i < 8; ++i) {
        stranger.m_Message[20 + i] = static_cast<std::uint8_t>(stranger.m_SenderId >> (8 * i));
    }
    stranger.m_Message.resize(OnlineLobbyChatRecord::kMessageSize);
    // Put straight into the receive list, because the hub's clients are members and could not send
    // it.
    b.LobbyChatForTesting().m_ReceiveList[0] = stranger;
    b.OnRendererEvent(Renderer::kHookEndOfFrame);
    EXPECT_EQ(CountLines(log, "its sender is not a member"), 1u);
    EXPECT_EQ(b.GetLobbyMemberMatchingOfferAck(), 0);
    // The right answer still counts.
    hub.SendRaw(2, Chat(37, 44, c, hub.Id(1), {}, 1));
    hub.Frames(1);
    // The offer was still open after all the dropped entries, so C's proper answer 1 is accepted.
    EXPECT_EQ(b.GetLobbyMemberMatchingOfferAck(), 1);
}

// ----- The network thread ------------------------------------------------------------------------------------------

// Waits (generous bound) until `done` holds; false when it never did.
template <class Condition>
bool WaitFor(Condition done)
{
    // The steady clock is not moved by changes of the system time, so the bound holds. It is long
    // because it only ends a failing run; a good run returns as soon as the condition holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is called again on each round, so a caller can let it do work, such as pumping
    // a client, as well as test.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// In a ranked room the chat is handled on whichever thread runs the callbacks. One thread
// therefore pumps B's client without pause while the test's thread runs B's frame step, so the two
// work on the same layer at once.
TEST(OnlineMatchingLobbyChatTest, ARankedRoomDispatchesOnThePumpingThreadBesideTheFrameStep)
{
    LobbyHub hub(2, Room(RoomOption::kMatchingTypeRank, 1));
    OnlineMatchingImpl& b = hub.Layer(1);
    ASSERT_TRUE(b.IsRankMatchRoom());
    std::atomic<bool> stop{false};
    std::thread network([&] {
        while (!stop.load()) {
            hub.ClientOf(1).RunCallbacks();
            std::this_thread::yield();
        }
    });
    const std::vector<std::uint8_t> endGame = Chat(41, 40, hub.Id(0), hub.Id(1));
    const std::vector<std::uint8_t> detailRequest = Chat(34, 40, hub.Id(0), hub.Id(1));
    // The results are collected in flags and not asserted inside the loop: an ASSERT would return
    // while the thread is still joinable, and destroying such a std::thread ends the program.
    bool ended = true;
    bool answered = true;
    for (int round = 0; round < 5 && ended && answered; ++round) {
        // Cleared in each round, so that the wait below needs a newly arrived message and not the
        // flag of the round before.
        b.SetMatchPlayer_EndGame(false);
        hub.ClientOf(0).Matchmaking().SendLobbyChatMsg(hub.Lobby(), endGame.data(),
                                                       static_cast<std::int32_t>(endGame.size()));
        hub.ClientOf(0).Matchmaking().SendLobbyChatMsg(hub.Lobby(), detailRequest.data(),
                                                       static_cast<std::int32_t>(detailRequest.size()));
        // The condition drives A's client and B's frame step itself; B's callbacks are left to the
        // network thread.
        ended = WaitFor([&] {
            hub.ClientOf(0).RunCallbacks();
            b.OnRendererEvent(Renderer::kHookEndOfFrame);
            return b.IsMatchPlayer_EndGame();
        });
        // The answer waits in the queue: a ranked room sends no lobby chat.
        answered = WaitFor([&] { return !b.IsLobbySendEmpty(); });
    }
    stop.store(true);
    // The thread uses the hub, so it has to be finished before the hub is destroyed at the end of
    // the test.
    network.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(answered);
}

} // namespace
} // namespace application
