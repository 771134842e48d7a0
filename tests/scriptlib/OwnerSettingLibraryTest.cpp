/*
 * Runs short Lua chunks against the OwnerSetting library and compares the text they return with
 * the expected text, then reads the C++ settings to see what was really stored. The fixture
 * registers the library and puts the shared settings and button bindings back to a known start,
 * because both live in singletons that outlast a test. Within a test the chunks run in table order
 * and share that stored state, so many rows read back what an earlier row wrote. Moving or
 * removing a row can therefore change what later rows and the C++ checks after them should expect.
 */
#include "app/scriptlib/OwnerSettingLibrary.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TarnTestSupport.h"
#include "app/core/Renderer.h"
#include "app/input/ControllerSettings.h"
#include "app/save/OwnerSetting.h"
#include "app/scriptlib/MainLuaLibraries.h"
#include "tarn_test/FakeDevice.h"

namespace application {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

// The main state with the host's OwnerSetting library over the program's
// owner settings (at their defaults) and controller settings.
class OwnerSettingLibraryTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    // GoogleTest builds a new fixture object for every test, so this body runs before each one. It
    // resets settings and bindings, but not the registered devices or the renderer's device; a
    // test that changes those has to arrange them itself.
    OwnerSettingLibraryTest()
    {
        // The library is found by name in the host's own list, so the tests use the same
        // registration function as the program. If no entry had this name, nothing would be
        // registered here and the chunks would fail on a missing OwnerSetting table.
        for (const MainLuaLibrary& library : GetMainLuaLibraries()) {
            if (std::string(library.m_Name) == "OwnerSetting") library.m_Register(Main(), *m_Host);
        }
        Settings().SetDefault();
        ControllerSettings& controllers = ControllerSettings::GetInstance();
        // Both binding sets of each side are emptied. The device test relies on this: its first
        // answers of 0 need a start in which no device has a bound code.
        for (int side = 0; side < ControllerSettings::kSlotCount; ++side) {
            controllers.SetKeyboardBindings(side, {});
            controllers.SetPadBindings(side, {});
        }
    }

    static OwnerSetting& Settings() { return OwnerSetting::GetInstance(); }

    // Results are compared as text, so a Lua number 1 is "1" and a boolean is "true". A mismatch
    // is reported with its chunk and the loop goes on, which means one wrong write can also show
    // up as failures in later rows that read the same setting.
    void Expect(const Cases& cases)
    {
        for (const auto& [chunk, expected] : cases) EXPECT_EQ(RunLua(chunk), expected) << chunk;
    }

    // Each chunk raises an error naming the message.
    void ExpectErrors(const Cases& cases)
    {
        for (const auto& [chunk, message] : cases) {
            const std::string result = RunLua(chunk);
            // With a start position of 0, rfind can match at the very beginning and nowhere else,
            // so this is a prefix test: 0 when the result starts with "error: ", npos otherwise.
            EXPECT_EQ(result.rfind("error: ", 0), 0u) << chunk << ": " << result;
            // The message is searched for inside the result because Lua's argument errors wrap it
            // in further text, such as the argument number.
            EXPECT_NE(result.find(message), std::string::npos) << chunk << ": " << result;
        }
    }
};

