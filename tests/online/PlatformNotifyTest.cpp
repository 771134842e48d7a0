/*
 * Checks the listener lists of the notifier and the fixed answers it gives on this platform. A
 * listener is added to numbered lists by reference and drops out of them through its own
 * destruction. The notifier is a single shared instance, so whatever a test adds must be gone
 * again when it ends.
 */
#include "app/onlinebase/PlatformNotify.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/core/Renderer.h"

namespace application {
namespace {

// Keeps the codes it receives, so an empty vector proves that nothing was delivered.
class RecordingListener final : public PlatformNotify::Listener {
public:
    void OnPlatformNotify(int code) override { m_Codes.push_back(code); }
    std::vector<int> m_Codes;
};

TEST(PlatformNotifyTest, AListenerJoinsThroughItsProxyAndLeavesWhenDestroyed)
{
    PlatformNotify& notify = PlatformNotify::GetInstance();
    // List 1 may already hold other listeners, so its count is compared with this starting value.
    const int before = notify.GetListenerCount(1);
    auto listener = std::make_unique<RecordingListener>();
    notify.AddListener(1, *listener);
    notify.AddListener(2, *listener);
    // Lists outside 0 to 2 take nobody.
    notify.AddListener(3, *listener);
    EXPECT_EQ(notify.GetListenerCount(1), before + 1);
    EXPECT_EQ(notify.GetListenerCount(2), 1);
    EXPECT_EQ(notify.GetListenerCount(0), 0);
    EXPECT_EQ(notify.GetListenerCount(3), 0);

    // The main loop's pass delivers nothing on this platform.
    Renderer::GetInstance().CallHooks(Renderer::kHookMainPass);
    EXPECT_TRUE(listener->m_Codes.empty());

    // No removal call is made: destruction alone must take the listener off both lists.
    listener.reset();
    EXPECT_EQ(notify.GetListenerCount(1), before);
    EXPECT_EQ(notify.GetListenerCount(2), 0);
}

TEST(PlatformNotifyTest, ThePlatformAnswersAsOneWithoutAccountsOrDialogs)
{
    PlatformNotify& notify = PlatformNotify::GetInstance();
    // These requests come first, so the answers below also show that they opened no dialog and
    // changed no state.
    notify.OnMainPass();
    notify.OpenSignInDialog(0);
    notify.SetSuspendMode(true);
    notify.SetNoSleep(true);
    notify.OpenControllerDialog();
    EXPECT_TRUE(notify.IsSignedIn(0));
    EXPECT_TRUE(notify.IsGuestSignedIn(1));
    EXPECT_FALSE(notify.IsSignInDialogOpen());
    EXPECT_FALSE(notify.IsSignInChanged(0));
    EXPECT_FALSE(notify.IsSystemOverlayShown());
    EXPECT_EQ(notify.GetPlatformState(), 0);
    EXPECT_EQ(notify.GetSuspendState(), 0);
    EXPECT_EQ(notify.GetSleepState(), 0);
    EXPECT_FALSE(notify.IsControllerDialogOpen());
}

} // namespace
} // namespace application
