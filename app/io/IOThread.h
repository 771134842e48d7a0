#pragma once

#include <cstddef>

#include "halde/HdThread.h"

namespace application {

class IOJobQueue;

// One of the four threads that run the I/O queue's jobs. It waits on the
// queue while there is nothing to do and ends when asked to stop (seen
// between two jobs) or when the queue is shut down.
class IOThread final : public halde::HdThread {
public:
    static constexpr std::size_t kStackSize = 64 * 1024;
    // I/O threads run one priority step above the thread that starts them.
    static constexpr int kPriorityOffset = 1;

    explicit IOThread(IOJobQueue& queue) : halde::HdThread(kStackSize), m_Queue(&queue) {}
    ~IOThread() override { Join(); }

protected:
    int Run() override;
    void Wake() override;

private:
    IOJobQueue* m_Queue;
};

} // namespace application
