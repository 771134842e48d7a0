#pragma once

#include <deque>
#include <memory>
#include <semaphore>

#include "app/core/RendererCallable.h"
#include "halde/HdRecursiveLock.h"
#include "halde/WaitCondition.h"

namespace application {

// Device tasks posted from threads other than the main thread, run by the
// game thread once a frame. At most kSlotCount tasks wait at a time; a poster
// that finds no free slot waits until the game thread drains the queue.
class RendererTaskQueue {
public:
    static constexpr int kSlotCount = 256;

    RendererTaskQueue() = default;
    ~RendererTaskQueue();
    RendererTaskQueue(const RendererTaskQueue&) = delete;
    RendererTaskQueue& operator=(const RendererTaskQueue&) = delete;

    // Takes ownership; waits without time limit for a free slot.
    void Post(std::unique_ptr<RendererCallable> task);
    // Runs and deletes every pending task in posting order, then wakes the
    // queue's waiters.
    void RunAll(halde::HdDevice* device);
    // Deletes every pending task without running it, then wakes the waiters.
    void DiscardAll();

    int GetPendingCount();
    halde::WaitCondition& GetCondition() noexcept { return m_Condition; }
    halde::HdRecursiveLock& GetLock() noexcept { return m_Lock; }

private:
    halde::HdRecursiveLock m_Lock;
    std::deque<std::unique_ptr<RendererCallable>> m_Tasks;
    halde::WaitCondition m_Condition;
    std::counting_semaphore<kSlotCount> m_Slots{kSlotCount};
};

} // namespace application
