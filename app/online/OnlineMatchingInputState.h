#pragma once

#include <cstdint>

#include "app/input/OnlineInputState.h"

namespace application {

// The answers the input readers of the synchronised ports get, taken from
// the match layer the game asks (GetOnlineMatching): the readers and the
// battle then see one online state, and a test that puts its own match
// layer in place answers both. The watched game's words are not part of
// the match layer's interface yet: those two queries answer as a program
// that watches no game.
class OnlineMatchingInputState final : public OnlineInputState {
public:
    // The program's one instance, installed at start-up.
    static OnlineMatchingInputState& GetInstance();

    bool IsInOnlineRoom() const override;
    bool IsGameSyncRunning() const override;
    bool IsSyncWaitFrame() const override;
    bool IsWatchInputBlocked() const override { return false; }
    std::uint32_t GetWatchGameInput(int /*player*/, int /*frame*/) override { return 0; }
};

} // namespace application
