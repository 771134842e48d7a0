#pragma once

#include <cstdint>

#include "app/input/OnlineInputState.h"

namespace application {

// The answers the input readers of the synchronised ports get, taken from
// the match layer the game asks (GetOnlineMatching): the readers and the
// battle then see one online state, and a test that puts its own match
// layer in place answers both. A watched match's select-scene input is
// blocked while the layer's frame check stops its playback.
class OnlineMatchingInputState final : public OnlineInputState {
public:
    // The program's one instance, installed at start-up.
    static OnlineMatchingInputState& GetInstance();

    bool IsInOnlineRoom() const override;
    bool IsGameSyncRunning() const override;
    bool IsSyncWaitFrame() const override;
    bool IsWatchInputBlocked() const override;
    std::uint32_t GetWatchGameInput(int player, int frame) override;
};

} // namespace application
