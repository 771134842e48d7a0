/*
 * Answers by name whether an action word holds an action: a constant table maps names to bits, and
 * the lookup walks it from the top until a name matches. It keeps no state, so calls do not affect
 * one another, and the cost grows with the name's place in the table.
 */
#include "app/input/InputTestAction.h"

#include <iterator>

#include "app/input/InputRootConstants.h"

namespace application {

namespace {

using C = InputRootConstants;

struct ActionName {
    std::string_view m_Name;
    std::uint32_t m_Bits;
};

// In search order; several names share a bit.
constexpr ActionName kActionNames[] = {
    {"right", C::kActionRight},
    {"left", C::kActionLeft},
    {"up", C::kActionUp},
    {"down", C::kActionDown},
    {"ok", C::kActionOk},
    {"cancel", C::kActionCancel},
    {"battle_lp", C::kActionBattleLp},
    {"battle_lk", C::kActionBattleLk},
    {"battle_hp", C::kActionBattleHp},
    {"battle_hk", C::kActionBattleHk},
    {"battle_order_a", C::kActionOrderA},
    {"battle_order_b", C::kActionOrderB},
    {"battle_order_c", C::kActionOrderC},
    {"skip", C::kActionSkip},
    {"start", C::kActionStart},
    {"select", C::kActionSelect},
    {"R", C::kActionRight},
    {"L", C::kActionLeft},
    {"U", C::kActionUp},
    {"D", C::kActionDown},
    {"OK", C::kActionOk},
    {"CANCEL", C::kActionCancel},
    {"KEYBOARD_ENTER", C::kActionA},
    {"KEYBOARD_ESCAPE", C::kActionB},
    {"shift_up", C::kActionShiftUp},
    {"shift_down", C::kActionShiftDown},
    {"key_record", C::kActionKeyRecord},
    {"key_replay", C::kActionKeyReplay},
    {"key_replay_loop", C::kActionKeyReplayLoop},
    {"x", C::kActionX},
    {"y", C::kActionY},
    {"a", C::kActionA},
    {"b", C::kActionB},
    {"X", C::kActionX},
    {"Y", C::kActionY},
    {"A", C::kActionA},
    {"B", C::kActionB},
    {"L2", C::kActionL2},
    {"R2", C::kActionR2},
    {"l2", C::kActionL2},
    {"r2", C::kActionR2},
    {"L3", C::kActionL3},
    {"R3", C::kActionR3},
    {"l3", C::kActionL3},
    {"r3", C::kActionR3},
};
// Fails the build when a row is added or dropped without this count being changed with it.
static_assert(std::size(kActionNames) == 45);

} // namespace

bool InputTestAction(std::uint32_t word, std::string_view name)
{
    for (const ActionName& entry : kActionNames) {
        // The first entry with the name decides. Word 0x12 holds up and battle_lp, so "up" gives
        // 0x12 & 0x2 = 0x2 and true, while "right" gives 0x12 & 0x1 = 0 and false.
        if (entry.m_Name == name) return (word & entry.m_Bits) == entry.m_Bits;
    }
    return false;
}

} // namespace application
