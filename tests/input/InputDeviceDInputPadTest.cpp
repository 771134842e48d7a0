/*
 * A virtual SDL joystick plays through a DirectInput-class pad, and the tests check the raw word,
 * last code, connection state and motor levels that come out. Input goes from the stick through
 * Pump() to Poll(), which is what Frame() does; hat angles that SDL's nine positions cannot
 * express go straight into Pad::Translate(). The stick keeps its state between frames, so a test
 * with several cases has to reset what the last one set.
 */
#include "app/input/platform/InputDeviceDInputPad.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "SdlPadTestSupport.h"
#include "app/core/Renderer.h"
#include "app/input/ControllerSettings.h"
#include "app/io/SaveScrambler.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application::platform {
namespace {

using C = InputRootConstants;
using Pad = InputDeviceDInputPad;
using tarn_test::ScopedSdlPads;
using tarn_test::VirtualPad;
using Motors = VirtualPad::Motors;

constexpr std::uint32_t kUp = 0x200;
constexpr std::uint32_t kDown = 0x800;
constexpr std::uint32_t kLeft = 0x400;
constexpr std::uint32_t kRight = 0x100;

// The first SDL reading that the pad sees as the given axis value.
int FindSdlAxisValue(int padValue)
{
    // About 32 readings share one scaled value, 65536 readings for the 2049 values from -1024 to
    // 1024. Counting up returns the most negative of them.
    for (int value = -32768; value <= 32767; ++value) {
        if (Pad::ScaleAxis(value) == padValue) return value;
    }
    // Marks the test as failed without leaving, since gtest's fatal assertions need a void
    // function. The 0 that follows is a centred stick.
    ADD_FAILURE() << "no SDL reading gives " << padValue;
    return 0;
}

class InputDeviceDInputPadTest : public ::testing::Test {
protected:
    InputDeviceDInputPadTest() { m_Pad = halde::MakeRefCounted<Pad>(m_Settings, 0, OpenPadHandle(m_Stick), u"Stick"); }

    // The main thread pumps, then the game thread polls.
    void Frame()
    {
        ScopedSdlPads::Pump();
        m_Pad->Poll();
    }