// Checks the library's place in the registration order as well as its contents. A function added
// to or dropped from the library has to be changed in the list and in both counts of 80.
TEST_F(OwnerSettingLibraryTest, HostRegistersItsEightyFunctionsAfterBattle)
{
    std::vector<std::string> names;
    for (const MainLuaLibrary& library : GetMainLuaLibraries()) names.emplace_back(library.m_Name);
    const auto found = std::find(names.begin(), names.end(), "OwnerSetting");
    ASSERT_NE(found, names.end());
    // Both neighbours are read through the iterator, so the check relies on the library being
    // neither first nor last in the list.
    EXPECT_EQ(*(found - 1), "Battle");
    EXPECT_EQ(*(found + 1), "GameProgress");

    const char* const functions[] = {
        "ContinueEnable", "SeparateCoinSlot", "FreePlay", "CoinMode", "BattleRoundTime", "SetBattleRoundTime",
        "FrameRateMethod", "SetFrameRateMethod", "BGRenderMethod", "SetBGRenderMethod", "DisplayMode",
        "SetDisplayMode", "ButtonPosSelect", "GetAvatarSelectTime", "AttractModeSound", "InputDelay", "Difficulty",
        "SetDifficulty", "Language", "SetLanguage", "DefaultLanguage", "Voice", "TrainingLimit", "VersusLimit",
        "RarryMode", "BGMVolume", "AMBIENCEVolume", "VOICEVolume", "SEVolume", "VOICECHATVolume", "SetBGMVolume",
        "SetAMBIENCEVolume", "SetVOICEVolume", "SetSEVolume", "SetVOICECHATVolume", "DefaultSetting", "Round",
        "SetRound", "Vibration", "SetVibration", "OldBGM", "SetOldBGM", "Brightness", "SetBrightness", "Scaling",
        "SetScaling", "Resolution", "SetResolution", "FullScreenResolution", "SetFullScreenResolution",
        "GetMaxSelectableDisplayModeNum", "GetSelectableDisplayMode", "CheckSelectableDisplayMode", "Button_1p",
        "SetButton_1p", "Button_2p", "SetButton_2p", "GetDefaultButtons", "GetDefaultButtonText", "GetAllButtons",
        "GetAllButtonText", "GetButtonText", "GetAvailableDevices", "GetDeviceName", "GetDeviceStyle", "OnlineIcon",
        "SetOnlineIcon", "OnlineTeam", "SetOnlineTeam", "OnlineMessage", "SetOnlineMessage", "CustomizeColorData",
        "GetCustomizeColorData", "CustomizeAlternativeColor", "SetCustomizeAlternativeColor", "InputDelayFrame",
        "SetInputDelayFrame", "InputDelayType", "SetInputDelayType", "CheatEnable",
    };
    ASSERT_EQ(std::size(functions), 80u);
    for (const char* name : functions) {
        EXPECT_EQ(RunLua(std::string("return type(OwnerSetting.") + name + ")"), "function") << name;
    }
    // The loop above proves that the listed names exist; counting the table's entries proves that
    // there is nothing beyond them.
    EXPECT_EQ(RunLua("local n = 0 for _ in pairs(OwnerSetting) do n = n + 1 end return n"), "80");
}

