#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace application {

// A manually reset event with the operations of the UI kit's event object,
// which the sprite texture fill uses: Set signals it until Reset; Pulse wakes
// the threads waiting at that moment and leaves it reset (a pulse nobody
// waits for is lost); Wait returns when it is signalled or pulsed, or when
// the time limit passes.
class WaitableEvent {
public:
    static constexpr std::int64_t kInfinite = -1;

    WaitableEvent() = default;
    WaitableEvent(const WaitableEvent&) = delete;
    WaitableEvent& operator=(const WaitableEvent&) = delete;

    void Set();
    void Reset();
    void Pulse();
    // True when woken by Set or Pulse, false when the time ran out.
    bool Wait(std::int64_t timeoutMilliseconds = kInfinite);

    bool IsSet() const;

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Condition;
    bool m_FlgSignalled = false;
    // Counts pulses, so that a waiter sees one that came while it waited.
    std::uint64_t m_PulseCount = 0;
};

} // namespace application
