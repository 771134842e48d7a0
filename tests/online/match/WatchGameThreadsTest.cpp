// The watch game's slots and thread records on a lobby of match layers on
// the hub: member 3 (C) watches the match of members 1 (A) and 2 (B), B
// serving it; member 4 (D) stands by. The offer, the answer and the
// channel, the states the records and slots go through, the slot's queue
// and channel, the end of watching, and the messages and lobby chat that
// are dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/onlinebase/OnlineWireBytes.h"
#include "middleware/client/Client.h"
#include "tarn_test/CapturingLog.h"
#include "tests/online/match/LobbyHub.h"

namespace application {
namespace {

using lobby_hub_test::Chat;
using lobby_hub_test::CountLines;
using lobby_hub_test::LobbyHub;
using lobby_hub_test::Room;
using middleware::client::ClientCallbacks;
using ThreadState = OnlineWatchGameSlots::ThreadState;
using InnerState = WatchGameSlot::State;
using Bytes = std::vector<std::uint8_t>;

constexpr int kA = 0;
constexpr int kB = 1;
constexpr int kC = 2;
constexpr int kD = 3;

// Watch data as a host builds it: the zero sender and receiver.
Bytes WatchData(std::uint8_t type, std::size_t size, std::uint8_t mark = 0)
{
    Bytes bytes = Chat(type, size, 0, 0);
    if (size > 40) bytes[40] = mark;
    return bytes;
}

class WatchLobby {
public:
    // With `ownStacks` each member's spectator sessions are on a stack of
    // its own.
    explicit WatchLobby(bool ownStacks = false) : m_Hub(4, Room(RoomOption::kMatchingTypePlayer, 5), ownStacks)
    {
        m_Hub.Layer(kA).DoMatchLobbyStart(1, 2);
        m_Hub.Layer(kB).DoMatchLobbyStart(1, 2);
        m_Hub.Frames();
        // Every message C's slot takes from its channel is counted.
        Watcher().WatchThreadsForTesting().SetReceiveFilterForTesting(
            [this](std::int32_t /*threadNo*/, std::span<const std::uint8_t> message) {
                m_Received.emplace_back(message.begin(), message.end());
                return true;
            });
    }

    OnlineMatchingImpl& Host() { return m_Hub.Layer(kB); }
    OnlineMatchingImpl& Watcher() { return m_Hub.Layer(kC); }
    OnlineWatchGameSlots& Slots(int k) { return m_Hub.Layer(k).WatchForTesting(); }
    WatchGameThreads& Threads(int k) { return m_Hub.Layer(k).WatchThreadsForTesting(); }
    WatchGameSlot& Slot(int k, int index) { return Slots(k).m_Slots[static_cast<std::size_t>(index)]; }
    ThreadState RecordState(int k, int threadNo)
    {
        return Slots(k).m_ThreadRecords[static_cast<std::size_t>(threadNo - 1)].m_State;
    }
    std::int32_t Request(int k, int index)
    {
        std::lock_guard lock(Slot(k, index).m_Mutex);
        return Slot(k, index).m_Request;
    }
    // C asks to watch B's match; both slots connect.
    void Watch()
    {
        ASSERT_TRUE(Watcher().DoReq_LobbyMember_WatchingOffer(2));
        SendOfferIfNotQueued();
        m_Hub.Frames(8);
    }
    // The watcher's first request is its offer (43); while its requests
    // are not sent, the test sends it as the watcher would.
    void SendOfferIfNotQueued()
    {
        if (!Queued(kC, 43).empty()) return;
        m_Hub.SendRaw(kC, lobby_hub_test::Chat(43, 40, m_Hub.Id(kC), m_Hub.Id(kB)));
    }
    // Runs a lobby chat entry of member `from` for member `to` through the
    // lobby and the receiver's frame step.
    void Chat(int from, int to, std::uint8_t type, std::size_t size, std::int32_t value = 0)
    {
        m_Hub.SendRaw(from, lobby_hub_test::Chat(type, size, m_Hub.Id(from), m_Hub.Id(to), {}, value));
        m_Hub.Frames(2);
    }
    // The lobby chat records B has queued of `type`, oldest first: their
    // targets and values.
    std::vector<std::pair<std::uint64_t, std::int32_t>> Queued(int k, std::uint8_t type)
    {
        std::vector<std::pair<std::uint64_t, std::int32_t>> found;
        const LobbyChatSendQueue& queue = m_Hub.Layer(k).LobbyChatForTesting().m_SendQueue;
        for (std::size_t i = 0; i < queue.Size(); ++i) {
            const auto& record = queue.At(i);
            if (record.m_Type != type) continue;
            found.emplace_back(record.m_Target, static_cast<std::int32_t>(online_wire::ReadU32(record.Message(), 40)));
        }
        return found;
    }

