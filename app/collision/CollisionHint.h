#pragma once

namespace application {

namespace collision {

// The hint codes of rects (the RectHint of a rect parameter row) that have
// rules of their own, and the sets of codes the rules test.
inline constexpr int kHintBody = 0;
inline constexpr int kHintTarget = 1;
inline constexpr int kHintStrike = 3; // an unguarded struck side stops 2 frames longer
inline constexpr int kHintGrab = 4;
inline constexpr int kHintStrongGrab = 5;
inline constexpr int kHintSpecialGuard = 6;
inline constexpr int kHintBackGuard = 7;
inline constexpr int kHintSensor = 8;
inline constexpr int kHintNoBodyHit = 9;
inline constexpr int kHintDownBackGuard = 10;
inline constexpr int kHintSpecialGuard11 = 11;

// The guard rects: 2, the special guards 6 and 11, back guard 7 and down
// back guard 10.
constexpr bool IsGuardHint(int hint) noexcept
{
    return hint == 2 || hint == kHintSpecialGuard || hint == kHintBackGuard || hint == kHintDownBackGuard ||
           hint == kHintSpecialGuard11;
}
// Guards without chip damage, guard crash or knock-back, and without
// hit-stop from attackers that are not fighters.
constexpr bool IsSpecialGuardHint(int hint) noexcept { return hint == kHintSpecialGuard || hint == kHintSpecialGuard11; }
constexpr bool IsGrabHint(int hint) noexcept { return hint == kHintGrab || hint == kHintStrongGrab; }

} // namespace collision

} // namespace application
