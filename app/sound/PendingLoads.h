#pragma once

namespace application {

// Whether loading goes on: files queued or being read on the I/O threads, or
// sound banks on their way. The scripts ask it (TARN.LoadIsPending) and the
// frame loop measures presents only while it is false. Game thread.
bool IsAnyLoadPending();

} // namespace application