    tarn_test::CapturingLog m_Log;
    LobbyHub m_Hub;
    std::vector<Bytes> m_Received;
};

// ----- The offer and the connected slots ---------------------------------------------------------------

TEST(WatchGameThreadsTest, AWatchingOfferConnectsBothSlotsOnTheWatchersOwnChannel)
{
    WatchLobby lobby;
    lobby.Watch();
    // The host serves member 3 on thread 1, channel 3, from the current
    // replay index; the request waits in the steady state.
    WatchGameSlot& served = lobby.Slot(kB, 0);
    EXPECT_EQ(served.m_ThreadNo, 1);
    EXPECT_EQ(served.m_MemberNo, 3);
    EXPECT_EQ(served.m_Channel, 3);
    EXPECT_EQ(served.m_State, InnerState::Connected);
    EXPECT_EQ(lobby.Request(kB, 0), WatchGameSlot::kRequestSteady);
    EXPECT_EQ(lobby.Host().GetLobbyMemberWatchingOfferAck(), 1);
    EXPECT_EQ(lobby.RecordState(kB, 1), ThreadState::Run);
    EXPECT_EQ(lobby.Slots(kB).m_ThreadCount, 1);
    // The watcher watches member 2 through its own thread 1 on that channel.
    WatchGameSlot& watching = lobby.Slot(kC, 0);
    EXPECT_EQ(watching.m_ThreadNo, 1);
    EXPECT_EQ(watching.m_MemberNo, 2);
    EXPECT_EQ(watching.m_Channel, 3);
    EXPECT_EQ(watching.m_State, InnerState::Connected);
    EXPECT_EQ(lobby.Watcher().GetLobbyMemberWatchingOfferAck(), 1);
    EXPECT_TRUE(lobby.Slots(kC).m_Watcher.m_FlgWatching);
    EXPECT_EQ(
        CountLines(lobby.m_Log, "[WatchGame: ProcWatchGameThreadAccept] ->ProcWatchGameThreadConnected thread(1)"), 1u);
    EXPECT_EQ(CountLines(lobby.m_Log, "[WatchGame: WatchGameThread] WatchGameThreadCountChange UP(1)."), 2u);
    // The host's messages reach the watcher's slot on the channel, in order,
    // at most five a frame.
    for (std::uint8_t mark = 1; mark <= 7; ++mark) lobby.Host().SendWatcherMessage(1, WatchData(57, 84, mark));
    lobby.m_Hub.Frames(1);
    EXPECT_TRUE(lobby.Slot(kB, 0).m_SendQueue.Empty());
    lobby.m_Hub.Frames(1);
    EXPECT_EQ(lobby.m_Received.size(), 5u);
    lobby.m_Hub.Frames(2);
    ASSERT_EQ(lobby.m_Received.size(), 7u);
    for (std::size_t i = 0; i < lobby.m_Received.size(); ++i) EXPECT_EQ(lobby.m_Received[i][40], i + 1) << i;
}

TEST(WatchGameThreadsTest, ASecondOfferOfAServedWatcherSendsTheStartAgainWithoutAThreadOrAnAnswer)
{
    WatchLobby lobby;
    lobby.Watch();
    lobby.Chat(kC, kB, 43, 40);
    EXPECT_EQ(lobby.Request(kB, 0), WatchGameSlot::kRequestStartData);
    EXPECT_EQ(lobby.Slots(kB).m_ThreadCount, 1);
    EXPECT_EQ(lobby.Slot(kB, 1).m_ThreadNo, 0);
    EXPECT_TRUE(lobby.Queued(kB, 44).empty());
    EXPECT_EQ(CountLines(lobby.m_Log, "[WatchGame: OnMsgNtfWatchingOffer] WatchingOffer ReSend(3)"), 1u);
}

TEST(WatchGameThreadsTest, AnEighthOfferIsAnsweredWithChannelZeroAndNumbersAreReusedLowestFirst)
{
    WatchLobby lobby;
    WatchGameThreads& threads = lobby.Threads(kB);
    // Seven watchers (members 1 and 3 to 8); only those with a user id get
    // an answer.
    {
        ClientCallbacks::ScopedLock lock(lobby.m_Hub.ClientOf(kB).Callbacks());
        for (std::int32_t member : {1, 3, 5, 6, 7, 8, 9}) threads.OnMsgNtfWatchingOffer(member);
        for (int index = 0; index < OnlineWatchGameSlots::kSlotCount; ++index) {
            EXPECT_EQ(lobby.Slot(kB, index).m_ThreadNo, index + 1) << index;
            EXPECT_EQ(lobby.Slot(kB, index).m_Channel, index + 3) << index;
        }
        threads.OnMsgNtfWatchingOffer(4);
    }
    const auto answers = lobby.Queued(kB, 44);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], (std::pair<std::uint64_t, std::int32_t>{lobby.m_Hub.Id(kA), 3}));
    EXPECT_EQ(answers[1], (std::pair<std::uint64_t, std::int32_t>{lobby.m_Hub.Id(kC), 4}));
    EXPECT_EQ(answers[2], (std::pair<std::uint64_t, std::int32_t>{lobby.m_Hub.Id(kD), 0}));
    EXPECT_EQ(CountLines(lobby.m_Log, "[WatchGame: Start_WatchGameThread] WatchGameThread 1 Number failed(8)."), 1u);
    // Threads 1 to 3 (members 1, 3, 4 of the lobby) run; thread 2 ends and
    // the next watcher takes its number and channel 4.
    {
        ClientCallbacks::ScopedLock lock(lobby.m_Hub.ClientOf(kB).Callbacks());
        threads.InitWatchGameData();
        for (std::int32_t member : {1, 3, 4}) threads.OnMsgNtfWatchingOffer(member);
    }
    lobby.m_Hub.Frames(2);
    ASSERT_EQ(lobby.Slots(kB).m_ThreadCount, 3);
    {
        ClientCallbacks::ScopedLock lock(lobby.m_Hub.ClientOf(kB).Callbacks());
        std::lock_guard threadLock(lobby.Slots(kB).m_ThreadLock);
        EXPECT_EQ(threads.Stop_WatchGameThread(3), 0);
    }
    lobby.m_Hub.Frames(4);
    EXPECT_EQ(lobby.Slots(kB).m_ThreadCount, 2);
    EXPECT_EQ(lobby.Slot(kB, 1).m_ThreadNo, 0);
    EXPECT_EQ(lobby.RecordState(kB, 2), ThreadState::Idle);
    {
        ClientCallbacks::ScopedLock lock(lobby.m_Hub.ClientOf(kB).Callbacks());
        threads.OnMsgNtfWatchingOffer(3);
    }
    EXPECT_EQ(lobby.Slot(kB, 1).m_ThreadNo, 2);
    EXPECT_EQ(lobby.Slot(kB, 1).m_MemberNo, 3);
    EXPECT_EQ(lobby.Slot(kB, 1).m_Channel, 4);
}

