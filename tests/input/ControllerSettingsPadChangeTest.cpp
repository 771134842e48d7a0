// How the controller settings follow pads coming and going: the menu icons'
// listeners and the gamepad index of a pad slot that is used again.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "app/core/Renderer.h"
#include "app/input/ControllerSettings.h"
#include "FakeControllerTypeQuery.h"
#include "app/input/ControllerTypeQuery.h"
#include "app/input/PadButtonName.h"
#include "app/io/SaveScrambler.h"
#include "tarn_test/FakeRendererEnvironment.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using C = InputRootConstants;
using Q = ControllerTypeQuery;

class ControllerSettingsPadChangeTest : public ::testing::Test {
protected:
    ControllerSettingsPadChangeTest()
    {
        m_Settings.SetControllerTypeQuery(&m_Query);
        m_Settings.AddMenuIconsListener([this] { ++m_IconUpdates; });
    }
    ~ControllerSettingsPadChangeTest() override { m_Settings.SetControllerTypeQuery(nullptr); }

    void RunFrames(int count)
    {
        for (int i = 0; i < count; ++i) m_Renderer.CallHooks(Renderer::kHookEndOfFrame);
    }

    // Writes the settings file and reads it back, which marks it read.
    void ReadStoredFile()
    {
        ASSERT_TRUE(m_Settings.RequestSave());
        RunFrames(2);
        ASSERT_TRUE(m_Settings.RequestLoad());
        RunFrames(3);
        ASSERT_TRUE(m_Settings.IsFileRead());
        ASSERT_FALSE(m_Settings.IsBusy());
    }

    tarn_test::ScopedTarnHome m_Home;
    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    ControllerSettings m_Settings{m_Renderer, SaveScrambler::GetProgramScrambler()};
    FakeControllerTypeQuery m_Query;
    int m_IconUpdates = 0;
};

TEST_F(ControllerSettingsPadChangeTest, MenuIconsAreUpdatedOnTheNextFrameAfterPadZeroOrTheLastPadChanged)
{
    // Before the file was read a new pad 0 asks for nothing.
    m_Settings.RegisterDevice(C::kDeviceKindXInputPad, 0, u"xinput");
    RunFrames(1);
    EXPECT_EQ(m_IconUpdates, 0);

    ReadStoredFile();
    m_IconUpdates = 0;
    m_Settings.RegisterDevice(C::kDeviceKindDirectInputPad, 1, u"Stick");
    RunFrames(1);
    EXPECT_EQ(m_IconUpdates, 0) << "pad 1 is not shown";

    m_Settings.RegisterDevice(C::kDeviceKindXInputPad, 0, u"xinput");
    EXPECT_TRUE(m_Settings.IsMenuIconsUpdatePending());
    EXPECT_EQ(m_IconUpdates, 0) << "listeners wait for the game thread's step";
    RunFrames(2);
    EXPECT_EQ(m_IconUpdates, 1);

    m_Settings.UnregisterDevice(C::kDeviceKindXInputPad, 0);
    RunFrames(1);
    EXPECT_EQ(m_IconUpdates, 1) << "a pad is still there";
    m_Settings.UnregisterDevice(C::kDeviceKindDirectInputPad, 1);
    RunFrames(1);
    EXPECT_EQ(m_IconUpdates, 2);
    EXPECT_FALSE(m_Settings.IsMenuIconsUpdatePending());
}

TEST_F(ControllerSettingsPadChangeTest, ASlotUsedAgainForgetsItsPreviousPadsController)
{
    m_Query.m_Types = {{0, Q::kTypePS4Controller}, {1, Q::kTypePS5Controller}};
    m_Settings.RegisterDevice(C::kDeviceKindXInputPad, 0, u"xinput");
    m_Settings.RegisterDevice(C::kDeviceKindXInputPad, 1, u"xinput");
    ASSERT_EQ(m_Settings.GetPadSlot(1).m_SteamInputIndex, 1);

    // Pad 0 leaves: the PS5 pad moves down to slot 0, slot 1 is empty.
    m_Query.m_Types.erase(0);
    m_Settings.UnregisterDevice(C::kDeviceKindXInputPad, 0);
    m_Settings.SwapPadSlots();
    ASSERT_EQ(m_Settings.GetPadSlot(0).m_SteamInputIndex, 1);

    // A stick in slot 1 has no controller type: its buttons are generic.
    m_Settings.RegisterDevice(C::kDeviceKindDirectInputPad, 1, u"Stick");
    EXPECT_EQ(m_Settings.GetPadSlot(1).m_SteamInputIndex, -1);
    std::string name;
    GetPadButtonName(m_Settings, 1, 1, name);
    EXPECT_EQ(name, "Button 2");
    GetPadButtonName(m_Settings, 0, 1, name);
    EXPECT_EQ(name, "PS5_CROSS");
}

} // namespace
} // namespace application
