/*
 * Drives the TARN input functions from fake devices and reads the answers as text. A raw word set
 * on the fake node takes effect with the next Frame, which polls the devices and then steps the
 * coin indicator, whose readers for each user slot and for the primary user are then asked from
 * Lua. Raw control blocks, last codes and resolved ports are asked from the node without a new
 * frame. The device type comes from the controller settings, and the test mode function from a
 * pair of readers that a test installs.
 */
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TarnPlayerTestSupport.h"
#include "app/input/ControllerSettings.h"
#include "app/input/InputRootConstants.h"
#include "app/scriptlib/SideInputReaders.h"
#include "app/scriptlib/TarnFamilies.h"

namespace application {
namespace {

using C = InputRootConstants;
using testing::ElementsAreArray;
using testing::HasSubstr;

// Raw words of the fake devices (the default binding layout of the raw word).
constexpr std::uint32_t kRawRight = 0x100;
constexpr std::uint32_t kRawLeft = 0x400;
constexpr std::uint32_t kRawStart = 0x1000;
constexpr std::uint32_t kRawLightKick = 0x1; // ok
// Sets every bit of the raw word, so that a reader still following the device would report its
// bound actions.
constexpr std::uint32_t kRawAll = 0xFFFFFFFF;

// A sample across directions, menu, battle and plain button names, used to show that a released
// primary user answers false to each of them.
constexpr const char* kSomeActions[] = {"right", "left", "up", "down", "ok", "cancel", "battle_lp", "battle_hk",
                                        "battle_order_a", "skip", "start", "select", "x", "b", "L2", "R3"};

// Two devices are the fixture's default, so 0 and 1 are valid slots and 2 is the first id past the
// end.
class TarnUserInputFunctionsTest : public ::testing::Test, protected tarn_test::PlayerFunctionsFixture {};

TEST_F(TarnUserInputFunctionsTest, FamilyListsItsNamesInTheTablesOrder)
{
    LuaLibraryEntries entries;
    AppendTarnUserInputFunctions(entries);
    std::vector<std::string> names;
    for (const LuaFunctionEntry& entry : entries) names.emplace_back(entry.m_Name);
    // Position and length both count, so a function added to the table must be added here at the
    // same place.
    EXPECT_THAT(names, ElementsAreArray<std::string>(
                           {"IsTestModeInput", "PrimaryUserRelease", "SetPrimaryUserID", "GetPrimaryUserID",
                            "GetNodeCount", "PrimaryUserOperation", "PrimaryUserOperationRepeatUD",
                            "PrimaryUserOperationRepeatLR", "AnyUserOperation", "UserOperation",
                            "UserOperationRepeatUD", "UserOperationRepeatLR", "GetUserOperationFromDevice",
                            "UserHasInput", "CheckInput", "IsOKButtonFlip", "GetDeviceType"}));
    for (const std::string& name : names) EXPECT_EQ(RunLua("return type(TARN." + name + ")"), "function") << name;
}

TEST_F(TarnUserInputFunctionsTest, PrimaryUserIsAnExistingSlotAndReadsItsDevice)
{
    // The count is of nodes, not devices: two devices hang on one node. The -1 on the next line
    // means that no primary user is set.
    EXPECT_EQ(RunLua("return TARN.GetNodeCount()"), "1");
    EXPECT_EQ(RunLua("return TARN.GetPrimaryUserID()"), "-1");

    // A slot that does not exist changes nothing.
    EXPECT_EQ(RunLua("return TARN.SetPrimaryUserID(5)"), "-1");
    EXPECT_EQ(RunLua("return TARN.SetPrimaryUserID(-1)"), "-1");
    EXPECT_EQ(Indicator().GetPrimaryUserId(), -1);

    // SetPrimaryUserID returns the id in force after the call. A refused id therefore gives back
    // the present one: -1 while there is none, and 1 for the 7 asked for below.
    EXPECT_EQ(RunLua("return TARN.SetPrimaryUserID(1)"), "1");
    EXPECT_EQ(Indicator().GetPrimaryUserId(), 1);
    EXPECT_EQ(RunLua("return TARN.SetPrimaryUserID(7)"), "1");

    // The primary reader follows slot 1's device, not slot 0's.
    Node().SetButtons(0, kRawStart);
    Frame();
    // With true as the last argument the function asks whether the action is held; without it,
    // whether it was pressed in this frame. Asking for the held state makes the false stronger,
    // since it cannot come from a press that is merely over.
    EXPECT_EQ(RunLua("return TARN.PrimaryUserOperation('start', true)"), "false");
    Node().SetButtons(1, kRawLightKick);
    Frame();
    EXPECT_EQ(RunLua("return TARN.PrimaryUserOperation('ok')"), "true");
    EXPECT_EQ(RunLua("return TARN.PrimaryUserOperation('ok', true)"), "true");
    // The button stays down for a second frame, so the press is over while the held state remains.
    Frame();
    EXPECT_EQ(RunLua("return TARN.PrimaryUserOperation('ok')"), "false");
    EXPECT_EQ(RunLua("return TARN.PrimaryUserOperation('ok', true)"), "true");
    // Without arguments the id defaults to slot 0.
    EXPECT_EQ(RunLua("return TARN.SetPrimaryUserID()"), "0");
}

TEST_F(TarnUserInputFunctionsTest, ReleasedPrimaryUserPressesNothing)
{
    EXPECT_EQ(RunLua("return TARN.SetPrimaryUserID(0)"), "0");
    // Every bit stays set for the rest of the test, so the false answers after the release cannot
    // come from an idle device.
    Node().SetButtons(0, kRawAll);
    Frame();
    EXPECT_EQ(RunLua("return TARN.PrimaryUserOperation('start', true)"), "true");

    EXPECT_EQ(RunLua("return select('#', TARN.PrimaryUserRelease())"), "0");
    EXPECT_EQ(RunLua("return TARN.GetPrimaryUserID()"), "-1");
    // The first pass runs before any new frame and shows that the release clears the reader at
    // once. The second runs after a frame and shows that the device, still held, does not fill it
    // again.
    for (int frame = 0; frame < 2; ++frame) {
        for (const char* action : kSomeActions) {
            EXPECT_EQ(RunLua(std::string("return TARN.PrimaryUserOperation('") + action + "', true)"), "false")
                << action;
            EXPECT_EQ(RunLua(std::string("return TARN.PrimaryUserOperation('") + action + "')"), "false") << action;
        }
        Frame();
    }
    EXPECT_EQ(Indicator().GetPrimaryReader().m_ThisFrameOp, 0u);
}

TEST_F(TarnUserInputFunctionsTest, UserOperationOutsideTheSlotsOrWithAnUnknownActionIsFalse)
{
    Node().SetButtons(0, kRawAll);
    Frame();
    EXPECT_EQ(RunLua("return TARN.UserOperation('start', 0, true)"), "true");
    // A nil slot counts as slot 0, so the held flag can be given without naming a slot.
    EXPECT_EQ(RunLua("return TARN.UserOperation('start', nil, true)"), "true");
    // Action names are matched exactly, including case. An unknown name or a slot outside 0 and 1
    // gives false and raises no error, so scripts may ask about slots that are not there.
    EXPECT_EQ(RunLua("return TARN.UserOperation('jump', 0, true)"), "false");
    EXPECT_EQ(RunLua("return TARN.UserOperation('Start', 0, true)"), "false");
    EXPECT_EQ(RunLua("return TARN.UserOperation('start', -1, true)"), "false");
    EXPECT_EQ(RunLua("return TARN.UserOperation('start', 2, true)"), "false");
    EXPECT_EQ(RunLua("return TARN.UserOperationRepeatUD(-1)"), "false");
    EXPECT_EQ(RunLua("return TARN.UserOperationRepeatLR(2)"), "false");
}

// Slot 1 is also made the primary user, so both kinds of function watch the same device and must
// show the same repeat frames.
TEST_F(TarnUserInputFunctionsTest, PressedTestsHoldForTheFirstFrameAndEachRepeat)
{
    EXPECT_EQ(RunLua("return TARN.SetPrimaryUserID(1)"), "1");
    Node().SetButtons(1, kRawLeft);
    std::vector<int> pressedFrames, repeatFrames, primaryRepeatFrames;
    // 21 frames are just enough for two repeats: the press on frame 1, the first repeat at 1 + 16
    // = 17 and the next at 17 + 4 = 21. Only Frame moves the repeat on, so the number of questions
    // asked within a frame does not matter.
    for (int frame = 1; frame <= 21; ++frame) {
        Frame();
        EXPECT_EQ(RunLua("return TARN.UserOperation('left', 1, true)"), "true") << frame;
        EXPECT_EQ(RunLua("return TARN.UserOperationRepeatUD(1)"), "false") << frame;
        if (RunLua("return TARN.UserOperation('left', 1)") == "true") pressedFrames.push_back(frame);
        if (RunLua("return TARN.UserOperationRepeatLR(1)") == "true") repeatFrames.push_back(frame);
        if (RunLua("return TARN.PrimaryUserOperationRepeatLR()") == "true") primaryRepeatFrames.push_back(frame);
        EXPECT_EQ(RunLua("return TARN.PrimaryUserOperationRepeatUD()"), "false") << frame;
    }
    // Pressed on the first frame, repeated on the 16th after it, then every 4th.
    EXPECT_EQ(pressedFrames, (std::vector<int>{1, 17, 21}));
    // The repeat functions leave out the first press, so a script that wants it too must ask
    // UserOperation, whose list above begins with 1.
    EXPECT_EQ(repeatFrames, (std::vector<int>{17, 21}));
    EXPECT_EQ(primaryRepeatFrames, (std::vector<int>{17, 21}));

    // Slot 0 pressed nothing.
    EXPECT_EQ(RunLua("return TARN.UserOperation('left', 0, true)"), "false");
    Node().SetButtons(1, 0);
    Frame();
    EXPECT_EQ(RunLua("return TARN.UserOperation('left', 1, true)"), "false");
    EXPECT_EQ(RunLua("return TARN.UserOperationRepeatLR(1)"), "false");
}

TEST_F(TarnUserInputFunctionsTest, AnyUserOperationFindsAPressOfAnySlot)
{
    EXPECT_EQ(RunLua("return TARN.AnyUserOperation('right')"), "false");
    // The press is on slot 1, so a search that stopped at slot 0 would miss it.
    Node().SetButtons(1, kRawRight);
    Frame();
    EXPECT_EQ(RunLua("return TARN.AnyUserOperation('right')"), "true");
    EXPECT_EQ(RunLua("return TARN.AnyUserOperation('left', true)"), "false");
    Frame();
    EXPECT_EQ(RunLua("return TARN.AnyUserOperation('right')"), "false");
    EXPECT_EQ(RunLua("return TARN.AnyUserOperation('right', true)"), "true");

    // No slot, no match.
    Indicator().ClearUsers();
    // The device still holds the button, but the search goes over the user slots, and without any
    // the answer is false.
    EXPECT_EQ(RunLua("return TARN.AnyUserOperation('right', true)"), "false");
}

TEST_F(TarnUserInputFunctionsTest, DeviceOperationIsTheFirstHeldRawControlOrTheLastCode)
{
    std::array<std::uint8_t, 256> block{};
    // A control counts as held when the top bit of its byte is set: 0x7F is not held, 0x80 and
    // 0xFF are. Index 2 is therefore passed over although it is not zero, and 200 is found before
    // 255.
    block[2] = 0x7F;
    block[200] = 0x80;
    block[255] = 0xFF;
    // No block at all.
    EXPECT_EQ(RunLua("return TARN.GetUserOperationFromDevice(0, 1)"), "-1");
    Node().SetRawState(block.data());
    EXPECT_EQ(RunLua("return TARN.GetUserOperationFromDevice(0, 1)"), "200");
    // The node keeps the pointer to the block, so a change here is seen without setting the state
    // again.
    block[200] = 0;
    EXPECT_EQ(RunLua("return TARN.GetUserOperationFromDevice(0, 1)"), "255");
    block[255] = 0x7F;
    EXPECT_EQ(RunLua("return TARN.GetUserOperationFromDevice(0, 1)"), "-1");

    // The calls with 1 as second argument are answered from the raw block. With 3 or 2 the answer
    // is the device's last code, and the argument reaches the node as the mode.
    Node().SetLastCode(1, 42);
    EXPECT_EQ(RunLua("return TARN.GetUserOperationFromDevice(1, 3)"), "42");
    EXPECT_EQ(Node().GetLastCodeMode(), 3);
    // Lenient numbers: anything else is 0.
    Node().SetLastCode(0, 7);
    // Unlike the functions that check their arguments, this one raises no error: the table counts
    // as device 0, and the string '2' is converted to mode 2.
    EXPECT_EQ(RunLua("return TARN.GetUserOperationFromDevice({}, '2')"), "7");
    EXPECT_EQ(Node().GetLastCodeMode(), 2);
    EXPECT_EQ(RunLua("return TARN.GetUserOperationFromDevice(2, 3)"), "-1");
    EXPECT_EQ(RunLua("return TARN.GetUserOperationFromDevice(-1, 3)"), "-1");
    // The block is a local array and the fixture's node outlives it, so the pointer is taken back
    // before the test ends.
    Node().SetRawState(nullptr);
}

TEST_F(TarnUserInputFunctionsTest, UserHasAConnectedInputWithAPort)
{
    // Only device 0 is connected. Slot 1 exists but gives false, as do the ids outside the slots,
    // and a call without an argument asks for slot 0.
    Node().SetConnected(0, true);
    Frame();
    EXPECT_EQ(RunLua("return TARN.UserHasInput()"), "true");
    EXPECT_EQ(RunLua("return TARN.UserHasInput(1)"), "false"); // not connected
    EXPECT_EQ(RunLua("return TARN.UserHasInput(2)"), "false");
    EXPECT_EQ(RunLua("return TARN.UserHasInput(-1)"), "false");
}

class TarnUserInputPortTest : public ::testing::Test, protected tarn_test::PlayerFunctionsFixture {
protected:
    // The third device is the one without a player port.
    TarnUserInputPortTest() : tarn_test::PlayerFunctionsFixture(3) {}
};

// Device 2 has no port of its own; its node may resolve it to a player's.
TEST_F(TarnUserInputPortTest, NegativePortIsResolvedThroughTheNode)
{
    // The device is added by hand to become slot 2, since only the devices on ports 0 and 1 become
    // users on the first frame.
    Indicator().AddUser(Node().GetInput(2));
    Node().SetConnected(2, true);
    Frame();
    // Makes sure that slot 2 really has no port; otherwise the false below could have another
    // cause. It is connected by now, so the port is all that is missing.
    ASSERT_EQ(Indicator().GetUserInput(2)->GetPort(), C::kPortUnassigned);
    EXPECT_EQ(RunLua("return TARN.UserHasInput(2)"), "false");
    // No frame follows, so the resolved port is asked for at the time of the call.
    Node().SetResolvedPort(1);
    EXPECT_EQ(RunLua("return TARN.UserHasInput(2)"), "true");
}

TEST_F(TarnUserInputFunctionsTest, CheckInputReadsTheNamedRawButtonOfASide)
{
    // Bit 0x20 is read as shot6 next to start, so two names are true on side 0 at once while shot1
    // stays false.
    Node().SetButtons(0, kRawStart | 0x20);
    Frame();
    EXPECT_EQ(RunLua("return TARN.CheckInput('start')"), "true");
    EXPECT_EQ(RunLua("return TARN.CheckInput('start', 2)"), "true"); // lowest bit
    EXPECT_EQ(RunLua("return TARN.CheckInput('start', 1)"), "false");
    EXPECT_EQ(RunLua("return TARN.CheckInput('shot6')"), "true");
    EXPECT_EQ(RunLua("return TARN.CheckInput('shot1')"), "false");
    EXPECT_EQ(RunLua("return TARN.CheckInput('coin')"), "false");
    // Lua turns the number 1 into the string "1", which is no button name, so the answer is false
    // and not an argument error. A table cannot be converted and does raise one.
    EXPECT_EQ(RunLua("return TARN.CheckInput(1)"), "false");
    Node().SetButtons(1, 0x2000 | 0x0800);
    Frame();
    EXPECT_EQ(RunLua("return TARN.CheckInput('service', 1)"), "true");
    // Only the lowest bit of the side counts, so 3 reads side 1, just as 2 reads side 0 above.
    EXPECT_EQ(RunLua("return TARN.CheckInput('down', 3)"), "true");
    EXPECT_EQ(RunLua("return TARN.CheckInput('start', 1)"), "false");
}

TEST_F(TarnUserInputFunctionsTest, DeviceTypeIsTheKindOfTheFirstPadSlot)
{
    ControllerSettings& settings = ControllerSettings::GetInstance();
    // The controller settings are a singleton and may still hold pads, so the first slot is
    // emptied for both kinds before the first answer is checked.
    settings.UnregisterDevice(C::kDeviceKindXInputPad, 0);
    settings.UnregisterDevice(C::kDeviceKindDirectInputPad, 0);
    EXPECT_EQ(RunLua("return TARN.GetDeviceType()"), "0");
    settings.RegisterDevice(C::kDeviceKindDirectInputPad, 0, u"stick");
    EXPECT_EQ(RunLua("return TARN.GetDeviceType()"), "2");
    // The XInput pad takes over slot 0 from the DirectInput pad. That is why the answer is 0 at
    // the end of the test, although the DirectInput pad is never unregistered from slot 0 again.
    settings.RegisterDevice(C::kDeviceKindXInputPad, 0, u"pad");
    EXPECT_EQ(RunLua("return TARN.GetDeviceType()"), "3");
    // A second pad does not change it.
    settings.RegisterDevice(C::kDeviceKindDirectInputPad, 1, u"stick");
    EXPECT_EQ(RunLua("return TARN.GetDeviceType()"), "3");
    settings.UnregisterDevice(C::kDeviceKindDirectInputPad, 1);
    settings.UnregisterDevice(C::kDeviceKindXInputPad, 0);
    EXPECT_EQ(RunLua("return TARN.GetDeviceType()"), "0");
    EXPECT_EQ(RunLua("return TARN.IsOKButtonFlip()"), "false");
}

// Readers that the test sets, in place of the player port's.
class FixedSideReaders final : public SideInputReaders {
public:
    // The object installs itself for its lifetime and takes itself out in the destructor, so no
    // pointer to it is left when the test's local goes out of scope.
    FixedSideReaders() { Install(this); }
    ~FixedSideReaders() override { Install(nullptr); }
    // Masking with 1 keeps the index within the two readers for any side, negative ones included:
    // 2 gives 0, 3 gives 1.
    const InputReader& GetSideReader(int side) override { return m_Readers[static_cast<std::size_t>(side & 1)]; }
    std::array<InputReader, 2> m_Readers{};
};

TEST_F(TarnUserInputFunctionsTest, TestModeInputReadsTheSidesReader)
{
    FixedSideReaders readers;
    // On side 1 both actions are held, but only start has a rising edge. So 'ok' is true only when
    // the held state is asked for, while 'start' is true without the flag. Side 0 stays empty,
    // which makes side 2 and the missing side give false.
    readers.m_Readers[1].m_ThisFrameOp = C::kActionOk | C::kActionStart;
    readers.m_Readers[1].m_RisingEdgeOp = C::kActionStart;
    EXPECT_EQ(RunLua("return TARN.IsTestModeInput('ok', 1, true)"), "true");
    EXPECT_EQ(RunLua("return TARN.IsTestModeInput('ok', 1)"), "false");
    EXPECT_EQ(RunLua("return TARN.IsTestModeInput('start', 3)"), "true");
    EXPECT_EQ(RunLua("return TARN.IsTestModeInput('start', 2, true)"), "false");
    EXPECT_EQ(RunLua("return TARN.IsTestModeInput('start')"), "false");
    EXPECT_EQ(RunLua("return TARN.IsTestModeInput('jump', 1, true)"), "false");
}

TEST_F(TarnUserInputFunctionsTest, BadArgumentsRaiseLuasArgumentErrors)
{
    // The text "test:1:" comes from the chunk name "=test", which Lua shows without the equals
    // sign, and the line of the call. The action name is required, so nil is refused here, while
    // nil for the slot is accepted.
    EXPECT_EQ(RunLua("return TARN.UserOperation(nil, 0)"),
              "error: test:1: bad argument #1 to 'UserOperation' (string expected, got nil)");
    EXPECT_EQ(RunLua("return TARN.UserOperation('ok', 'x')"),
              "error: test:1: bad argument #2 to 'UserOperation' (number expected, got string)");
    EXPECT_EQ(RunLua("return TARN.SetPrimaryUserID({})"),
              "error: test:1: bad argument #1 to 'SetPrimaryUserID' (number expected, got table)");
    EXPECT_EQ(RunLua("return TARN.PrimaryUserOperation()"),
              "error: test:1: bad argument #1 to 'PrimaryUserOperation' (string expected, got nil)");
    EXPECT_EQ(RunLua("return TARN.CheckInput({})"),
              "error: test:1: bad argument #1 to 'CheckInput' (string expected, got table)");
    // A boolean in second place is not taken for the held flag: the side comes first, so a script
    // that wants the flag must give a side too.
    EXPECT_EQ(RunLua("return TARN.IsTestModeInput('ok', true)"),
              "error: test:1: bad argument #2 to 'IsTestModeInput' (number expected, got boolean)");
    // Only the part about the types is compared here, not the position or the function name.
    EXPECT_THAT(RunLua("return TARN.UserHasInput('one')"), HasSubstr("number expected, got string"));
}

} // namespace
} // namespace application
