#pragma once

#include <cstdint>

namespace application {

// The online match layer as the frame loop, start-up and shutdown use it.
class OnlineMatching {
public:
    virtual ~OnlineMatching() = default;

    // True while a watched (spectated) game runs; only then does the frame
    // loop run catch-up passes.
    virtual bool IsWatchGameRunning() const = 0;

    // True when the match layer lets frames be skipped even though the owner
    // settings ask for a fixed frame rate.
    virtual bool IsFrameSkipAllowed() const = 0;

    // Called once by the main thread after the window has closed.
    virtual void OnMainLoopEnd() = 0;

    // Shutdown operations, called in this order.
    virtual void StopNetworkThread() = 0;
    virtual void LeaveLobbyIfJoined() = 0;
    virtual void ResetPeerTable() = 0;
    virtual void Disconnect(std::uint64_t steamId, int flag) = 0;
};

// True while this program sits in an online room (lobby or match).
bool IsInOnlineRoom();

// True in a frame that the rollback synchroniser spends waiting for the
// peer's input: battle routines that count frames leave such a frame out.
bool IsOnlineSyncWaitFrame();

} // namespace application
