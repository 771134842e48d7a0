/*
 * Runs the platform's input root and its node on virtual pads, a fake keyboard and live
 * ControllerSettings, and checks which device answers for which player. Start() makes the root,
 * whose first scan runs at once, and Frame() then polls. Later pads are found by a scan on its own
 * thread, started by OnDeviceArrived(), and FinishScan() brings them into the node's list;
 * OnDeviceRemoved() takes lost pads out directly. A pad's place in the list is also its player and
 * its settings slot, so a change in the list has to carry names and bindings along.
 */
#include "app/input/platform/InputNodeImpl.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarn_test/CapturingLog.h"
#include "tarn_test/RecordBytes.h"
#include "SdlPadTestSupport.h"
#include "app/core/Renderer.h"
#include "app/input/ControllerSettings.h"
#include "app/input/InputReader.h"
#include "app/input/InputRoot.h"
#include "app/input/PadButtonName.h"
#include "app/input/platform/InputRootImpl.h"
#include "app/input/platform/SdlPadHandle.h"
#include "app/io/SaveScrambler.h"
#include "tarn_test/FakeRendererEnvironment.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application::platform {
namespace {

using C = InputRootConstants;
using tarn_test::ScopedSdlPads;
using tarn_test::VirtualPad;
using Kind = VirtualPad::Kind;

// USB ids that a virtual pad reports. The controller type follows from them, and with it the
// device name and the button names; 0 and 0 is a model of no known type.
struct PadModel {
    std::uint16_t m_Vendor;
    std::uint16_t m_Product;
};
constexpr PadModel kXbox360{0x045E, 0x028E};
constexpr PadModel kXboxOne{0x045E, 0x02D1};
constexpr PadModel kPS4{0x054C, 0x09CC};
constexpr PadModel kPS5{0x054C, 0x0CE6};
constexpr PadModel kSwitchPro{0x057E, 0x2009};
constexpr PadModel kGeneric{0, 0};

class InputNodeImplTest : public ::testing::Test {
protected:
    VirtualPad& Plug(Kind kind, const char* name = "virtual pad", PadModel model = kGeneric)
    {
        // Each pad sits behind its own pointer, so references returned earlier stay valid when the
        // vector grows.
        m_Pads.push_back(std::make_unique<VirtualPad>(kind, name, model.m_Vendor, model.m_Product));
        return *m_Pads.back();
    }

    // The platform root as start-up makes it: the first scan runs at once.
    void Start()
    {
        m_Root = std::make_unique<InputRootImpl>(m_Settings, m_Keys);
        m_Node = m_Root->GetNodeImpl();
        ASSERT_NE(m_Node, nullptr);
    }

    // The main thread pumps, then the game thread's frame start polls.
    void Frame()
    {
        ScopedSdlPads::Pump();
        m_Root->StepFrame();
    }

    // The SDL instance id names the physical pad, while its index can change. Giving -1 for an
    // empty place makes a missing pad fail a comparison instead of crashing the test.
    int PadInstance(int index) const
    {
        const InputDevice* pad = m_Node->GetPad(index);
        return pad ? pad->GetPadInstanceId() : -1;
    }

    void RunSettingsUntilIdle()
    {
        // The settings do their saving and loading in the renderer's end-of-frame hook. The limit
        // of 8 turns a step that does not end into a failure instead of a hang.
        for (int i = 0; i < 8 && m_Settings.IsBusy(); ++i) m_Renderer.CallHooks(Renderer::kHookEndOfFrame);
        ASSERT_FALSE(m_Settings.IsBusy());
    }

