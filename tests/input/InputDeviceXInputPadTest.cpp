/*
 * Checks the XInput-class pad against a virtual SDL game controller: how buttons, stick and
 * triggers become the raw word, and how vibration patterns run. Frame() pumps SDL and polls the
 * pad, and a poll does two things: it reads the input and moves a running vibration on. Rumble()
 * and StopRumble() therefore show their effect in later polls, which PollMotors() records by
 * number.
 */
#include "app/input/platform/InputDeviceXInputPad.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "SdlPadTestSupport.h"
#include "app/core/Renderer.h"
#include "app/input/ControllerSettings.h"
#include "app/input/platform/ControllerTypeQueryImpl.h"
#include "app/io/SaveScrambler.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application::platform {
namespace {

using C = InputRootConstants;
using Pad = InputDeviceXInputPad;
using tarn_test::ScopedSdlPads;
using tarn_test::VirtualPad;
using Motors = VirtualPad::Motors;

constexpr std::uint32_t kUp = 0x200;
constexpr std::uint32_t kDown = 0x800;
constexpr std::uint32_t kLeft = 0x400;
constexpr std::uint32_t kRight = 0x100;

class InputDeviceXInputPadTest : public ::testing::Test {
protected:
    InputDeviceXInputPadTest()
    {
        // The settings need the table to name a pad after its controller type, so they get it
        // before the pad is made.
        m_Settings.SetControllerTypeQuery(&m_TypeTable);
        m_Pad = halde::MakeRefCounted<Pad>(m_Settings, 0, OpenPadHandle(m_Controller), m_TypeTable,
                                           ControllerTypeQuery::kTypePS4Controller);
    }
    ~InputDeviceXInputPadTest() override
    {
        // The pad goes first, while the table it was built with is still in use. The settings
        // outlive m_TypeTable, which is declared after them, so without the reset they would be
        // left pointing at a destroyed table.
        m_Pad = nullptr;
        m_Settings.SetControllerTypeQuery(nullptr);
    }

    void Frame()
    {
        ScopedSdlPads::Pump();
        m_Pad->Poll();
    }

    void Centre()
    {
        for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; ++axis) m_Controller.SetAxis(axis, 0);
        // The loop above also ran over the two trigger axes. SetTrigger() comes after it and works
        // in the 0 to 255 scale of the trigger cases.
        m_Controller.SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
        m_Controller.SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
        for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) m_Controller.SetButton(button, false);
    }

    // Polls until the pattern is surely over; the motor changes by poll.
    std::vector<std::pair<int, Motors>> PollMotors(int polls)
    {
        std::vector<std::pair<int, Motors>> sent;
        for (int poll = 1; poll <= polls; ++poll) {
            // Clearing before each poll ties a change to the poll that sent it. Polls without a
            // change leave no entry, so an entry for poll 4 after one for poll 1 means that the
            // first level lasted three polls.
            m_Controller.ClearMotorChanges();
            Frame();
            for (const Motors& motors : m_Controller.GetMotorChanges()) sent.emplace_back(poll, motors);
        }
        return sent;
    }

    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    ControllerSettings m_Settings{m_Renderer, SaveScrambler::GetProgramScrambler()};
    ScopedSdlPads m_Sdl;
    ControllerTypeQueryImpl m_TypeTable;
    VirtualPad m_Controller{VirtualPad::Kind::kController, "Pad"};
    halde::HdRefCountablePtr<Pad> m_Pad;
};

TEST_F(InputDeviceXInputPadTest, RegistersAndIsNamedAfterItsControllerType)
{
    EXPECT_EQ(m_Pad->GetGamepadIndex(), 0);
    const ControllerSettings::DeviceSlot slot = m_Settings.GetPadSlot(0);
    EXPECT_EQ(slot.m_Kind, C::kDeviceKindXInputPad);
    EXPECT_EQ(slot.m_Name, u"PS4 Controller");
    EXPECT_EQ(slot.m_SteamInputIndex, 0);
    m_Pad = nullptr;
    EXPECT_EQ(m_Settings.GetPadSlot(0).m_Kind, C::kDeviceKindNone);
    EXPECT_EQ(m_TypeTable.GetControllerForGamepadIndex(0), 0u) << "the gamepad index is free again";
}

