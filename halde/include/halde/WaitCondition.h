#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "halde/HdRecursiveLock.h"

namespace halde {

// A condition on which threads holding a recursive lock wait until another
// thread wakes them all. Waiting releases the guard's lock completely and
// takes it back to the same depth. A wait returns only after a NotifyAll that
// came after it began: there are no spurious returns.
class WaitCondition {
public:
    WaitCondition() = default;
    WaitCondition(const WaitCondition&) = delete;
    WaitCondition& operator=(const WaitCondition&) = delete;

    void Wait(HdLockGuard& guard);
    void NotifyAll();

    int GetWaitingCount() const;

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Condition;
    std::uint64_t m_Generation = 0;
    int m_WaitingCount = 0;
};

} // namespace halde
