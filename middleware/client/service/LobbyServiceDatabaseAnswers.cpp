// Answers that wait for the database: a registration's (the account number
// goes to the client only once the database has the account, so that a crash
// right after the answer cannot lose an account its owner already uses), and
// the statistics requests run on the database worker; meanwhile the
// connection's later frames wait, so that it hears its answers in order.

#include "middleware/client/ClientIdentity.h"
#include "middleware/client/service/LobbyDatabaseWorker.h"
#include "middleware/client/service/LobbyService.h"
#include "middleware/client/service/LobbyServiceConnection.h"

#include <boost/asio/io_context.hpp>
#include <iterator>
#include <boost/asio/steady_timer.hpp>

namespace middleware::client::service {

using lobby::LobbyFrame;

namespace {

// A registration waiting for its write; only the loop touches it, and only
// the time-out's handler holds it, so it goes with the loop.
struct WaitingRegistration {
    explicit WaitingRegistration(boost::asio::io_context& io) : m_Timer(io) {}
    boost::asio::steady_timer m_Timer;
    std::weak_ptr<service_detail::ServiceConnection> m_Connection;
    std::uint32_t m_RequestId = 0;
    std::uint32_t m_AccountNumber = 0;
    bool m_FlgAnswered = false;
};

} // namespace

void LobbyService::AnswerWhenStored(Connection& connection, std::uint32_t requestId, std::uint32_t accountNumber)
{
    HoldFrames(connection);
    auto waiting = std::make_shared<WaitingRegistration>(*m_Io);
    waiting->m_Connection = connection.weak_from_this();
    waiting->m_RequestId = requestId;
    waiting->m_AccountNumber = accountNumber;
    const auto answer = [this](WaitingRegistration& registration, bool stored) {
        if (registration.m_FlgAnswered) return;
        registration.m_FlgAnswered = true;
        registration.m_Timer.cancel();
        const std::shared_ptr<Connection> client = registration.m_Connection.lock();
        if (!client || client->IsClosed()) return;
        if (!stored) {
            client->Refuse(registration.m_RequestId, lobby::LobbyRefusalCode::ServiceError,
                           "busy: the database did not store the new account in time");
        } else {
            Log("lobby: " + client->Describe() + " registered account " +
                std::to_string(registration.m_AccountNumber));
            client->SendMessage(lobby::RegisteredMessage{m_Store.GetUserId(registration.m_AccountNumber)},
                                registration.m_RequestId);
        }
        ResumeFrames(client);
    };
    waiting->m_Timer.expires_after(service_detail::LobbyDatabaseWorker::kRequestTimeout);
    waiting->m_Timer.async_wait([waiting, answer](const boost::system::error_code& error) {
        if (!error) answer(*waiting, false);
    });
    // The store answers on its writer thread; the gate brings it to the loop.
    std::weak_ptr<WaitingRegistration> weak = waiting;
    m_Store.WhenStored([gate = m_Gate, weak, answer](bool stored) {
        gate->Post([weak, answer, stored] {
            if (const std::shared_ptr<WaitingRegistration> registration = weak.lock()) answer(*registration, stored);
        });
    });
}

void LobbyService::HoldFrames(Connection& connection)
{
    m_HeldFrames.try_emplace(&connection);
}

void LobbyService::ResumeFrames(const std::weak_ptr<Connection>& weak)
{
    const std::shared_ptr<Connection> connection = weak.lock();
    if (!connection) return;
    const auto found = m_HeldFrames.find(connection.get());
    if (found == m_HeldFrames.end()) return;
    std::deque<LobbyFrame> frames = std::move(found->second);
    m_HeldFrames.erase(found);
    while (!frames.empty() && !connection->IsClosed()) {
        const LobbyFrame frame = std::move(frames.front());
        frames.pop_front();
        HandleFrame(*connection, frame);
        // Another database request: the rest waits behind it, ahead of
        // anything that comes later.
        const auto again = m_HeldFrames.find(connection.get());
        if (again != m_HeldFrames.end()) {
            again->second.insert(again->second.begin(), std::make_move_iterator(frames.begin()),
                                 std::make_move_iterator(frames.end()));
            return;
        }
    }
}

void LobbyService::SubmitToWorker(Connection& connection, std::function<std::function<void()>()> job,
                                  std::function<void()> busy)
{
    HoldFrames(connection);
    std::weak_ptr<Connection> weak = connection.weak_from_this();
    m_Worker->Submit(
        [this, weak, job = std::move(job)]() -> service_detail::LobbyDatabaseWorker::Reply {
            return [this, weak, reply = job()] {
                reply();
                ResumeFrames(weak);
            };
        },
        [this, weak, busy = std::move(busy)] {
            busy();
            ResumeFrames(weak);
        });
}

} // namespace middleware::client::service
