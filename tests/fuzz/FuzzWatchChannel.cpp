// The match layer's receipt on the watch channels: messages a spectator
// session hands the layer for watch-game slot (selector & 0x7F) % 9 - 1
// (-1 and 7 are no slot; the first slot taken is 0). The layer plays
// member 3 of a player-match lobby; with knob bit 0 it watches member 1's
// match (its offer made, its slot's thread started), otherwise it serves
// member 1 as a watcher. The selector's bit 7 runs a frame of the layer
// after the message.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzMatchRoom.h"

namespace {

using application::OnlineMatchingImpl;

constexpr std::uint8_t kWatcher = 1;
constexpr std::uint8_t kFrameAfter = 0x80;
constexpr int kLocal = 2;
constexpr int kSlotChoices = 9;
} // namespace

// Seeds: the data messages 56 to 61 with the zero addresses the watched
// member's senders leave in them, on the slot the watcher's offer took.
void tarn_fuzz::WriteSeeds()
{
    SeedFile watcher(kWatcher);
    for (std::uint8_t type = 56; type <= 61; ++type) {
        watcher.AddMessage(1 | kFrameAfter, OnlineMessageBytes(type));
    }
    watcher.Write("watch-data");
    // A host's channel carries nothing but watch data: a request on it.
    SeedFile host(0);
    host.AddMessage(1, OnlineMessageBytes(46));
    host.AddMessage(1 | kFrameAfter, OnlineMessageBytes(56));
    host.Write("host-channel");
}

void tarn_fuzz::RunInput(const FuzzInput& input)
{
    MatchRoom room(kLocal, 1, 0);
    OnlineMatchingImpl& layer = room.Layer();
    if ((input.m_Knobs & kWatcher) != 0) {
        layer.DoReq_LobbyMember_WatchingOffer(1);
    } else {
        layer.WatchThreadsForTesting().OnMsgNtfWatchingOffer(1);
    }
    room.Frame();
    for (const FuzzMessage& message : input.m_Messages) {
        const int slot = (message.m_Selector & 0x7F) % kSlotChoices - 1;
        layer.OnWatcherRecvData(slot, message.m_Bytes.data(), static_cast<std::int32_t>(message.m_Bytes.size()));
        if ((message.m_Selector & kFrameAfter) != 0) room.Frame();
    }
    room.Frame();
}