TEST(WatchGameThreadsTest, TheHostAnnouncesTheFinalRoundToEachWatcherOnce)
{
    WatchLobby lobby;
    lobby.Watch();
    lobby.m_Hub.Frames(4);
    EXPECT_EQ(CountLines(lobby.m_Log, "LastRound("), 0u);
    {
        WatchGameReplayList& replays = lobby.Host().WatchGameReplaysForTesting();
        std::lock_guard lock(replays.GetMutex());
        replays.SetFinalRound(3);
    }
    lobby.Host().SetTracingForTesting(true);
    lobby.Watcher().SetTracingForTesting(true);
    lobby.m_Hub.Frames(8);
    EXPECT_EQ(CountLines(lobby.m_Log, "[WatchGame: ProcWatchGameThreadConnected] LastRound(3) Send , member(3)"), 1u);
    EXPECT_TRUE(lobby.Slot(kB, 0).m_FlgLastRoundSent);
    // The watcher took it from the member it watches.
    const std::vector<std::string> trace = lobby.Watcher().TakeTraceForTesting();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "OnMsgResWatching_LastRound"), 1);
}

TEST(WatchGameThreadsTest, ABusyRecordClaimsNoSlotAndARecordWithoutASlotEndsUncounted)
{
    WatchLobby lobby;
    OnlineWatchGameSlots& watch = lobby.Slots(kB);
    ClientCallbacks::ScopedLock lock(lobby.m_Hub.ClientOf(kB).Callbacks());
    std::lock_guard threadLock(watch.m_ThreadLock);
    // Record 1 is still busy: the start fails and no slot carries thread 1.
    watch.m_ThreadRecords[0].m_MemberNo = 4;
    EXPECT_EQ(lobby.Threads(kB).Start_WatchGameThread(3), -1);
    EXPECT_EQ(CountLines(lobby.m_Log, "[WatchGame: Start_WatchGameThread] WatchGameThread 1 Id failed(1)."), 1u);
    for (const WatchGameSlot& slot : watch.m_Slots) EXPECT_EQ(slot.m_ThreadNo, 0);
    EXPECT_EQ(watch.m_CurrentThreadNo, 0);
    // That record has no slot: it ends without having been counted.
    watch.m_ThreadRecords[0].m_State = ThreadState::RunStart;
    watch.m_ThreadRecords[0].m_ThreadNo = 1;
    lobby.Threads(kB).StepThreads();
    EXPECT_EQ(lobby.RecordState(kB, 1), ThreadState::RunEnd);
    lobby.Threads(kB).StepThreads();
    EXPECT_EQ(lobby.RecordState(kB, 1), ThreadState::Idle);
    EXPECT_EQ(watch.m_ThreadRecords[0].m_MemberNo, 0);
    EXPECT_EQ(watch.m_ThreadCount, 0);
    // The record is free again.
    EXPECT_EQ(lobby.Threads(kB).Start_WatchGameThread(3), 0);
    EXPECT_EQ(watch.m_Slots[0].m_ThreadNo, 1);
}