TEST_F(OwnerSettingLibraryTest, ConversionsAndAbsentValues)
{
    // Several rows work as sequences. CoinMode(5, -1) leaves 5 behind, CoinMode(nil, 3) turns it
    // into 1 and stores 3, and the later calls with no argument or a single nil read back 1,3. For
    // the colours, 37, 4 and 23 are the highest character, slot and colour index accepted; the
    // next test shows that 38, 5 and 24 raise.
    Expect({
        {"return OwnerSetting.BattleRoundTime(150)", "99"},
        {"return OwnerSetting.BattleRoundTime(-1)", "99"},
        {"OwnerSetting.SetBattleRoundTime() return OwnerSetting.BattleRoundTime()", "1"},
        {"OwnerSetting.SetBattleRoundTime(100) return OwnerSetting.BattleRoundTime()", "99"},
        {"OwnerSetting.SetDifficulty() return OwnerSetting.Difficulty()", "1"},
        {"return OwnerSetting.Difficulty(5)", "2"},
        {"return OwnerSetting.Difficulty(4)", "4"},
        // A negative difficulty is kept for the validation to find.
        {"return string.format('%.0f', OwnerSetting.Difficulty(-1))", "4294967295"},
        {"return OwnerSetting.Language(9)", "1"},
        {"OwnerSetting.SetLanguage(8) return OwnerSetting.Language()", "8"},
        {"return OwnerSetting.TrainingLimit(11) + OwnerSetting.VersusLimit(10)", "20"},
        {"return OwnerSetting.GetAvatarSelectTime(30)", "30"},
        {"return OwnerSetting.GetAvatarSelectTime(0)", "30"},
        {"return type(OwnerSetting.Vibration(true))", "number"},
        {"return OwnerSetting.Vibration()", "1"},
        {"return OwnerSetting.Vibration(false)", "0"},
        {"OwnerSetting.SetVibration() return OwnerSetting.Vibration()", "1"},
        {"OwnerSetting.SetVibration(2) return OwnerSetting.Vibration()", "0"},
        {"OwnerSetting.SetOldBGM(1) return OwnerSetting.OldBGM()", "1"},
        {"return OwnerSetting.FreePlay(1)", "true"},
        {"return type(OwnerSetting.FreePlay())", "boolean"},
        {"return OwnerSetting.OnlineTeam(3)", "-1"},
        {"return OwnerSetting.OnlineTeam(-1)", "-1"},
        {"OwnerSetting.SetOnlineTeam(0, 5, 14, true) return OwnerSetting.OnlineTeam(0)", "5"},
        {"OwnerSetting.SetOnlineTeam(0, 38, 1) return OwnerSetting.OnlineTeam(0)", "-1"},
        {"OwnerSetting.SetOnlineTeam(1, 4, 15) return OwnerSetting.OnlineTeam(1)", "-1"},
        {"OwnerSetting.SetOnlineTeam(2, 4) OwnerSetting.SetOnlineTeam(3, 7) return OwnerSetting.OnlineTeam(2)", "4"},
        {"return table.concat({OwnerSetting.CoinMode(0)}, ',')", "1,1"},
        {"return string.format('%.0f,%.0f', OwnerSetting.CoinMode(5, -1))", "5,4294967295"},
        {"return table.concat({OwnerSetting.CoinMode(nil, 3)}, ',')", "1,3"},
        {"return table.concat({OwnerSetting.CoinMode()}, ',')", "1,3"},
        {"return OwnerSetting.CheckSelectableDisplayMode(208, 4)", "true"},
        {"return OwnerSetting.CheckSelectableDisplayMode(208, 3)", "false"},
        {"return OwnerSetting.CheckSelectableDisplayMode(208, 36)", "true"},
        {"return OwnerSetting.CheckSelectableDisplayMode()", "false"},
        {"OwnerSetting.SetOnlineIcon(7) OwnerSetting.SetOnlineIcon() return OwnerSetting.OnlineIcon()", "0"},
        {"OwnerSetting.SetInputDelayFrame() return OwnerSetting.InputDelayFrame()", "1"},
        {"return OwnerSetting.Brightness(-50)", "-50"},
        {"return OwnerSetting.GetDeviceStyle(0, 2)", "0"},
        {"return OwnerSetting.CustomizeColorData(37, 4, 23, 31)", "31"},
        {"return OwnerSetting.GetCustomizeColorData(37, 4, 23)", "31"},
        // A passed nil is absent: only answered.
        {"return OwnerSetting.CustomizeColorData(37, 4, 23, nil)", "31"},
        {"return table.concat({OwnerSetting.CoinMode(nil)}, ',')", "1,3"},
        {"return OwnerSetting.SetCustomizeAlternativeColor(3, 0, true)", "true"},
        {"return OwnerSetting.CustomizeAlternativeColor(3, 0)", "true"},
    });
    // Reads the colour from the C++ side, which proves that the four-argument call stored 31 and
    // did not just echo it.
    EXPECT_EQ(Settings().FindCustomColor(37, 4)->m_Values[23], 31u);
    // Entry 0 first took 5, 14 and true, then was given team 38. The whole entry must be back at
    // its default, not just the team number that OnlineTeam answers.
    EXPECT_EQ(Settings().GetOnlineTeam()[0], (OwnerSetting::OnlineTeamEntry{}));
    Settings().SetCheat(true);
    Expect({{"return OwnerSetting.CheatEnable()", "true"}});
    EXPECT_TRUE(Settings().IsCheat());
    // CheatEnable answers the value from before its write: passing false returns "true" while the
    // setting becomes false. Round(7), by contrast, answers the new 7.
    Expect({{"return OwnerSetting.CheatEnable(false)", "true"}});
    EXPECT_FALSE(Settings().IsCheat());
    // The expected number is taken from the settings, so the test does not depend on which
    // language is the default.
    EXPECT_EQ(RunLua("return OwnerSetting.DefaultLanguage()"), std::to_string(Settings().GetDefaultLanguage()));
    RunLua("OwnerSetting.DefaultSetting()");
    EXPECT_EQ(Settings().GetBattleRoundTime(), OwnerSetting::kDefaultBattleRoundTime);
}

