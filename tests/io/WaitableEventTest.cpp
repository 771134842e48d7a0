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

// Makes a condition true and pulses the event at the moment a wait begins:
// after the waiter's own look at the condition, before it waits.
class SignalAsWaitBegins final : public WaitableEvent::WaitObserver {
public:
    explicit SignalAsWaitBegins(std::atomic<bool>& condition) : m_Condition(&condition) {}
    void OnWaitBegins(WaitableEvent& event) override
    {
        m_Condition->store(true);
        event.Pulse();
    }
    void OnWaitEnds(WaitableEvent&, bool woken) override { m_Woken = woken; }
    void OnSignalled(WaitableEvent&) override {}

    bool m_Woken = false;

private:
    std::atomic<bool>* m_Condition;
};

// The lost wake-up: a pulse between a look at the condition and the wait
// is lost to Wait, which sleeps its full time, but not to WaitUntil.
TEST(WaitableEventTest, ConditionSignalledBetweenTheLookAndTheWaitIsSeenAtOnce)
{
    WaitableEvent event;
    std::atomic<bool> condition{false};
    SignalAsWaitBegins observer(condition);
    WaitableEvent::SetWaitObserverForTesting(&observer);

    ASSERT_FALSE(condition.load());
    EXPECT_FALSE(event.Wait(1)) << "a pulse before the wait is lost to Wait";
    EXPECT_FALSE(observer.m_Woken);

    condition = false;
    ASSERT_FALSE(condition.load());
    // Were the pulse lost here too, the wait would time out after a minute.
    EXPECT_TRUE(event.WaitUntil([&] { return condition.load(); }, 60'000));
    EXPECT_TRUE(observer.m_Woken);
    WaitableEvent::SetWaitObserverForTesting(nullptr);
}

// WaitAndReset takes a Set and resets in one step; a Set after that is kept.
TEST(WaitableEventTest, WaitAndResetConsumesOneSetAndKeepsTheNext)
{
    WaitableEvent event;
    event.Set();
    EXPECT_TRUE(event.WaitAndReset(0));
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.WaitAndReset(0));
    event.Set();
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(event.WaitAndReset(0));
}

} // namespace
} // namespace application