    tarn_test::ScopedTarnHome m_Home;
    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    ControllerSettings m_Settings{m_Renderer, SaveScrambler::GetProgramScrambler()};
    ScopedSdlPads m_Sdl;
    tarn_test::FakeKeyboardState m_Keys;
    std::vector<std::unique_ptr<VirtualPad>> m_Pads;
    std::unique_ptr<InputRootImpl> m_Root;
    InputNodeImpl* m_Node = nullptr;
};

TEST_F(InputNodeImplTest, WithoutPadsBothPlayersReadTheirKeysFromTheFirstPoll)
{
    Start();
    EXPECT_EQ(m_Root->GetStatus(), C::kStatusNotReady);
    EXPECT_EQ(m_Node->GetPadCount(), 0);
    ASSERT_NE(m_Node->GetKeyboard(0), nullptr);
    ASSERT_NE(m_Node->GetKeyboard(1), nullptr);

    Frame();
    EXPECT_EQ(m_Root->GetStatus(), C::kStatusReady);
    EXPECT_TRUE(m_Root->IsReady());
    m_Keys.Press(SDL_SCANCODE_UP);
    m_Keys.Press(SDL_SCANCODE_H);
    m_Keys.Press(SDL_SCANCODE_B);
    Frame();
    EXPECT_EQ(m_Node->GetButtons(0), 0x200u);
    EXPECT_EQ(m_Node->GetButtons(1), 0x600u);
    EXPECT_EQ(m_Node->GetKeyboardWord(0), 0x200);
    // Stays 0 although player 2's keys are down; GetButtons(1) is the call that shows them.
    EXPECT_EQ(m_Node->GetKeyboardWord(1), 0);
    for (int id : {0, 1}) {
        EXPECT_EQ(m_Node->GetDeviceKind(id), C::kDeviceKindKeyboard) << id;
        EXPECT_TRUE(m_Node->IsConnected(id)) << id;
        EXPECT_EQ(m_Node->GetRawState(id, 0), nullptr) << "no pad, no pad block";
        EXPECT_EQ(m_Node->GetLastCode(id, 0), 0) << id;
    }
    // Mode 1 reads the keyboard: every held key by code.
    const std::uint8_t* keys = m_Node->GetRawState(0, 1);
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys[0xC8], 0x80);
    // Player 1's block shows H, 0x23, as well, although that key belongs to player 2: the block
    // goes by code, not by binding.
    EXPECT_EQ(keys[0x23], 0x80);
    EXPECT_EQ(m_Node->GetLastCode(0, 1), 0xC8) << "the larger of the keyboards' last codes";
}

TEST_F(InputNodeImplTest, PadsAreClassedBySdlAndDirectInputClassPadsComeFirst)
{
    VirtualPad& controller = Plug(Kind::kController, "Pad", kPS4);
    VirtualPad& stick = Plug(Kind::kJoystick, "Stick");
    Start();
    Frame();
    ASSERT_EQ(m_Node->GetPadCount(), 2);
    EXPECT_EQ(PadInstance(0), stick.GetInstanceId());
    EXPECT_EQ(PadInstance(1), controller.GetInstanceId());
    EXPECT_EQ(m_Node->GetDeviceKind(0), C::kDeviceKindDirectInputPad);
    EXPECT_EQ(m_Node->GetDeviceKind(1), C::kDeviceKindXInputPad);
    EXPECT_EQ(m_Settings.GetPadSlot(0).m_Kind, C::kDeviceKindDirectInputPad);
    EXPECT_EQ(m_Settings.GetPadSlot(0).m_Name, u"Stick");
    EXPECT_EQ(m_Settings.GetPadSlot(1).m_Kind, C::kDeviceKindXInputPad);
    EXPECT_EQ(m_Settings.GetPadSlot(1).m_Name, u"PS4 Controller");

    stick.SetButton(0, true);
    controller.SetButton(SDL_CONTROLLER_BUTTON_A, true);
    Frame();
    EXPECT_EQ(m_Node->GetButtons(0), 0x4u);
    EXPECT_EQ(m_Node->GetButtons(1), 0x1u);
    EXPECT_EQ(m_Node->GetLastCode(1, 0), 1);

    m_Node->Rumble(1, 1);
    Frame();
    ASSERT_FALSE(controller.GetMotorChanges().empty());
    // The first step of the weak XInput pattern. It takes the Frame() above, because this class of
    // pad sends its levels during a poll.
    EXPECT_EQ(controller.GetMotorChanges().back(), (VirtualPad::Motors{959, 30719}));
}

