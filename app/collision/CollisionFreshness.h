#pragma once

#include <cstdint>
#include "halde/HdArchivePlain.h"

namespace application::collision {

// The stamp of one attack activation, so that an activation strikes each
// participant at most once however many of its rects overlap, also across
// frames. An even value is twice the AgingTimer tick at which the activation
// began; an odd value (1) means none. Stamps are compared by their signed
// 32-bit difference, so the comparison survives the wrap-around of the tick.
struct CollisionFreshness {
    static constexpr std::uint32_t kNone = 1;

    std::uint32_t m_TickAge = kNone;

    // The stamp of an activation that begins at `tick` (wraps with the tick).
    static constexpr CollisionFreshness FromTick(std::uint32_t tick) noexcept { return {tick * 2u}; }

    constexpr bool IsActivation() const noexcept { return (m_TickAge & 1u) == 0; }

    // Whether an activation stamped `owner` may strike a participant last
    // struck by the activation stamped `lastHit`: the owner has an activation,
    // and the participant was struck by none or by an older one.
    static constexpr bool MayStrike(CollisionFreshness owner, CollisionFreshness lastHit) noexcept
    {
        if (!owner.IsActivation()) return false;
        if (!lastHit.IsActivation()) return true;
        return static_cast<std::int32_t>(lastHit.m_TickAge - owner.m_TickAge) < 0;
    }

    // The archive form: "m_TickAge".
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);
};

} // namespace application::collision

HD_ARCHIVE_PLAIN(application::collision::CollisionFreshness)
