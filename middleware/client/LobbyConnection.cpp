/*
 * Keeps one TCP link to a lobby service alive on a network thread of its own, as a state machine
 * over m_Stage. Connect leads through the hello to signing in, where the saved accounts are tried
 * in order and a new one is registered when none is left; from then on HandleFrame routes answers
 * and events. Failures on the link's thread end in Lose, which closes the socket, fails the calls
 * in flight and either schedules another attempt or stays out. Timers and socket handlers share
 * that thread, so stage, splitter and write queue need no lock, while state read from other
 * threads is atomic or under a mutex.
 */
#include "middleware/client/LobbyConnection.h"

#include "middleware/client/LobbyAccountFile.h"
#include "middleware/client/LobbyConnectionDetail.h"
#include "middleware/client/TcpSelfConnection.h"
#include "middleware/client/lobby/LobbyWireRecords.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <openssl/crypto.h>

#include <chrono>

namespace middleware::client {

using lobby::LobbyFrame;
using lobby::LobbyKind;


namespace {

// Only differences between two readings mean anything, as the steady clock's epoch is arbitrary.
// It never steps back, so a change of the wall clock cannot trip a timeout or bend a round trip.
std::int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// The account file is built from m_Settings and not from the parameter, which has been moved from
// by then. This relies on m_Settings being declared before m_Account in the class.
LobbyConnection::LobbyConnection(Settings settings)
    : m_Settings(std::move(settings)), m_Sockets(std::make_unique<connection_detail::Sockets>()),
      m_Account(std::make_unique<LobbyAccountFile>(m_Settings.m_UserFolder, m_Settings.m_Service))
{
    // libcrypto sets itself up on the first thread that uses it, and loses
    // that thread's state if it is one that ends: set it up here.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
}

// Shuts down in a fixed order: the directory's anchor lets go of the link, the events are
// detached, the loop stops, and the thread is joined before any member it uses goes away. It must
// not run on the link's own thread, which cannot join itself.
LobbyConnection::~LobbyConnection()
{
    {
        std::lock_guard<std::mutex> directoryLock(m_DirectoryMutex);
        if (m_Anchor) {
            // Lock order is m_DirectoryMutex first, then the anchor's own mutex. Code that takes
            // both has to keep that order or risk a deadlock.
            std::lock_guard<std::mutex> lock(m_Anchor->m_Mutex);
            m_Anchor->m_Connection = nullptr;
        }
    }
    Attach(nullptr);
    m_Sockets->m_Io.stop();
    // Without an Attach of real events there was never a thread, and joining a thread that is not
    // joinable would throw.
    if (m_Thread.joinable()) m_Thread.join();
}

void LobbyConnection::Attach(LobbyLinkEvents* events)
{
    {
        std::lock_guard<std::mutex> lock(m_EventsMutex);
        m_Events = events;
    }
    // Attaching null only detaches and never starts the thread. The exchange lets exactly one
    // caller go on, so a later Attach swaps the receiver while the running thread and its
    // connection stay as they are.
    if (!events || m_FlgStarted.exchange(true)) return;
    // Posted before the thread exists, so that run() finds work and does not return at once. The
    // tick re-arms itself from then on, which keeps run() busy even in StayOut, where no socket
    // operation is left.
    asio::post(m_Sockets->m_Io, [this] {
        ScheduleTick();
        Connect();
    });
    m_Thread = std::thread([this] {
        m_Sockets->m_Io.run();
        // libcrypto keeps per-thread state that only this frees.
        OPENSSL_thread_stop();
    });
}

void LobbyConnection::Warn(const std::string& line) const
{
    if (m_Settings.m_Warn) m_Settings.m_Warn(line + "\n");
}

// The receiver is called with m_EventsMutex held, so it must not call Attach or AttachUserStats
// from inside a report: the mutex is not recursive.
void LobbyConnection::Report(const std::function<void(LobbyLinkEvents&)>& report)
{
    std::lock_guard<std::mutex> lock(m_EventsMutex);
    if (m_Events) report(*m_Events);
}

void LobbyConnection::AttachUserStats(UserStatsLinkEvents* events)
{
    std::lock_guard<std::mutex> lock(m_EventsMutex);
    m_StatsEvents = events;
}

void LobbyConnection::ReportUserStats(const std::function<void(UserStatsLinkEvents&)>& report)
{
    std::lock_guard<std::mutex> lock(m_EventsMutex);
    if (m_StatsEvents) report(*m_StatsEvents);
}

std::int64_t LobbyConnection::NowMs() const
{
    return SteadyMs();
}

std::optional<std::int64_t> LobbyConnection::GetRoundTripMs() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_RoundTripMs;
}

std::optional<std::uint32_t> LobbyConnection::GetServerRealTime() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    // The time of an earlier sign-in stays stored after the link is lost, hence the second test: a
    // signed-out client gets no time instead of an outdated one.
    if (!m_ServerTimeAtSignIn || !IsSignedIn()) return {};
    // The service's clock is carried forward by the steady time since the sign-in, cut to whole
    // seconds: 2500 ms after a sign-in at server time 1000 this gives 1002.
    return static_cast<std::uint32_t>(*m_ServerTimeAtSignIn +
                                      static_cast<std::uint64_t>((SteadyMs() - m_SignInSteadyMs) / 1000));
}