// ----- Ending ------------------------------------------------------------------------------------------

TEST(WatchGameThreadsTest, StoppingTheOneThreadOfAWatcherEndsWatchingAndTellsTheHost)
{
    WatchLobby lobby;
    lobby.Watch();
    {
        ClientCallbacks::ScopedLock lock(lobby.m_Hub.ClientOf(kC).Callbacks());
        std::lock_guard threadLock(lobby.Slots(kC).m_ThreadLock);
        // Whatever member it names, the one thread is cancelled.
        EXPECT_EQ(lobby.Threads(kC).Stop_WatchGameThread(9), 0);
    }
    EXPECT_FALSE(lobby.Slots(kC).m_Watcher.m_FlgWatching);
    EXPECT_EQ(lobby.Slots(kC).m_Watcher.GetStage().m_Stage, OnlineWatchGameState::kStageNone);
    EXPECT_TRUE(lobby.Slot(kC, 0).m_FlgCancel);
    EXPECT_EQ(lobby.Queued(kC, 55).size(), 1u);
    lobby.m_Hub.Frames(8);
    // Both ends: the threads ran End, their slots reset and are free.
    for (int k : {kB, kC}) {
        EXPECT_EQ(lobby.Slots(k).m_ThreadCount, 0) << k;
        EXPECT_EQ(lobby.Slot(k, 0).m_ThreadNo, 0) << k;
        EXPECT_EQ(lobby.Slot(k, 0).m_Channel, 0) << k;
        EXPECT_EQ(lobby.RecordState(k, 1), ThreadState::Idle) << k;
    }
    EXPECT_EQ(CountLines(lobby.m_Log, "[WatchGame: OnMsgNtfWatchingTerm] Stop_WatchGameThread(3)."), 1u);
    EXPECT_EQ(CountLines(lobby.m_Log, "[WatchGame: ProcWatchGameThreadEnd] ThreadEnd finished. thread(1)"), 2u);
}

