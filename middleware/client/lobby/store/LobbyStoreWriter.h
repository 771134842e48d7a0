#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace middleware::client::lobby {

// The database stores' writer queue: one thread that runs the writes in the
// order they were posted, so the service's thread never waits for a disk or a
// database server. A write that fails is logged and tried again (after 50 ms,
// doubling up to 2 s) before anything posted after it, so a friendship never
// lands before its account; the writes behind it wait, the callers go on.
//
// A write answers true when it is stored, or false with a reason; before each
// retry the queue calls the recovery step (a store reconnects there). The
// label names the database in the log, with any password masked.
class LobbyStoreWriter {
public:
    using Write = std::function<bool(std::string& error)>;
    using Recover = std::function<void()>;
    using Idle = std::function<void()>;

    // `idle`, when given, runs on the queue's thread every kIdleInterval that
    // passes without a write (a store checks its connection there).
    LobbyStoreWriter(std::string label, Recover recover, Idle idle = {});
    // Finishes the queued writes; a write still failing after the shutdown
    // grace is given up with one line saying how many were lost.
    ~LobbyStoreWriter();

    LobbyStoreWriter(const LobbyStoreWriter&) = delete;
    LobbyStoreWriter& operator=(const LobbyStoreWriter&) = delete;

    void Post(Write write);

    // Waits until every write posted before the call is stored (or given up at
    // shutdown); answers false when that did not happen within timeout.
    bool WaitUntilWritten(std::chrono::milliseconds timeout);

    // Writes that failed at least once and were then stored, since the start.
    std::uint64_t GetRetriedWriteCount() const;

    static constexpr std::chrono::milliseconds kFirstRetryDelay{50};
    static constexpr std::chrono::milliseconds kLongestRetryDelay{2000};
    static constexpr std::chrono::milliseconds kShutdownGrace{5000};
    static constexpr std::chrono::milliseconds kIdleInterval{1000};

private:
    void RunQueue();
    // Runs one write until it is stored; false when the queue is stopping and
    // the grace is over.
    bool RunUntilStored(const Write& write);

    std::string m_Label;
    Recover m_Recover;
    Idle m_Idle;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<Write> m_Queue;
    std::uint64_t m_PostedCount = 0;
    std::uint64_t m_DoneCount = 0;
    std::uint64_t m_RetriedCount = 0;
    bool m_Stopping = false;
    std::chrono::steady_clock::time_point m_StopDeadline{};
    std::thread m_Thread;
};

} // namespace middleware::client::lobby
