#include "app/online/match/WatchGameHost.h"

#include "app/online/match/OnlineMatchingImpl.h"

namespace application {

// Nothing is served yet.
void WatchGameHost::SendWatchGameData(std::int32_t) {}

void WatchGameHost::Reset() {}

} // namespace application