struct ButtonCase {
    SDL_GameControllerButton m_Button;
    std::uint32_t m_RawWord;
    int m_LastCode;
};

TEST_F(InputDeviceXInputPadTest, ButtonsUseTheCommonLayout)
{
    // Same codes and bits as the DirectInput-class defaults, for instance code 0 with 0x4 for X.
    // The stick clicks have codes but no bits, and the guide button has neither.
    const ButtonCase cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kRight, 35}, {SDL_CONTROLLER_BUTTON_DPAD_UP, kUp, 32},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kLeft, 34},   {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kDown, 33},
        {SDL_CONTROLLER_BUTTON_X, 0x4, 0},              {SDL_CONTROLLER_BUTTON_A, 0x1, 1},
        {SDL_CONTROLLER_BUTTON_B, 0x2, 2},              {SDL_CONTROLLER_BUTTON_Y, 0x8, 3},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x10, 4},  {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x20, 5},
        {SDL_CONTROLLER_BUTTON_BACK, 0x2000, 8},        {SDL_CONTROLLER_BUTTON_START, 0x1000, 9},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0, 10},       {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0, 11},
        {SDL_CONTROLLER_BUTTON_GUIDE, 0, Pad::kNoCode},
    };
    for (const ButtonCase& c : cases) {
        Centre();
        m_Controller.SetButton(c.m_Button, true);
        Frame();
        EXPECT_EQ(m_Pad->GetRawWord(), c.m_RawWord) << SDL_GameControllerGetStringForButton(c.m_Button);
        EXPECT_EQ(m_Pad->GetLastCode(), c.m_LastCode) << SDL_GameControllerGetStringForButton(c.m_Button);
    }
}

struct AxisCase {
    SDL_GameControllerAxis m_Axis;
    int m_Value; // SDL's reading; the stick's y grows downwards
    std::uint32_t m_RawWord;
};

TEST_F(InputDeviceXInputPadTest, TheStickCountsBeyond12300AndTriggersAbove30)
{
    // 12300 is still at rest, 12301 counts. The row with -32768 covers the one 16-bit reading
    // whose sign cannot be turned round without overflow, and the right stick's x gives nothing.
    const AxisCase sticks[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, -12300, 0}, {SDL_CONTROLLER_AXIS_LEFTX, -12301, kLeft},
        {SDL_CONTROLLER_AXIS_LEFTX, 12300, 0},  {SDL_CONTROLLER_AXIS_LEFTX, 12301, kRight},
        {SDL_CONTROLLER_AXIS_LEFTY, -12300, 0}, {SDL_CONTROLLER_AXIS_LEFTY, -12301, kUp},
        {SDL_CONTROLLER_AXIS_LEFTY, 12300, 0},  {SDL_CONTROLLER_AXIS_LEFTY, 12301, kDown},
        {SDL_CONTROLLER_AXIS_LEFTY, -32768, kUp}, {SDL_CONTROLLER_AXIS_RIGHTX, 32767, 0},
    };
    for (const AxisCase& c : sticks) {
        Centre();
        m_Controller.SetAxis(c.m_Axis, c.m_Value);
        Frame();
        EXPECT_EQ(m_Pad->GetRawWord(), c.m_RawWord) << SDL_GameControllerGetStringForAxis(c.m_Axis) << " " << c.m_Value;
    }

    // Triggers read 0 to 255; past 30 the left one gives 0x40 and the right one 0x80.
    const AxisCase triggers[] = {
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30, 0},  {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 31, 0x40},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30, 0}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 31, 0x80},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 255, 0x80},
    };
    for (const AxisCase& c : triggers) {
        Centre();
        m_Controller.SetTrigger(c.m_Axis, c.m_Value);
        Frame();
        EXPECT_EQ(m_Pad->GetRawWord(), c.m_RawWord) << SDL_GameControllerGetStringForAxis(c.m_Axis) << " " << c.m_Value;
    }
}