TEST_F(InputNodeImplTest, PadsAreNamedAfterTheirControllerType)
{
    struct ModelCase {
        Kind m_Kind;
        PadModel m_Model;
        const char16_t* m_DeviceName;
        const char* m_ButtonName; // of code 1, the south face button
    };
    // Button names without a known type are the code plus one, so code 1 is Button 2. An untyped
    // controller is called Direct Input, while a joystick keeps its own product name.
    const ModelCase cases[] = {
        {Kind::kController, kXbox360, u"Xbox 360 Controller", "XBOX_A"},
        {Kind::kController, kXboxOne, u"Xbox One Controller", "XBOXONE_A"},
        {Kind::kController, kPS4, u"PS4 Controller", "PS4_CROSS"},
        {Kind::kController, kPS5, u"PS5 Controller", "PS5_CROSS"},
        {Kind::kController, kSwitchPro, u"Switch Pro Controller", "SWITCH_A"},
        {Kind::kController, kGeneric, u"Direct Input", "Button 2"},
        {Kind::kJoystick, kGeneric, u"Stick", "Button 2"},
    };
    for (const ModelCase& c : cases) {
        Plug(c.m_Kind, "Stick", c.m_Model);
        Start();
        ASSERT_EQ(m_Node->GetPadCount(), 1);
        const int kind = m_Node->GetPad(0)->GetKind();
        std::u16string deviceName;
        m_Settings.GetDeviceName(0, kind, deviceName);
        EXPECT_EQ(deviceName, c.m_DeviceName) << c.m_ButtonName;
        std::string buttonName;
        GetPadButtonName(m_Settings, 0, 1, buttonName);
        EXPECT_EQ(buttonName, c.m_ButtonName);
        // The root goes before the virtual pads it reads, and both go before the next row, which
        // expects exactly one pad in the list.
        m_Root.reset();
        m_Pads.clear();
    }
}

TEST_F(InputNodeImplTest, APluggedInPadJoinsWhenTheScanIsTaken)
{
    Start();
    Frame();
    VirtualPad& pad = Plug(Kind::kController);
    m_Root->OnDeviceArrived();
    // The thread may well have finished by now. The scan counts as running until FinishScan()
    // takes its result, which keeps changes to the list on the calling thread.
    EXPECT_TRUE(m_Node->IsScanRunning());
    EXPECT_EQ(m_Node->GetScanCount(), 1);
    EXPECT_EQ(m_Node->GetPadCount(), 0) << "the scan thread does not touch the list";
    m_Node->FinishScan();
    EXPECT_FALSE(m_Node->IsScanRunning());
    ASSERT_EQ(m_Node->GetPadCount(), 1);
    EXPECT_EQ(PadInstance(0), pad.GetInstanceId());
    EXPECT_EQ(m_Settings.GetStep(), ControllerSettings::kStepIdle) << "no settings file was read yet";

    pad.SetButton(SDL_CONTROLLER_BUTTON_START, true);
    Frame();
    EXPECT_EQ(m_Node->GetButtons(0), 0x1000u);
    EXPECT_EQ(m_Node->GetDeviceKind(0), C::kDeviceKindXInputPad);
    EXPECT_EQ(m_Node->GetDeviceKind(1), C::kDeviceKindKeyboard);
}

