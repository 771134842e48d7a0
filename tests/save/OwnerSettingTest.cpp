/*
 * Pins down how OwnerSetting bounds its values and how they reach sound and display. Bad values
 * are handled on two routes: Validate puts back what the plain setters left out of range, while
 * the Assign methods bound a value as they store it and return the result. The two routes can give
 * different answers for the same input. Only the reset test touches the shared instance; the
 * others build their own objects. The apply functions are checked through recorded calls,
 * including their order.
 */
#include "app/save/OwnerSetting.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/save/DisplayModeSize.h"
#include "app/save/OwnerSettingApply.h"
#include "tarn_test/FakeDevice.h"

namespace application {
namespace {

using Entry = OwnerSetting::OnlineTeamEntry;

TEST(OwnerSettingTest, FirstStartDefaultsAskForAFixedRateFullScreen720p)
{
    OwnerSetting settings;
    EXPECT_EQ(settings.GetLanguage(), settings.GetDefaultLanguage());
    EXPECT_EQ(settings.GetLanguage(), 1u);
    EXPECT_EQ(settings.GetDisplayMode(), 2u);
    EXPECT_EQ(settings.GetResolution(), 5);
    EXPECT_EQ(settings.GetFullScreenResolution(), 8);
    EXPECT_EQ(settings.GetBattleRoundTime(), 60u);
    EXPECT_NE(settings.GetFrameRateMethod(), 0u);
    for (std::uint32_t volume : {settings.GetBGMVolume(), settings.GetAMBIENCEVolume(), settings.GetVOICEVolume(),
                                 settings.GetSEVolume(), settings.GetVOICECHATVolume()}) {
        EXPECT_EQ(volume, 10u);
    }
    EXPECT_EQ(settings.GetCoinMode(0), 1u);
    EXPECT_EQ(settings.GetCoinMode(1), 1u);
    EXPECT_TRUE(settings.IsContinueEnable());
    EXPECT_TRUE(settings.IsSeparateCoinSlot());
    EXPECT_TRUE(settings.IsAttractModeSound());
    EXPECT_FALSE(settings.IsFreePlay());
    EXPECT_EQ(settings.GetInputDelayFrame(), 2u);
    // An unset team is made of default entries, the same state Validate falls back to for a broken
    // team.
    for (const Entry& entry : settings.GetOnlineTeam()) EXPECT_EQ(entry, Entry{});

    int width = 0;
    int height = 0;
    // The resolution is a display mode number, so 5 has to go through GetDisplayModeSize before it
    // can be compared with 1280 by 720.
    GetDisplayModeSize(settings.GetResolution(), width, height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
}

TEST(OwnerSettingTest, ResetRestoresTheLanguageFromItsSecondCopy)
{
    // The shared instance keeps its state after this test, with both languages left at 6. A test
    // that needs first start values must build its own object.
    OwnerSetting& settings = OwnerSetting::GetInstance();
    // 6 differs from the first start value 1 and from the 3 set next, so only a copy of the
    // default language can give 6 after the reset.
    settings.SetDefaultLanguage(6);
    settings.SetLanguage(3);
    settings.SetFrameRateMethod(0);
    settings.SetDisplayMode(0);
    settings.SetResolution(11);
    settings.SetCheat(true);
    // The last and the first custom colour are changed, one through a value and one through its
    // flag, so a reset that misses either end of the table fails.
    settings.FindCustomColor(37, 4)->m_Values[23] = 30;
    settings.FindCustomColor(0, 0)->m_FlgAlternative = true;

    settings.SetDefault();

    EXPECT_EQ(settings.GetLanguage(), 6u);
    EXPECT_EQ(settings.GetDefaultLanguage(), 6u);
    EXPECT_EQ(settings.GetFrameRateMethod(), OwnerSetting::kDefaultFrameRateMethod);
    EXPECT_EQ(settings.GetDisplayMode(), OwnerSetting::kDefaultDisplayMode);
    EXPECT_EQ(settings.GetResolution(), OwnerSetting::kDefaultResolution);
    EXPECT_FALSE(settings.IsCheat());
    EXPECT_EQ(*settings.FindCustomColor(37, 4), OwnerSetting::CustomColor{});
    EXPECT_EQ(*settings.FindCustomColor(0, 0), OwnerSetting::CustomColor{});
}

TEST(OwnerSettingTest, CustomColoursExistOnlyForTheirCharactersAndSlots)
{
    OwnerSetting settings;
    // Characters run from 0 to 37 and slots from 0 to 4. Both corners must be found, and one step
    // outside on either side must give null, not a neighbouring entry.
    EXPECT_NE(settings.FindCustomColor(0, 0), nullptr);
    EXPECT_NE(settings.FindCustomColor(37, 4), nullptr);
    EXPECT_EQ(settings.FindCustomColor(38, 0), nullptr);
    EXPECT_EQ(settings.FindCustomColor(0, 5), nullptr);
    EXPECT_EQ(settings.FindCustomColor(-1, 0), nullptr);
    EXPECT_EQ(settings.FindCustomColor(0, -1), nullptr);
}

// One setting written out of or at the edge of its range, and what the
// validation pass leaves.
struct ValidationCase {
    const char* m_Name;
    std::function<void(OwnerSetting&)> m_Set;
    // 64 bits wide, so signed and unsigned settings pass through unchanged: resolution -3 stays
    // -3, and an unsigned 4294967295 would not be mistaken for -1.
    std::function<std::int64_t(const OwnerSetting&)> m_Get;
    std::int64_t m_Expected;
};

// A value out of range goes back to its default, not to the nearest limit: brightness 51 becomes
// 0, not 50. The limits themselves are valid, so rows such as brightness -50 and 50 expect no
// change.
std::vector<ValidationCase> MakeValidationCases()
{
    using S = OwnerSetting;
    // Turns -1 into 4294967295, which an unsigned setting must treat as too large. The lambdas
    // capture it by copy because they outlive this function.
    auto u = [](std::int64_t value) { return static_cast<std::uint32_t>(value); };
    // The ranges are not uniform. Round time 0 and language 0 are kept, but round 0 becomes 2.
    // Resolution is bounded only from above: 12 becomes 5, while 0 and -3 stay. Custom colour
    // values are not bounded, so 99 stays.
    std::vector<ValidationCase> cases = {
        {"display mode 7", [](S& s) { s.SetDisplayMode(7); }, [](const S& s) { return s.GetDisplayMode(); }, 2},
        {"display mode 1", [](S& s) { s.SetDisplayMode(1); }, [](const S& s) { return s.GetDisplayMode(); }, 1},
        {"display mode -1", [u](S& s) { s.SetDisplayMode(u(-1)); }, [](const S& s) { return s.GetDisplayMode(); }, 2},
        {"brightness -51", [](S& s) { s.SetBrightness(-51); }, [](const S& s) { return s.GetBrightness(); }, 0},
        {"brightness -50", [](S& s) { s.SetBrightness(-50); }, [](const S& s) { return s.GetBrightness(); }, -50},
        {"brightness 50", [](S& s) { s.SetBrightness(50); }, [](const S& s) { return s.GetBrightness(); }, 50},
        {"brightness 51", [](S& s) { s.SetBrightness(51); }, [](const S& s) { return s.GetBrightness(); }, 0},
        {"round time 100", [](S& s) { s.SetBattleRoundTime(100); }, [](const S& s) { return s.GetBattleRoundTime(); },
         60},
        {"round time 0", [](S& s) { s.SetBattleRoundTime(0); }, [](const S& s) { return s.GetBattleRoundTime(); }, 0},
        {"coin mode 0", [](S& s) { s.SetCoinMode(0, 5); }, [](const S& s) { return s.GetCoinMode(0); }, 1},
        {"coin mode 11", [](S& s) { s.SetCoinMode(5, 11); }, [](const S& s) { return s.GetCoinMode(1); }, 1},
        {"coin mode 10", [](S& s) { s.SetCoinMode(10, 1); }, [](const S& s) { return s.GetCoinMode(0); }, 10},
        {"language 9", [](S& s) { s.SetLanguage(9); }, [](const S& s) { return s.GetLanguage(); }, 1},
        {"language 0", [](S& s) { s.SetLanguage(0); }, [](const S& s) { return s.GetLanguage(); }, 0},
        {"difficulty 5", [](S& s) { s.SetDifficulty(5); }, [](const S& s) { return s.GetDifficulty(); }, 2},
        {"training limit 11", [](S& s) { s.SetTrainingLimit(11); }, [](const S& s) { return s.GetTrainingLimit(); },
         7},
        {"versus limit -1", [u](S& s) { s.SetVersusLimit(u(-1)); }, [](const S& s) { return s.GetVersusLimit(); }, 0},
        {"select time 61", [](S& s) { s.SetAvatarSelectTime(61); }, [](const S& s) { return s.GetAvatarSelectTime(); },
         60},
        {"BGM volume 21", [](S& s) { s.SetBGMVolume(21); }, [](const S& s) { return s.GetBGMVolume(); }, 10},
        {"SE volume 20", [](S& s) { s.SetSEVolume(20); }, [](const S& s) { return s.GetSEVolume(); }, 20},
        {"voice chat -1", [u](S& s) { s.SetVOICECHATVolume(u(-1)); },
         [](const S& s) { return s.GetVOICECHATVolume(); }, 10},
        {"round 0", [](S& s) { s.SetRound(0); }, [](const S& s) { return s.GetRound(); }, 2},
        {"round 4", [](S& s) { s.SetRound(4); }, [](const S& s) { return s.GetRound(); }, 2},
        {"scaling 4", [](S& s) { s.SetScaling(4); }, [](const S& s) { return s.GetScaling(); }, 0},
        {"resolution 12", [](S& s) { s.SetResolution(12); }, [](const S& s) { return s.GetResolution(); }, 5},
        {"resolution 0", [](S& s) { s.SetResolution(0); }, [](const S& s) { return s.GetResolution(); }, 0},
        {"resolution -3", [](S& s) { s.SetResolution(-3); }, [](const S& s) { return s.GetResolution(); }, -3},
        {"full screen 12", [](S& s) { s.SetFullScreenResolution(12); },
         [](const S& s) { return s.GetFullScreenResolution(); }, 8},
        {"icon 183", [](S& s) { s.SetOnlineIcon(183); }, [](const S& s) { return s.GetOnlineIcon(); }, 0},
        {"icon 182", [](S& s) { s.SetOnlineIcon(182); }, [](const S& s) { return s.GetOnlineIcon(); }, 182},
        {"message 20", [](S& s) { s.SetOnlineMessage(20); }, [](const S& s) { return s.GetOnlineMessage(); }, 0},
        {"delay 31", [](S& s) { s.SetInputDelayFrame(31); }, [](const S& s) { return s.GetInputDelayFrame(); }, 2},
        {"delay type 2", [](S& s) { s.SetInputDelayType(2); }, [](const S& s) { return s.GetInputDelayType(); }, 0},
        {"frame rate 2", [](S& s) { s.SetFrameRateMethod(2); }, [](const S& s) { return s.GetFrameRateMethod(); }, 1},
        {"voice 2", [](S& s) { s.SetVoice(2); }, [](const S& s) { return s.GetVoice(); }, 1},
        {"custom colour 99 kept", [](S& s) { s.FindCustomColor(3, 2)->m_Values[5] = 99; },
         [](const S& s) { return s.FindCustomColor(3, 2)->m_Values[5]; }, 99},
    };
    return cases;
}

TEST(OwnerSettingTest, ValidationResetsOutOfRangeValuesAndKeepsTheOthers)
{
    for (const ValidationCase& c : MakeValidationCases()) {
        // A new object for each row, so a bad value from one row cannot affect the next.
        OwnerSetting settings;
        c.m_Set(settings);
        settings.Validate();
        EXPECT_EQ(c.m_Get(settings), c.m_Expected) << c.m_Name;
        // A second pass changes nothing.
        settings.Validate();
        // Also shows that the defaults put in by the first pass are themselves within range.
        EXPECT_EQ(c.m_Get(settings), c.m_Expected) << c.m_Name;
    }
}

struct TeamCase {
    const char* m_Name;
    OwnerSetting::OnlineTeam m_Team;
    bool m_FlgKept;
};

// The team is judged as a whole: one bad entry or a missing member clears all three. Characters 0
// to 37 and colours 0 to 14 pass, so {5, 3} and {1, 1} are fine alone, yet {38, 0} between them
// loses the whole team.
TEST(OwnerSettingTest, OnlineTeamSurvivesValidationOnlyWhole)
{
    const Entry empty{};
    const TeamCase cases[] = {
        {"one member", {{{5, 3, false}, empty, empty}}, false},
        {"three members", {{{5, 3, false}, {0, 14, true}, {37, 0, false}}}, true},
        {"character 38", {{{5, 3, false}, {38, 0, false}, {1, 1, false}}}, false},
        {"colour 15", {{{5, 3, false}, {6, 15, false}, {1, 1, false}}}, false},
        {"character -2", {{{-2, 0, false}, {6, 1, false}, {1, 1, false}}}, false},
        {"empty", {{empty, empty, empty}}, false},
    };
    for (const TeamCase& c : cases) {
        OwnerSetting settings;
        for (int n = 0; n < 3; ++n) settings.SetOnlineTeamEntry(n, c.m_Team[static_cast<std::size_t>(n)]);
        settings.Validate();
        // For the team that is empty from the start both choices are equal, so its flag makes no
        // difference.
        const OwnerSetting::OnlineTeam expected = c.m_FlgKept ? c.m_Team : OwnerSetting::OnlineTeam{};
        EXPECT_EQ(settings.GetOnlineTeam(), expected) << c.m_Name;
    }
}

// Out-of-range input is bounded at once, and not always as Validate does it. Round time 150 stops
// at the limit 99, while Validate turns 100 into 60; training limit 11 gives 10 here and 7 there.
// Language and difficulty fall back to 1 and 2 instead of stopping at their limits 8 and 4, so one
// common clamp would break these checks.
TEST(OwnerSettingTest, ConvertingSettersBoundToTheirOwnValues)
{
    OwnerSetting settings;
    EXPECT_EQ(settings.AssignBattleRoundTime(150), 99u);
    EXPECT_EQ(settings.GetBattleRoundTime(), 99u);
    EXPECT_EQ(settings.AssignBattleRoundTime(99), 99u);
    EXPECT_EQ(settings.AssignLanguage(9), 1u);
    EXPECT_EQ(settings.AssignLanguage(8), 8u);
    EXPECT_EQ(settings.AssignDifficulty(5), 2u);
    EXPECT_EQ(settings.AssignDifficulty(4), 4u);
    EXPECT_EQ(settings.AssignTrainingLimit(11), 10u);
    // The unsigned form of -1 is capped at 10 here, where Validate resets it to 0.
    EXPECT_EQ(settings.AssignVersusLimit(0xFFFFFFFFu), 10u);
    EXPECT_EQ(settings.GetVersusLimit(), 10u);
}

TEST(OwnerSettingTest, VolumeLevelsBecomeSoundParameters)
{
    // Level 0 gives 0. Higher levels are multiplied by 0.43 but do not fall below 1: level 2 would
    // be 0.86 and gives 1, level 3 gives 1.29.
    const std::pair<std::uint32_t, float> cases[] = {
        {0, 0.0f}, {1, 1.0f}, {2, 1.0f}, {3, 3.0f * 0.43f}, {10, 10.0f * 0.43f}, {20, 20.0f * 0.43f},
    };
    for (const auto& [level, expected] : cases) EXPECT_FLOAT_EQ(GetVolumeParameterValue(level), expected) << level;
    // Plain decimals check the results apart from the products above, with room for float
    // rounding.
    EXPECT_NEAR(GetVolumeParameterValue(3), 1.29f, 1e-6f);
    EXPECT_NEAR(GetVolumeParameterValue(10), 4.3f, 1e-6f);
}

TEST(OwnerSettingTest, ApplySoundVolumesSetsFiveParametersInOrder)
{
    OwnerSetting settings;
    // The five levels lead to five different values, so two swapped parameters show up.
    settings.SetAMBIENCEVolume(3);
    settings.SetBGMVolume(10);
    settings.SetSEVolume(0);
    settings.SetVOICEVolume(1);
    settings.SetVOICECHATVolume(7);
    std::vector<std::pair<std::string, float>> calls;
    // The name arrives as a view and is copied into a std::string, so the record does not depend
    // on the caller's buffer.
    ApplySoundVolumes(settings, [&calls](std::string_view name, float value) { calls.emplace_back(name, value); });

    // Voice chat is not scaled like the others: level 7 is passed on as 7.0, not as 7 * 0.43 =
    // 3.01.
    const std::vector<std::pair<std::string, float>> expected = {
        {"volume_parameter_ambience", 3.0f * 0.43f}, {"volume_parameter_bgm", 10.0f * 0.43f},
        {"volume_parameter_se", 0.0f},               {"volume_parameter_voice", 1.0f},
        {"volume_parameter_voicechat", 7.0f},
    };
    // Compares the floats exactly, so the expected values are written as float products; 1.29f
    // could differ in the last bit.
    EXPECT_EQ(calls, expected);
    EXPECT_NEAR(calls[0].second, 1.29f, 1e-6f);
    EXPECT_NEAR(calls[1].second, 4.3f, 1e-6f);
}

// A device that keeps the display requests.
class DisplayRequestDevice final : public tarn_test::FakeDevice {
public:
    // A size request carries mode -1 and a mode request carries size 0 by 0, so both kinds fit in
    // one list that keeps their order.
    void RequestWindowSize(int width, int height) override { m_Calls.push_back({width, height, -1}); }
    void RequestDisplayMode(int mode) override { m_Calls.push_back({0, 0, mode}); }

    struct Call {
        int m_Width;
        int m_Height;
        int m_Mode;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> m_Calls;
};

TEST(OwnerSettingTest, ApplyDisplaySettingsRequestsSizeAndMode)
{
    OwnerSetting settings;
    settings.SetDisplayMode(1);
    settings.SetResolution(3);
    // One device serves both calls, so the requests add up: two for each call, the size before the
    // mode.
    DisplayRequestDevice device;
    ApplyDisplaySettings(settings, device);
    // Resolution 0 has no size, yet the request is not skipped: the device receives -1 by -1.
    settings.SetResolution(0);
    settings.SetDisplayMode(0);
    ApplyDisplaySettings(settings, device);

    const std::vector<DisplayRequestDevice::Call> expected = {{960, 540, -1}, {0, 0, 1}, {-1, -1, -1}, {0, 0, 0}};
    EXPECT_EQ(device.m_Calls, expected);
}

} // namespace
} // namespace application
