#pragma once

#include <cstdint>

namespace application {

// Frames after which a fact of a simulated frame is settled on both sides of
// a synchronised match: the synchroniser simulates a frame only while the
// remote input is predicted at most 30 frames ahead of the last confirmed
// one, so whichever side simulates frame F + kSyncSettledFrames, for the
// first time or again, has every input up to F confirmed. A decision that
// ends a round (a knock-out, the clock's end) is taken that many frames
// after its cause, and then alike in every simulation on both sides.
inline constexpr std::int32_t kSyncSettledFrames = 31;

} // namespace application
