/*
 * Checks the step from an SDL scancode to the key code used for bindings, and from there to the
 * name on screen. The first test feeds the code it gets into the key name lookup, so the two
 * tables have to agree. The second test covers scancodes that have no key code, inside and outside
 * SDL's range.
 */
#include "app/input/platform/ScancodeKeyCodes.h"

#include <SDL.h>

#include <string>

#include <gtest/gtest.h>

#include "app/input/KeyboardKeyName.h"

namespace application::platform {
namespace {

struct ScancodeCase {
    SDL_Scancode m_Scancode;
    int m_KeyCode;
    const char* m_Name; // as the controls screens show the key
};

TEST(ScancodeKeyCodesTest, KeysKeepTheirStoredCodesAndNames)
{
    // Several scancodes may share a code: the backslash and the non-US hash key both give 0x2B.
    // Equal names do not mean equal codes, since INTERNATIONAL3 is also shown as a backslash but
    // has its own code, 0x7D.
    const ScancodeCase cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01, "Escape"},
        {SDL_SCANCODE_1, 0x02, "1"},
        {SDL_SCANCODE_0, 0x0B, "0"},
        {SDL_SCANCODE_MINUS, 0x0C, "-"},
        {SDL_SCANCODE_BACKSPACE, 0x0E, "Backspace"},
        {SDL_SCANCODE_Q, 0x10, "Q"},
        {SDL_SCANCODE_P, 0x19, "P"},
        {SDL_SCANCODE_RETURN, 0x1C, "Enter"},
        {SDL_SCANCODE_LCTRL, 0x1D, "Left Ctrl"},
        {SDL_SCANCODE_A, 0x1E, "A"},
        {SDL_SCANCODE_L, 0x26, "L"},
        {SDL_SCANCODE_APOSTROPHE, 0x28, ""},
        {SDL_SCANCODE_GRAVE, 0x29, "`"},
        {SDL_SCANCODE_BACKSLASH, 0x2B, "\\"},
        {SDL_SCANCODE_NONUSHASH, 0x2B, "\\"},
        {SDL_SCANCODE_Z, 0x2C, "Z"},
        {SDL_SCANCODE_M, 0x32, "M"},
        {SDL_SCANCODE_SLASH, 0x35, "/"},
        {SDL_SCANCODE_RSHIFT, 0x36, "Right Shift"},
        {SDL_SCANCODE_KP_MULTIPLY, 0x37, "*"},
        {SDL_SCANCODE_LALT, 0x38, "Left Alt"},
        {SDL_SCANCODE_SPACE, 0x39, "Spacebar"},
        {SDL_SCANCODE_F1, 0x3B, "F1"},
        {SDL_SCANCODE_F10, 0x44, "F10"},
        {SDL_SCANCODE_KP_7, 0x47, "Numpad 7"},
        {SDL_SCANCODE_KP_MINUS, 0x4A, "-"},
        {SDL_SCANCODE_KP_PLUS, 0x4E, "+"},
        {SDL_SCANCODE_KP_0, 0x52, "Numpad 0"},
        {SDL_SCANCODE_KP_PERIOD, 0x53, "."},
        {SDL_SCANCODE_NONUSBACKSLASH, 0x56, ""},
        {SDL_SCANCODE_F11, 0x57, "F11"},
        {SDL_SCANCODE_F13, 0x64, "F13"},
        {SDL_SCANCODE_INTERNATIONAL3, 0x7D, "\\"},
        {SDL_SCANCODE_KP_EQUALS, 0x8D, "Numpad ="},
        {SDL_SCANCODE_KP_ENTER, 0x9C, "Numpad Enter"},
        {SDL_SCANCODE_RCTRL, 0x9D, "Right Ctrl"},
        {SDL_SCANCODE_KP_COMMA, 0xB3, "Numpad ,"},
        {SDL_SCANCODE_KP_DIVIDE, 0xB5, "Numpad /"},
        {SDL_SCANCODE_PRINTSCREEN, 0xB7, ""},
        {SDL_SCANCODE_RALT, 0xB8, ""},
        {SDL_SCANCODE_PAUSE, 0xC5, "Pause"},
        {SDL_SCANCODE_HOME, 0xC7, "Home"},
        {SDL_SCANCODE_UP, 0xC8, "Up"},
        {SDL_SCANCODE_PAGEUP, 0xC9, "Page Up"},
        {SDL_SCANCODE_LEFT, 0xCB, "Left"},
        {SDL_SCANCODE_RIGHT, 0xCD, "Right"},
        {SDL_SCANCODE_END, 0xCF, "End"},
        {SDL_SCANCODE_DOWN, 0xD0, "Down"},
        {SDL_SCANCODE_PAGEDOWN, 0xD1, "Page Down"},
        {SDL_SCANCODE_INSERT, 0xD2, "Insert"},
        {SDL_SCANCODE_DELETE, 0xD3, "Delete"},
        {SDL_SCANCODE_LGUI, 0xDB, ""},
    };
    for (const ScancodeCase& c : cases) {
        const int code = GetKeyCodeOfScancode(c.m_Scancode);
        EXPECT_EQ(code, c.m_KeyCode) << SDL_GetScancodeName(c.m_Scancode);
        // The start text tells a missing entry from an empty name. The apostrophe key gives 0x28,
        // which must have an entry that clears the text to "", while a code without an entry would
        // leave "no entry" and fail.
        std::string name = "no entry";
        GetKeyboardKeyName(code, name);
        EXPECT_EQ(name, c.m_Name) << SDL_GetScancodeName(c.m_Scancode);
    }
}

TEST(ScancodeKeyCodesTest, ScancodesWithoutAKeyCodeGiveZero)
{
    // The braces turn the SDL enumerators into int, as a braced list in a range-for needs one
    // common type. SDL_NUM_SCANCODES is one past the last valid scancode, so it tests the upper
    // edge and -1 the lower. The result 0 has no entry in the key name table, so a name lookup
    // with it leaves its output alone.
    for (int scancode : {int{SDL_SCANCODE_UNKNOWN}, int{SDL_SCANCODE_F24}, int{SDL_SCANCODE_LANG1},
                         int{SDL_NUM_SCANCODES}, -1, 100000}) {
        EXPECT_EQ(GetKeyCodeOfScancode(scancode), 0) << scancode;
    }
}

} // namespace
} // namespace application::platform
