#include "app/save/StorageDeviceInfo.h"

#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "SaveTestSupport.h"
#include "app/save/CoinIndicator.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

StorageDeviceInfo MakeInfo(std::optional<std::uint64_t> freeBytes)
{
    return StorageDeviceInfo([freeBytes] { return freeBytes; });
}

TEST(StorageDeviceInfoTest, FreeSpaceIsRoundedUpToWholeKilobytes)
{
    const std::pair<std::optional<std::uint64_t>, std::uint64_t> cases[] = {
        {0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {190 * 1024, 190}, {std::nullopt, 0},
    };
    for (const auto& [bytes, kilobytes] : cases) {
        save_test::CapturingLog log;
        EXPECT_EQ(MakeInfo(bytes).GetFreeSpaceKB(), kilobytes) << bytes.value_or(~0ull);
        EXPECT_EQ(log.Contains("unknown"), !bytes.has_value());
    }
}

TEST(StorageDeviceInfoTest, TheDeviceIsAlwaysThereAndNeverBusy)
{
    StorageDeviceInfo info = MakeInfo(0);
    EXPECT_FALSE(info.IsBusy());
    EXPECT_EQ(info.GetLastResult(), 0);
    EXPECT_TRUE(info.IsDeviceEnabled());
    EXPECT_FALSE(info.IsDeviceUnavailable());
    EXPECT_EQ(info.GetNeedSaveSizeKB(), 190u);
    EXPECT_EQ(info.GetReplayDataSizeKB(), 716u);
}

// The check before saving turns automatic saving off when the save files do
// not fit, and on again when they do. A replay's larger size only changes
// the space reported missing for a replay.
TEST(StorageDeviceInfoTest, TooLittleFreeSpaceTurnsAutoSaveOff)
{
    struct Case {
        std::uint64_t m_FreeKB;
        std::uint64_t m_MissingForSave;
        bool m_FlgAutoSave;
        std::uint64_t m_MissingForReplay;
    };
    const Case cases[] = {
        {0, 190, false, 716}, {100, 90, false, 616}, {189, 1, false, 527},
        {190, 0, true, 526},  {700, 0, true, 16},    {716, 0, true, 0},
    };
    CoinIndicator& coins = CoinIndicator::GetInstance();
    for (const Case& c : cases) {
        StorageDeviceInfo info = MakeInfo(c.m_FreeKB * 1024);
        coins.SetAutoSave(!c.m_FlgAutoSave);
        EXPECT_EQ(info.CheckSaveSpace(coins), c.m_MissingForSave) << c.m_FreeKB;
        EXPECT_EQ(coins.IsAutoSave(), c.m_FlgAutoSave) << c.m_FreeKB;
        EXPECT_EQ(info.GetMissingSpaceKB(info.GetReplayDataSizeKB()), c.m_MissingForReplay) << c.m_FreeKB;
    }
}

TEST(StorageDeviceInfoTest, TheProgramsRecordAsksTheUsersStorage)
{
    tarn_test::ScopedTarnHome home;
    // The storage folder's file system has some room in any test setup.
    EXPECT_GT(StorageDeviceInfo::GetInstance().GetFreeSpaceKB(), 0u);
}

} // namespace
} // namespace application
