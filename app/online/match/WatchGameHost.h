#pragma once

#include <cstdint>

namespace application {

class OnlineMatchingImpl;

// The host's side of the watch game: what a connected slot sends its
// watcher each step, from the running match or from the old-match list.
// Its state is the match layer's; this class holds the work.
class WatchGameHost {
public:
    explicit WatchGameHost(OnlineMatchingImpl& layer) : m_Layer(layer) {}

    // One sending step of the slot that watch-game thread `threadNo` (1 to
    // 7) drives.
    void SendWatchGameData(std::int32_t threadNo);
    // Forgets everything the host side keeps of the watched match.
    void Reset();

private:
    OnlineMatchingImpl& m_Layer;
};

} // namespace application
