// The match layer's receipt of lobby chat: entries that members of a
// three-member lobby send through the hub's lobby chat reach the layer
// (playing member 2) as the client delivers them (OnLobbyChatMsg's checks,
// the receive list) and are dispatched by its frame step (or at once in a
// ranked room). The selector names the sending member (its value modulo
// 3; the layer's own entries come back to it as every member's do) and,
// with bit 7, a frame of the layer after the entry. The knob byte sets
// the lobby: bit 0 a ranked room, bit 1 member 1 is the layer's match
// partner, bit 2 members 1 and 2 play a decided pair, bit 3 the layer
// watches member 3, bit 4 its offer notices are off.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzMatchRoom.h"
#include "app/onlinebase/OnlineWireBytes.h"

namespace {

using application::OnlineMatchingImpl;

constexpr std::uint8_t kRanked = 1;
constexpr std::uint8_t kPartner = 2;
constexpr std::uint8_t kPair = 4;
constexpr std::uint8_t kWatching = 8;
constexpr std::uint8_t kNoticesOff = 16;
constexpr std::uint8_t kFrameAfter = 0x80;

// The layer plays the second member (member number 2).
constexpr int kLocal = 1;

// An entry of `type` whose value at 40 is `value`, for `target`, queued
// by `layer` (its queue fills in the addresses).
void QueueValue(OnlineMatchingImpl& layer, std::uint8_t type, std::int32_t value, std::uint64_t target)
{
    std::vector<std::uint8_t> message = tarn_test::OnlineMessageBytes(type);
    application::online_wire::WriteU16(message, 36, type);
    if (message.size() >= 44) application::online_wire::WriteU32(message, 40, static_cast<std::uint32_t>(value));
    layer.QueueLobbyChatMessage(target, message);
}

} // namespace

// Seeds: what the layers of members 1 and 3 queue for member 2 and the
// lobby through their own operations.
void tarn_fuzz::WriteSeeds()
{
    MatchRoom first(0, 1, 1);
    OnlineMatchingImpl& a = first.Layer();
    application::LobbyChatSendQueue& queueA = a.LobbyChatForTesting().m_SendQueue;
    SeedFile offers(kPartner | kPair);
    a.DoReq_LobbyMember_DetailDataGet(2);
    a.DoReq_LobbyMember_MatchingOffer(2);
    a.DoMatchLobbyStart(1, 2);
    a.DoSelectLobbyMemberId(2);
    a.DoReq_LobbyMember_ReMatchingOffer(2);
    QueueValue(a, 37, 1, first.Id(kLocal));
    QueueValue(a, 41, 0, first.Id(kLocal));
    a.DoLobbyMatchEnd();
    offers.TakeQueue(0 | kFrameAfter, queueA);
    offers.Write("offers-and-match");

    MatchRoom third(2, 1, 1);
    OnlineMatchingImpl& c = third.Layer();
    application::LobbyChatSendQueue& queueC = c.LobbyChatForTesting().m_SendQueue;
    SeedFile watcher(kPair);
    c.DoReq_LobbyMember_WatchingOffer(2);
    c.DoMatchingOffer_WatcherSend();
    for (const std::uint8_t type : {45, 46, 49, 50, 51, 52}) QueueValue(c, type, 1, third.Id(kLocal));
    c.DoReq_WatchingEnd();
    watcher.TakeQueue(2 | kFrameAfter, queueC);
    watcher.Write("watcher");

    // The watched member's answers, for a layer that watches member 3.
    SeedFile host(kWatching);
    QueueValue(c, 44, 3, third.Id(kLocal));
    for (const std::uint8_t type : {47, 48, 53, 54}) QueueValue(c, type, 1, third.Id(kLocal));
    host.TakeQueue(2, queueC);
    host.Write("watched-member");
}

void tarn_fuzz::RunInput(const FuzzInput& input)
{
    MatchRoom room(kLocal, (input.m_Knobs & kRanked) != 0 ? 0 : 1, 0);
    OnlineMatchingImpl& layer = room.Layer();
    if ((input.m_Knobs & kPartner) != 0) layer.DoSelectLobbyMemberId(1);
    if ((input.m_Knobs & kPair) != 0) layer.DoMatchLobbyStart(1, 2);
    if ((input.m_Knobs & kWatching) != 0) layer.DoReq_LobbyMember_WatchingOffer(3);
    if ((input.m_Knobs & kNoticesOff) != 0) layer.SetMatchingOfferNotifCancel(true);
    tarn_test::HubFixtureRoom& hub = room.Room();
    for (const FuzzMessage& message : input.m_Messages) {
        const int sender = (message.m_Selector & 0x7F) % MatchRoom::kMembers;
        hub.ClientAt(sender).Matchmaking().SendLobbyChatMsg(hub.LobbyId(), message.m_Bytes.data(),
                                                           static_cast<std::int32_t>(message.m_Bytes.size()));
        hub.Pump();
        if ((message.m_Selector & kFrameAfter) != 0) room.Frame();
    }
    room.Frame();
}