// Per family: absent and nil only answer (setters store their default), a
// numeric string and a fraction are integers, a table raises and changes
// nothing. Indexes into fixed tables are checked.
TEST_F(OwnerSettingLibraryTest, ArgumentKindsPerFamily)
{
    // FreePlay follows Lua truth, so '12' and even an empty table count as true, while nil leaves
    // the stored false alone. Button_1p with 4 as its second argument answers 0, and the row after
    // it still finds 2 at position 0, as the 2.9 row left it.
    Expect({
        {"return OwnerSetting.Round(7)", "7"},
        {"return OwnerSetting.Round()", "7"},
        {"return OwnerSetting.Round(nil)", "7"},
        {"return OwnerSetting.Round('12')", "12"},
        {"return OwnerSetting.Round(2.9)", "2"},
        {"OwnerSetting.SetRound(5) OwnerSetting.SetRound() return OwnerSetting.Round()", "1"},
        {"OwnerSetting.SetRound(5) OwnerSetting.SetRound(nil) return OwnerSetting.Round()", "1"},
        {"OwnerSetting.SetRound('12') return OwnerSetting.Round()", "12"},
        {"OwnerSetting.SetRound(2.9) return OwnerSetting.Round()", "2"},
        {"return OwnerSetting.FreePlay(false)", "false"},
        {"return OwnerSetting.FreePlay(nil)", "false"},
        {"return OwnerSetting.FreePlay('12')", "true"},
        {"return OwnerSetting.FreePlay({})", "true"},
        {"return OwnerSetting.Button_1p(0, 1, '12')", "12"},
        {"return OwnerSetting.Button_1p(0, 1, nil)", "12"},
        {"return OwnerSetting.Button_1p(0, 1, 2.9)", "2"},
        {"return OwnerSetting.Button_1p(0, 4, 9)", "0"},
        {"return OwnerSetting.Button_1p(0)", "2"},
    });
    // Binding sets have 19 positions counted from 0, so 19 is the first position refused. The
    // calls must raise before storing anything, which the checks after this table confirm.
    ExpectErrors({
        {"OwnerSetting.Round({})", "number expected, got table"},
        {"OwnerSetting.SetRound({})", "number expected, got table"},
        {"OwnerSetting.Difficulty(true)", "number expected, got boolean"},
        {"OwnerSetting.CoinMode(2, 'x')", "number expected, got string"},
        {"OwnerSetting.Button_1p(0, 1, {})", "number expected, got table"},
        {"OwnerSetting.Button_1p(19)", "binding position out of range"},
        {"OwnerSetting.SetButton_2p(-1, 3)", "binding position out of range"},
        {"OwnerSetting.CustomizeColorData(38, 0, 0, 5)", "character out of range"},
        {"OwnerSetting.CustomizeColorData(0, 5, 0, 5)", "custom slot out of range"},
        {"OwnerSetting.CustomizeColorData(0, 0, 24, 5)", "colour index out of range"},
        {"OwnerSetting.CustomizeAlternativeColor(-1, 0, true)", "character out of range"},
    });
    // Round and the binding still hold the 2 that the last successful writes cut from 2.9. The
    // coin value is still 1 although CoinMode(2, 'x') had a valid first argument, so both
    // arguments must be checked before either is stored.
    EXPECT_EQ(Settings().GetRound(), 2u);
    EXPECT_EQ(Settings().GetCoinMode(0), 1u);
    EXPECT_EQ(ControllerSettings::GetInstance().GetKeyboardBindings(0)[0], 2);
}

TEST_F(OwnerSettingLibraryTest, BindingsReachTheControllerSettings)
{
    ControllerSettings& controllers = ControllerSettings::GetInstance();
    // SetButton_1p stores 254 for both 300 and -1, while the write through Button_1p keeps the low
    // byte: 260 - 256 = 4. Kinds 2 and 3 reach the same pad bindings, and kind 4 stores nothing,
    // so 77 survives the attempt to write 78. In the text rows, 0x1C8 is 256 + 200 and gives "Up",
    // the text of the default button code 200.
    Expect({
        {"OwnerSetting.SetButton_1p(2, 300, 1) return OwnerSetting.Button_1p(2, 1)", "254"},
        {"OwnerSetting.SetButton_1p(3, -1, 2) return OwnerSetting.Button_1p(3, 3)", "254"},
        {"return OwnerSetting.Button_1p(4, 2, 260)", "4"},
        {"OwnerSetting.SetButton_2p(0, 77, 3) return OwnerSetting.Button_2p(0, 2)", "77"},
        {"OwnerSetting.SetButton_2p(0, 78, 4) return OwnerSetting.Button_2p(0, 3)", "77"},
        {"OwnerSetting.SetButton_2p() return OwnerSetting.Button_2p()", "1"},
        {"return OwnerSetting.GetDefaultButtons(1, 0)[1]", "200"},
        {"return OwnerSetting.GetDefaultButtons()[1]", "35"},
        {"return #OwnerSetting.GetDefaultButtons(2) .. ' ' .. OwnerSetting.GetDefaultButtons(3)[19]", "19 255"},
        {"return #OwnerSetting.GetDefaultButtons(4)", "0"},
        {"return OwnerSetting.GetAllButtons(1, 0)[4]", "205"},
        {"return #OwnerSetting.GetDefaultButtonText(1, 0)", "19"},
        {"return OwnerSetting.GetDefaultButtonText(1, 0)[1] .. OwnerSetting.GetAllButtonText(1, 0)[15]", "Up"},
        {"return OwnerSetting.GetButtonText(0x1C8)", "Up"},
        {"return OwnerSetting.GetButtonText(32, 2, 0)", "Up"},
        {"return OwnerSetting.GetButtonText(32, 4)", ""},
    });
    // Confirms which set each Lua call reached: kind 1 the keyboard bindings, kinds 2 and 3 the
    // pad bindings, with Button_1p on side 0 and Button_2p on side 1. The last check shows that
    // SetButton_2p() without arguments writes code 1 to keyboard position 1.
    EXPECT_EQ(controllers.GetKeyboardBindings(0)[2], 254);
    EXPECT_EQ(controllers.GetPadBindings(0)[3], 254);
    EXPECT_EQ(controllers.GetPadBindings(0)[4], 4);
    EXPECT_EQ(controllers.GetPadBindings(1)[0], 77);
    EXPECT_EQ(controllers.GetKeyboardBindings(1)[1], 1);
}

