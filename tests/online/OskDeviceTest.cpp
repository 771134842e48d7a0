/*
 * Checks the two steps that close the device: RequestClose takes it to the closing state, and
 * FinishClose takes it from there to idle. The device is a single instance shared by the tests, so
 * each one sets its starting state first.
 */
#include "app/online/OskDevice.h"

#include <gtest/gtest.h>

namespace application {
namespace {

struct CloseCase {
    int stateBefore;
    int stateAfter;
    bool restart;
};

// The frame loop steps frames while the device is closing, so a close asked
// of an idle device must not start one.
TEST(OskDeviceTest, RequestCloseClosesEveryStateButIdle)
{
    // A close asked for in the error state is the one that also requests a restart. Asking again
    // while closing changes nothing.
    const CloseCase cases[] = {
        {OskDevice::kStateIdle, OskDevice::kStateIdle, false},
        {1, OskDevice::kStateClosing, false},
        {2, OskDevice::kStateClosing, false},
        {OskDevice::kStateClosing, OskDevice::kStateClosing, false},
        {OskDevice::kStateError, OskDevice::kStateClosing, true},
    };
    for (const CloseCase& c : cases) {
        OskDevice& device = OskDevice::GetInstance();
        device.SetStateForTesting(c.stateBefore);
        device.RequestClose();
        EXPECT_EQ(device.GetState(), c.stateAfter) << "state " << c.stateBefore;
        EXPECT_EQ(device.IsRestartRequested(), c.restart) << "state " << c.stateBefore;
    }
}

TEST(OskDeviceTest, FinishCloseEndsOnlyAClose)
{
    OskDevice& device = OskDevice::GetInstance();
    // State 2 is open to a close but none was requested, so FinishClose must leave it alone.
    device.SetStateForTesting(2);
    device.FinishClose();
    EXPECT_EQ(device.GetState(), 2);

    device.RequestClose();
    ASSERT_EQ(device.GetState(), OskDevice::kStateClosing);
    device.FinishClose();
    EXPECT_EQ(device.GetState(), OskDevice::kStateIdle);
}

} // namespace
} // namespace application
