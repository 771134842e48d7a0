// The match layer's receipt of peer messages (OnOskMatchRecvData with its
// checks and handlers) from the room's peer, member 1 or member 0. The knob
// byte sets the room: bit 0 a ranked room, bit 1 the layer plays member 1,
// bit 2 the game sync runs, bit 3 an exchange waits for the peer's blocks.
// A message whose selector is odd is followed by a frame of the layer, so
// queued answers leave and the frame step sees what the handlers left.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzMatchRoom.h"
#include "app/onlinebase/GamePlayerData.h"
#include "app/onlinebase/OnlineMemberInfo.h"
#include "app/onlinebase/OnlineWireBytes.h"

namespace {

using application::OnlineMessageHeader;
using namespace application::online_wire;

constexpr std::uint8_t kRanked = 1;
constexpr std::uint8_t kLocalSecond = 2;
constexpr std::uint8_t kSyncRunning = 4;
constexpr std::uint8_t kExchange = 8;

constexpr std::size_t kPayload = OnlineMessageHeader::kSize;
} // namespace

// Seeds: what a layer playing the peer queues for the layer under test.
void tarn_fuzz::WriteSeeds()
{
    MatchRoom peer(1, 0, 0);
    application::OnlineMatchingImpl& layer = peer.Layer();
    const std::uint64_t target = peer.Id(0);
    auto queue = [&](std::vector<std::uint8_t> message) { layer.SendPeerMessage(target, message); };
    application::PeerSendQueue& sendQueue = layer.PeerForTesting().m_SendQueue;

    SeedFile exchange(kRanked | kExchange);
    std::vector<std::uint8_t> ticket = OnlineMessageBytes(14);
    WriteU32(ticket, kPayload + 8, 16);
    WriteU64(ticket, kPayload + 1036, peer.Id(1));
    WriteU32(ticket, kPayload + 1044, 0x1234);
    queue(ticket);
    queue(OnlineMessageBytes(15));
    queue(OnlineMessageBytes(18));
    application::OnlineMemberInfo record;
    record.SetPlayerName("peer");
    const application::OnlineMemberInfo::Bytes recordBytes = record.Write();
    layer.SendExchangeBlock(19, recordBytes, target);
    const std::vector<std::uint8_t> playerData(application::GamePlayerData::kSize, 0x11);
    layer.SendExchangeBlock(20, playerData, target);
    exchange.TakeQueue(1, sendQueue);
    exchange.Write("exchange");

    SeedFile sync(kSyncRunning);
    for (const std::uint8_t type : {26, 27, 28, 29, 32, 33}) {
        std::vector<std::uint8_t> message = OnlineMessageBytes(type);
        WriteU16(message, kPayload + (type == 28 ? 6 : 2), 9);
        queue(message);
    }
    std::vector<std::uint8_t> probe = OnlineMessageBytes(30);
    WriteU64(probe, kPayload + 12, peer.Room().LobbyId());
    queue(probe);
    probe[8] = 31;
    queue(probe);
    sync.TakeQueue(1, sendQueue);
    sync.Write("sync");

    SeedFile rematch(kRanked);
    for (std::uint16_t code = 0; code <= 5; ++code) {
        std::vector<std::uint8_t> message = OnlineMessageBytes(24);
        WriteU16(message, kPayload + 2, code);
        queue(message);
    }
    layer.DoSelectLobbyMemberId(1);
    layer.DoReq_LobbyMember_ReMatchingOffer(2);
    layer.DoReq_LobbyMember_ReMatchingOffer(-1);
    rematch.TakeQueue(0, sendQueue);
    rematch.Write("rematch");

    SeedFile watch(0);
    for (std::uint8_t type = 56; type <= 61; ++type) queue(OnlineMessageBytes(type));
    watch.TakeQueue(0, sendQueue);
    watch.Write("watch-data");
}

void tarn_fuzz::RunInput(const FuzzInput& input)
{
    const int local = (input.m_Knobs & kLocalSecond) != 0 ? 1 : 0;
    // Where an exchange puts the peer's game player data; it outlives the room.
    std::vector<std::uint8_t> replyDestination(application::GamePlayerData::kSize);
    MatchRoom room(local, (input.m_Knobs & kRanked) != 0 ? 0 : 1, 1 - local);
    application::OnlineMatchingImpl& layer = room.Layer();
    if ((input.m_Knobs & kSyncRunning) != 0) {
        application::OnlineMatchingGameSync& sync = layer.GameSyncForTesting();
        sync.m_State = application::OnlineMatchingGameSync::kRunning;
        sync.m_LocalSyncFrame = input.m_Knobs >> 4;
    }
    if ((input.m_Knobs & kExchange) != 0) {
        application::OnlineMatchingPeerSession& session = layer.PeerForTesting();
        session.m_MemberReplySlot = 1 - local;
        session.m_ReplyDestination = replyDestination;
    }
    for (const FuzzMessage& message : input.m_Messages) {
        layer.OnOskMatchRecvData(message.m_Bytes.data(), static_cast<std::int32_t>(message.m_Bytes.size()));
        if ((message.m_Selector & 1) != 0) room.Frame();
    }
    room.Frame();
}
