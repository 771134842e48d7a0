#include "app/main/GameRendererEnvironment.h"

#include <gtest/gtest.h>

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/transport/OskDevice.h"
#include "app/replay/ReplayFile.h"
#include "app/save/OwnerSetting.h"

namespace application {
namespace {

// The frame loop's questions reach the subsystems that own the answers.
TEST(GameRendererEnvironmentTest, AnswersComeFromOnlinePlayReplayAndOwnerSettings)
{
    GameRendererEnvironment& environment = GameRendererEnvironment::GetInstance();
    OnlineMatchingImpl& online = OnlineMatchingImpl::GetInstance();

    online.SetWatchGameRunningForTesting(true);
    online.SetFrameSkipAllowedForTesting(true);
    EXPECT_TRUE(environment.IsWatchGameRunning());
    EXPECT_TRUE(environment.IsFrameSkipAllowed());
    online.SetWatchGameRunningForTesting(false);
    online.SetFrameSkipAllowedForTesting(false);
    EXPECT_FALSE(environment.IsWatchGameRunning());
    EXPECT_FALSE(environment.IsFrameSkipAllowed());

    ReplayFile::GetInstance().SetPendingCatchUpPasses(3);
    EXPECT_EQ(environment.TakePendingCatchUpPasses(), 3);
    EXPECT_EQ(environment.TakePendingCatchUpPasses(), 0);

    OwnerSetting::GetInstance().SetFrameRateMethod(0);
    EXPECT_EQ(environment.GetFrameRateMethod(), 0u);
    OwnerSetting::GetInstance().SetFrameRateMethod(OwnerSetting::kDefaultFrameRateMethod);
    EXPECT_EQ(environment.GetFrameRateMethod(), OwnerSetting::kDefaultFrameRateMethod);

}

// The frame loop's close at exit asks the program's device to go down and
// waits while it does: an idle device starts no close; one that was on its
// way up goes down and is idle after one step of its state machine.
TEST(GameRendererEnvironmentTest, OnlineDeviceCloseGoesThroughTheProgramsDevice)
{
    GameRendererEnvironment& environment = GameRendererEnvironment::GetInstance();
    OskDevice& osk = OskDevice::GetInstance();
    ASSERT_EQ(osk.GetStatus(), OnlineDevice::kStatusIdle);
    environment.RequestOnlineDeviceClose();
    EXPECT_FALSE(environment.IsOnlineDeviceClosing());

    EXPECT_EQ(osk.Up(), OnlineDevice::kStatusIdle);
    environment.RequestOnlineDeviceClose();
    EXPECT_TRUE(environment.IsOnlineDeviceClosing());
    osk.StepStateMachine();
    EXPECT_FALSE(environment.IsOnlineDeviceClosing());
    EXPECT_EQ(osk.GetStatus(), OnlineDevice::kStatusIdle);
}

} // namespace
} // namespace application
