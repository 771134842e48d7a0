/*
 * Calls the front panel functions from Lua and compares the results with the coin indicator, the
 * cabinet node and the input root behind them. A test either sets the device state and reads it
 * through Lua, or sets it through Lua and reads the indicator, running frames where the indicator
 * has work to do in between. Much of the checking is about arguments, since a missing value, nil
 * and a wrong type are treated differently from one function to the next.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakeDrawTextManager.h"
#include "TarnPlayerTestSupport.h"
#include "app/save/OwnerSetting.h"
#include "app/scriptlib/TarnFamilies.h"

namespace application {
namespace {

using testing::ElementsAreArray;

class TarnFrontPanelFunctionsTest : public ::testing::Test, protected tarn_test::PlayerFunctionsFixture {
protected:
    // Returns the whole flag byte, so tests can also see bits that a function should have left
    // alone.
    std::uint8_t Flags() const { return Indicator().GetDisplayFlags(); }
};

TEST_F(TarnFrontPanelFunctionsTest, FamilyListsItsNamesInTheTablesOrder)
{
    LuaLibraryEntries entries;
    AppendTarnFrontPanelFunctions(entries);
    std::vector<std::string> names;
    for (const LuaFunctionEntry& entry : entries) names.emplace_back(entry.m_Name);
    EXPECT_THAT(names, ElementsAreArray<std::string>(
                           {"PushedTestSwitch", "IsCoinJamming", "UserIsStarted", "GetPlayerCoin", "GetPlayerCredit",
                            "DenyCoinIn", "AutoGameStart", "ArcadeGameStart", "PleaseWait", "CoinVisible",
                            "CoinVisibleMode", "DemonstrationIndicate", "PressStartIndicate", "SystemMenuDisplay",
                            "SetBattleIndecate", "SetResultSceneIndecate", "ResetConinIndicateTiming",
                            "SetSceneMode", "IsSceneMode", "IsOpenPauseMenu"}));
    for (const std::string& name : names) EXPECT_EQ(RunLua("return type(TARN." + name + ")"), "function") << name;
}

TEST_F(TarnFrontPanelFunctionsTest, UserIsStartedOnceAPrimaryUserIsSet)
{
    EXPECT_EQ(RunLua("return TARN.UserIsStarted()"), "false");
    // An ID that is not accepted answers -1 and leaves no primary user, so the user still does not
    // count as started.
    EXPECT_EQ(RunLua("return TARN.SetPrimaryUserID(5)"), "-1");
    EXPECT_EQ(RunLua("return TARN.UserIsStarted()"), "false");
    EXPECT_EQ(RunLua("return TARN.SetPrimaryUserID(1)"), "1");
    EXPECT_EQ(RunLua("return TARN.UserIsStarted()"), "true");
    RunLua("TARN.PrimaryUserRelease()");
    EXPECT_EQ(RunLua("return TARN.UserIsStarted()"), "false");
}

TEST_F(TarnFrontPanelFunctionsTest, TestSwitchAndCoinJamAreTheCabinetNodesReports)
{
    EXPECT_EQ(RunLua("return TARN.PushedTestSwitch()"), "false");
    EXPECT_EQ(RunLua("return TARN.IsCoinJamming()"), "false");
    Node().SetFlagA(true);
    EXPECT_EQ(RunLua("return TARN.PushedTestSwitch()"), "true");
    Node().SetCounter(1, 1);
    EXPECT_EQ(RunLua("return TARN.IsCoinJamming()"), "true");
    // Put back to zero first, so that the jam reported next can come only from the other counter.
    Node().SetCounter(1, 0);
    // A negative count is a jam too: the test is for anything other than zero, not for more than
    // zero.
    Node().SetCounter(0, -3);
    EXPECT_EQ(RunLua("return TARN.IsCoinJamming()"), "true");
    Node().SetCounter(0, 0);

    // Without users there is no cabinet to ask.
    Indicator().ClearUsers();
    // The node's flag is still set at this point; the answer is false because the users are gone.
    EXPECT_EQ(RunLua("return TARN.PushedTestSwitch()"), "false");
    Node().SetFlagA(false);
}

TEST_F(TarnFrontPanelFunctionsTest, CoinsAndCreditsComeFromTheUsersDevices)
{
    // Coins go to side 0 and credits to side 1, so mixing up the sides or the two counts would
    // show.
    Node().SetCoinCount(0, 4);
    Node().SetCreditCount(1, 2);
    EXPECT_EQ(RunLua("return TARN.GetPlayerCoin(0)"), "4");
    EXPECT_EQ(RunLua("return TARN.GetPlayerCoin(1)"), "0");
    // A numeric string is accepted as a side, and a side that has no user answers 0 instead of
    // raising an error.
    EXPECT_EQ(RunLua("return TARN.GetPlayerCredit('1')"), "2");
    EXPECT_EQ(RunLua("return TARN.GetPlayerCredit(7)"), "0");
    EXPECT_EQ(RunLua("return TARN.GetPlayerCoin({})"), "4"); // lenient: side 0
    // No game starts until the battle keeps game states.
    EXPECT_EQ(RunLua("return TARN.ArcadeGameStart(1, 1)"), "false");
    EXPECT_EQ(RunLua("return select('#', TARN.AutoGameStart())"), "0");
    // Both settings of this mode are tried and neither makes the function return a value; the mode
    // is switched off again because the settings object is shared.
    OwnerSetting::GetInstance().SetRarryMode(true);
    EXPECT_EQ(RunLua("return select('#', TARN.AutoGameStart())"), "0");
    OwnerSetting::GetInstance().SetRarryMode(false);
}

TEST_F(TarnFrontPanelFunctionsTest, PleaseWaitKeepsTheLongerWait)
{
    RunLua("TARN.PleaseWait(30)");
    EXPECT_EQ(Indicator().GetPleaseWaitFrames(), 30u);
    RunLua("TARN.PleaseWait(10)");
    EXPECT_EQ(Indicator().GetPleaseWaitFrames(), 30u);
    // Zero is not compared with the current wait but ends it; otherwise the 30 frames would stay,
    // as they did for 10.
    RunLua("TARN.PleaseWait(0)");
    EXPECT_EQ(Indicator().GetPleaseWaitFrames(), 0u);
    // A missing argument counts as one frame, which is the longer wait now that the counter is at
    // 0.
    RunLua("TARN.PleaseWait()");
    EXPECT_EQ(Indicator().GetPleaseWaitFrames(), 1u);
    // Compared unsigned: -1 is the longest wait of all.
    RunLua("TARN.PleaseWait(-1)");
    EXPECT_EQ(Indicator().GetPleaseWaitFrames(), 0xFFFFFFFFu);
    RunLua("TARN.PleaseWait(5)");
    EXPECT_EQ(Indicator().GetPleaseWaitFrames(), 0xFFFFFFFFu);
    EXPECT_EQ(RunLua("TARN.PleaseWait('x')"),
              "error: test:1: bad argument #1 to 'PleaseWait' (number expected, got string)");
}

TEST_F(TarnFrontPanelFunctionsTest, CoinVisibleSetsOneOrBothSidesAndAsksForSetUp)
{
    const auto enabled = [] {
        return std::vector<bool>{Indicator().GetSide(0).m_FlgEnabled, Indicator().GetSide(1).m_FlgEnabled};
    };
    ASSERT_EQ(Flags() & CoinIndicator::kFlagSetUp, CoinIndicator::kFlagSetUp);
    RunLua("TARN.CoinVisible(false)");
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false}));
    // Changing the visibility clears the set-up flag, and the next frame does the set-up and
    // raises it again.
    EXPECT_EQ(Flags() & CoinIndicator::kFlagSetUp, 0);
    Frame();
    EXPECT_EQ(Flags() & CoinIndicator::kFlagSetUp, CoinIndicator::kFlagSetUp);

    RunLua("TARN.CoinVisible(true, 1)");
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true}));
    EXPECT_EQ(Flags() & CoinIndicator::kFlagSetUp, 0);
    // With one argument the value goes to both sides; a second argument limits it to that side.
    RunLua("TARN.CoinVisible(1)");
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true}));
    // No argument at all is not the same as a single false: it switches off side 0 only and leaves
    // side 1 on.
    RunLua("TARN.CoinVisible()");
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true}));
    // Nil counts as false for the named side, and arguments after the second are ignored.
    RunLua("TARN.CoinVisible(nil, 1, 'extra')");
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false}));

    // A side other than 0 or 1 changes no side, but still asks for set-up.
    RunLua("TARN.CoinVisible(true, 0) TARN.CoinVisible(true, 1)");
    // Running a frame raises the set-up flag again, so finding it clear below is due to the calls
    // with the invalid sides.
    Frame();
    RunLua("TARN.CoinVisible(false, 5)");
    RunLua("TARN.CoinVisible(false, -1)");
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true}));
    EXPECT_EQ(Flags() & CoinIndicator::kFlagSetUp, 0);
}

TEST_F(TarnFrontPanelFunctionsTest, CreditDisplayAndOverlayTextsFollowTheirFlags)
{
    RunLua("TARN.CoinVisibleMode(1)");
    EXPECT_TRUE(Indicator().IsCreditDisplay());
    RunLua("TARN.CoinVisibleMode()");
    EXPECT_TRUE(Indicator().IsCreditDisplay());
    // Here nil turns the display off, while a call without an argument left it on.
    RunLua("TARN.CoinVisibleMode(nil)");
    EXPECT_FALSE(Indicator().IsCreditDisplay());

    RunLua("TARN.DemonstrationIndicate()");
    EXPECT_TRUE(Indicator().HasDemonstrationText());
    RunLua("TARN.DemonstrationIndicate(false)");
    EXPECT_FALSE(Indicator().HasDemonstrationText());
    // For this overlay only an actual false hides the text; nil shows it, just as a missing
    // argument does.
    RunLua("TARN.DemonstrationIndicate(nil)");
    EXPECT_TRUE(Indicator().HasDemonstrationText());
    // Zero is a true value in Lua, so the text is shown.
    RunLua("TARN.PressStartIndicate(0)");
    EXPECT_TRUE(Indicator().HasPressStartText());
    RunLua("TARN.PressStartIndicate(false, true)");
    EXPECT_FALSE(Indicator().HasPressStartText());
}

// A menu line as the program's drawer made it: text, size, colour, font,
// where it starts (each letter is 10 pixels wide on the fake manager).
struct MenuLine {
    std::string m_Text;
    float m_Size;
    std::uint32_t m_Colour;
    std::string m_Font;
    float m_Left, m_Top;
    // Compares the floats exactly, which holds here because the expected positions are whole
    // numbers or halves.
    bool operator==(const MenuLine&) const = default;
};

TEST_F(TarnFrontPanelFunctionsTest, SystemMenuDisplayQueuesAlignedMenuText)
{
    ui_test::ProgramDrawerFake drawer;
    // The last argument aligns the text around x: 1 centres it, so six letters of 10 pixels start
    // at 640 - 30 = 610, and 2 ends it there, so five letters start at 1200 - 50 = 1150. Without
    // it, or with 3, the text starts at x itself.
    RunLua("TARN.SystemMenuDisplay('CENTRE', 640, 100.5, 24, true, 1)");
    RunLua("TARN.SystemMenuDisplay('RIGHT', '1200', 110, 24, false, 2)");
    // A table as the y position is read as 0 instead of raising an error, and nil picks the white
    // colour that false does.
    RunLua("TARN.SystemMenuDisplay('LEFT', 40, {}, 20, nil)");
    RunLua("TARN.SystemMenuDisplay('THREE', 40, 130, 20, 1, 3)");
    // The number 12 is taken as text, and 1.9 is cut to 1, meaning centred: two letters are 20
    // pixels wide, so the line starts at 1 - 10 = -9.
    RunLua("TARN.SystemMenuDisplay(12, 1, 2, 3, false, 1.9)");
    std::vector<MenuLine> lines;
    for (const auto& made : drawer.GetMade()) {
        lines.push_back({made->GetSource(), made->GetParams().m_FontSize, made->GetParams().m_Color,
                         made->GetParams().m_FontName, made->GetRect().m_Left, made->GetRect().m_Top});
    }
    EXPECT_THAT(lines, ElementsAreArray<MenuLine>({
                           {"CENTRE", 24.0f, 0xFFFF0000, "$SystemMenuFont", 610.0f, 100.5f},
                           {"RIGHT", 24.0f, 0xFFFFFFFF, "$SystemMenuFont", 1150.0f, 110.0f},
                           {"LEFT", 20.0f, 0xFFFFFFFF, "$SystemMenuFont", 40.0f, 0.0f},
                           {"THREE", 20.0f, 0xFFFF0000, "$SystemMenuFont", 40.0f, 130.0f},
                           {"12", 3.0f, 0xFFFFFFFF, "$SystemMenuFont", -9.0f, 2.0f},
                       }));
    EXPECT_EQ(RunLua("TARN.SystemMenuDisplay()"),
              "error: test:1: bad argument #1 to 'SystemMenuDisplay' (string expected, got nil)");
    // The failed call must not have queued a line, so the count is still five.
    EXPECT_EQ(drawer.GetMade().size(), 5u);
}

TEST_F(TarnFrontPanelFunctionsTest, BattleIndicationClearsTheResultSceneIndication)
{
    // Starts with a bit that belongs to neither function, to show that both leave it alone.
    Indicator().SetDisplayFlags(0x01);
    RunLua("TARN.SetResultSceneIndecate(true)");
    EXPECT_EQ(Flags(), 0x11);
    RunLua("TARN.SetBattleIndecate(false)");
    EXPECT_EQ(Flags(), 0x11);
    RunLua("TARN.SetBattleIndecate(true)");
    // Turning the battle bit 0x08 on removes the result bit 0x10, so 0x11 becomes 0x09. Passing
    // false just before did not remove it.
    EXPECT_EQ(Flags(), 0x09);
    RunLua("TARN.SetResultSceneIndecate(1)");
    // The exclusion works one way only: the result bit joins the battle bit, giving 0x19.
    EXPECT_EQ(Flags(), 0x19);
    RunLua("TARN.SetResultSceneIndecate()");
    RunLua("TARN.SetBattleIndecate()");
    // Missing arguments count as false, and each call clears its own bit.
    EXPECT_EQ(Flags(), 0x01);
}

TEST_F(TarnFrontPanelFunctionsTest, ResetTimingRestartsTheBlinking)
{
    Frames(10);
    EXPECT_EQ(Indicator().GetFrameCounter(), 10u);
    RunLua("TARN.ResetConinIndicateTiming()");
    EXPECT_EQ(Indicator().GetFrameCounter(), 0u);
}

TEST_F(TarnFrontPanelFunctionsTest, SceneModesGoByTheTablesNames)
{
    RunLua("TARN.SetSceneMode('online')");
    EXPECT_EQ(Indicator().GetSceneMode(), 8);
    // Both names stand for mode 8, so setting one makes the query true for the other.
    EXPECT_EQ(RunLua("return TARN.IsSceneMode('invited_room')"), "true");
    EXPECT_EQ(RunLua("return TARN.IsSceneMode('online')"), "true");
    // Moves away from mode 8 first, so that the next call has to bring it back by the second name.
    RunLua("TARN.SetSceneMode('title')");
    RunLua("TARN.SetSceneMode('invited_room')");
    EXPECT_EQ(Indicator().GetSceneMode(), 8);
    EXPECT_EQ(RunLua("return TARN.IsSceneMode('online')"), "true");
    EXPECT_EQ(RunLua("return TARN.IsSceneMode('title')"), "false");

    RunLua("TARN.SetSceneMode('gallery')");
    // An unknown name leaves the mode as it was, and asking for one answers false.
    EXPECT_EQ(Indicator().GetSceneMode(), 8);
    EXPECT_EQ(RunLua("return TARN.IsSceneMode('gallery')"), "false");
    RunLua("TARN.SetSceneMode('')");
    EXPECT_EQ(Indicator().GetSceneMode(), 0);
    EXPECT_EQ(RunLua("TARN.SetSceneMode()"),
              "error: test:1: bad argument #1 to 'SetSceneMode' (string expected, got no value)");
    EXPECT_EQ(RunLua("return TARN.IsSceneMode(true)"),
              "error: test:1: bad argument #1 to 'IsSceneMode' (string expected, got boolean)");
}

TEST_F(TarnFrontPanelFunctionsTest, PauseMenuFlagIsAGetterSetter)
{
    EXPECT_EQ(RunLua("return TARN.IsOpenPauseMenu()"), "false");
    EXPECT_FALSE(Indicator().IsPauseMenuOpen());
    // The setting call returns the new state, so a script needs no second call to read it.
    EXPECT_EQ(RunLua("return TARN.IsOpenPauseMenu(1)"), "true");
    EXPECT_TRUE(Indicator().IsPauseMenuOpen());
    EXPECT_EQ(RunLua("return TARN.IsOpenPauseMenu()"), "true");
    EXPECT_EQ(RunLua("return TARN.IsOpenPauseMenu(nil)"), "false");
    EXPECT_FALSE(Indicator().IsPauseMenuOpen());
}

TEST_F(TarnFrontPanelFunctionsTest, DenyCoinInClosesTheCoinSlots)
{
    InputRoot& root = InputRoot::GetInstance();
    // Opens both slots first; if they were closed already, the check below would prove nothing.
    root.SetCoinMode(1, 1);
    RunLua("TARN.DenyCoinIn()");
    EXPECT_EQ(root.GetCoinMode(), (std::pair<int, int>{0, 0}));
}

} // namespace
} // namespace application
