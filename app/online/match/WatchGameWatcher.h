#pragma once

#include <cstdint>

namespace application {

class OnlineMatchingImpl;

// The watcher's side of the watch game: the requests for each piece of the
// watched match, the storing of what arrives and the checks that find the
// gaps. Its state is the match layer's; this class holds the work.
class WatchGameWatcher {
public:
    explicit WatchGameWatcher(OnlineMatchingImpl& layer) : m_Layer(layer) {}

    // The reception checks of a round and of a select scene, run by the
    // connected slot of watch-game thread `threadNo` (1 to 7).
    void UpdateFrameCount(std::int32_t threadNo);
    void UpdateFrameCount_Select(std::int32_t threadNo);
    // Forgets everything the watcher side keeps of the watched match.
    void Reset();

private:
    OnlineMatchingImpl& m_Layer;
};

} // namespace application