    void Centre()
    {
        for (int axis = 0; axis < 3; ++axis) m_Stick.SetAxis(axis, 0);
        m_Stick.SetHat(SDL_HAT_CENTERED);
        for (int button = 0; button < 12; ++button) m_Stick.SetButton(button, false);
    }

    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    ControllerSettings m_Settings{m_Renderer, SaveScrambler::GetProgramScrambler()};
    ScopedSdlPads m_Sdl;
    VirtualPad m_Stick{VirtualPad::Kind::kJoystick, "Stick"};
    halde::HdRefCountablePtr<Pad> m_Pad;
};

TEST_F(InputDeviceDInputPadTest, RegistersUnderItsProductName)
{
    const ControllerSettings::DeviceSlot slot = m_Settings.GetPadSlot(0);
    EXPECT_EQ(slot.m_Kind, C::kDeviceKindDirectInputPad);
    EXPECT_EQ(slot.m_Name, u"Stick");
    EXPECT_EQ(slot.m_SteamInputIndex, -1);
    EXPECT_TRUE(m_Pad->IsConnected());
    EXPECT_TRUE(m_Pad->HasConnectedFlag());
    m_Pad = nullptr;
    EXPECT_EQ(m_Settings.GetPadSlot(0).m_Kind, C::kDeviceKindNone);
}

TEST_F(InputDeviceDInputPadTest, AxesSpanTheirWholeRange)
{
    EXPECT_EQ(Pad::ScaleAxis(-32768), -1024);
    EXPECT_EQ(Pad::ScaleAxis(0), 0);
    // The two ends are not the same size, yet both must reach 1024. Dividing 32767 * 1024 by 32768
    // in whole numbers would stop at 1023.
    EXPECT_EQ(Pad::ScaleAxis(32767), 1024);
}

struct AxisCase {
    int m_Axis;
    int m_Value; // -1024..1024
    std::uint32_t m_RawWord;
    int m_LastCode;
};

TEST_F(InputDeviceDInputPadTest, AxesCountBeyond312)
{
    // 312 is still at rest and 313 counts, on either side. Axis 2 gives the bits that buttons 6
    // and 7 have by default, 0x40 for positive and 0x80 for negative, but with last codes of its
    // own, 36 and 37.
    const AxisCase cases[] = {
        {0, -312, 0, Pad::kNoCode},   {0, -313, kLeft, 34},  {0, 312, 0, Pad::kNoCode}, {0, 313, kRight, 35},
        {0, -1024, kLeft, 34},        {1, -312, 0, Pad::kNoCode}, {1, -313, kUp, 32},   {1, 313, kDown, 33},
        {2, -312, 0, Pad::kNoCode},   {2, -313, 0x80, 37},   {2, 312, 0, Pad::kNoCode}, {2, 313, 0x40, 36},
    };
    for (const AxisCase& c : cases) {
        Centre();
        m_Stick.SetAxis(c.m_Axis, FindSdlAxisValue(c.m_Value));
        Frame();
        EXPECT_EQ(m_Pad->GetRawWord(), c.m_RawWord) << "axis " << c.m_Axis << " at " << c.m_Value;
        EXPECT_EQ(m_Pad->GetLastCode(), c.m_LastCode) << "axis " << c.m_Axis << " at " << c.m_Value;
    }
}

struct HatCase {
    // Hundredths of a degree, clockwise from up: 9000 is right.
    std::uint32_t m_Pov;
    std::uint32_t m_RawWord;
    int m_LastCode;
};

TEST_F(InputDeviceDInputPadTest, HatSectors)
{
    // Eight sectors of 4500, each centred on its direction: up-right is 4500 and reaches from 2250
    // to 6749. Up wraps round zero, from 33750 to 35999 and from 0 to 2249, while 36000 gives
    // nothing. A diagonal sets two bits but one last code, for instance 35 for up-right and 33 for
    // right-down.
    const HatCase cases[] = {
        {0, kUp, 32},          {2249, kUp, 32},          {2250, kUp | kRight, 35},  {6749, kUp | kRight, 35},
        {6750, kRight, 35},    {11250, kRight | kDown, 33}, {15750, kDown, 33},     {20250, kLeft | kDown, 33},
        {24750, kLeft, 34},    {29249, kLeft, 34},       {29250, kLeft | kUp, 32},  {33749, kLeft | kUp, 32},
        {33750, kUp, 32},      {35999, kUp, 32},         {36000, 0, Pad::kNoCode},  {Pad::kPovCentred, 0, Pad::kNoCode},
    };
    for (const HatCase& c : cases) {
        Pad::JoyState state;
        state.m_Pov = c.m_Pov;
        // Matches no row, so Translate() fails the test if it leaves the word unwritten, even for
        // a centred hat.
        std::uint32_t word = 0xDEAD;
        int lastCode = -1;
        Pad::Translate(state, ControllerSettings::kDefaultDirectInputPad, word, lastCode);
        EXPECT_EQ(word, c.m_RawWord) << c.m_Pov;
        EXPECT_EQ(lastCode, c.m_LastCode) << c.m_Pov;
    }
}

TEST_F(InputDeviceDInputPadTest, SdlHatPositionsAreTheirAngles)
{
    const std::pair<std::uint8_t, std::uint32_t> positions[] = {
        {SDL_HAT_UP, kUp},     {SDL_HAT_RIGHTUP, kUp | kRight},    {SDL_HAT_RIGHT, kRight},
        {SDL_HAT_RIGHTDOWN, kRight | kDown}, {SDL_HAT_DOWN, kDown}, {SDL_HAT_LEFTDOWN, kLeft | kDown},
        {SDL_HAT_LEFT, kLeft}, {SDL_HAT_LEFTUP, kLeft | kUp},      {SDL_HAT_CENTERED, 0},
    };
    for (const auto& [hat, word] : positions) {
        m_Stick.SetHat(hat);
        Frame();
        // A bare uint8_t would be printed as a character.
        EXPECT_EQ(m_Pad->GetRawWord(), word) << int{hat};
    }
}

TEST_F(InputDeviceDInputPadTest, ButtonsSetTheirFirstBindingSlot)
{
    // Default pad set: button n -> slot of that code.
    const std::uint32_t expected[12] = {0x4, 0x1, 0x2, 0x8, 0x10, 0x20, 0x40, 0x80, 0x2000, 0x1000, 0, 0};
    // Buttons 10 and 11 sit in no default slot: the word stays 0, but the last code still names
    // them.
    for (int button = 0; button < 12; ++button) {
        Centre();
        m_Stick.SetButton(button, true);
        Frame();
        EXPECT_EQ(m_Pad->GetRawWord(), expected[button]) << button;
        EXPECT_EQ(m_Pad->GetLastCode(), button) << button;
    }

    ControllerSettings::BindingSet bindings = ControllerSettings::kDefaultDirectInputPad;
    // By default button 3 gives 0x8. With light punch, 0x4, ahead of the others, that slot alone
    // is set, whereas a keyboard key sets each slot it is bound to.
    bindings[C::kBindingLightPunch] = 3;
    bindings[C::kBindingHeavyPunch] = 3;
    m_Settings.SetPadBindings(0, bindings);
    Centre();
    m_Stick.SetButton(3, true);
    Frame();
    EXPECT_EQ(m_Pad->GetRawWord(), 0x4u) << "only the first slot holding the code";
}

TEST_F(InputDeviceDInputPadTest, OppositeDirectionsCancel)
{
    m_Stick.SetAxis(0, 32767);
    m_Stick.SetHat(SDL_HAT_LEFT);
    Frame();
    EXPECT_EQ(m_Pad->GetRawWord(), 0u);

    m_Stick.SetAxis(0, 0);
    m_Stick.SetAxis(1, -32768);
    m_Stick.SetHat(SDL_HAT_DOWN);
    m_Stick.SetButton(0, true);
    Frame();
    EXPECT_EQ(m_Pad->GetRawWord(), 0x4u);

    m_Stick.SetHat(SDL_HAT_LEFT);
    Frame();
    EXPECT_EQ(m_Pad->GetRawWord(), kUp | kLeft | 0x4u);
}

TEST_F(InputDeviceDInputPadTest, AnUnpluggedPadIsDisconnectedAtOnceAndKeepsItsWord)
{
    m_Stick.SetButton(0, true);
    Frame();
    m_Stick.Unplug();
    EXPECT_FALSE(m_Pad->IsConnected()) << "before any poll";
    Frame();
    EXPECT_FALSE(m_Pad->IsConnected());
    EXPECT_FALSE(m_Pad->HasConnectedFlag());
    // The word of the last good poll stays, so a caller that does not ask IsConnected() goes on
    // seeing button 0 held.
    EXPECT_EQ(m_Pad->GetRawWord(), 0x4u);
    EXPECT_EQ(m_Pad->GetLastCode(), 0);
}

TEST_F(InputDeviceDInputPadTest, OneVibrationAtATimeUntilStopped)
{
    m_Pad->Rumble(1);
    EXPECT_TRUE(m_Pad->IsRumbleRunning());
    // Ignored, because the first vibration has not been stopped. The second StopRumble() adds
    // nothing either, so five calls leave three motor changes, and no poll is needed to send them.
    m_Pad->Rumble(2);
    m_Pad->StopRumble();
    m_Pad->StopRumble();
    m_Pad->Rumble(2);
    const std::vector<Motors> expected = {{Pad::kWeakRumbleLevel, Pad::kWeakRumbleLevel},
                                          {0, 0},
                                          {Pad::kStrongRumbleLevel, Pad::kStrongRumbleLevel}};
    EXPECT_EQ(m_Stick.GetMotorChanges(), expected);
}

} // namespace
} // namespace application::platform