TEST_F(InputNodeImplTest, UnpluggingPadZeroMovesPadOneToPlayerOne)
{
    VirtualPad& first = Plug(Kind::kController, "First", kPS4);
    VirtualPad& second = Plug(Kind::kController, "Second", kPS5);
    Start();
    ControllerSettings::BindingSet swapped = ControllerSettings::kDefaultXInputPad;
    // Swapping light punch and light kick makes pad 1's bindings recognisable: A now gives 0x4
    // instead of 0x1, and must still do so after the move to slot 0.
    std::swap(swapped[C::kBindingLightPunch], swapped[C::kBindingLightKick]);
    m_Settings.SetPadBindings(1, swapped);
    second.SetButton(SDL_CONTROLLER_BUTTON_A, true);
    Frame();
    EXPECT_EQ(m_Node->GetButtons(1), 0x4u);

    first.Unplug();
    EXPECT_FALSE(m_Node->GetPad(0)->IsConnected());
    EXPECT_TRUE(m_Node->IsConnected(0)) << "the keyboard answers for a lost pad";
    m_Root->OnDeviceRemoved();
    ASSERT_EQ(m_Node->GetPadCount(), 1);
    EXPECT_EQ(PadInstance(0), second.GetInstanceId());
    EXPECT_EQ(m_Node->GetPad(0)->GetDeviceIndex(), 0);

    const ControllerSettings::DeviceSlot slot0 = m_Settings.GetPadSlot(0);
    EXPECT_EQ(slot0.m_Kind, C::kDeviceKindXInputPad);
    EXPECT_EQ(slot0.m_Name, u"PS5 Controller");
    EXPECT_EQ(slot0.m_Bindings, swapped);
    EXPECT_EQ(m_Settings.GetPadSlot(1).m_Kind, C::kDeviceKindNone);
    std::string name;
    GetPadButtonName(m_Settings, 0, 1, name);
    EXPECT_EQ(name, "PS5_CROSS");

    Frame();
    EXPECT_EQ(m_Node->GetButtons(0), 0x4u) << "player 1 now plays the second pad with its bindings";
    EXPECT_EQ(m_Node->GetButtons(1), 0u);
    EXPECT_EQ(m_Node->GetDeviceKind(1), C::kDeviceKindKeyboard);
}

TEST_F(InputNodeImplTest, TwoPadsLeavingTogetherLeaveBothSlotsEmpty)
{
    Plug(Kind::kController, "First", kPS4);
    Plug(Kind::kJoystick, "Stick");
    Start();
    m_Pads[0]->Unplug();
    m_Pads[1]->Unplug();
    // One event has to clear both pads. Moving slot 1 down to slot 0 must not leave a name or a
    // kind behind.
    m_Root->OnDeviceRemoved();
    EXPECT_EQ(m_Node->GetPadCount(), 0);
    for (int slot : {0, 1}) {
        EXPECT_EQ(m_Settings.GetPadSlot(slot).m_Kind, C::kDeviceKindNone) << slot;
        EXPECT_TRUE(m_Settings.GetPadSlot(slot).m_Name.empty()) << slot;
    }
}

TEST_F(InputNodeImplTest, ALostPadIsReplacedInItsPlaceAndTheOtherKeepsItsSlot)
{
    Plug(Kind::kJoystick, "First");
    VirtualPad& second = Plug(Kind::kController, "Second", kPS5);
    Start();
    // A key set is no pad default, so finding it later in slot 1 proves that the slot was left
    // alone.
    m_Settings.SetPadBindings(1, ControllerSettings::kDefaultKeysPlayer2);

    m_Pads[0]->Unplug(); // no removal event reaches the node
    VirtualPad& third = Plug(Kind::kJoystick, "Third");
    // The scan itself finds the first pad gone and gives its place to the new joystick, so the
    // second pad does not move up to index 0.
    m_Root->OnDeviceArrived();
    m_Node->FinishScan();
    ASSERT_EQ(m_Node->GetPadCount(), 2);
    EXPECT_EQ(PadInstance(0), third.GetInstanceId());
    EXPECT_EQ(PadInstance(1), second.GetInstanceId());
    EXPECT_EQ(m_Settings.GetPadSlot(0).m_Name, u"Third");
    EXPECT_EQ(m_Settings.GetPadSlot(0).m_Bindings, ControllerSettings::kDefaultDirectInputPad)
        << "the emptied slot starts with the defaults";
    EXPECT_EQ(m_Settings.GetPadSlot(1).m_Name, u"PS5 Controller");
    EXPECT_EQ(m_Settings.GetPadSlot(1).m_Bindings, ControllerSettings::kDefaultKeysPlayer2);
}