// ----- Connecting and signing in -----

void LobbyConnection::Connect()
{
    m_Stage = Stage::Connecting;
    m_StageStartMs = SteadyMs();
    // A fresh splitter drops any half frame of the previous connection, whose bytes would
    // otherwise be read as the start of the new stream.
    m_Splitter = lobby::LobbyFrameSplitter();
    m_Writes.clear();
    m_FlgWriting = false;
    boost::system::error_code ignored;
    m_Sockets->m_Socket.close(ignored);
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4(m_Settings.m_Service.m_Address),
                                           m_Settings.m_Service.m_Port);
    m_Sockets->m_Socket.async_connect(endpoint, [this](boost::system::error_code error) {
        // A connect that Tick gave up on still completes here, with an error, after Lose has
        // changed the stage. Without this test it would be lost a second time and double the retry
        // delay again.
        if (m_Stage != Stage::Connecting) return;
        // A connection to itself means nobody listens there.
        if (!error && ResetIfConnectedToItself(m_Sockets->m_Socket)) error = asio::error::connection_refused;
        if (!error) {
            HandleConnected();
            return;
        }
        // Nothing listens there: a program with a starter runs the service
        // itself, or signs in to whoever won the address meanwhile; once per
        // attempt, so that a service that cannot start waits like any other.
        if (error == asio::error::connection_refused && m_Settings.m_StartEmbeddedService &&
            !m_FlgTriedEmbedded) {
            m_FlgTriedEmbedded = true;
            // The starter runs on the link's thread, so no tick fires meanwhile. The Connect below
            // restarts the stage clock, so the time the starter took does not count against the
            // connect timeout.
            if (m_Settings.m_StartEmbeddedService(m_Settings.m_Service)) {
                Warn("lobby: started the lobby service at " + m_Settings.m_Service.ToString());
            }
            Connect();
            return;
        }
        Lose("cannot connect: " + error.message());
    });
}

void LobbyConnection::HandleConnected()
{
    boost::system::error_code ignored;
    // Frames are small and often wait for an answer, so they go out at once instead of being held
    // back to be merged. A failure to set this costs only delay and is ignored.
    m_Sockets->m_Socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    m_Stage = Stage::AwaitHello;
    // Silence and ping intervals count from here; left at values of an earlier connection, the
    // next tick could call the new one silent.
    m_StageStartMs = m_LastHeardMs = m_LastPingMs = SteadyMs();
    SendMessage(lobby::HelloMessage{});
    Read();
}

void LobbyConnection::HandleHello(const LobbyFrame& frame)
{
    lobby::HelloMessage hello;
    std::string fault;
    // A service may answer the hello with a refusal, which would not decode as a hello and would
    // lose the reason it gives.
    if (frame.m_Kind == static_cast<std::uint16_t>(LobbyKind::Refusal)) return HandleRefusal(frame);
    if (!lobby::DecodeLobbyMessage(frame, hello, fault) || hello.m_Magic != lobby::kLobbyMagic) {
        Lose("not a lobby service: " + (fault.empty() ? "wrong hello" : fault));
        return;
    }
    if (hello.m_Version != lobby::kLobbyWireVersion) {
        // Stays out, since trying again would meet the same version.
        Lose("the service speaks wire version " + std::to_string(hello.m_Version), true);
        return;
    }
    BeginSignIn();
}

