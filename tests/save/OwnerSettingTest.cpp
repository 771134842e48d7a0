#include "app/save/OwnerSetting.h"

#include <gtest/gtest.h>

#include "app/save/DisplayModeSize.h"
#include "app/save/ProfileStorage.h"

namespace application {
namespace {

TEST(OwnerSettingTest, FirstStartDefaultsAskForAFixedRateFullScreen720p)
{
    OwnerSetting& settings = OwnerSetting::GetInstance();
    settings.ResetToDefaults();
    EXPECT_NE(settings.GetFrameRate(), 0);
    EXPECT_EQ(settings.GetDisplayMode(), 2);
    int width = 0;
    int height = 0;
    GetDisplayModeSize(settings.GetResolution(), width, height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
}

TEST(OwnerSettingTest, ResetRestoresTheLanguageFromItsSecondCopy)
{
    OwnerSetting& settings = OwnerSetting::GetInstance();
    settings.SetDefaultLanguage(6);
    settings.SetLanguage(3);
    settings.SetFrameRate(0);
    settings.SetDisplayMode(0);
    settings.SetResolution(11);

    settings.ResetToDefaults();

    EXPECT_EQ(settings.GetLanguage(), 6);
    EXPECT_EQ(settings.GetDefaultLanguage(), 6);
    EXPECT_EQ(settings.GetFrameRate(), OwnerSetting::kDefaultFrameRate);
    EXPECT_EQ(settings.GetDisplayMode(), OwnerSetting::kDefaultDisplayMode);
    EXPECT_EQ(settings.GetResolution(), OwnerSetting::kDefaultResolution);
}

TEST(OwnerSettingTest, PreloadWithoutAProfileReportsNoneAndKeepsTheSettings)
{
    OwnerSetting& settings = OwnerSetting::GetInstance();
    settings.ResetToDefaults();
    bool loaded = true;
    ProfileStorage::GetInstance().PreloadDisplaySettings(loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(settings.GetDisplayMode(), OwnerSetting::kDefaultDisplayMode);
    EXPECT_EQ(settings.GetResolution(), OwnerSetting::kDefaultResolution);
}

} // namespace
} // namespace application
