/*
 * Two keyboard devices, one per player, read the same fake key state, and the tests check what
 * each makes of it. A test changes the keys, the focus or a player's bindings in the shared
 * ControllerSettings, polls both devices and then reads the raw word, the last code or the state
 * block. A change shows up with the next poll, so PollBoth() stands between it and its checks.
 * Creating and destroying a keyboard also fills and empties its slot in the settings.
 */
#include "app/input/platform/InputDeviceDInputKeyboard.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "SdlPadTestSupport.h"
#include "app/core/Renderer.h"
#include "app/input/ControllerSettings.h"
#include "app/io/SaveScrambler.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application::platform {
namespace {

using C = InputRootConstants;
using Keyboard = InputDeviceDInputKeyboard;

class InputDeviceDInputKeyboardTest : public ::testing::Test {
protected:
    void PollBoth()
    {
        m_Player1.Poll();
        m_Player2.Poll();
    }

    // The keyboards are declared last because they are built from m_Settings and m_Keys. They are
    // destroyed first, so emptying their slots still finds the settings alive.
    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    ControllerSettings m_Settings{m_Renderer, SaveScrambler::GetProgramScrambler()};
    tarn_test::FakeKeyboardState m_Keys;
    Keyboard m_Player1{m_Settings, 0, m_Keys};
    Keyboard m_Player2{m_Settings, 1, m_Keys};
};

TEST_F(InputDeviceDInputKeyboardTest, RegistersWithTheSettingsAndLeavesThem)
{
    for (int player = 0; player < 2; ++player) {
        EXPECT_EQ(m_Settings.GetKeyboardSlot(player).m_Kind, C::kDeviceKindKeyboard);
        EXPECT_EQ(m_Settings.GetKeyboardSlot(player).m_Name, u"keyboard");
    }
    EXPECT_TRUE(m_Player1.IsConnected());
    EXPECT_EQ(m_Player1.GetKind(), C::kDeviceKindKeyboard);
    EXPECT_EQ(m_Player2.GetDeviceIndex(), 1);
    {
        tarn_test::FakeKeyboardState keys;
        // This second keyboard for slot 0 dies at the closing brace and empties the slot, although
        // m_Player1 was registered there and is still alive.
        Keyboard extra(m_Settings, 0, keys);
    }
    EXPECT_EQ(m_Settings.GetKeyboardSlot(0).m_Kind, C::kDeviceKindNone);
}

struct KeyCase {
    SDL_Scancode m_Scancode;
    int m_Player; // whose default set binds the key
    std::uint32_t m_RawWord;
    // The number used in binding sets, by GetLastCode() and as index into the state block.
    int m_KeyCode;
};

TEST_F(InputDeviceDInputKeyboardTest, EachPlayerReadsItsOwnKeys)
{
    // Both default sets lead to the same raw bits: Up for player 0 and H for player 1 each give
    // 0x200, with codes 0xC8 and 0x23.
    const KeyCase cases[] = {
        {SDL_SCANCODE_UP, 0, 0x200, 0xC8},   {SDL_SCANCODE_DOWN, 0, 0x800, 0xD0},
        {SDL_SCANCODE_LEFT, 0, 0x400, 0xCB}, {SDL_SCANCODE_RIGHT, 0, 0x100, 0xCD},
        {SDL_SCANCODE_SPACE, 0, 0x1000, 0x39}, {SDL_SCANCODE_BACKSPACE, 0, 0x2000, 0x0E},
        {SDL_SCANCODE_7, 0, 0x4, 0x08},      {SDL_SCANCODE_8, 0, 0x8, 0x09},
        {SDL_SCANCODE_9, 0, 0x1, 0x0A},      {SDL_SCANCODE_0, 0, 0x2, 0x0B},
        {SDL_SCANCODE_P, 0, 0x20, 0x19},     {SDL_SCANCODE_U, 0, 0x80, 0x16},
        {SDL_SCANCODE_O, 0, 0x10, 0x18},     {SDL_SCANCODE_I, 0, 0x40, 0x17},
        {SDL_SCANCODE_H, 1, 0x200, 0x23},    {SDL_SCANCODE_N, 1, 0x800, 0x31},
        {SDL_SCANCODE_B, 1, 0x400, 0x30},    {SDL_SCANCODE_M, 1, 0x100, 0x32},
        {SDL_SCANCODE_E, 1, 0x1000, 0x12},   {SDL_SCANCODE_Q, 1, 0x2000, 0x10},
        {SDL_SCANCODE_A, 1, 0x4, 0x1E},      {SDL_SCANCODE_S, 1, 0x8, 0x1F},
        {SDL_SCANCODE_D, 1, 0x1, 0x20},      {SDL_SCANCODE_F, 1, 0x2, 0x21},
        {SDL_SCANCODE_Z, 1, 0x20, 0x2C},     {SDL_SCANCODE_X, 1, 0x80, 0x2D},
        {SDL_SCANCODE_C, 1, 0x10, 0x2E},     {SDL_SCANCODE_V, 1, 0x40, 0x2F},
    };
    for (const KeyCase& c : cases) {
        // The fake keeps keys down until they are released, so without this the bits of earlier
        // rows would pile up.
        m_Keys.ReleaseAll();
        m_Keys.Press(c.m_Scancode);
        PollBoth();
        Keyboard& owner = c.m_Player == 0 ? m_Player1 : m_Player2;
        Keyboard& other = c.m_Player == 0 ? m_Player2 : m_Player1;
        EXPECT_EQ(owner.GetRawWord(), c.m_RawWord) << SDL_GetScancodeName(c.m_Scancode);
        EXPECT_EQ(owner.GetLastCode(), c.m_KeyCode) << SDL_GetScancodeName(c.m_Scancode);
        EXPECT_EQ(other.GetRawWord(), 0u) << SDL_GetScancodeName(c.m_Scancode);
        EXPECT_EQ(other.GetLastCode(), Keyboard::kNoCode) << SDL_GetScancodeName(c.m_Scancode);
    }
}

TEST_F(InputDeviceDInputKeyboardTest, EnterAndEscapeReachBothKeyboardsBoundOrNot)
{
    m_Keys.Press(SDL_SCANCODE_RETURN);
    PollBoth();
    EXPECT_EQ(m_Player1.GetRawWord(), C::kRawEnter);
    EXPECT_EQ(m_Player2.GetRawWord(), C::kRawEnter);
    EXPECT_EQ(m_Player1.GetLastCode(), Keyboard::kNoCode) << "an unbound key is no last code";

    m_Keys.Press(SDL_SCANCODE_ESCAPE);
    PollBoth();
    EXPECT_EQ(m_Player2.GetRawWord(), C::kRawEnter | C::kRawEscape);

    ControllerSettings::BindingSet keys = ControllerSettings::kDefaultKeysPlayer1;
    // 0x1C is the code of Enter. Bound to start, the key gives the start bit 0x1000 on top of
    // kRawEnter, and being bound it now counts as the last code.
    keys[C::kBindingStart] = 0x1C;
    m_Settings.SetKeyboardBindings(0, keys);
    m_Keys.Release(SDL_SCANCODE_ESCAPE);
    PollBoth();
    EXPECT_EQ(m_Player1.GetRawWord(), C::kRawEnter | 0x1000u);
    EXPECT_EQ(m_Player1.GetLastCode(), 0x1C);
}

TEST_F(InputDeviceDInputKeyboardTest, KeysSetEverySlotTheyAreBoundToAndOppositesStay)
{
    ControllerSettings::BindingSet keys = ControllerSettings::kDefaultKeysPlayer1;
    // Key 7, code 0x08, now sits in two slots, so one press gives 0x4 for light punch and 0x100000
    // for the macro slot.
    keys[C::kBindingMacro] = keys[C::kBindingLightPunch];
    m_Settings.SetKeyboardBindings(0, keys);
    m_Keys.Press(SDL_SCANCODE_7);
    m_Keys.Press(SDL_SCANCODE_LEFT);
    m_Keys.Press(SDL_SCANCODE_RIGHT);
    PollBoth();
    // Left 0x400 and right 0x100 are both kept; the pad classes drop such a pair instead.
    EXPECT_EQ(m_Player1.GetRawWord(), 0x4u | 0x100000u | 0x400u | 0x100u);
    EXPECT_EQ(m_Player1.GetLastCode(), 0x08) << "the held key of the highest slot";
}

TEST_F(InputDeviceDInputKeyboardTest, TheStateBlockHoldsEveryKeyByCode)
{
    m_Keys.Press(SDL_SCANCODE_F5);
    m_Keys.Press(SDL_SCANCODE_KP_ENTER);
    m_Keys.Press(SDL_SCANCODE_LANG1); // no key code
    PollBoth();
    const InputDevice::StateBlock& block = m_Player2.GetStateBlock();
    for (int code = 0; code < InputDevice::kStateBlockSize; ++code) {
        const bool held = code == 0x3F || code == 0x9C;
        EXPECT_EQ(block[static_cast<std::size_t>(code)], held ? Keyboard::kKeyHeld : 0) << code;
    }
    // Neither F5 nor keypad Enter is bound, and keypad Enter does not set kRawEnter as the main
    // Enter key does.
    EXPECT_EQ(m_Player2.GetRawWord(), 0u);
}

TEST_F(InputDeviceDInputKeyboardTest, WithoutTheFocusEveryKeyIsReleased)
{
    m_Keys.Press(SDL_SCANCODE_UP);
    m_Keys.Press(SDL_SCANCODE_RETURN);
    PollBoth();
    ASSERT_NE(m_Player1.GetRawWord(), 0u);

    // The keys stay pressed in the fake; losing the focus alone has to clear the word, the last
    // code and the block.
    m_Keys.SetFocused(false);
    PollBoth();
    EXPECT_EQ(m_Player1.GetRawWord(), 0u);
    EXPECT_EQ(m_Player2.GetRawWord(), 0u);
    EXPECT_EQ(m_Player1.GetLastCode(), Keyboard::kNoCode);
    EXPECT_EQ(m_Player1.GetStateBlock(), InputDevice::StateBlock{});
    EXPECT_TRUE(m_Player1.IsConnected());
}

} // namespace
} // namespace application::platform
