#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace boost::asio {
class io_context;
} // namespace boost::asio

namespace middleware::client::service::service_detail {

// Hands work from other threads (the database worker, the store's writer)
// back to the service's event loop, until the loop closes it: a callback
// that comes after the service went is dropped instead of reaching a loop
// that is no more. Shared by whoever may post late.
class LoopGate {
public:
    explicit LoopGate(boost::asio::io_context& io) : m_Io(&io) {}

    // Runs `work` on the loop; dropped once closed.
    void Post(std::function<void()> work);
    void Close();

private:
    std::mutex m_Mutex;
    boost::asio::io_context* m_Io;
};

// The lobby service's database requests, off its event loop: one thread
// that runs them in order on the statistics store's own connection, and
// hands each answer back to the loop, so that lobby traffic (chat, search,
// lobby data) never waits for the database. A request that could not start
// within kRequestTimeout is answered busy instead, without touching the
// database; one that started is bounded by the database's own time-outs.
class LobbyDatabaseWorker {
public:
    // Runs on the loop: sends the answer.
    using Reply = std::function<void()>;
    // Runs on the worker: does the database's part and answers the reply.
    using Job = std::function<Reply()>;

    static constexpr std::chrono::milliseconds kRequestTimeout{5000};

    explicit LobbyDatabaseWorker(std::shared_ptr<LoopGate> gate);
    // Lets the job that runs finish; the queued ones are dropped unanswered
    // (the service is going).
    ~LobbyDatabaseWorker();

    LobbyDatabaseWorker(const LobbyDatabaseWorker&) = delete;
    LobbyDatabaseWorker& operator=(const LobbyDatabaseWorker&) = delete;

    // Queues the job; `busy` runs on the loop instead when the job could not
    // start in time.
    void Submit(Job job, Reply busy);

private:
    struct Pending {
        Job m_Job;
        Reply m_Busy;
        std::chrono::steady_clock::time_point m_Deadline;
    };

    void Run();

    std::shared_ptr<LoopGate> m_Gate;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<Pending> m_Queue;
    bool m_FlgStopping = false;
    std::thread m_Thread;
};

} // namespace middleware::client::service::service_detail