void LobbyConnection::BeginSignIn()
{
    std::string fault;
    // A missing file gives false with an empty fault and passes silently, as on a first start;
    // only a damaged one is logged. Either way an empty account list leads to Register.
    if (!m_Account->Load(fault) && !fault.empty()) Warn("lobby: " + fault + "; registering a new account");
    m_AccountIndex = 0;
    SignInAsNextAccount();
}

void LobbyConnection::SignInAsNextAccount()
{
    const std::vector<LobbyAccountFile::Account>& accounts = m_Account->GetAccounts();
    // With two saved accounts that are both turned down, the index goes 0, 1, 2; at 2 it equals
    // the size and a new account is registered.
    if (m_AccountIndex >= accounts.size()) {
        Register();
        return;
    }
    m_Stage = Stage::SigningIn;
    SendMessage(lobby::SignInMessage{accounts[m_AccountIndex].m_UserId}, NextRequestId());
}

void LobbyConnection::Register()
{
    if (!m_Account->MakeKey()) {
        Lose("no random bytes for a sign-in key", true);
        return;
    }
    m_Stage = Stage::Registering;
    SendMessage(lobby::RegisterMessage{}, NextRequestId());
}

// Handles both exchanges: salt, hash and Registered for a new account, then challenge, answer and
// SignedIn. Replies within an exchange reuse the request id of the frame they answer. A frame that
// comes in the wrong stage or does not decode leaves the switch and loses the connection.
void LobbyConnection::HandleSignInFrame(const LobbyFrame& frame)
{
    std::string fault;
    switch (static_cast<LobbyKind>(frame.m_Kind)) {
    case LobbyKind::RegisterSalt: {
        lobby::RegisterSaltMessage salt;
        if (m_Stage != Stage::Registering || !lobby::DecodeLobbyMessage(frame, salt, fault)) break;
        // Kept until Registered arrives, as that frame brings only the user id and the account is
        // saved together with its salt.
        m_RegisterSalt = salt.m_Salt;
        SendMessage(lobby::RegisterHashMessage{lobby::HashSignInKey(salt.m_Salt, m_Account->GetNewKey())},
                    frame.m_RequestId);
        return;
    }
    case LobbyKind::Registered: {
        lobby::RegisteredMessage registered;
        if (m_Stage != Stage::Registering || !lobby::DecodeLobbyMessage(frame, registered, fault)) break;
        m_Account->AddRegistered(registered.m_UserId, m_RegisterSalt);
        // Saved before the first sign-in: an account whose key is not on disk would be out of
        // reach after a restart. A failed save therefore stays out, where retrying could register
        // one more account at each attempt.
        if (!m_Account->Save(fault)) {
            Lose(fault, true);
            return;
        }
        // AddRegistered puts the new account first, so index 0 is the one just made.
        m_AccountIndex = 0;
        SignInAsNextAccount();
        return;
    }
    case LobbyKind::SignInChallenge: {
        lobby::SignInChallengeMessage challenge;
        if (m_Stage != Stage::SigningIn || !lobby::DecodeLobbyMessage(frame, challenge, fault)) break;
        const LobbyAccountFile::Account& account = m_Account->GetAccounts().at(m_AccountIndex);
        if (account.m_Salt && *account.m_Salt != challenge.m_Salt) {
            // Another database's account of that id: not ours to answer for.
            Warn("lobby: " + m_Settings.m_Service.ToString() + " holds another account as " +
                 std::to_string(account.m_UserId) + " (another database)");
            ++m_AccountIndex;
            SignInAsNextAccount();
            return;
        }
        // Held for RememberSalt, which may store it only once SignedIn has confirmed the answer.
        m_ChallengeSalt = challenge.m_Salt;
        lobby::SignInAnswerMessage answer;
        answer.m_Answer =
            lobby::AnswerChallenge(lobby::HashSignInKey(challenge.m_Salt, account.m_Key), challenge.m_Challenge);
        answer.m_PeerPort = m_Settings.m_PeerPort ? m_Settings.m_PeerPort(account.m_UserId) : 0;
        answer.m_PersonaName = m_Settings.m_PersonaName;
        SendMessage(answer, frame.m_RequestId);
        return;
    }
    case LobbyKind::SignedIn: {
        lobby::SignedInMessage signedIn;
        if (m_Stage != Stage::SigningIn || !lobby::DecodeLobbyMessage(frame, signedIn, fault)) break;
        {
            // The time is stored before m_FlgSignedIn is raised, so a caller that sees the link
            // signed in reads this sign-in's time. The flag in turn is raised before the report,
            // so the receiver already finds the link signed in.
            std::lock_guard<std::mutex> lock(m_StateMutex);
            m_ServerTimeAtSignIn = signedIn.m_ServerTime;
            m_SignInSteadyMs = SteadyMs();
        }
        RememberSalt();
        m_Stage = Stage::SignedIn;
        m_RetryDelayMs = 1000;
        m_FlgLoggedDown = false;
        m_FlgSignedIn.store(true, std::memory_order_release);
        Warn("lobby: signed in to " + m_Settings.m_Service.ToString() + " as " + std::to_string(signedIn.m_UserId));
        Report([&](LobbyLinkEvents& events) { events.OnLobbySignedIn(signedIn.m_UserId); });
        // The first round trip at once: the location waits for it.
        SendPing();
        return;
    }
    case LobbyKind::Refusal: HandleRefusal(frame); return;
    default: break;
    }
    Lose("bad sign-in frame: " + (fault.empty() ? "kind " + std::to_string(frame.m_Kind) : fault));
}