// A device is offered when it is there and holds a bound code; long names
// are cut to 25 characters.
TEST_F(OwnerSettingLibraryTest, DevicesAreOfferedWithTheirNames)
{
    ControllerSettings& controllers = ControllerSettings::GetInstance();
    // Joins the returned table into one string, so "1,0,0" means that device 1 is offered and
    // devices 2 and 3 are not.
    const auto devices = [this](int side) {
        return RunLua("local d = OwnerSetting.GetAvailableDevices(" + std::to_string(side) +
                      ") return table.concat(d, ',')");
    };
    EXPECT_EQ(devices(0), "0,0,0");
    controllers.RegisterDevice(1, 0, u"Keyboard");
    controllers.SetDefaultBindings(1, 0);
    controllers.RegisterDevice(3, 1, u"Pad");
    controllers.RegisterDevice(2, 0, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    // Device 2 is already registered here but has no bound code, so its flag stays 0 until its
    // default bindings are set. Device 3 goes through the same two steps on side 1.
    EXPECT_EQ(devices(0), "1,0,0");
    controllers.SetDefaultBindings(2, 0);
    EXPECT_EQ(devices(0), "1,1,0");
    EXPECT_EQ(devices(1), "0,0,0");
    controllers.SetDefaultBindings(3, 1);
    EXPECT_EQ(devices(1), "0,0,1");
    // The registered name has 30 characters: the first 25, A to Y, are kept and "..." is added.
    Expect({
        {"return OwnerSetting.GetDeviceName(0, 2)", "ABCDEFGHIJKLMNOPQRSTUVWXY..."},
        {"return OwnerSetting.GetDeviceName(0, 1)", "Keyboard"},
        {"return OwnerSetting.GetDeviceName(0, 4)", ""},
    });
    // The emoji takes two UTF-16 units but counts as one character. With the 24 letters A to X the
    // name is 26 units yet 25 characters, so it stays whole; adding Y makes 26 characters and it
    // is cut. The \U escape takes exactly eight hex digits, so the A after it belongs to the name.
    controllers.RegisterDevice(2, 0, u"\U0001F3AEABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(RunLua("return OwnerSetting.GetDeviceName(0, 2)"), "\U0001F3AEABCDEFGHIJKLMNOPQRSTUVWX");
    controllers.RegisterDevice(2, 0, u"\U0001F3AEABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(RunLua("return OwnerSetting.GetDeviceName(0, 2)"), "\U0001F3AEABCDEFGHIJKLMNOPQRSTUVWX...");
}

TEST_F(OwnerSettingLibraryTest, DisplaySizesComeFromTheDisplayDevice)
{
    // Without a device the library must still answer, with 0 modes and -1 for the selectable mode,
    // rather than raise.
    Renderer::GetInstance().SetDevice(nullptr);
    Expect({
        {"return OwnerSetting.GetMaxSelectableDisplayModeNum()", "0"},
        {"return OwnerSetting.GetSelectableDisplayMode()", "-1"},
    });
    Renderer::GetInstance().SetDevice(std::make_unique<halde::HdDevice>(std::make_unique<tarn_test::FakeDevice>()));
    Expect({
        {"return OwnerSetting.GetMaxSelectableDisplayModeNum()", "8"},
        {"return OwnerSetting.GetSelectableDisplayMode()", "208"},
    });
    // The renderer is a singleton and owns the fake device, so it is released here to keep it from
    // reaching later tests.
    Renderer::GetInstance().SetDevice(nullptr);
}

} // namespace
} // namespace application
