/*
 * Runs the lobby server on one event loop: it listens, accepts clients, ticks every 100 ms and
 * moves a connection through hello, registration or sign-in by challenge, and signed-in requests.
 * Frames enter at HandleFrame, where m_Stage picks the handler and the handlers move the stage on;
 * HandleClosed undoes what they set up. The maps and rate tables have no locks, so calls from
 * other threads post their work to m_Io and wait on a promise. Listen comes before Run or Start,
 * because its pending accept and tick keep the loop alive. BeginStop cancels those waits, and the
 * loop returns once the remaining connections are gone.
 */
#include "middleware/client/service/LobbyService.h"

#include "middleware/client/ClientIdentity.h"
#include "middleware/client/lobby/LobbySignIn.h"
#include "middleware/client/lobby/store/LobbyNameRule.h"
#include "middleware/client/service/LobbyDatabaseWorker.h"
#include "middleware/client/service/LobbyServiceConnection.h"
#include "middleware/client/service/LobbyServiceDatabase.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <openssl/crypto.h>

#include <chrono>
#include <future>
#include <csignal>
#include <ctime>
#include <vector>

namespace middleware::client::service {

namespace asio = boost::asio;
using lobby::LobbyFrame;
using lobby::LobbyKind;
using lobby::LobbyRefusalCode;
using service_detail::DecodeOrClose;
using service_detail::ServiceConnection;

namespace service_detail {

// Everything here is bound to the one io_context, so it must be destroyed before that context;
// LobbyService declares m_Io ahead of m_Sockets for this.
struct ServiceSockets {
    explicit ServiceSockets(asio::io_context& io) : m_Acceptor(io), m_Timer(io), m_AcceptTimer(io), m_Signals(io) {}
    asio::ip::tcp::acceptor m_Acceptor;
    // Has two uses: the repeating tick while the service runs, then the limit on last writes once
    // BeginStop has cancelled the tick.
    asio::steady_timer m_Timer;
    asio::steady_timer m_AcceptTimer; // the accept loop's wait for descriptors
    asio::signal_set m_Signals;
};

} // namespace service_detail

namespace {

// The ticks check pings and silences and expire the directory's waits.
constexpr std::chrono::milliseconds kTickInterval{100};
// How long a stopping service waits for its goodbye messages to be written before it closes the
// connections that remain.
constexpr std::chrono::seconds kStopWritesBound{2};

// Monotonic, so a change of the system's date neither ends deadlines early nor stretches them. The
// value has no fixed origin and is good for differences only.
std::int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// The directory gets its time through NowMs, so a clock set later by SetClockForTesting reaches it
// too. Without a statistics store m_Stats stays null. The gate and the worker are made last, after
// the rules that the worker's jobs may use.
LobbyService::LobbyService(lobby::LobbyStore& store, LogSink log, std::optional<StatsSetup> stats)
    : m_Store(store), m_Log(std::move(log)), m_Io(std::make_unique<asio::io_context>(1)),
      m_Sockets(std::make_unique<service_detail::ServiceSockets>(*m_Io)), m_Directory(store, [this] { return NowMs(); })
{
    if (stats && stats->m_Store != nullptr) {
        // The rules run on the database worker: they read names and friends
        // from the store, not from the directory of the loop.
        m_Stats = std::make_unique<lobby::LobbyStatsRules>(*stats->m_Store, std::move(stats->m_Schema),
                                                           MakeStoreNeighbours(m_Store),
                                                           [this] { return GetServerTimeMs(); });
        // A failure here is logged and does not stop the service: the rules object stays and
        // lobbies work as before.
        if (!m_Stats->IsReady()) Log("lobby: the statistics store could not create the schema's boards");
    }
    // libcrypto sets itself up on the first thread that uses it, and loses
    // that thread's state if it is one that ends: set it up here.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    m_Gate = std::make_shared<service_detail::LoopGate>(*m_Io);
    m_Worker = std::make_unique<service_detail::LobbyDatabaseWorker>(m_Gate);
}

// The order matters. Stop ends the loop and joins the thread of Start, the worker goes next while
// the rules and the store are still there, and the connections go while m_Io still exists for
// their sockets. A loop that another thread entered through Run is not joined here, so Run must
// have returned first.
LobbyService::~LobbyService()
{
    Stop();
    m_Worker.reset();
    m_Gate->Close();
    m_Connections.clear();
}

void LobbyService::Log(const std::string& line) const
{
    if (m_Log) m_Log(line);
}

// Deadlines, pings and rates read this clock. It is separate from GetServerTimeMs, so moving the
// server time does not expire anything.
std::int64_t LobbyService::NowMs() const
{
    return m_Clock ? m_Clock() : SteadyMs();
}

// The rate tables hold rates of their own, so copying m_Limits alone would leave them at their
// defaults. A rate added to the limits needs its SetRate line here as well.
void LobbyService::SetLimits(const LobbyServiceLimits& limits)
{
    m_Limits = limits;
    m_Registrations.SetRate(limits.m_RegistrationsPerAddress);
    m_AccountFailures.SetRate(limits.m_WrongAnswersPerAccount);
    m_AddressFailures.SetRate(limits.m_WrongAnswersPerAddress);
    m_Chat.SetRate(limits.m_ChatLines);
    m_Uploads.SetRate(limits.m_ScoreUploads);
    m_BoardCreations.SetRate(limits.m_BoardCreations);
    m_Shares.SetRate(limits.m_SharedFiles);
    m_SharedBytes.SetRate(limits.m_SharedBytes);
}

void LobbyService::SetClockForTesting(Clock clock)
{
    m_Clock = std::move(clock);
}

// The offset is atomic because the statistics rules read this clock on the worker thread while
// another thread may set it.
std::int64_t LobbyService::GetServerTimeMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + m_ClockOffsetMs.load();
}

std::uint64_t LobbyService::GetServerTime() const
{
    const std::int64_t ms = GetServerTimeMs();
    // Drops the part below a second, so 1999 ms gives 1. A clock set to before 1970 gives 0
    // instead of wrapping round to a huge unsigned number.
    return ms > 0 ? static_cast<std::uint64_t>(ms / 1000) : 0;
}

void LobbyService::SetServerTime(std::uint64_t seconds)
{
    using namespace std::chrono;
    const std::int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // Keeps the difference, not the time, so the clock runs on. With the system at 1,000,000 ms,
    // setting 5000 s stores 4,000,000; two seconds later the sum is 5,002,000 ms, or 5002 s.
    m_ClockOffsetMs.store(static_cast<std::int64_t>(seconds) * 1000 - now);
}

// Each step runs only if those before it succeeded, so the fault names the first failure. On
// success the accept and the tick are merely queued; nothing is handled until the loop runs.
bool LobbyService::Listen(const PeerEndpoint& address, std::string& fault)
{
    boost::system::error_code error;
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4(address.m_Address), address.m_Port);
    asio::ip::tcp::acceptor& acceptor = m_Sockets->m_Acceptor;
    acceptor.open(endpoint.protocol(), error);
    // Lets a restarted service bind its port again while connections of the earlier run still
    // linger in TIME_WAIT. It has to be set before the bind to count.
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        fault = "cannot listen on " + address.ToString() + ": " + error.message();
        boost::system::error_code ignored;
        // Closed again so that a later Listen can open the same acceptor.
        acceptor.close(ignored);
        return false;
    }
    // Asked from the socket because a requested port of 0 is replaced by the system's choice at
    // the bind.
    m_Listening = {address.m_Address, acceptor.local_endpoint().port()};
    m_DescriptorCap = GetConnectionCap();
    Accept();
    ScheduleTick();
    return true;
}

