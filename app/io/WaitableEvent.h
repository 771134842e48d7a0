#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace application {

// A manually reset event with the operations of the UI kit's event object,
// which the sprite texture fill uses: Set signals it until Reset; Pulse wakes
// the threads waiting at that moment and leaves it reset (a pulse nobody
// waits for is lost); Wait returns when it is signalled or pulsed, or when
// the time limit passes.
//
// Because a pulse is lost when nobody waits, a thread that waits for a
// condition another thread sets waits with WaitUntil: the condition is
// checked under the event's lock, so a change followed by Set or Pulse that
// lands between the caller's own look and the wait still ends the wait.
class WaitableEvent {
public:
    static constexpr std::int64_t kInfinite = -1;

    // Tests: sees every wait of every event begin (before the event's lock
    // is taken) and end, and every Set and Pulse (after it took effect), so
    // that a test can place a signal exactly between a waiter's look at its
    // condition and its wait. Installed while no event is used; it must
    // outlive every thread that may still be inside a wait.
    class WaitObserver {
    public:
        virtual ~WaitObserver() = default;
        virtual void OnWaitBegins(WaitableEvent& event) = 0;
        // woken: the wait ended by its event or condition, not by time.
        virtual void OnWaitEnds(WaitableEvent& event, bool woken) = 0;
        virtual void OnSignalled(WaitableEvent& event) = 0;
    };
    static void SetWaitObserverForTesting(WaitObserver* observer);

    WaitableEvent() = default;
    WaitableEvent(const WaitableEvent&) = delete;
    WaitableEvent& operator=(const WaitableEvent&) = delete;

    void Set();
    void Reset();
    void Pulse();
    // True when woken by Set or Pulse, false when the time ran out.
    bool Wait(std::int64_t timeoutMilliseconds = kInfinite);
    // Like Wait, and resets the event in the same step, so that a Set that
    // comes after the waiter woke is kept for its next wait.
    bool WaitAndReset(std::int64_t timeoutMilliseconds = kInfinite);
    // Waits until the condition holds; it is tested under the event's lock,
    // first at once and then whenever the event is set or pulsed. True when
    // it holds, false when the time ran out.
    template <class Condition>
    bool WaitUntil(Condition condition, std::int64_t timeoutMilliseconds = kInfinite);

    bool IsSet() const;

private:
    template <class Woken>
    bool WaitLocked(std::unique_lock<std::mutex>& lock, Woken woken, std::int64_t timeoutMilliseconds);
    void NoteWaitBegins();
    void NoteWaitEnds(bool woken);
    void NoteSignalled();

    static std::atomic<WaitObserver*> s_Observer;

    mutable std::mutex m_Mutex;
    std::condition_variable m_Condition;
    bool m_FlgSignalled = false;
    // Counts pulses, so that a waiter sees one that came while it waited.
    std::uint64_t m_PulseCount = 0;
};

template <class Woken>
bool WaitableEvent::WaitLocked(std::unique_lock<std::mutex>& lock, Woken woken, std::int64_t timeoutMilliseconds)
{
    if (timeoutMilliseconds < 0) {
        m_Condition.wait(lock, woken);
        return true;
    }
    return m_Condition.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), woken);
}

template <class Condition>
bool WaitableEvent::WaitUntil(Condition condition, std::int64_t timeoutMilliseconds)
{
    NoteWaitBegins();
    bool held;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        held = WaitLocked(lock, condition, timeoutMilliseconds);
    }
    NoteWaitEnds(held);
    return held;
}

} // namespace application
