#pragma once

namespace application {

// A piece of blocking work for the I/O threads. The queue owns a job from the
// moment it is enqueued and deletes it after it ran, or unrun when the job is
// discarded (cancel, shutdown); a job's destructor is where it learns that.
class IOJobBase {
public:
    IOJobBase() = default;
    IOJobBase(const IOJobBase&) = delete;
    IOJobBase& operator=(const IOJobBase&) = delete;
    virtual ~IOJobBase() = default;

    // Runs on an I/O thread without the queue's lock.
    virtual void Run() = 0;
};

} // namespace application