void LobbyConnection::RememberSalt()
{
    // An account of the earlier file form learns its database's salt at its
    // first sign-in, the answer having shown the account is ours.
    const std::vector<LobbyAccountFile::Account>& accounts = m_Account->GetAccounts();
    if (m_AccountIndex >= accounts.size() || accounts[m_AccountIndex].m_Salt) return;
    m_Account->SetSalt(m_AccountIndex, m_ChallengeSalt);
    std::string fault;
    // A failed save is only logged: the sign-in stands, and the salt can be learned again at a
    // later one.
    if (!m_Account->Save(fault)) Warn("lobby: " + fault);
}

void LobbyConnection::HandleRefusal(const LobbyFrame& frame)
{
    lobby::RefusalMessage refusal;
    std::string fault;
    if (!lobby::DecodeLobbyMessage(frame, refusal, fault)) {
        Lose("bad frame: " + fault);
        return;
    }
    const auto code = static_cast<lobby::LobbyRefusalCode>(refusal.m_Code);
    if (m_Stage == Stage::SignedIn) {
        // A request of the program the service refused; the program hears
        // of it through what does not happen.
        return;
    }
    const std::vector<LobbyAccountFile::Account>& accounts = m_Account->GetAccounts();
    const bool signingIn = m_Stage == Stage::SigningIn && m_AccountIndex < accounts.size();
    // The service forgot the account (a new database), or an account of
    // the earlier file form met a database whose account of that id is
    // someone else's: the next account, else a new one.
    if (signingIn && (code == lobby::LobbyRefusalCode::UnknownAccount ||
                      (code == lobby::LobbyRefusalCode::WrongAnswer && !accounts[m_AccountIndex].m_Salt))) {
        Warn("lobby: " + m_Settings.m_Service.ToString() + " knows no account " +
             std::to_string(accounts[m_AccountIndex].m_UserId) + " of this folder");
        ++m_AccountIndex;
        SignInAsNextAccount();
        return;
    }
    // A wrong answer or wrong version would be refused again at each attempt, so these stay out;
    // other refusals may pass and are retried.
    Lose("sign-in refused: " + refusal.m_Text, code == lobby::LobbyRefusalCode::WrongAnswer ||
                                                    code == lobby::LobbyRefusalCode::WrongVersion);
}

void LobbyConnection::HandleSignedOut(const LobbyFrame& frame)
{
    lobby::SignedOutMessage message;
    std::string fault;
    if (!lobby::DecodeLobbyMessage(frame, message, fault)) {
        Lose("bad frame: " + fault);
        return;
    }
    const bool displaced = message.m_Code == static_cast<std::uint16_t>(lobby::LobbyRefusalCode::SignedInElsewhere);
    // A displaced client must not come back by itself, or two programs with one account would sign
    // each other out in turn.
    Lose("signed out: " + message.m_Text, displaced);
}

// ----- Frames -----

