#include "app/online/match/WatchGameWatcher.h"

#include "app/online/match/OnlineMatchingImpl.h"

namespace application {

// Nothing is checked yet.
void WatchGameWatcher::UpdateFrameCount(std::int32_t) {}

void WatchGameWatcher::UpdateFrameCount_Select(std::int32_t) {}

void WatchGameWatcher::Reset() {}

} // namespace application