// With a full list a lost pad waits for the removal event: only then is
// there room for a new XInput-class pad.
TEST_F(InputNodeImplTest, ANewXInputClassPadNeedsRoomInTheList)
{
    Plug(Kind::kController, "First");
    Plug(Kind::kController, "Second");
    Start();
    m_Pads[0]->Unplug();
    VirtualPad& third = Plug(Kind::kController, "Third", kXbox360);
    m_Root->OnDeviceArrived();
    m_Node->FinishScan();
    // Unlike the joystick in the test above, this pad does not take the lost one's place. The
    // removal event then moves the second pad to index 0, and the next scan puts the third at
    // index 1.
    EXPECT_NE(PadInstance(0), third.GetInstanceId());
    m_Root->OnDeviceRemoved();
    m_Root->OnDeviceArrived();
    m_Node->FinishScan();
    ASSERT_EQ(m_Node->GetPadCount(), 2);
    EXPECT_EQ(PadInstance(1), third.GetInstanceId());
}

TEST_F(InputNodeImplTest, AtMostTwoPadsATheThirdAfterOneLeavesAndAScanRuns)
{
    Plug(Kind::kController, "First");
    VirtualPad& second = Plug(Kind::kController, "Second");
    VirtualPad& third = Plug(Kind::kController, "Third", kXbox360);
    Start();
    ASSERT_EQ(m_Node->GetPadCount(), 2);
    EXPECT_EQ(PadInstance(1), second.GetInstanceId());

    m_Pads[0]->Unplug();
    m_Root->OnDeviceRemoved();
    ASSERT_EQ(m_Node->GetPadCount(), 1);
    EXPECT_EQ(PadInstance(0), second.GetInstanceId());

    // The third pad was plugged in all along, but losing the first one does not bring it in; that
    // takes another scan.
    m_Root->OnDeviceArrived();
    m_Node->FinishScan();
    ASSERT_EQ(m_Node->GetPadCount(), 2);
    EXPECT_EQ(PadInstance(1), third.GetInstanceId());
    EXPECT_EQ(m_Node->GetPad(1)->GetDeviceIndex(), 1);
}

TEST_F(InputNodeImplTest, APlayersKeysWinOverThePadWhileHeld)
{
    VirtualPad& pad = Plug(Kind::kController);
    Start();
    pad.SetButton(SDL_CONTROLLER_BUTTON_A, true);
    Frame();
    EXPECT_EQ(m_Node->GetButtons(0), 0x1u);
    EXPECT_EQ(m_Node->GetDeviceKind(0), C::kDeviceKindXInputPad);

    m_Keys.Press(SDL_SCANCODE_H); // player 2's key
    Frame();
    EXPECT_EQ(m_Node->GetButtons(0), 0x1u);
    m_Keys.Press(SDL_SCANCODE_UP);
    Frame();
    // A is still held, but the key replaces the pad's word instead of adding to it, which would
    // give 0x201.
    EXPECT_EQ(m_Node->GetButtons(0), 0x200u);
    EXPECT_EQ(m_Node->GetDeviceKind(0), C::kDeviceKindKeyboard);
    m_Keys.ReleaseAll();
    Frame();
    EXPECT_EQ(m_Node->GetButtons(0), 0x1u);
    EXPECT_EQ(m_Node->GetDeviceKind(0), C::kDeviceKindXInputPad);
}