void LobbyConnection::Read()
{
    m_Sockets->m_Socket.async_read_some(
        asio::buffer(m_Sockets->m_ReadBuffer), [this](const boost::system::error_code& error, std::size_t size) {
            // A read cut off by Lose still completes here. Returning without another Read ends the
            // chain, and the next HandleConnected starts a new one, so one read is pending at a
            // time.
            if (m_Stage == Stage::Idle || m_Stage == Stage::Connecting || m_Stage == Stage::StayOut) return;
            if (error) {
                Lose(error == asio::error::eof ? "the service closed the connection" : error.message());
                return;
            }
            m_LastHeardMs = SteadyMs();
            m_Splitter.Append(std::span(m_Sockets->m_ReadBuffer.data(), size));
            // Every whole frame now, whatever stage the earlier ones led to.
            LobbyFrame frame;
            while (m_Splitter.Next(frame)) {
                HandleFrame(frame);
                // A frame's handler may have lost the connection; the frames behind it in the
                // buffer belong to that connection and are dropped.
                if (m_Stage == Stage::Connecting || m_Stage == Stage::Idle || m_Stage == Stage::StayOut) return;
            }
            // Checked after the loop, so whole frames that came before the malformed bytes still
            // take effect.
            if (!m_Splitter.IsGood()) {
                Lose("bad frame: " + m_Splitter.GetFault());
                return;
            }
            if (m_Stage == Stage::Idle || m_Stage == Stage::Connecting || m_Stage == Stage::StayOut) return;
            Read();
        });
}

void LobbyConnection::Send(Frame frame)
{
    if (frame.empty()) return;
    m_Writes.push_back(std::move(frame));
    // One write runs at a time, since overlapping async_write calls could mix their bytes. While
    // one runs, its handler picks up what is queued here; adding to the back of a deque leaves the
    // front frame, which is being sent, in place.
    if (!m_FlgWriting) Write();
}

void LobbyConnection::Write()
{
    if (m_Writes.empty()) {
        m_FlgWriting = false;
        return;
    }
    m_FlgWriting = true;
    asio::async_write(m_Sockets->m_Socket, asio::buffer(m_Writes.front()),
                      [this](const boost::system::error_code& error, std::size_t) {
                          // Lose clears the queue together with this flag, so a write that
                          // completes afterwards must not reach pop_front on an empty queue.
                          if (!m_FlgWriting) return;
                          if (error) {
                              Lose("lost while writing: " + error.message());
                              return;
                          }
                          m_Writes.pop_front();
                          Write();
                      });
}

// Pings, pongs and sign-outs are handled the same way in every connected stage; the other kinds go
// to the handler of the current stage. A kind the first switch does not know leaves `fault` empty,
// which tells it apart from a frame that failed to decode.
void LobbyConnection::HandleFrame(const LobbyFrame& frame)
{
    std::string fault;
    switch (static_cast<LobbyKind>(frame.m_Kind)) {
    case LobbyKind::Ping: {
        lobby::PingMessage ping;
        if (!lobby::DecodeLobbyMessage(frame, ping, fault)) break;
        SendMessage(lobby::PongMessage{ping.m_Stamp}, frame.m_RequestId);
        return;
    }
    case LobbyKind::Pong: {
        lobby::PongMessage pong;
        if (!lobby::DecodeLobbyMessage(frame, pong, fault)) break;
        // The service sends our own stamp back: a ping stamped 100000 whose pong is handled at
        // 100042 gives 42 ms. Values below 0 or above the silence limit cannot be real round
        // trips, and the previous one is kept.
        const std::int64_t roundTrip = SteadyMs() - static_cast<std::int64_t>(pong.m_Stamp);
        if (roundTrip >= 0 && roundTrip <= kSilenceLimitMs) {
            std::lock_guard<std::mutex> lock(m_StateMutex);
            m_RoundTripMs = roundTrip;
        }
        return;
    }
    case LobbyKind::SignedOut: HandleSignedOut(frame); return;
    default: break;
    }
    if (!fault.empty()) {
        Lose("bad frame: " + fault);
        return;
    }
    switch (m_Stage) {
    case Stage::AwaitHello: HandleHello(frame); return;
    case Stage::Registering:
    case Stage::SigningIn: HandleSignInFrame(frame); return;
    case Stage::SignedIn:
        // Statistics kinds are picked out first, because the split below goes by number alone:
        // MemberChange and above are events, lower kinds are parts of answers.
        if (IsStatsKind(frame.m_Kind)) {
            HandleStatsFrame(frame);
        } else if (frame.m_Kind >= static_cast<std::uint16_t>(LobbyKind::MemberChange)) {
            HandleEvent(frame);
        } else {
            HandleAnswerPart(frame);
        }
        return;
    default: return;
    }
}

