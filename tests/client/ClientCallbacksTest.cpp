/*
 * Checks how client callbacks and call results travel from the thread that posts them to the
 * handlers. Post and PostCallResult queue a record, and a later RunCallbacks or TryRunCallbacks
 * delivers it on the pumping thread. ClientCallback registers a handler for one record type for as
 * long as it lives, while ClientCallResult waits for the single result of one issued handle. The
 * tests with threads use gates and joins to fix the order of events, including what happens when a
 * handler is removed or a pump is attempted during a delivery.
 */
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientCallback.h"
#include "middleware/client/ClientCallbacks.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client {
namespace {

// Ping and Pong have the same shape on purpose: a handler is chosen by the record's type, not its
// content.
struct Ping {
    int m_Value = 0;
};
struct Pong {
    int m_Value = 0;
};
struct Answer {
    int m_Value = 0;
};

// A one-shot gate between two threads; Wait gives up after a generous bound.
class Gate {
public:
    void Open()
    {
        // The flag is set under the mutex, so an Open that comes before Wait is not lost.
        // Notifying under it as well keeps a waiter from leaving Wait before notify_all has
        // returned.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_FlgOpen = true;
        m_Condition.notify_all();
    }
    bool Wait(std::chrono::milliseconds bound = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The predicate covers both a gate that is already open and a spurious wakeup; the result
        // is false only if the gate is still closed when the bound runs out.
        return m_Condition.wait_for(lock, bound, [&] { return m_FlgOpen; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    bool m_FlgOpen = false;
};

TEST(ClientCallbacksTest, RegistrantsOfOneTypeRunInRegistrationOrderOnlyInsideThePumpOnItsThread)
{
    // Declared ahead of the registrants, so it is destroyed after them and is still there when
    // they unregister.
    ClientCallbacks callbacks;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    ClientCallback<Ping> first(callbacks, [&](const Ping& ping) {
        calls.push_back("first " + std::to_string(ping.m_Value));
        threads.push_back(std::this_thread::get_id());
    });
    ClientCallback<Ping> second(callbacks, [&](const Ping& ping) {
        calls.push_back("second " + std::to_string(ping.m_Value));
        threads.push_back(std::this_thread::get_id());
    });
    ClientCallback<Pong> other(callbacks, [&](const Pong&) { calls.push_back("pong"); });

    std::thread poster([&] {
        callbacks.Post(Ping{1});
        callbacks.Post(Pong{});
        callbacks.Post(Ping{2});
    });
    // The join makes sure all three records are queued before the check, so an empty list means
    // that posting does not deliver.
    poster.join();
    EXPECT_TRUE(calls.empty()) << "nothing is delivered before a pump";

    std::thread::id pumpThread;
    std::thread pump([&] {
        pumpThread = std::this_thread::get_id();
        callbacks.RunCallbacks();
    });
    pump.join();
    // Records go out in posting order, and each reaches all registrants of its type before the
    // next record starts.
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second 1", "pong", "first 2", "second 2"}));
    for (const std::thread::id& thread : threads) EXPECT_EQ(thread, pumpThread);
}

TEST(ClientCallbacksTest, HandlerUnregisteringItselfAndAnotherTakesEffectAtOnce)
{
    ClientCallbacks callbacks;
    std::vector<std::string> calls;
    std::unique_ptr<ClientCallback<Ping>> self;
    std::unique_ptr<ClientCallback<Ping>> later;
    std::unique_ptr<ClientCallback<Ping>> keeper;
    self = std::make_unique<ClientCallback<Ping>>(callbacks, [&](const Ping&) {
        calls.push_back("self");
        // Ends the handler's own object and the next registrant's.
        later.reset();
        // Comes last because it ends the object whose handler is running; no captured reference is
        // used after it.
        self.reset();
    });
    later = std::make_unique<ClientCallback<Ping>>(callbacks, [&](const Ping&) { calls.push_back("later"); });
    keeper = std::make_unique<ClientCallback<Ping>>(callbacks, [&](const Ping&) { calls.push_back("keeper"); });

    callbacks.Post(Ping{});
    callbacks.Post(Ping{});
    callbacks.RunCallbacks();
    // Two records were posted. self runs for the first one only, later for neither, though it was
    // registered when both were posted, and keeper for both.
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "keeper", "keeper"}));
}

TEST(ClientCallbacksTest, UnregisterFromAnotherThreadWaitsForTheRunningDelivery)
{
    ClientCallbacks callbacks;
    Gate handlerEntered;
    Gate destroyerStarted;
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyedDuringHandler{false};
    // Registered for Pong while the running delivery is a Ping, so the destructor has to wait for
    // a delivery of another type too.
    auto victim = std::make_unique<ClientCallback<Pong>>(callbacks, [](const Pong&) {});
    ClientCallback<Ping> blocker(callbacks, [&](const Ping&) {
        handlerEntered.Open();
        ASSERT_TRUE(destroyerStarted.Wait());
        // A destructor that did not wait would finish in this window.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        destroyedDuringHandler = destroyed.load();
    });
    callbacks.Post(Ping{});
    std::thread pump([&] { callbacks.RunCallbacks(); });
    ASSERT_TRUE(handlerEntered.Wait());
    std::thread destroyer([&] {
        // Opened just before the reset, so the handler's sleep begins when the destructor is about
        // to run.
        destroyerStarted.Open();
        victim.reset();
        destroyed = true;
    });
    pump.join();
    destroyer.join();
    EXPECT_FALSE(destroyedDuringHandler);
    EXPECT_TRUE(destroyed);
}

TEST(ClientCallbacksTest, PumpGuardKeepsDeliveriesApartAndLetsTheLockHolderPump)
{
    ClientCallbacks callbacks;
    std::vector<int> values;
    // An empty optional means the nested call never ran, which a plain bool could not tell apart
    // from a pump that returned false.
    std::optional<bool> nestedPump;
    ClientCallback<Ping> recorder(callbacks, [&](const Ping& ping) {
        values.push_back(ping.m_Value);
        // Only value 1 posts and pumps again; without this test each delivery would queue another
        // record.
        if (ping.m_Value == 1) {
            callbacks.Post(Ping{2});
            nestedPump = callbacks.RunCallbacks();
        }
    });

    // A pump from inside a handler returns at once; the record posted there
    // waits for the next pump.
    callbacks.Post(Ping{1});
    EXPECT_TRUE(callbacks.RunCallbacks());
    EXPECT_EQ(nestedPump, std::optional<bool>(false));
    EXPECT_EQ(values, (std::vector<int>{1}));

    // The lock's holder outside a delivery may pump.
    {
        // This thread already holds the lock when it pumps, so RunCallbacks must not block on its
        // own caller here.
        ClientCallbacks::ScopedLock lock(callbacks);
        EXPECT_TRUE(callbacks.RunCallbacks());
    }
    EXPECT_EQ(values, (std::vector<int>{1, 2}));
}

TEST(ClientCallbacksTest, TryRunCallbacksReturnsAtOnceDuringAnotherThreadsPump)
{
    ClientCallbacks callbacks;
    Gate handlerEntered;
    Gate tried;
    int delivered = 0;
    ClientCallback<Ping> blocker(callbacks, [&](const Ping&) {
        ++delivered;
        handlerEntered.Open();
        ASSERT_TRUE(tried.Wait());
    });
    callbacks.Post(Ping{});
    std::thread pump([&] { callbacks.RunCallbacks(); });
    ASSERT_TRUE(handlerEntered.Wait());
    // Posted while the first record is still being handled. The running pump does not take it up,
    // so the count is 1 after the join and 2 after the next pump.
    callbacks.Post(Ping{});
    EXPECT_FALSE(callbacks.TryRunCallbacks());
    tried.Open();
    pump.join();
    EXPECT_EQ(delivered, 1);
    // The gate is still open from before, so the handler passes its wait at once when it runs on
    // this thread.
    EXPECT_TRUE(callbacks.TryRunCallbacks());
    EXPECT_EQ(delivered, 2);
}

TEST(ClientCallbacksTest, CallResultFiresOnceWithItsFailureFlagToItsOneHolder)
{
    ClientCallbacks callbacks;
    std::vector<std::string> calls;
    ClientCallResult<Answer> holder(callbacks);
    ClientCallResult<Answer> otherHolder(callbacks);

    // Issued handles are distinct and never 0, which leaves 0 free to mean that no call was made.
    const std::uint64_t first = callbacks.IssueCall();
    const std::uint64_t second = callbacks.IssueCall();
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    holder.Set(first, [&](const Answer& a, bool io) { calls.push_back("first " + std::to_string(a.m_Value) + (io ? " io" : "")); });
    // A second Set drops the first call: its result is never delivered.
    holder.Set(second, [&](const Answer& a, bool io) { calls.push_back("second " + std::to_string(a.m_Value) + (io ? " io" : "")); });
    EXPECT_TRUE(holder.IsActive());
    // Handle 0: no call was issued, nothing registers, the old call is dropped.
    otherHolder.Set(0, [&](const Answer&, bool) { calls.push_back("zero"); });
    EXPECT_FALSE(otherHolder.IsActive());

    // The holder has moved on to the second handle, so this result finds nobody.
    callbacks.PostCallResult(first, Answer{1}, false);
    callbacks.PostCallResult(second, Answer{2}, true);
    callbacks.PostCallResult(second, Answer{3}, false); // a second result for a handle fires nothing
    callbacks.PostCallResult(0, Answer{4}, false);
    callbacks.PostCallResult(callbacks.IssueCall(), Answer{5}, false); // nobody holds it
    callbacks.RunCallbacks();
    // Of the five results posted, just the first one for the second handle arrives, with its
    // failure flag set; the delivery also ends the registration, so the holder is inactive
    // afterwards.
    EXPECT_EQ(calls, (std::vector<std::string>{"second 2 io"}));
    EXPECT_FALSE(holder.IsActive());
}

} // namespace
} // namespace middleware::client