TEST_F(InputNodeImplTest, EnterHeldGivesBothPlayersTheKeyboard)
{
    Plug(Kind::kController, "First");
    Plug(Kind::kJoystick, "Stick");
    // This test needs the whole InputRoot, which takes over the platform root. m_Root and m_Node
    // stay null, so Frame() cannot be used and the pump and the step are called by hand.
    InputRoot root(m_Renderer, std::make_unique<InputRootImpl>(m_Settings, m_Keys));
    m_Pads[0]->SetButton(SDL_CONTROLLER_BUTTON_A, true);
    m_Pads[1]->SetButton(1, true);
    ScopedSdlPads::Pump();
    root.StepFrame();
    InputReader players[2];
    for (int port : {0, 1}) players[port].m_Input = root.GetInput(port);
    ASSERT_TRUE(players[0].m_Input && players[1].m_Input);

    root.StepFrame();
    // Both pads' buttons are light kick: battle_lk, battle_order_b, ok and b.
    for (int port : {0, 1}) EXPECT_EQ(players[port].GetActionBits(), 0x801220u) << port;

    m_Keys.Press(SDL_SCANCODE_RETURN);
    root.StepFrame();
    // 0x1000 is the bit shared with the pads' light kick, so it is ok, and 0x400000 is a. Player 2
    // gets no action from Enter, and its pad's button is gone as well because the keyboard answers
    // for both.
    EXPECT_EQ(players[0].GetActionBits(), 0x401000u) << "ok and a";
    EXPECT_EQ(players[1].GetActionBits(), 0u);
    for (int port : {0, 1}) EXPECT_EQ(players[port].m_Input->GetDeviceKind(), C::kDeviceKindKeyboard) << port;
}

TEST_F(InputNodeImplTest, APadThatNeverReportsConnectedIsLeftOutAfterTheWait)
{
    Plug(Kind::kJoystick, "Stick");
    Start();
    m_Pads[0]->Unplug(); // before the first poll, and no removal event
    tarn_test::CapturingLog log;
    // Starting at 1 stops one poll short of the limit; the Frame() after the checks is the one
    // that gives up waiting, drops the pad and empties its slot.
    for (int i = 1; i < InputNodeImpl::kReadyWaitPolls; ++i) Frame();
    EXPECT_EQ(m_Root->GetStatus(), C::kStatusNotReady);
    EXPECT_EQ(m_Node->GetPadCount(), 1);
    Frame();
    EXPECT_EQ(m_Root->GetStatus(), C::kStatusReady);
    EXPECT_EQ(m_Node->GetPadCount(), 0);
    EXPECT_EQ(m_Settings.GetPadSlot(0).m_Kind, C::kDeviceKindNone);
    EXPECT_TRUE(log.Contains("never reported connected"));
}

TEST_F(InputNodeImplTest, AnArrivalDuringAScanStartsNoSecondThreadButAnotherScanAfterIt)
{
    Start();
    Frame();
    {
        // The scan thread waits for SDL's joystick lock while the test holds it.
        SdlJoystickLock hold;
        // The first arrival starts a scan whose thread waits for the lock, so it is certain to be
        // unfinished when the second arrives. That one starts no thread but is remembered.
        m_Root->OnDeviceArrived();
        // SDL's joystick lock can be taken again by the thread that holds it, so plugging in a pad
        // works here.
        Plug(Kind::kController);
        m_Root->OnDeviceArrived();
        EXPECT_EQ(m_Node->GetScanCount(), 1);
        EXPECT_TRUE(m_Node->IsScanRunning());
    }
    // The lock must be gone by now, or the scan could not end. Taking the first result starts the
    // remembered scan, hence the count of 2 and the second FinishScan().
    m_Node->FinishScan();
    EXPECT_EQ(m_Node->GetScanCount(), 2);
    m_Node->FinishScan();
    EXPECT_FALSE(m_Node->IsScanRunning());
    EXPECT_EQ(m_Node->GetPadCount(), 1);
}

TEST_F(InputNodeImplTest, AScanAsksTheSettingsToReloadOnceTheirFileWasRead)
{
    Start();
    // Saving first gives the load below a file to read.
    ASSERT_TRUE(m_Settings.RequestSave());
    RunSettingsUntilIdle();
    ASSERT_TRUE(m_Settings.RequestLoad());
    RunSettingsUntilIdle();
    ASSERT_TRUE(m_Settings.IsFileRead());

    // With a file read before, taking the scan result puts the settings back to the load step; in
    // a test without one they stay idle.
    m_Root->OnDeviceArrived();
    m_Node->FinishScan();
    EXPECT_TRUE(m_Settings.IsBusy());
    EXPECT_EQ(m_Settings.GetStep(), ControllerSettings::kStepLoad);
}

} // namespace
} // namespace application::platform