// ----- Losing the service -----

void LobbyConnection::Lose(const std::string& why, bool stayOut)
{
    // Read before the stage changes below, as both the log line and the signed-out report depend
    // on it.
    const bool wasSignedIn = m_Stage == Stage::SignedIn;
    // A service that stays down is logged once, not at every attempt.
    if (!m_FlgLoggedDown || wasSignedIn || stayOut) {
        Warn("lobby: " + m_Settings.m_Service.ToString() + ": " + why +
             (stayOut ? "; staying signed out" : "; signing in again later"));
        m_FlgLoggedDown = true;
    }
    m_Stage = stayOut ? Stage::StayOut : Stage::Idle;
    m_FlgWriting = false;
    m_Writes.clear();
    boost::system::error_code ignored;
    m_Sockets->m_Socket.close(ignored);
    m_FlgSignedIn.store(false, std::memory_order_release);
    // Signed out first: whoever waits for a call in flight finds the client
    // signed out when it fails.
    if (wasSignedIn) Report([](LobbyLinkEvents& events) { events.OnLobbySignedOut(); });
    FailPending();
    if (!stayOut) ScheduleRetry();
}

void LobbyConnection::FailPending()
{
    std::map<std::uint32_t, connection_detail::PendingCall> pending;
    // Emptied before the first report, so the map no longer holds calls that are being failed.
    pending.swap(m_Pending);
    for (const auto& entry : pending) {
        const connection_detail::PendingCall& call = entry.second;
        Report([&call](LobbyLinkEvents& events) { events.OnLobbyAnswer(call.m_Call, std::nullopt); });
    }
    FailStatsPending();
    std::lock_guard<std::mutex> lock(m_ResolveMutex);
    // The flag is set under m_ResolveMutex before the wake-up, so that a waiting ResolvePeer ends
    // now instead of sitting out its timeout.
    for (auto& [requestId, wait] : m_Resolves) wait->m_FlgDone = true;
    m_Resolves.clear();
    m_ResolveAnswered.notify_all();
}

void LobbyConnection::ScheduleRetry()
{
    m_Sockets->m_RetryTimer.expires_after(std::chrono::milliseconds(m_RetryDelayMs));
    // Doubles after use: 1000, 2000, 4000, 8000, 16000, then 30000 instead of 32000. Only a
    // completed sign-in sets it back to 1000.
    m_RetryDelayMs = std::min(m_RetryDelayMs * 2, kMaxRetryDelayMs);
    m_Sockets->m_RetryTimer.async_wait([this](const boost::system::error_code& error) {
        if (error || m_Stage != Stage::Idle) return;
        m_FlgTriedEmbedded = false;
        Connect();
    });
}

void LobbyConnection::ScheduleTick()
{
    m_Sockets->m_TickTimer.expires_after(std::chrono::milliseconds(250));
    m_Sockets->m_TickTimer.async_wait([this](const boost::system::error_code& error) {
        if (error) return;
        Tick();
        ScheduleTick();
    });
}

// Runs about every 250 ms, so a limit is noticed up to that much late. Any received bytes count as
// a sign of life, not just pongs: last heard at 100000, a tick at 119900 passes and one at 120150
// loses the service.
void LobbyConnection::Tick()
{
    const std::int64_t now = SteadyMs();
    if (m_Stage == Stage::Connecting && now - m_StageStartMs >= kConnectTimeoutMs) {
        Lose("no answer to the connection");
        return;
    }
    if (m_Stage == Stage::Idle || m_Stage == Stage::Connecting || m_Stage == Stage::StayOut) return;
    if (now - m_LastHeardMs >= kSilenceLimitMs) {
        Lose("silent for " + std::to_string(kSilenceLimitMs / 1000) + " s");
        return;
    }
    if (now - m_LastPingMs >= kPingIntervalMs) SendPing();
}

void LobbyConnection::SendPing()
{
    m_LastPingMs = SteadyMs();
    SendMessage(lobby::PingMessage{static_cast<std::uint64_t>(m_LastPingMs)});
}

std::uint32_t LobbyConnection::NextRequestId()
{
    const std::uint32_t id = m_NextRequestId++;
    // Id 0 marks messages that belong to no request, so the counter skips it when it wraps: after
    // 4294967295 comes 1.
    if (m_NextRequestId == 0) m_NextRequestId = 1;
    return id;
}

} // namespace middleware::client
