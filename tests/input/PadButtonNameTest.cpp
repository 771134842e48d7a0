/*
 * Checks how a pad button code becomes a display name, from the plain lookup by controller type up
 * to the names of a whole binding set. The lookup by slot takes the type from the settings, which
 * ask the controller type query they were given. The fixture connects a fake query to the
 * settings, so a test first fills in the fake's types, then registers devices, then asks for
 * names. A slot without a known controller type falls back to numbered buttons.
 */
#include "app/input/PadButtonName.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Renderer.h"
#include "app/input/ControllerSettings.h"
#include "FakeControllerTypeQuery.h"
#include "app/input/ControllerTypeQuery.h"
#include "app/io/SaveScrambler.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {
namespace {

using Q = ControllerTypeQuery;
using C = InputRootConstants;

struct ButtonNameCase {
    int m_Type;
    int m_Code;
    const char* m_Name;
};

TEST(PadButtonNameTest, NamesByControllerTypeAndCode)
{
    // Buttons are codes 0 to 31 and directions 32 to 35. A numbered name is the code plus one, so
    // code 0 gives "Button 1" and code 31 gives "Button 32". A known pad type gives an empty name
    // for a code it has no button for, such as 12 on the Xbox One pad, and does not fall back to a
    // number.
    const ButtonNameCase cases[] = {
        {Q::kTypePS4Controller, 0, "PS4_SQUARE"},
        {Q::kTypePS4Controller, 1, "PS4_CROSS"},
        {Q::kTypePS4Controller, 8, "PS4_SHARE"},
        {Q::kTypePS4Controller, 11, "PS4_R3"},
        {Q::kTypePS5Controller, 8, "PS5_CREATE"},
        {Q::kTypePS5Controller, 9, "PS5_OPTION"},
        {Q::kTypePS5Controller, 31, ""},
        {Q::kTypeXbox360Controller, 1, "XBOX_A"},
        {Q::kTypeXbox360Controller, 8, "XBOX_BACK"},
        {Q::kTypeXbox360Controller, 9, "XBOX_START"},
        {Q::kTypeXboxOneController, 0, "XBOXONE_X"},
        {Q::kTypeXboxOneController, 4, "XBOX_LB"},
        {Q::kTypeXboxOneController, 8, "XBOX_VIEW"},
        {Q::kTypeXboxOneController, 9, "XBOX_MENU"},
        {Q::kTypeXboxOneController, 12, ""},
        {Q::kTypeSwitchProController, 2, "SWITCH_B"},
        {Q::kTypeSwitchProController, 6, "SWITCH_ZL"},
        {Q::kTypeSwitchProController, 8, "SWITCH_MINUS"},
        {Q::kTypeSwitchProController, 10, "SWITCH_L3"},
        // Generic pads, unknown types and no controller at all.
        {Q::kTypeGenericDirectInput, 0, "Button 1"},
        {Q::kTypeSteamController, 11, "Button 12"},
        {0, 0, "Button 1"},
        {0, 31, "Button 32"},
        // Directions are the same for every pad.
        {Q::kTypePS4Controller, 32, "Up"},
        {0, 33, "Down"},
        {Q::kTypeXbox360Controller, 34, "Left"},
        {0, 35, "Right"},
    };
    for (const ButtonNameCase& c : cases) {
        std::string name = "unchanged";
        GetPadButtonNameForType(c.m_Type, c.m_Code, name);
        EXPECT_EQ(name, c.m_Name) << "type " << c.m_Type << " code " << c.m_Code;
    }
    // The Z-axis halves, unbound and other codes leave the output.
    for (int code : {36, 37, 100, 255, -1}) {
        // A fresh string for each code keeps one result from hiding the next. "unchanged" must
        // survive here, unlike the empty name of a missing button, which overwrites it.
        std::string name = "unchanged";
        GetPadButtonNameForType(Q::kTypePS4Controller, code, name);
        EXPECT_EQ(name, "unchanged") << code;
    }
}

// The settings keep a pointer to m_Query, which is declared after them and so is destroyed before
// them. The destructor body runs ahead of both and clears the pointer, so the settings are never
// left with a dead query.
class PadButtonNameSettingsTest : public ::testing::Test {
protected:
    PadButtonNameSettingsTest() { m_Settings.SetControllerTypeQuery(&m_Query); }
    ~PadButtonNameSettingsTest() override { m_Settings.SetControllerTypeQuery(nullptr); }

    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    ControllerSettings m_Settings{m_Renderer, SaveScrambler::GetProgramScrambler()};
    FakeControllerTypeQuery m_Query;
};

TEST_F(PadButtonNameSettingsTest, APadSlotIsNamedAfterItsControllersType)
{
    // The fake gets a type for pad 0 alone, so the DirectInput pad in slot 1 has to take the
    // numbered names.
    m_Query.m_Types = {{0, Q::kTypePS4Controller}};
    m_Settings.RegisterDevice(C::kDeviceKindXInputPad, 0, u"xinput");
    m_Settings.RegisterDevice(C::kDeviceKindDirectInputPad, 1, u"Arcade Stick");
    std::string name;
    GetPadButtonName(m_Settings, 0, 0, name);
    EXPECT_EQ(name, "PS4_SQUARE");
    GetPadButtonName(m_Settings, 1, 0, name);
    EXPECT_EQ(name, "Button 1");
    // Out of range slots have no controller either.
    GetPadButtonName(m_Settings, 5, 0, name);
    EXPECT_EQ(name, "Button 1");
}

TEST_F(PadButtonNameSettingsTest, BindingNamesOfAWholeSet)
{
    m_Query.m_Types = {{0, Q::kTypeXbox360Controller}};
    m_Settings.RegisterDevice(C::kDeviceKindXInputPad, 0, u"xinput");
    // The old entry shows that the call replaces the list: the result must have exactly 19 names,
    // with nothing kept in front of them.
    std::vector<std::string> names = {"left over"};

    m_Settings.GetBindingNames(ControllerSettings::kDefaultXInputPad, C::kDeviceKindXInputPad, 0, names);
    const std::vector<std::string> padNames = {"Up",     "Down",   "Left",   "Right",  "XBOX_START", "XBOX_BACK",
                                               "XBOX_X", "XBOX_Y", "XBOX_A", "XBOX_B", "XBOX_RB",    "XBOX_RT",
                                               "XBOX_LB", "XBOX_LT", "", "", "", "", ""};
    EXPECT_EQ(names, padNames);

    ControllerSettings::BindingSet zAxis{};
    zAxis.fill(ControllerSettings::kPadUnbound);
    // The lookup leaves its output alone for 36 and 37, so each name has to start out empty. The
    // list still holds the pad names from the call before, and a reused string would show "Up" in
    // the first place.
    zAxis[0] = 36;
    zAxis[1] = 37;
    m_Settings.GetBindingNames(zAxis, C::kDeviceKindDirectInputPad, 1, names);
    EXPECT_EQ(names, std::vector<std::string>(19));

    m_Settings.GetBindingNames(ControllerSettings::kDefaultKeysPlayer1, C::kDeviceKindKeyboard, 0, names);
    const std::vector<std::string> keyNames = {"Up", "Down", "Left", "Right", "Spacebar", "Backspace", "7",
                                               "8",  "9",    "0",    "P",     "U",        "O",         "I",
                                               "",   "",     "",     "",      ""};
    EXPECT_EQ(names, keyNames);

    // The same key set that just gave 14 names gives 19 empty ones when there is no device, so the
    // list keeps its length.
    m_Settings.GetBindingNames(ControllerSettings::kDefaultKeysPlayer1, C::kDeviceKindNone, 0, names);
    EXPECT_EQ(names, std::vector<std::string>(19));
}

} // namespace
} // namespace application