// Returns when the loop has nothing pending, so calling it before Listen or StopOnSignals queued
// something returns at once and leaves the loop stopped. Work posted to a stopped loop does not
// run.
void LobbyService::Run()
{
    m_Io->run();
}

void LobbyService::Start()
{
    m_Thread = std::thread([this] {
        Run();
        // libcrypto keeps per-thread state that only this frees.
        OPENSSL_thread_stop();
    });
}

void LobbyService::Stop()
{
    // BeginStop changes state that belongs to the loop, so it is posted there and not called from
    // this thread. A loop that has already ended would not run it.
    if (!m_Io->stopped()) asio::post(*m_Io, [this] { BeginStop(); });
    // A thread cannot join itself, so a Stop from a handler only starts the shutdown. After the
    // first join the thread is no longer joinable, which makes further calls harmless.
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id()) m_Thread.join();
}

// The lambda may capture locals by reference because this call does not return until the promise
// is set. On the loop's own thread it would wait for a handler that cannot start, and the wait has
// no time limit, so the loop must be running.
bool LobbyService::ChangeFriendship(std::uint64_t a, std::uint64_t b, bool add)
{
    std::promise<bool> done;
    asio::post(*m_Io, [&] {
        done.set_value(add ? m_Directory.AddFriendship(a, b) : m_Directory.RemoveFriendship(a, b));
    });
    return done.get_future().get();
}