TEST_F(InputDeviceXInputPadTest, OppositeDirectionsCancel)
{
    m_Controller.SetButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    m_Controller.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    Frame();
    EXPECT_EQ(m_Pad->GetRawWord(), 0u);

    // Left and right are still held against each other. Up and down now cancel too, each pair on
    // its own, and A's 0x1 is left.
    m_Controller.SetButton(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    m_Controller.SetAxis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
    m_Controller.SetButton(SDL_CONTROLLER_BUTTON_A, true);
    Frame();
    EXPECT_EQ(m_Pad->GetRawWord(), 0x1u);
}

TEST_F(InputDeviceXInputPadTest, VibrationPatternsAdvanceOneStepPerPoll)
{
    m_Pad->Rumble(2);
    // Poll number and the levels sent at it; a level lasts until the next entry. The second one
    // runs from poll 4 to 9, the stillness comes at 34, and the six polls left over show that the
    // pattern does not repeat.
    const std::vector<std::pair<int, Motors>> strong = {
        {1, {16384, 32467}}, {4, {65055, 16384}}, {10, {16384, 4095}}, {14, {65055, 1023}}, {21, {32467, 511}},
        {25, {4095, 2047}},  {28, {2047, 16384}}, {31, {511, 32467}},  {34, {0, 0}},
    };
    EXPECT_EQ(PollMotors(40), strong);

    // Starts after the strong pattern has run out; the weak one lasts 21 polls and stops the
    // motors at the 22nd.
    m_Pad->Rumble(1);
    const std::vector<std::pair<int, Motors>> weak = {
        {1, {959, 30719}}, {5, {703, 22527}}, {9, {191, 61435}}, {11, {127, 4095}}, {15, {63, 2047}}, {22, {0, 0}},
    };
    EXPECT_EQ(PollMotors(30), weak);
}

TEST_F(InputDeviceXInputPadTest, StopRumbleSendsStillnessAtTheNextPoll)
{
    m_Pad->StopRumble();
    EXPECT_TRUE(PollMotors(3).empty()) << "nothing runs, nothing to stop";

    m_Pad->Rumble(2);
    PollMotors(1);
    m_Pad->StopRumble();
    // The one change is the pattern's first step from the poll before; StopRumble() itself has
    // sent nothing yet.
    EXPECT_EQ(m_Controller.GetMotorChanges().size(), 1u);
    const std::vector<std::pair<int, Motors>> stop = {{1, {0, 0}}};
    // Ten polls, one change: the stopped pattern does not come back.
    EXPECT_EQ(PollMotors(10), stop);
}

TEST_F(InputDeviceXInputPadTest, AnUnpluggedPadReadsNothing)
{
    m_Controller.SetButton(SDL_CONTROLLER_BUTTON_A, true);
    Frame();
    ASSERT_EQ(m_Pad->GetRawWord(), 0x1u);
    m_Pad->Rumble(2);
    m_Controller.Unplug();
    EXPECT_FALSE(m_Pad->IsConnected());
    // Drops what was sent while the pad was there, so the last check counts only what follows the
    // unplugging.
    m_Controller.ClearMotorChanges();
    Frame();
    // A DirectInput-class pad keeps its last word here; this class reads 0.
    EXPECT_EQ(m_Pad->GetRawWord(), 0u);
    EXPECT_EQ(m_Pad->GetLastCode(), 1) << "the last code stays";
    EXPECT_TRUE(m_Pad->HasConnectedFlag()) << "an XInput pad's own flag never drops";
    EXPECT_TRUE(m_Controller.GetMotorChanges().empty()) << "nothing is sent to a pad that is gone";
}

} // namespace
} // namespace application::platform
