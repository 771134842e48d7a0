/*
 * Runs queued database jobs one at a time on a worker thread and posts each job's reply to the
 * event loop through the gate. A job still queued past its deadline gets its busy reply posted
 * instead.
 */
#include "middleware/client/service/LobbyDatabaseWorker.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <utility>

namespace middleware::client::service::service_detail {

void LoopGate::Post(std::function<void()> work)
{
    // Held across the post, so once Close returns no thread is still using the io_context.
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Io != nullptr) boost::asio::post(*m_Io, std::move(work));
}

void LoopGate::Close()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Io = nullptr;
}

LobbyDatabaseWorker::LobbyDatabaseWorker(std::shared_ptr<LoopGate> gate) : m_Gate(std::move(gate))
{
    m_Thread = std::thread([this] { Run(); });
}

LobbyDatabaseWorker::~LobbyDatabaseWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Set under the mutex, or the worker could test the flag, miss the notify and sleep on
        // while join waits.
        m_FlgStopping = true;
    }
    m_Changed.notify_all();
    m_Thread.join();
}

void LobbyDatabaseWorker::Submit(Job job, Reply busy)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The time counts from submission: behind a job that takes 6 s, this one is past its 5 s
        // and answers busy.
        m_Queue.push_back({std::move(job), std::move(busy), std::chrono::steady_clock::now() + kRequestTimeout});
    }
    m_Changed.notify_one();
}

void LobbyDatabaseWorker::Run()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        m_Changed.wait(lock, [this] { return m_FlgStopping || !m_Queue.empty(); });
        if (m_FlgStopping) return;
        Pending pending = std::move(m_Queue.front());
        m_Queue.pop_front();
        // Submit can queue more while a job runs.
        lock.unlock();
        // Late: the client hears "busy" at once rather than an answer that
        // comes after it gave up, and the database is spared the backlog.
        if (std::chrono::steady_clock::now() > pending.m_Deadline) {
            m_Gate->Post(std::move(pending.m_Busy));
        } else {
            m_Gate->Post(pending.m_Job());
        }
        lock.lock();
    }
}

} // namespace middleware::client::service::service_detail
