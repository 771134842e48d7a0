#pragma once

#include <cstdint>
#include "halde/HdArchivePlain.h"

namespace application {

// What the judgement pass found for one participant in one frame. Reset at
// the start of every pass; the hit resolution fills it, the participant's
// reactor reads it. "Attacker" is the participant whose attack rect strikes,
// "struck side" the one whose rect is struck.
//
// Bit 0x0001 is set by the hit resolution from the attack's GaugeParam (1
// the attacker, 2 the struck side, 3 both), while the fighter's hit handling
// and the projectiles' results skip their gauge gains when the bit is set.
// Both sides keep their rule exactly: peers and recorded battles must agree, and the collision table's
// data decides what a GaugeParam means (ordinary attacks use 0).
struct CollisionResult {
    // Bits of `flags`.
    enum Flag : std::uint32_t {
        kFlagGainGauge = 0x0001,         // either side: marked by the attack's GaugeParam
        kFlagDealtDamage = 0x0002,       // attacker: a hit dealt damage
        kFlagStruckGuard = 0x0004,       // attacker: a hit struck a guard rect
        kFlagStruckSomething = 0x0008,   // attacker: an attack struck something
        kFlagConceptDamage = 0x0010,     // struck side: damaged by an AttackConcept 3 attack
        kFlagGuardedDamaged = 0x0020,    // struck side: guarded and still took damage
        kFlagGuarded = 0x0040,           // struck side: guarded without damage
        kFlagStruck = 0x0080,            // struck side: was struck
        kFlagByFighter = 0x0100,         // struck side: the attacker is a fighter
        kFlagMarkedAttacker = 0x0200,    // struck side: the attacker registered with 0x20
        kFlagGrabbed = 0x0400,           // both: a grab connected
        kFlagGrabbing = 0x0800,          // attacker: grabbing (no hit effect for it)
        kFlagBodyHit = 0x1000,           // struck side: a body rect was hit
        kFlagGuardedSpecial6 = 0x2000,   // struck side: guarded without damage on hint code 6
        kFlagGuardedSpecial11 = 0x4000,  // struck side: guarded without damage on hint code 11
        kFlagStruckFighter = 0x8000,     // attacker: struck a fighter
    };

    std::uint32_t flags = 0;
    std::int32_t damage = 0;
    std::int32_t freeze_time = 0;
    std::int32_t hitback_wait_time = 0;
    std::int32_t attack_pow = 0;
    std::int32_t slow_time = 0;
    std::int32_t stun = 0;
    std::int32_t guard_crash = 0;
    float hitback_velocity = 0.0f;
    float push_reaction = 0.0f;
    // Smallest non-zero judge number met this frame; 0 none.
    std::int32_t game_event = 0;
    std::int32_t attacked_judge = 0;
    std::int32_t attacked_attribute = 0;
    std::int32_t attacked_kind = 0;
    std::uint32_t attacked_rank = 0;
    std::int32_t score = 0;
    bool hitback_reflect = false;
    bool isbacked_damage = false;
    std::int32_t combo_limit_rate_type = 0;
    // Largest combo counter among the attackers that struck; -1 none.
    std::int32_t combo_count = -1;

    // All zero, combo_count -1.
    void Reset() noexcept { *this = CollisionResult{}; }

    // The archive form: the 20 fields in the order above, each at its own
    // width.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);
};

} // namespace application

HD_ARCHIVE_PLAIN(application::CollisionResult)