TEST(WatchGameThreadsTest, AnEndingSlotWaitsUntilItsSessionContextIsDown)
{
    // The context is closing (closed after a refused start): the slot stays
    // in End until the context is closed, terminated and reset.
    {
        WatchLobby lobby(true);
        lobby.Watch();
        OskContext& stack = *lobby.m_Hub.StackOf(kC);
        OskMatchImpl& context = *OskMatchImpl::GetWatcher(stack, lobby.Slot(kC, 0).m_SessionIndex);
        context.Start(stack);
        ASSERT_EQ(context.GetMainState(), OSK_MATCH_NSS_ERROR);
        ASSERT_TRUE(context.Close(stack));
        ClientCallbacks::ScopedLock lock(lobby.m_Hub.ClientOf(kC).Callbacks());
        {
            std::lock_guard threadLock(lobby.Slots(kC).m_ThreadLock);
            lobby.Threads(kC).Stop_WatchGameThread(2);
        }
        // Only the watcher steps.
        const auto step = [&] { lobby.Watcher().OnRendererEvent(Renderer::kHookEndOfFrame); };
        for (int frame = 0; frame < 6; ++frame) step();
        EXPECT_EQ(lobby.Slot(kC, 0).m_State, InnerState::End);
        EXPECT_EQ(lobby.Slot(kC, 0).m_Channel, 3);
        EXPECT_EQ(CountLines(lobby.m_Log, "[WatchGame: ResetInternal] osk close. thread(1)"), 5u);
        context.Poll(stack, nullptr);
        ASSERT_EQ(context.GetMainState(), OSK_MATCH_NSS_CLOSE);
        step();
        EXPECT_EQ(CountLines(lobby.m_Log, "[WatchGame: ResetInternal] osk term. thread(1)"), 1u);
        EXPECT_EQ(context.GetMainState(), OSK_MATCH_NSS_TERM);
        EXPECT_EQ(lobby.Slot(kC, 0).m_State, InnerState::End);
        step();
        EXPECT_EQ(CountLines(lobby.m_Log, "[WatchGame: ResetInternal] WatchGameConnectData Reset. thread(1)"), 1u);
        EXPECT_EQ(lobby.Slot(kC, 0).m_Channel, 0);
        // Without an inner state the record runs its end, then idles.
        step();
        EXPECT_EQ(lobby.RecordState(kC, 1), ThreadState::RunEnd);
        step();
        EXPECT_EQ(lobby.Slot(kC, 0).m_ThreadNo, 0);
        EXPECT_EQ(lobby.RecordState(kC, 1), ThreadState::Idle);
    }
    // A failed context is closed and the slot resets at once.
    {
        WatchLobby lobby(true);
        lobby.Watch();
        OskContext& stack = *lobby.m_Hub.StackOf(kC);
        OskMatchImpl& context = *OskMatchImpl::GetWatcher(stack, lobby.Slot(kC, 0).m_SessionIndex);
        context.Start(stack);
        ClientCallbacks::ScopedLock lock(lobby.m_Hub.ClientOf(kC).Callbacks());
        {
            std::lock_guard threadLock(lobby.Slots(kC).m_ThreadLock);
            lobby.Threads(kC).Stop_WatchGameThread(2);
        }
        for (int frame = 0; frame < 2; ++frame) lobby.Watcher().OnRendererEvent(Renderer::kHookEndOfFrame);
        EXPECT_EQ(CountLines(lobby.m_Log, "[WatchGame: ResetInternal] osk error. thread(1)"), 1u);
        EXPECT_EQ(CountLines(lobby.m_Log, "[WatchGame: ProcWatchGameThreadEnd] ThreadEnd finished. thread(1)"), 1u);
        EXPECT_EQ(context.GetMainState(), OSK_MATCH_NSS_CLOSING);
    }
}

