/*
 * Checks InputTestAction, which tells whether the action named by a string is set in an action
 * word. Each known name stands for one bit, several names may share a bit, and an unknown name
 * tests false whatever the word holds.
 */
#include "app/input/InputTestAction.h"

#include <cstdint>
#include <iterator>

#include <gtest/gtest.h>

namespace application {
namespace {

struct NamedBit {
    const char* name;
    std::uint32_t bit;
};

// Every name the scripts may test, with the action bit it stands for.
constexpr NamedBit kNames[] = {
    {"right", 0x1},
    {"left", 0x4},
    {"up", 0x2},
    {"down", 0x8},
    {"ok", 0x1000},
    {"cancel", 0x2000},
    {"battle_lp", 0x10},
    {"battle_lk", 0x20},
    {"battle_hp", 0x40},
    {"battle_hk", 0x80},
    {"battle_order_a", 0x100},
    {"battle_order_b", 0x200},
    {"battle_order_c", 0x400},
    {"skip", 0x4000},
    {"start", 0x8000},
    {"select", 0x1000000},
    {"R", 0x1},
    {"L", 0x4},
    {"U", 0x2},
    {"D", 0x8},
    {"OK", 0x1000},
    {"CANCEL", 0x2000},
    {"KEYBOARD_ENTER", 0x400000},
    {"KEYBOARD_ESCAPE", 0x800000},
    {"shift_up", 0x40000},
    {"shift_down", 0x80000},
    {"key_record", 0x2000000},
    {"key_replay", 0x4000000},
    {"key_replay_loop", 0x8000000},
    {"x", 0x100000},
    {"y", 0x200000},
    {"a", 0x400000},
    {"b", 0x800000},
    {"X", 0x100000},
    {"Y", 0x200000},
    {"A", 0x400000},
    {"B", 0x800000},
    {"L2", 0x10000000},
    {"R2", 0x20000000},
    {"l2", 0x10000000},
    {"r2", 0x20000000},
    {"L3", 0x40000000},
    {"R3", 0x80000000},
    {"l3", 0x40000000},
    {"r3", 0x80000000},
};
// Keeps an entry from being dropped from the table unnoticed, as a missing name would just go
// untested.
static_assert(std::size(kNames) == 45);

TEST(InputTestActionTest, EachNameTestsItsBit)
{
    for (const NamedBit& entry : kNames) {
        // The four words separate the named bit from its neighbours: it is enough alone, other
        // bits do not disturb it, and all other bits without it do not count.
        EXPECT_TRUE(InputTestAction(entry.bit, entry.name)) << entry.name;
        EXPECT_TRUE(InputTestAction(0xFFFFFFFFu, entry.name)) << entry.name;
        EXPECT_FALSE(InputTestAction(~entry.bit, entry.name)) << entry.name;
        EXPECT_FALSE(InputTestAction(0, entry.name)) << entry.name;
    }
}

TEST(InputTestActionTest, NamesMatchExactlyWithCase)
{
    const std::uint32_t ok = 0x1000;
    struct Case {
        const char* name;
        bool expected;
    };
    // Only the listed spellings match, so "OK" passes and "Ok" fails, and a trailing space or a
    // mere prefix fails too. "CANCEL" is a valid name whose bit is not set in this word.
    const Case cases[] = {
        {"ok", true},   {"OK", true},       {"Ok", false},  {"oK", false},    {"ok ", false},
        {"", false},    {"jump", false},    {"o", false},   {"okay", false},  {"CANCEL", false},
    };
    for (const Case& c : cases) EXPECT_EQ(InputTestAction(ok, c.name), c.expected) << '"' << c.name << '"';
}

TEST(InputTestActionTest, NamesSharingABitTestTheSameBit)
{
    // Enter on player 1's keyboard gives ok and a.
    const std::uint32_t enter = 0x401000;
    // KEYBOARD_ENTER shares 0x400000 with a, and KEYBOARD_ESCAPE shares 0x800000 with b. These
    // names therefore cannot tell the key from the button.
    for (const char* name : {"ok", "OK", "a", "A", "KEYBOARD_ENTER"}) EXPECT_TRUE(InputTestAction(enter, name)) << name;
    for (const char* name : {"cancel", "b", "KEYBOARD_ESCAPE", "start"}) {
        EXPECT_FALSE(InputTestAction(enter, name)) << name;
    }
}

} // namespace
} // namespace application
