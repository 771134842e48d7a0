#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "IOTestSupport.h"
#include "app/io/WaitableEvent.h"

namespace application {
namespace {

TEST(WaitableEventTest, SetHoldsUntilResetAndAPulseNobodyWaitsForIsLost)
{
    WaitableEvent event;
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));

    event.Pulse();
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(0));
    // A pulse also ends a set state.
    event.Set();
    event.Pulse();
    EXPECT_FALSE(event.IsSet());
}

TEST(WaitableEventTest, PulseWakesAWaiterWithoutLeavingTheEventSet)
{
    WaitableEvent event;
    std::atomic<bool> woken{false};
    std::thread waiter([&] {
        event.Wait();
        woken = true;
    });
    // The waiter may not be waiting yet: pulse until it has been woken.
    EXPECT_TRUE(io_test::WaitUntil([&] {
        event.Pulse();
        return woken.load();
    }));
    waiter.join();
    EXPECT_FALSE(event.IsSet());
}

} // namespace
} // namespace application