TEST(WatchGameThreadsTest, AWatcherThatLeftTheLobbyIsStoppedByTheMemberCheck)
{
    WatchLobby lobby;
    lobby.Watch();
    // What waits for the watcher (the relay is not current) goes with its
    // slot: the next watcher of the slot gets none of it.
    lobby.m_Hub.ClientOf(kB).User().SetLoggedOn(false);
    lobby.Host().SendWatcherMessage(1, WatchData(57, 84));
    lobby.m_Hub.ClientOf(kC).Matchmaking().LeaveLobby(lobby.m_Hub.Lobby());
    lobby.m_Hub.Frames(8);
    EXPECT_TRUE(lobby.Slot(kB, 0).m_SendQueue.Empty());
    lobby.m_Hub.ClientOf(kB).User().SetLoggedOn(true);
    EXPECT_EQ(CountLines(lobby.m_Log, "[WatchGame: CheckWatchGameMemberExist] ret false. not found memberID(3)"), 1u);
    EXPECT_EQ(CountLines(lobby.m_Log, "[WatchGame: UpdateStatus] not MemberExist thread(1)"), 1u);
    EXPECT_EQ(lobby.Slots(kB).m_ThreadCount, 0);
    EXPECT_EQ(lobby.Slot(kB, 0).m_ThreadNo, 0);
}

TEST(WatchGameThreadsTest, InitWatchGameDataEmptiesEverySlotAndRecord)
{
    WatchLobby lobby;
    lobby.Watch();
    OnlineWatchGameSlots& watch = lobby.Slots(kC);
    {
        std::lock_guard lock(lobby.Slot(kC, 0).m_Mutex);
        lobby.Slot(kC, 0).m_ResendFrames = {20, 40};
    }
    lobby.Slot(kC, 0).m_SendQueue.Push(lobby.m_Hub.Id(kB), 57, WatchData(57, 84));
    {
        WatchGameReplayList& replays = lobby.Watcher().WatchGameReplaysForTesting();
        std::lock_guard lock(replays.GetMutex());
        replays.SetFinalRound(3);
        replays.GetEntries().emplace_back();
    }
    ASSERT_TRUE(lobby.Watcher().DoReq_WatchingEnd());
    EXPECT_EQ(lobby.Watcher().GetLobbyMemberWatchingOfferAck(), -1);
    EXPECT_FALSE(lobby.Watcher().IsWatchGameRequested());
    EXPECT_FALSE(watch.m_Watcher.m_FlgWatching);
    EXPECT_EQ(watch.m_Watcher.GetStartBattlePhase(), OnlineWatchGameState::kPhaseNone);
    EXPECT_EQ(watch.m_ThreadCount, 0);
    EXPECT_EQ(watch.m_CurrentThreadNo, 0);
    for (const WatchGameSlot& slot : watch.m_Slots) {
        EXPECT_EQ(slot.m_ThreadNo, 0);
        EXPECT_EQ(slot.m_State, InnerState::None);
        EXPECT_TRUE(slot.m_SendQueue.Empty());
        EXPECT_TRUE(slot.m_ResendFrames.empty());
        EXPECT_FALSE(slot.m_FlgCancel);
    }
    for (const OnlineWatchGameSlots::ThreadRecord& record : watch.m_ThreadRecords) EXPECT_EQ(record.m_MemberNo, 0);
    WatchGameReplayList& replays = lobby.Watcher().WatchGameReplaysForTesting();
    std::lock_guard lock(replays.GetMutex());
    EXPECT_EQ(replays.GetFinalRound(), 0);
    EXPECT_TRUE(replays.GetEntries().empty());
    EXPECT_EQ(replays.GetIndexNow(), 0);
}

// ----- The slot's queue -----------------------------------------------------------------------------------

