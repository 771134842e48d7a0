/*
 * Checks the key name lookup, which either writes a name into the caller's string or leaves that
 * string alone. The string starts as "unchanged" before a lookup, so an empty name and a missing
 * entry can be told apart. One test samples single codes, and the other sweeps 0 to 255 and counts
 * the results.
 */
#include "app/input/KeyboardKeyName.h"

#include <string>

#include <gtest/gtest.h>

namespace application {
namespace {

struct KeyNameCase {
    int m_Code;
    const char* m_Name; // null: the output is left as it was
};

TEST(KeyboardKeyNameTest, NamesByKeyCode)
{
    const KeyNameCase cases[] = {
        {1, "Escape"},       {2, "1"},           {11, "0"},          {12, "-"},
        {14, "Backspace"},   {16, "Q"},          {28, "Enter"},      {29, "Left Ctrl"},
        {39, ";"},           {41, "`"},          {43, "\\"},         {50, "M"},
        {55, "*"},           {57, "Spacebar"},   {58, "Caps Lock"},  {68, "F10"},
        {74, "-"},           {78, "+"},          {83, "."},          {87, "F11"},
        {102, "F15"},        {125, "\\"},        {126, "."},         {141, "Numpad ="},
        {145, "@@"},         {147, "_"},         {156, "Numpad Enter"}, {157, "Right Ctrl"},
        {179, "Numpad ,"},   {181, "Numpad /"},  {197, "Pause"},     {200, "Up"},
        {201, "Page Up"},    {209, "Page Down"}, {211, "Delete"},
        // Keys that are not shown by name.
        {40, ""},            {86, ""},           {112, ""},          {184, ""},
        {219, ""},           {237, ""},
        // Codes without an entry, unbound (0) among them.
        {0, nullptr},        {84, nullptr},      {85, nullptr},      {198, nullptr},
        {238, nullptr},      {255, nullptr},     {-1, nullptr},      {1000, nullptr},
    };
    for (const KeyNameCase& c : cases) {
        std::string name = "unchanged";
        GetKeyboardKeyName(c.m_Code, name);
        // The expected text is picked before comparing, because a std::string must not be compared
        // with a null pointer. Code 40 has to turn "unchanged" into "", while code 84 has to keep
        // it.
        EXPECT_EQ(name, c.m_Name ? c.m_Name : "unchanged") << c.m_Code;
    }
}

TEST(KeyboardKeyNameTest, ExactlyTheListedCodesHaveEntries)
{
    int entries = 0;
    int named = 0;
    for (int code = 0; code < 256; ++code) {
        std::string name = "unchanged";
        GetKeyboardKeyName(code, name);
        if (name == "unchanged") continue;
        ++entries;
        if (!name.empty()) ++named;
    }
    // 144 - 108 leaves 36 entries with an empty name. A code added or dropped shifts a total even
    // if the table above does not sample it.
    EXPECT_EQ(entries, 144);
    EXPECT_EQ(named, 108);
}

} // namespace
} // namespace application
