/*
 * Looks up the display text of a keyboard key code by binary search in a constant table sorted by
 * code. Two compile-time checks guard the table's length and order, and the search relies on the
 * order. An entry with empty text and a code without an entry differ for the caller: the first
 * clears the output string, the second does not touch it.
 */
#include "app/input/KeyboardKeyName.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace application {

namespace {

struct KeyName {
    int m_Code;
    const char* m_Name;
};

// Ordered by code. Keys that exist on some keyboards but are not shown by
// name (the apostrophe, the extra key of 102-key boards, the Japanese and
// Brazilian keys, media keys, Print Screen, Right Alt, the Windows keys...)
// have an empty name.
constexpr KeyName kKeyNames[] = {
    {1, "Escape"},
    {2, "1"}, {3, "2"}, {4, "3"}, {5, "4"}, {6, "5"}, {7, "6"}, {8, "7"}, {9, "8"}, {10, "9"}, {11, "0"},
    {12, "-"}, {13, "="}, {14, "Backspace"}, {15, "Tab"},
    {16, "Q"}, {17, "W"}, {18, "E"}, {19, "R"}, {20, "T"}, {21, "Y"}, {22, "U"}, {23, "I"}, {24, "O"}, {25, "P"},
    {26, "["}, {27, "]"}, {28, "Enter"}, {29, "Left Ctrl"},
    {30, "A"}, {31, "S"}, {32, "D"}, {33, "F"}, {34, "G"}, {35, "H"}, {36, "J"}, {37, "K"}, {38, "L"},
    {39, ";"}, {40, ""}, {41, "`"}, {42, "Left Shift"}, {43, "\\"},
    {44, "Z"}, {45, "X"}, {46, "C"}, {47, "V"}, {48, "B"}, {49, "N"}, {50, "M"},
    {51, ","}, {52, "."}, {53, "/"}, {54, "Right Shift"}, {55, "*"}, {56, "Left Alt"}, {57, "Spacebar"},
    {58, "Caps Lock"},
    {59, "F1"}, {60, "F2"}, {61, "F3"}, {62, "F4"}, {63, "F5"}, {64, "F6"}, {65, "F7"}, {66, "F8"}, {67, "F9"},
    {68, "F10"},
    {69, "Num Lock"}, {70, "Scroll Lock"}, {71, "Numpad 7"}, {72, "Numpad 8"}, {73, "Numpad 9"}, {74, "-"},
    {75, "Numpad 4"}, {76, "Numpad 5"}, {77, "Numpad 6"}, {78, "+"}, {79, "Numpad 1"}, {80, "Numpad 2"},
    {81, "Numpad 3"}, {82, "Numpad 0"}, {83, "."},
    {86, ""}, {87, "F11"}, {88, "F12"},
    {100, "F13"}, {101, "F14"}, {102, "F15"},
    {112, ""}, {115, ""}, {121, ""}, {123, ""}, {125, "\\"}, {126, "."},
    {141, "Numpad ="}, {144, ""}, {145, "@@"}, {146, ":"}, {147, "_"}, {148, ""}, {149, ""}, {150, ""}, {151, ""},
    {153, ""}, {156, "Numpad Enter"}, {157, "Right Ctrl"},
    {160, ""}, {161, ""}, {162, ""}, {164, ""}, {174, ""}, {176, ""}, {178, ""}, {179, "Numpad ,"},
    {181, "Numpad /"}, {183, ""}, {184, ""},
    {197, "Pause"}, {199, "Home"}, {200, "Up"}, {201, "Page Up"}, {203, "Left"}, {205, "Right"}, {207, "End"},
    {208, "Down"}, {209, "Page Down"}, {210, "Insert"}, {211, "Delete"},
    {219, ""}, {220, ""}, {221, ""}, {222, ""}, {223, ""}, {227, ""}, {229, ""}, {230, ""}, {231, ""}, {232, ""},
    {233, ""}, {234, ""}, {235, ""}, {236, ""}, {237, ""},
};
// Ties the table to a known length, so a row lost or added while editing stops the build.
static_assert(std::size(kKeyNames) == 144);

// Requires strictly rising codes, so a duplicate fails as well as a misplaced row; either would
// make the binary search miss an entry.
constexpr bool IsOrderedByCode()
{
    for (std::size_t i = 1; i < std::size(kKeyNames); ++i) {
        if (kKeyNames[i - 1].m_Code >= kKeyNames[i].m_Code) return false;
    }
    return true;
}
static_assert(IsOrderedByCode());

} // namespace

void GetKeyboardKeyName(int code, std::string& out)
{
    // Finds the first entry whose code is not below the one asked for, which need not be the same
    // code: 84 lands on the entry for 86, and 0 on the one for 1.
    const auto found = std::lower_bound(std::begin(kKeyNames), std::end(kKeyNames), code,
                                        [](const KeyName& entry, int value) { return entry.m_Code < value; });
    // The end test must come first, since a code above 237 yields the end iterator, which may not
    // be read. Code 40 matches and empties out; 84 fails the comparison and leaves it.
    if (found != std::end(kKeyNames) && found->m_Code == code) out = found->m_Name;
}

} // namespace application
