/*
 * Runs posted writes one at a time on a thread of its own and repeats a failing one until it is
 * stored or shutdown runs out of time. Post and WaitUntilWritten meet the thread at one mutex and
 * one condition variable, which guard the queue and its counters. The writes, the recovery step
 * and the idle step run on that thread with the mutex released.
 */
#include "middleware/client/lobby/store/LobbyStoreWriter.h"

#include <algorithm>
#include <utility>

#include "halde/HdDebuggerLog.h"

namespace middleware::client::lobby {

LobbyStoreWriter::LobbyStoreWriter(std::string label, Recover recover, Idle idle)
    : m_Label(std::move(label)), m_Recover(std::move(recover)), m_Idle(std::move(idle))
{
    // Started in the body, after every member is initialised, because RunQueue uses them at once.
    m_Thread = std::thread([this] { RunQueue(); });
}

LobbyStoreWriter::~LobbyStoreWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
        m_StopDeadline = std::chrono::steady_clock::now() + kShutdownGrace;
    }
    m_Changed.notify_all();
    m_Thread.join();
}

void LobbyStoreWriter::Post(Write write)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Queue.push_back(std::move(write));
        ++m_PostedCount;
    }
    // Waiters in WaitUntilWritten share this condition variable, so waking just one thread might
    // miss the queue's.
    m_Changed.notify_all();
}

bool LobbyStoreWriter::WaitUntilWritten(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The target is fixed here, so later posts don't lengthen the wait: with 7 posted and 5 done,
    // it ends at 7.
    const std::uint64_t target = m_PostedCount;
    return m_Changed.wait_for(lock, timeout, [&] { return m_DoneCount >= target; });
}

std::uint64_t LobbyStoreWriter::GetRetriedWriteCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_RetriedCount;
}

void LobbyStoreWriter::RunQueue()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        const auto ready = [this] { return m_Stopping || !m_Queue.empty(); };
        if (!m_Idle) {
            m_Changed.wait(lock, ready);
        } else if (!m_Changed.wait_for(lock, kIdleInterval, ready)) {
            lock.unlock();
            m_Idle();
            lock.lock();
            continue;
        }
        // Reached with an empty queue just when stopping, so shutdown drains the queue first.
        if (m_Queue.empty()) return;
        Write write = std::move(m_Queue.front());
        m_Queue.pop_front();
        lock.unlock();
        const bool stored = RunUntilStored(write);
        lock.lock();
        ++m_DoneCount;
        if (!stored) {
            // With 3 writes still queued behind the failed one, 4 are reported lost; all of them
            // count as done, so waiters are released.
            const std::uint64_t lost = 1 + m_Queue.size();
            m_DoneCount += m_Queue.size();
            m_Queue.clear();
            halde::DebugLogPrintf("> LobbyStoreWriter: %s: gave up %llu unwritten changes at shutdown\n",
                                  m_Label.c_str(), static_cast<unsigned long long>(lost));
        }
        m_Changed.notify_all();
    }
}

bool LobbyStoreWriter::RunUntilStored(const Write& write)
{
    std::chrono::milliseconds delay = kFirstRetryDelay;
    std::string lastError;
    for (std::uint32_t attempt = 1;; ++attempt) {
        std::string error;
        if (write(error)) {
            if (attempt > 1) {
                halde::DebugLogPrintf("> LobbyStoreWriter: %s: write stored after %u attempts\n", m_Label.c_str(),
                                      attempt);
                std::lock_guard<std::mutex> lock(m_Mutex);
                ++m_RetriedCount;
            }
            return true;
        }
        // One line per fault, not one per attempt: a server that is down for
        // a minute would fill the log otherwise.
        if (error != lastError) {
            halde::DebugLogPrintf("> LobbyStoreWriter: %s: write failed (%s); retrying until it is stored\n",
                                  m_Label.c_str(), error.c_str());
            lastError = error;
        }
        std::this_thread::sleep_for(delay);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // Tested after a failure only, so a write that succeeds at its first try is stored
            // even past the deadline.
            if (m_Stopping && std::chrono::steady_clock::now() >= m_StopDeadline) return false;
        }
        // The waits run 50, 100, 200, 400, 800, 1600 and then 2000 ms, where 3200 is capped.
        delay = std::min(delay * 2, kLongestRetryDelay);
        if (m_Recover) m_Recover();
    }
}

} // namespace middleware::client::lobby