TEST(WatchGameThreadsTest, AQueueWaitsForTheRelayAndARefusedSendAndDropsRecordsForNonMembers)
{
    WatchLobby lobby;
    lobby.Watch();
    // Logged off (the hub has not heard of it), the relay network is not
    // current: nothing leaves. A record for somebody who is no member goes
    // all the same.
    lobby.m_Hub.ClientOf(kB).User().SetLoggedOn(false);
    ASSERT_NE(lobby.m_Hub.ClientOf(kB).NetworkingUtils().GetRelayNetworkStatus(), 100);
    lobby.Slot(kB, 0).m_SendQueue.Push(lobby.m_Hub.Id(kC) + 100, 57, WatchData(57, 84, 9));
    lobby.Host().SendWatcherMessage(1, WatchData(57, 84, 1));
    lobby.m_Hub.Frames(3);
    ASSERT_EQ(lobby.Slot(kB, 0).m_State, InnerState::Connected);
    EXPECT_EQ(lobby.Slot(kB, 0).m_SendQueue.Size(), 1u);
    EXPECT_TRUE(lobby.m_Received.empty());
    lobby.m_Hub.ClientOf(kB).User().SetLoggedOn(true);
    lobby.m_Hub.Frames(3);
    EXPECT_TRUE(lobby.Slot(kB, 0).m_SendQueue.Empty());
    ASSERT_EQ(lobby.m_Received.size(), 1u);
    EXPECT_EQ(lobby.m_Received[0][40], 1);
    // A member the client cannot reach refuses the send: the record stays
    // at the front and goes once the member can be reached.
    OnlineMatchingMemberTable& members = lobby.Host().MembersForTesting();
    const std::uint64_t watcherId = members.m_MemberIds[2];
    members.m_MemberIds[2] = middleware::client::MakeUserId(999);
    lobby.Host().SendWatcherMessage(1, WatchData(57, 84, 2));
    members.m_MemberIds[2] = watcherId;
    lobby.Host().SendWatcherMessage(1, WatchData(57, 84, 3));
    members.m_MemberIds[2] = middleware::client::MakeUserId(999);
    lobby.Host().OnRendererEvent(Renderer::kHookEndOfFrame);
    EXPECT_EQ(lobby.Slot(kB, 0).m_SendQueue.Size(), 2u);
    EXPECT_EQ(CountLines(lobby.m_Log, "SendQueuedData_watchGame Invalid Send len=84"), 1u);
    members.m_MemberIds[2] = watcherId;
    lobby.m_Hub.Frames(3);
    ASSERT_EQ(lobby.m_Received.size(), 2u);
    EXPECT_EQ(lobby.m_Received[1][40], 3);
}

// ----- Dropped input ----------------------------------------------------------------------------------------

TEST(WatchGameThreadsTest, BadWatchMessagesAndLobbyChatChangeNothingAndAreLoggedOnce)
{
    WatchLobby lobby;
    lobby.Watch();
    lobby.m_Received.clear();
    struct Case {
        const char* m_Name;
        std::function<void()> m_Send;
        const char* m_Line;
    };
    auto onChannel = [&](int from, const Bytes& message) {
        return [&, from, message] {
            middleware::client::Client& client = lobby.m_Hub.ClientOf(from);
            client.NetworkingMessages().SendMessageToUser(
                middleware::client::NetworkingIdentity::FromSteamId(lobby.m_Hub.Id(kC)), message.data(),
                static_cast<std::uint32_t>(message.size()), 9, 3);
            lobby.m_Hub.Frames(2);
        };
    };
    Bytes longer = WatchData(57, 88);
    Bytes lengthDiffers = WatchData(57, 84);
    lengthDiffers.resize(90);
    Bytes tooLong = WatchData(57, 84);
    tooLong.resize(7169);
    const Case cases[] = {
        {"another member on the channel", onChannel(kD, WatchData(57, 84)), "channel 3: type 57 not from member(2)"},
        {"a size not its type's", onChannel(kB, longer), "watch data whose size is not its type's"},
        {"a length not the header's", onChannel(kB, lengthDiffers), "total size differs"},
        {"not watch data", onChannel(kB, Chat(24, 40, lobby.m_Hub.Id(kB), lobby.m_Hub.Id(kC))),
         "not watch data on a watch channel"},
        {"above the limit", [&] { lobby.Watcher().OnWatcherRecvData(0, tooLong.data(), 7169); },
         "length outside 36..7168"},
        {"44 from another member", [&] { lobby.Chat(kD, kC, 44, 44, 5); },
         "[OnMsgResWatchingOffer] not the watched member. memberId = 4"},
        {"55 from a member no slot serves", [&] { lobby.Chat(kD, kB, 55, 40); },
         "[OnMsgNtfWatchingTerm] not found. memberId = 4"},
    };
    for (const Case& c : cases) {
        for (int twice = 0; twice < 2; ++twice) c.m_Send();
        EXPECT_EQ(CountLines(lobby.m_Log, c.m_Line), 1u) << c.m_Name;
        EXPECT_EQ(lobby.Slot(kC, 0).m_Channel, 3) << c.m_Name;
        EXPECT_EQ(lobby.Slot(kC, 0).m_MemberNo, 2) << c.m_Name;
        EXPECT_EQ(lobby.Watcher().GetLobbyMemberWatchingOfferAck(), 1) << c.m_Name;
        EXPECT_EQ(lobby.Slots(kB).m_ThreadCount, 1) << c.m_Name;
        EXPECT_EQ(lobby.Slot(kB, 0).m_MemberNo, 3) << c.m_Name;
    }
    // The message of another member never reached the dispatcher.
    for (const Bytes& received : lobby.m_Received) EXPECT_NE(received.size(), 84u);
}