void LobbyService::DropConnectionForTesting(std::uint64_t user)
{
    std::promise<void> done;
    asio::post(*m_Io, [&] {
        const auto found = m_SignedIn.find(user);
        // A user who is not signed in is passed over, and the promise is set either way so that
        // the caller wakes.
        if (found != m_SignedIn.end()) found->second->Close("dropped");
        done.set_value();
    });
    done.get_future().get();
}

void LobbyService::CallOnLoopForTesting(const std::function<void()>& work)
{
    std::promise<void> done;
    asio::post(*m_Io, [&] {
        work();
        done.set_value();
    });
    done.get_future().get();
}

// The pending wait counts as work and keeps the loop alive, which is why BeginStop cancels it. The
// handler runs as an ordinary loop handler, not in signal context, so it may log and take down
// connections.
void LobbyService::StopOnSignals()
{
    asio::signal_set& signals = m_Sockets->m_Signals;
    signals.add(SIGINT);
    signals.add(SIGTERM);
    signals.async_wait([this](const boost::system::error_code& error, int signal) {
        // Reached with an error when BeginStop cancelled the wait because the stop came from
        // elsewhere.
        if (error) return;
        Log(std::string("lobby: stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
        BeginStop();
    });
}

// Runs on the loop's thread. The flag makes a second request, such as a signal after Stop, do
// nothing.
void LobbyService::BeginStop()
{
    if (m_FlgStopping) return;
    // Set before the waits are cancelled: a handler that was already queued as successful sees no
    // error, and only this flag keeps it from accepting or ticking again.
    m_FlgStopping = true;
    boost::system::error_code ignored;
    m_Sockets->m_Acceptor.close(ignored);
    m_Sockets->m_Timer.cancel();
    m_Sockets->m_AcceptTimer.cancel();
    m_Sockets->m_Signals.cancel(ignored);
    // A client that reads nothing does not hold the service up.
    m_Sockets->m_Timer.expires_after(kStopWritesBound);
    m_Sockets->m_Timer.async_wait([this](const boost::system::error_code& error) {
        if (error) return;
        // HandleClosed erases from m_Connections, so the loop walks a copy; its shared pointers
        // also keep the connections alive meanwhile.
        const std::vector<std::shared_ptr<Connection>> left(m_Connections.begin(), m_Connections.end());
        for (const std::shared_ptr<Connection>& connection : left) {
            connection->Close("not reading while the service stops");
        }
    });
    // Each client hears why before its connection closes; the loop ends
    // once the last write is done.
    const std::vector<std::shared_ptr<Connection>> connections(m_Connections.begin(), m_Connections.end());
    for (const std::shared_ptr<Connection>& connection : connections) {
        connection->SendMessage(lobby::SignedOutMessage{static_cast<std::uint16_t>(LobbyRefusalCode::ServiceStopping),
                                                        DescribeRefusal(LobbyRefusalCode::ServiceStopping)},
                                0);
        // With this stage HandleFrame drops further requests, and HandleClosed leaves out the
        // directory's sign-out, so no departures are announced for clients that are all leaving
        // anyway.
        connection->m_Stage = Connection::Stage::SignedOut;
        connection->CloseAfterWrites();
    }
    // With nobody to wait for, the timer would hold the loop open for the full two seconds.
    // HandleClosed does the same when the last connection goes.
    if (m_Connections.empty()) m_Sockets->m_Timer.cancel();
}

// Keeps one accept pending at a time and queues the next from its handler. An error that is no
// shortage, such as a client that gave up while queued, costs just that connection and accepting
// goes on.
void LobbyService::Accept()
{
    m_Sockets->m_Acceptor.async_accept([this](const boost::system::error_code& error, asio::ip::tcp::socket socket) {
        if (m_FlgStopping || !m_Sockets->m_Acceptor.is_open()) return;
        // no_descriptors is the process's own limit on open files, ENFILE the limit of the whole
        // system. These shortages pass with time, so the next attempt waits.
        if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
            error == asio::error::no_memory || error.value() == ENFILE) {
            BackOffAccepting(error);
            return;
        }
        if (!error) {
            // An accept that worked ends the shortage, so the next one is logged again.
            m_FlgBackingOff = false;
            Admit(std::move(socket));
        }
        Accept();
    });
}

// Takes the place of the direct Accept call, so there is still one chain of accepts. A shortage
// that lasts many attempts gives one log line.
void LobbyService::BackOffAccepting(const boost::system::error_code& error)
{
    // Accepting again at once would fail again at once, spinning the loop
    // while nothing frees a descriptor; the deadline to sign in and the
    // silence limit free them meanwhile.
    if (!m_FlgBackingOff) {
        Log("lobby: cannot accept a connection (" + error.message() + "); trying again every " +
            std::to_string(m_Limits.m_AcceptBackoffMs) + " ms");
    }
    m_FlgBackingOff = true;
    m_Sockets->m_AcceptTimer.expires_after(std::chrono::milliseconds(m_Limits.m_AcceptBackoffMs));
    m_Sockets->m_AcceptTimer.async_wait([this](const boost::system::error_code& waited) {
        if (waited || m_FlgStopping) return;
        Accept();
    });
}

// The next tick is set after the current one has finished, so ticks do not overlap; a slow tick
// delays the next instead of piling up.
void LobbyService::ScheduleTick()
{
    m_Sockets->m_Timer.expires_after(kTickInterval);
    m_Sockets->m_Timer.async_wait([this](const boost::system::error_code& error) {
        if (error || m_FlgStopping) return;
        Tick();
        ScheduleTick();
    });
}

// Works from one reading of the clock, so all deadlines in a pass are measured against the same
// moment. Late sign-ins are closed before the copy is taken, and the copy is needed because
// closing changes m_Connections.
void LobbyService::Tick()
{
    const std::int64_t now = NowMs();
    CloseLateSignIns(now);
    DropStaleUploads(now);
    const std::vector<std::shared_ptr<Connection>> connections(m_Connections.begin(), m_Connections.end());
    for (const std::shared_ptr<Connection>& connection : connections) {
        if (connection->IsClosed()) continue;
        // Heard last at 1000 ms, a connection is closed by the first tick at or after 21000 ms.
        // Pings go out every 5000 ms, so a live client has several chances to answer before that.
        if (now - connection->GetLastHeardMs() >= kSilenceLimitMs) {
            connection->Close("silent for " + std::to_string(kSilenceLimitMs / 1000) + " s");
            continue;
        }
        if (now - connection->GetLastPingMs() >= kPingIntervalMs) {
            // Noted at the sending, not at the answer; otherwise the tick 100 ms later would ping
            // again.
            connection->SetLastPingMs(now);
            connection->SendMessage(lobby::PingMessage{static_cast<std::uint64_t>(now)}, 0);
        }
    }
    m_Directory.ExpireWaits();
}

// Takes a connection out of every table that names it. m_SignedIn and m_HeldFrames hold plain
// pointers, so an entry left behind would dangle once the connection is freed.
void LobbyService::HandleClosed(Connection& connection)
{
    if (connection.m_Stage == Connection::Stage::SignedIn) {
        const auto current = m_SignedIn.find(connection.m_User);
        // The user's entry may already belong to a newer connection; erasing it then would sign
        // out the wrong one.
        if (current != m_SignedIn.end() && current->second == &connection) {
            m_SignedIn.erase(current);
            m_Directory.SignOut(connection.m_User, lobby::kMemberDisconnected);
            // Contacts last while both users are signed in, so a pair goes when either side of it
            // leaves.
            std::erase_if(m_Contacts, [&](const auto& pair) {
                return pair.first == connection.m_User || pair.second == connection.m_User;
            });
        }
    }
    connection.m_Stage = Connection::Stage::SignedOut;
    // Keyed by address: an entry left here could hold back the frames of a later connection that
    // was allocated at the same place.
    m_HeldFrames.erase(&connection);
    // Cleared before NoteUnfinished, so that the count it brings up to date no longer includes
    // these bytes.
    connection.m_Upload.reset();
    NoteUnfinished(connection);
    const std::uint32_t address = connection.GetRemote().m_Address;
    if (const auto count = m_PerAddress.find(address); count != m_PerAddress.end()) {
        // An address without connections loses its entry, so the map grows with the open
        // connections and not with all addresses ever seen.
        if (--count->second == 0) m_PerAddress.erase(count);
        // Below its cap again: the next refusal logs anew.
        m_RefusedAddresses.erase(address);
    }
    // The connection's handlers keep it alive until they return.
    for (auto it = m_Connections.begin(); it != m_Connections.end(); ++it) {
        if (it->get() == &connection) {
            m_Connections.erase(it);
            // There is room below the total cap again, so the next refusal at that cap is logged.
            m_FlgRefusingAll = false;
            break;
        }
    }
    if (m_FlgStopping && m_Connections.empty()) m_Sockets->m_Timer.cancel();
}

// The checks run in a fixed order: frames held behind a database request, unknown kinds, pings,
// then the stage. A stage that does not expect the kind breaks out of the switch to the close at
// the end.
void LobbyService::HandleFrame(Connection& connection, const LobbyFrame& frame)
{
    // Comes first so that even a ping waits its turn; handled at once, it would be answered before
    // requests that came earlier.
    if (const auto held = m_HeldFrames.find(&connection); held != m_HeldFrames.end()) {
        held->second.push_back(frame);
        return;
    }
    if (!lobby::IsKnownLobbyKind(frame.m_Kind)) {
        connection.Close("unknown kind " + std::to_string(frame.m_Kind));
        return;
    }
    // Pings and their answers are fine at any stage after the hello.
    if (connection.m_Stage != Connection::Stage::AwaitHello) {
        if (frame.m_Kind == static_cast<std::uint16_t>(LobbyKind::Ping)) {
            lobby::PingMessage ping;
            if (DecodeOrClose(connection, frame, ping)) {
                connection.SendMessage(lobby::PongMessage{ping.m_Stamp}, frame.m_RequestId);
            }
            return;
        }
        if (frame.m_Kind == static_cast<std::uint16_t>(LobbyKind::Pong)) {
            lobby::PongMessage pong;
            // Nothing is done with the stamp. Decoding still matters, because a malformed pong
            // closes the connection like any other malformed frame.
            DecodeOrClose(connection, frame, pong);
            return;
        }
    }
    switch (connection.m_Stage) {
    case Connection::Stage::AwaitHello: HandleHello(connection, frame); return;
    case Connection::Stage::AwaitSignIn: HandleBeforeSignIn(connection, frame); return;
    case Connection::Stage::Registering:
        if (frame.m_Kind == static_cast<std::uint16_t>(LobbyKind::RegisterHash)) {
            HandleRegisterHash(connection, frame);
            return;
        }
        break;
    case Connection::Stage::Challenged:
        if (frame.m_Kind == static_cast<std::uint16_t>(LobbyKind::SignInAnswer)) {
            HandleSignInAnswer(connection, frame);
            return;
        }
        // A client whose account the challenge's salt shows to be another
        // database's leaves it unanswered and tries another, or registers.
        if (frame.m_Kind == static_cast<std::uint16_t>(LobbyKind::SignIn) ||
            frame.m_Kind == static_cast<std::uint16_t>(LobbyKind::Register)) {
            // The abandoned challenge is wiped and the stage goes back, so the new request takes
            // the same path as a first one.
            connection.m_Challenge.fill(0);
            connection.m_Stage = Connection::Stage::AwaitSignIn;
            HandleBeforeSignIn(connection, frame);
            return;
        }
        break;
    case Connection::Stage::SignedIn: HandleSignedIn(connection, frame); return;
    // The goodbye may still be on its way out; requests that cross it are dropped without an
    // answer.
    case Connection::Stage::SignedOut: return;
    }
    connection.Close("kind " + std::to_string(frame.m_Kind) + " out of turn during sign-in");
}

// Kind, form, magic and version are checked in this order, and the first that fails ends the
// connection. A wrong version alone gets a refusal, since such a client has shown by its magic
// that it speaks this protocol.
void LobbyService::HandleHello(Connection& connection, const LobbyFrame& frame)
{
    lobby::HelloMessage hello;
    if (frame.m_Kind != static_cast<std::uint16_t>(LobbyKind::Hello)) {
        connection.Close("kind " + std::to_string(frame.m_Kind) + " before the hello");
        return;
    }
    if (!DecodeOrClose(connection, frame, hello)) return;
    if (hello.m_Magic != lobby::kLobbyMagic) {
        connection.Close("not a lobby client's hello");
        return;
    }
    if (hello.m_Version != lobby::kLobbyWireVersion) {
        connection.SendMessage(lobby::RefusalMessage{static_cast<std::uint16_t>(LobbyRefusalCode::WrongVersion),
                                                     "wire version " + std::to_string(lobby::kLobbyWireVersion) +
                                                         " only"},
                               frame.m_RequestId);
        Log("lobby: " + connection.Describe() + " closed: wire version " + std::to_string(hello.m_Version));
        connection.m_Stage = Connection::Stage::SignedOut;
        // Closing at once could lose the refusal that was just queued.
        connection.CloseAfterWrites();
        return;
    }
    connection.m_Stage = Connection::Stage::AwaitSignIn;
}

void LobbyService::HandleBeforeSignIn(Connection& connection, const LobbyFrame& frame)
{
    switch (static_cast<LobbyKind>(frame.m_Kind)) {
    case LobbyKind::Register: HandleRegister(connection, frame); return;
    case LobbyKind::SignIn: HandleSignIn(connection, frame); return;
    default: connection.Close("kind " + std::to_string(frame.m_Kind) + " before sign-in"); return;
    }
}

// First half of a registration: sends a fresh salt and waits for the hash made with it. The two
// refusals leave the stage at AwaitSignIn, so the client may try again or sign in on the same
// connection.
void LobbyService::HandleRegister(Connection& connection, const LobbyFrame& frame)
{
    lobby::RegisterMessage message;
    if (!DecodeOrClose(connection, frame, message)) return;
    const std::uint32_t address = connection.GetRemote().m_Address;
    // Charged at the request, before any salt is sent, so registrations that are begun and left
    // unfinished count as well.
    if (!TakeRate(m_Registrations, address, 1,
                  "registrations from " + service_detail::FormatAddress(address) + " slowed: more than " +
                      std::to_string(m_Limits.m_RegistrationsPerAddress.m_Burst) + " in a row")) {
        connection.SendMessage(lobby::RefusalMessage{static_cast<std::uint16_t>(LobbyRefusalCode::Busy),
                                                     "too many registrations from this address; try again later"},
                               frame.m_RequestId);
        return;
    }
    if (!lobby::FillRandomBytes(connection.m_Salt)) {
        connection.Refuse(frame.m_RequestId, LobbyRefusalCode::ServiceError, "no random bytes for a salt");
        return;
    }
    connection.m_Stage = Connection::Stage::Registering;
    connection.SendMessage(lobby::RegisterSaltMessage{connection.m_Salt}, frame.m_RequestId);
}

void LobbyService::HandleRegisterHash(Connection& connection, const LobbyFrame& frame)
{
    lobby::RegisterHashMessage message;
    if (!DecodeOrClose(connection, frame, message)) return;
    // Set before the store is asked, so a salt serves one hash. A second hash without a new
    // Register is out of turn and closes the connection, while a failed attempt can be started
    // over.
    connection.m_Stage = Connection::Stage::AwaitSignIn;
    // The salt is the one kept from HandleRegister; the client sends back only the hash and cannot
    // choose another salt.
    const std::optional<std::uint32_t> number =
        m_Store.CreateAccount({connection.m_Salt.begin(), connection.m_Salt.end()},
                              {message.m_Hash.begin(), message.m_Hash.end()}, "");
    if (!number) {
        connection.Refuse(frame.m_RequestId, LobbyRefusalCode::ServiceError, "the store took no new account");
        return;
    }
    // Having a number does not yet mean that the account is stored, so the answer is left to a
    // step that waits for that.
    AnswerWhenStored(connection, frame.m_RequestId, *number);
}

// First half of a sign-in: looks up the account and sends its salt with a random challenge. Users
// and addresses with too many wrong answers are turned away before the store is read.
void LobbyService::HandleSignIn(Connection& connection, const LobbyFrame& frame)
{
    lobby::SignInMessage message;
    if (!DecodeOrClose(connection, frame, message)) return;
    if (IsSignInSlowed(connection, message.m_UserId)) {
        connection.SendMessage(lobby::RefusalMessage{static_cast<std::uint16_t>(LobbyRefusalCode::Busy),
                                                     "too many wrong sign-in answers; try again later"},
                               frame.m_RequestId);
        return;
    }
    // An id of another database names nobody here, even where its number does.
    const std::optional<std::uint32_t> number = m_Store.FindAccountNumber(message.m_UserId);
    const std::optional<lobby::LobbyAccount> account = number ? m_Store.FindAccount(*number) : std::nullopt;
    // The sizes are checked because salt and hash are later copied into arrays of fixed length. An
    // account that does not fit is answered as unknown.
    if (!account || account->m_Salt.size() != lobby::kSaltBytes || account->m_KeyHash.size() != lobby::kHashBytes) {
        connection.Refuse(frame.m_RequestId, LobbyRefusalCode::UnknownAccount,
                          "sign-in as unknown user " + std::to_string(message.m_UserId));
        return;
    }
    if (!lobby::FillRandomBytes(connection.m_Challenge)) {
        connection.Refuse(frame.m_RequestId, LobbyRefusalCode::ServiceError, "no random bytes for a challenge");
        return;
    }
    std::copy(account->m_Salt.begin(), account->m_Salt.end(), connection.m_Salt.begin());
    // So far this is only the user the client claims to be; the stage, not m_User, tells whether
    // that was proved.
    connection.m_User = m_Store.GetUserId(account->m_AccountNumber);
    connection.m_Stage = Connection::Stage::Challenged;
    connection.SendMessage(lobby::SignInChallengeMessage{connection.m_Salt, connection.m_Challenge}, frame.m_RequestId);
}

// Looks at the failures that HandleSignInAnswer counted, by account and by address. Both tables
// are asked even when the first refuses, so each logs the start of its own slowdown.
bool LobbyService::IsSignInSlowed(Connection& connection, std::uint64_t user)
{
    using Verdict = service_detail::LobbyRateTable<std::uint64_t>::Verdict;
    const std::int64_t now = NowMs();
    const std::uint32_t address = connection.GetRemote().m_Address;
    const Verdict byAccount = m_AccountFailures.Check(user, now);
    if (byAccount == Verdict::FirstRefusal) {
        Log("lobby: sign-ins as user " + std::to_string(user) + " slowed: more than " +
            std::to_string(m_Limits.m_WrongAnswersPerAccount.m_Burst) + " wrong answers");
    }
    const auto byAddress = m_AddressFailures.Check(address, now);
    if (byAddress == service_detail::LobbyRateTable<std::uint32_t>::Verdict::FirstRefusal) {
        Log("lobby: sign-ins from " + service_detail::FormatAddress(address) + " slowed: more than " +
            std::to_string(m_Limits.m_WrongAnswersPerAddress.m_Burst) + " wrong answers");
    }
    // One refusal is enough: the account's rate catches guesses spread over many addresses, the
    // address's rate one client trying many accounts.
    return byAccount != Verdict::Taken || byAddress != service_detail::LobbyRateTable<std::uint32_t>::Verdict::Taken;
}

// Second half of a sign-in: works out the answer that the stored hash and the challenge should
// give and compares it with the client's. The hash itself is not sent.
void LobbyService::HandleSignInAnswer(Connection& connection, const LobbyFrame& frame)
{
    lobby::SignInAnswerMessage message;
    if (!DecodeOrClose(connection, frame, message)) return;
    // Set before the checks, so after any refusal below the client is back at the start and needs
    // a new SignIn for another challenge.
    connection.m_Stage = Connection::Stage::AwaitSignIn;
    // Read again instead of being kept from HandleSignIn, since the account may have changed
    // between the two frames.
    const std::optional<lobby::LobbyAccount> account = m_Store.FindAccount(GetIdAccountNumber(connection.m_User));
    if (!account || account->m_KeyHash.size() != lobby::kHashBytes) {
        connection.Refuse(frame.m_RequestId, LobbyRefusalCode::UnknownAccount, "the account went away");
        return;
    }
    lobby::Digest hash{};
    std::copy(account->m_KeyHash.begin(), account->m_KeyHash.end(), hash.begin());
    const lobby::Digest expected = lobby::AnswerChallenge(hash, connection.m_Challenge);
    // A challenge answers once.
    connection.m_Challenge.fill(0);
    if (!lobby::IsSameDigest(expected, message.m_Answer)) {
        const std::int64_t now = NowMs();
        // Only wrong answers are taken from the rates, so a user who signs in correctly many times
        // is not slowed.
        m_AccountFailures.Take(connection.m_User, now);
        m_AddressFailures.Take(connection.GetRemote().m_Address, now);
        connection.Refuse(frame.m_RequestId, LobbyRefusalCode::WrongAnswer,
                          "wrong sign-in answer for user " + std::to_string(connection.m_User));
        return;
    }
    // The database keeps names that are UTF-8 without NUL (one rule for
    // SQLite and PostgreSQL); another name is refused, not kept halfway.
    if (!lobby::IsValidLobbyName(message.m_PersonaName)) {
        connection.Refuse(frame.m_RequestId, LobbyRefusalCode::BadRequest,
                          "persona name is not UTF-8 or holds NUL");
        return;
    }
    // The welcome goes ahead of the events the sign-in makes (the friends).
    connection.HoldEvents(true);
    CompleteSignIn(connection, connection.m_User, message.m_PeerPort, message.m_PersonaName);
    // The name is read back from the directory, not from the message, so the client is told what
    // the directory holds. CompleteSignIn must have run before.
    connection.SendMessage(lobby::SignedInMessage{connection.m_User, m_Directory.GetPersonaName(connection.m_User),
                                                  GetServerTime()},
                           frame.m_RequestId);
    connection.HoldEvents(false);
}

// Makes the connection the user's only one. An earlier connection is signed out first, then its
// entry is replaced, so the user remains signed in throughout the change.
void LobbyService::CompleteSignIn(Connection& connection, std::uint64_t user, std::uint16_t peerPort,
                                  const std::string& name)
{
    const auto earlier = m_SignedIn.find(user);
    if (earlier != m_SignedIn.end() && earlier->second != &connection) {
        Connection& first = *earlier->second;
        Log("lobby: " + first.Describe() + " signed out: user " + std::to_string(user) + " signed in from " +
            connection.Describe());
        first.SendMessage(lobby::SignedOutMessage{static_cast<std::uint16_t>(LobbyRefusalCode::SignedInElsewhere),
                                                  DescribeRefusal(LobbyRefusalCode::SignedInElsewhere)},
                          0);
        // Keeps the earlier connection's later HandleClosed from signing the user out of the
        // directory or dropping the contacts, which now belong to the new connection.
        first.m_Stage = Connection::Stage::SignedOut;
        first.CloseAfterWrites();
    }
    m_SignedIn[user] = &connection;
    connection.m_Stage = Connection::Stage::SignedIn;
    // A port of 0 means that the client has no host to reach; HandleResolvePeer answers such a
    // user as not found.
    connection.m_PeerPort = peerPort;
    m_Directory.SignIn(user, name, connection);
}

// Resolving a peer goes round the quota check; the other valid requests pass through it. Sign-in
// kinds are refused here without closing the connection.
void LobbyService::HandleSignedIn(Connection& connection, const LobbyFrame& frame)
{
    switch (static_cast<LobbyKind>(frame.m_Kind)) {
    case LobbyKind::ResolvePeer: HandleResolvePeer(connection, frame); return;
    case LobbyKind::Hello:
    case LobbyKind::Register:
    case LobbyKind::SignIn:
    case LobbyKind::SignInAnswer:
    case LobbyKind::RegisterHash:
        connection.Refuse(frame.m_RequestId, LobbyRefusalCode::BadRequest, "sign-in request while signed in");
        return;
    default:
        // On false the client already has its answer, so nothing more may be sent for this frame.
        if (!CheckRequestQuota(connection, frame)) return;
        // The statistics handler looks first and returns false for kinds that are not its own,
        // which then go to the lobby handler.
        if (!HandleStatsRequest(connection, frame)) HandleLobbyRequest(connection, frame);
        // The request may have begun, extended or finished an upload, so the parked bytes are
        // counted anew.
        NoteUnfinished(connection);
        return;
    }
}

// Sends one answer in every case once the message decodes; the address is filled in only if the
// peer is signed in, has a host port and may be resolved by this user.
void LobbyService::HandleResolvePeer(Connection& connection, const LobbyFrame& frame)
{
    lobby::ResolvePeerMessage message;
    if (!DecodeOrClose(connection, frame, message)) return;
    lobby::PeerAddressMessage answer;
    answer.m_UserId = message.m_UserId;
    const auto found = m_SignedIn.find(message.m_UserId);
    const bool allowed = MayResolve(connection.m_User, message.m_UserId);
    // Unanswered like a user who is not signed in, so that nothing tells
    // the two apart.
    if (!allowed) connection.LogRefusalOnce("resolve peer: a user in none of its lobbies");
    if (found != m_SignedIn.end() && found->second->m_PeerPort != 0 && allowed) {
        const Connection& peer = *found->second;
        // A host registered from loopback is reachable only on that machine.
        if (!peer.IsLoopback() || connection.IsLoopback()) {
            answer.m_Found = 1;
            // The address is where the service sees the peer's TCP connection come from; only the
            // port is the peer's own statement, made at sign-in.
            answer.m_Address = peer.GetRemote().m_Address;
            answer.m_Port = peer.m_PeerPort;
        }
    }
    connection.SendMessage(answer, frame.m_RequestId);
}

} // namespace middleware::client::service