TEST(WatchGameThreadsTest, AnAnswerOutsideTheWatchChannelsIsARefusalThatEndsWatching)
{
    for (const std::int32_t channel : {0, 1, 2, 10, -3}) {
        WatchLobby lobby;
        ASSERT_TRUE(lobby.Watcher().DoReq_LobbyMember_WatchingOffer(2));
        lobby.m_Hub.Frames(1);
        // B's own answer is on its way; this one comes first.
        ClientCallbacks::ScopedLock lock(lobby.m_Hub.ClientOf(kC).Callbacks());
        lobby.Threads(kC).OnMsgResWatchingOffer(2, channel);
        EXPECT_EQ(lobby.Watcher().GetLobbyMemberWatchingOfferAck(), -1) << channel;
        EXPECT_FALSE(lobby.Slots(kC).m_Watcher.m_FlgWatching) << channel;
        EXPECT_EQ(lobby.Slot(kC, 0).m_ThreadNo, 0) << channel;
        EXPECT_EQ(CountLines(lobby.m_Log, "(" + std::to_string(channel) + ") failed InitWatchGameData"), 1u)
            << channel;
    }
}

// ----- Threads --------------------------------------------------------------------------------------------

// The slots step and pump on the game thread while a network thread pumps
// every client: the watched match's messages still arrive whole and in
// order.
TEST(WatchGameThreadsTest, SlotsPumpOnTheGameThreadWhileTheNetworkThreadPumps)
{
    WatchLobby lobby;
    lobby.Watch();
    std::atomic<bool> stop{false};
    std::thread network([&] {
        while (!stop.load(std::memory_order_acquire)) {
            for (int k : {kA, kB, kC, kD}) lobby.m_Hub.ClientOf(k).RunCallbacks();
            std::this_thread::yield();
        }
    });
    constexpr std::size_t kMessages = 40;
    for (std::size_t sent = 0; sent < kMessages; ++sent) {
        lobby.Host().SendWatcherMessage(1, WatchData(57, 84, static_cast<std::uint8_t>(sent)));
        for (int k : {kA, kB, kC, kD}) lobby.m_Hub.Layer(k).OnRendererEvent(Renderer::kHookEndOfFrame);
    }
    // Generous: the frames go on until everything has arrived.
    for (int frame = 0; frame < 2000 && lobby.m_Received.size() < kMessages; ++frame) {
        for (int k : {kA, kB, kC, kD}) lobby.m_Hub.Layer(k).OnRendererEvent(Renderer::kHookEndOfFrame);
        std::this_thread::yield();
    }
    stop.store(true, std::memory_order_release);
    network.join();
    ASSERT_EQ(lobby.m_Received.size(), kMessages);
    for (std::size_t i = 0; i < lobby.m_Received.size(); ++i) EXPECT_EQ(lobby.m_Received[i][40], i) << i;
}

} // namespace
} // namespace application
