// online_peer: one program's online stack on ENet, for the tests that run
// programs against each other. In "session" and "toy" modes its peer
// directory is fixed (the peer through a relay), in "rooms" and "battle"
// modes the lobby service's. Where a relay carries its traffic it prints
// "port N" once its host is bound and waits for "go" on standard input;
// then it brings its online device up (with its network thread), runs the
// mode and takes the device down again. Every line it
// prints is a step of the run or "error: ..."; the exit code is 0 only when
// the mode's run was complete.
//
// Modes:
//   session  a match session over one socket to the peer (client 0 accepts,
//            client 1 connects): ready with a measured delay, a match
//            started by both, --messages user messages each way, a stop
//            agreed by both, the context closed and terminated.
//   toy      a rollback session playing the lockstep test game with its side
//            of a recorded input stream for --frames confirmed frames, then
//            stopped by client 0; each confirmed frame's state hash is
//            written to --hashes. A match ended on a fault exits with 3.
//   battle   the program's rollback session playing the bundled demo battle
//            on the headless harness, paced at 60 frames a second, in a
//            ranked room of the lobby service at --lobby (user folder
//            --home, player name --name) that client 0 creates and client 1
//            joins; the client names --relay-port as its ENet port and says
//            the port it is bound to ("port N"), then waits for "go". The
//            battle's seed is the one the peers agreed with the joiner's
//            ticket. Its side of the recorded words is its local device
//            (client 0 side 0, client 1 side 1) from the first frame of the
//            match, with a fixed input delay (2 unless --fixed-delay). The
//            match is asked for --battle-after-ms after the game shows its
//            title and the peer is authenticated. It ends after --frames
//            confirmed frames or once the match is over, stopped by client
//            0, and both leave the room; --hashes, --diverge-frame (a
//            fighter's health) and the fault status as in "toy". With
//            --hostile-from F the program also floods its peer with
//            hostile messages from frame F of its match on
//            (--hostile-scale S: S times as many per frame); with
//            --say-queues-every N it says what its queues hold every N
//            confirmed frames (OnlinePeerHostile.h).
//   rooms    the program's client signed in to the lobby service at --lobby
//            with the user folder --home and the player name --name (no
//            fixed peers; with --relay-port, "port" and "go" as in
//            "battle", otherwise neither); the match layer's room
//            requests, a room's peer road and a player-match lobby's road
//            are driven by lines on standard input (see OnlinePeerRooms.cpp,
//            OnlinePeerRoomMatch.cpp and OnlinePeerLobbyChat.cpp).
//            --ticket-fault unregistered makes the client hand out tickets
//            it never registers, drop-verdicts makes it drop the service's
//            verdicts (test switches). --say-queues-every N as in "battle",
//            in its lobby battles; --hostile-member makes it a hostile
//            lobby member (OnlinePeerHostileMember.h).
//
// Any mode: with --say-refusals the program also says each line of its
// online layers' log that tells of a refused or dropped message ("refusal
// TEXT").
//
// Usage: online_peer --mode session --client 0|1 --id N --name TEXT [--port P]
//                    --peer ID=A.B.C.D:PORT --session-value V --messages N
//        online_peer --mode toy ... --frames N --words FILE --hashes FILE
//                    [--fixed-delay D] [--diverge-frame F]
//        online_peer --mode battle --client 0|1 --lobby A.B.C.D:PORT --home DIR
//                    --name TEXT --relay-port P --frames N --words FILE
//                    --hashes FILE [--fixed-delay D] [--diverge-frame F]
//                    [--battle-after-ms T] [--hostile-from F]
//                    [--hostile-scale S] [--say-queues-every N]
//        online_peer --mode rooms --lobby A.B.C.D:PORT --home DIR --name TEXT
//                    [--relay-port P] [--ticket-fault unregistered|drop-verdicts]
//                    [--say-queues-every N] [--hostile-member]

#include "OnlinePeer.h"
#include "OnlinePeerHostile.h"

#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskDevice.h"

#include "middleware/client/Client.h"
#include "middleware/client/EnetPeerTransport.h"
#include "middleware/client/FixedPeerDirectory.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

using namespace application;
using namespace middleware::client;

namespace online_peer {

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;
// The device comes up and goes down within this many frames or the run fails.
constexpr int kDeviceFrameBound = 60 * 20;
// The battle's input delay: below a 50 ms link's round trip, so that the
// link needs rollbacks.
constexpr int kBattleInputDelay = 2;

// The options that take no value.
bool ParseFlag(const std::string& key, Options& options)
{
    if (key == "--hostile-member") {
        options.m_FlgHostileMember = true;
    } else if (key == "--say-refusals") {
        options.m_FlgSayRefusals = true;
    } else {
        return false;
    }
    return true;
}

bool ParseOptionList(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc;) {
        const std::string key = argv[i++];
        if (ParseFlag(key, options)) continue;
        if (i >= argc) return false;
        const std::string value = argv[i++];
        if (key == "--mode") {
            options.m_Mode = value;
        } else if (key == "--client") {
            options.m_Client = std::stoi(value);
        } else if (key == "--id") {
            options.m_Account = static_cast<std::uint32_t>(std::stoul(value));
        } else if (key == "--name") {
            options.m_Name = value;
        } else if (key == "--port") {
            options.m_Port = static_cast<std::uint16_t>(std::stoul(value));
        } else if (key == "--session-value") {
            options.m_SessionValue = static_cast<std::uint32_t>(std::stoul(value));
        } else if (key == "--messages") {
            options.m_Messages = std::stoi(value);
        } else if (key == "--frames") {
            options.m_Frames = std::stoi(value);
        } else if (key == "--words") {
            options.m_WordsFile = value;
        } else if (key == "--hashes") {
            options.m_HashFile = value;
        } else if (key == "--fixed-delay") {
            options.m_FixedDelay = std::stoi(value);
        } else if (key == "--diverge-frame") {
            options.m_DivergeFrame = std::stoi(value);
        } else if (key == "--relay-port") {
            options.m_RelayPort = static_cast<std::uint16_t>(std::stoul(value));
        } else if (key == "--hostile-from") {
            options.m_HostileFrom = std::stoi(value);
        } else if (key == "--hostile-scale") {
            options.m_HostileScale = std::stoi(value);
        } else if (key == "--say-queues-every") {
            options.m_SayQueuesEvery = std::stoi(value);
        } else if (key == "--battle-after-ms") {
            options.m_BattleAfterMs = std::stoi(value);
        } else if (key == "--lobby") {
            options.m_LobbyService = value;
        } else if (key == "--home") {
            options.m_Home = value;
        } else if (key == "--ticket-fault") {
            if (value != "unregistered" && value != "drop-verdicts") return false;
            options.m_TicketFault = value;
        } else if (key == "--peer") {
            const std::size_t equals = value.find('=');
            const std::optional<PeerEndpoint> endpoint =
                equals == std::string::npos ? std::nullopt : PeerEndpoint::Parse(value.substr(equals + 1));
            if (!endpoint) return false;
            options.m_PeerAccount = static_cast<std::uint32_t>(std::stoul(value.substr(0, equals)));
            options.m_PeerEndpoint = *endpoint;
        } else {
            return false;
        }
    }
    const bool lobby = !options.m_LobbyService.empty() && !options.m_Home.empty();
    if (options.m_Mode == "rooms") return lobby && options.m_SayQueuesEvery >= 0;
    if (options.m_FlgHostileMember) return false;
    if (options.m_Client != 0 && options.m_Client != 1) return false;
    const bool rollback = options.m_Frames > 0 && !options.m_WordsFile.empty() && !options.m_HashFile.empty() &&
                          options.m_FixedDelay <= 30;
    if (options.m_Mode == "battle") {
        if (options.m_FixedDelay < 0) options.m_FixedDelay = kBattleInputDelay;
        return lobby && options.m_RelayPort != 0 && rollback && options.m_BattleAfterMs >= 0 &&
               options.m_BattleAfterMs <= 60000 && options.m_SayQueuesEvery >= 0 &&
               options.m_HostileScale >= 1 && options.m_HostileScale <= 100;
    }
    if (options.m_Account == 0 || options.m_PeerAccount == 0) return false;
    if (options.m_Mode == "session") return options.m_Messages >= 0;
    return options.m_Mode == "toy" && rollback;
}

// False for an unknown option, a missing value or a number that does not
// read as one.
bool ParseOptions(int argc, char** argv, Options& options)
{
    try {
        return ParseOptionList(argc, argv, options);
    } catch (const std::logic_error&) {
        return false;
    }
}

// Waits for "go"; false at the end of input.
bool WaitForGo()
{
    std::string line;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "go") return true;
        line.clear();
    }
    return false;
}

// Steps the device's state machine once a frame until it reports `status`.
bool StepDeviceUntil(OskDevice& device, int status)
{
    FramePacer pacer;
    for (int frame = 0; frame < kDeviceFrameBound; ++frame) {
        device.StepStateMachine();
        if (device.GetStatus() == status) return true;
        pacer.Wait();
    }
    return false;
}

// The client on ENet with the fixed peer; says its port and waits for "go".
bool StartWithFixedPeer(const Options& options)
{
    auto directory = std::make_shared<FixedPeerDirectory>();
    directory->Add(MakeUserId(options.m_PeerAccount), options.m_PeerEndpoint);
    auto transport = std::make_unique<EnetPeerTransport>(MakeUserId(options.m_Account), options.m_Name,
                                                         PeerEndpoint{kLoopback, options.m_Port}, directory);
    if (!transport->IsUp()) {
        Say("error: no host on port " + std::to_string(options.m_Port));
        return false;
    }
    const std::uint16_t port = transport->GetBoundPort();
    Client& client = Client::GetInstance();
    client.SetWarningMessageHook([](int, const char* text) { std::fputs(text, stderr); });
    if (!client.Init() || !client.SetTransport(std::move(transport))) return false;
    Say("port " + std::to_string(port));
    return WaitForGo();
}

} // namespace

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// A frame that ran late is not made up with a burst of frames: counted
// frames (stall give-ups, lingers) stay at least a frame's time long on a
// busy machine, as a game's frames do.
void FramePacer::Wait()
{
    m_Next += std::chrono::microseconds(16667);
    const auto now = std::chrono::steady_clock::now();
    if (m_Next < now) m_Next = now;
    std::this_thread::sleep_until(m_Next);
}

} // namespace online_peer

int main(int argc, char** argv)
{
    using namespace online_peer;
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs("usage: online_peer --mode session --client 0|1 --id N --name TEXT [--port P] "
                   "--peer ID=A.B.C.D:PORT --session-value V --messages N\n"
                   "       online_peer --mode toy ... --frames N --words FILE --hashes FILE "
                   "[--fixed-delay D] [--diverge-frame F]\n"
                   "       online_peer --mode battle --client 0|1 --lobby A.B.C.D:PORT --home DIR --name TEXT "
                   "--relay-port P --frames N --words FILE --hashes FILE [--fixed-delay D] [--diverge-frame F] "
                   "[--battle-after-ms T] [--hostile-from F] [--hostile-scale S] [--say-queues-every N]\n"
                   "       online_peer --mode rooms --lobby A.B.C.D:PORT --home DIR --name TEXT "
                   "[--relay-port P] [--ticket-fault unregistered|drop-verdicts] [--say-queues-every N] "
                   "[--hostile-member]\n"
                   "       (any mode: [--say-refusals])\n",
                   stderr);
        return 2;
    }
    if (options.m_FlgSayRefusals) SayRefusalsFromLog();
    const bool rooms = options.m_Mode == "rooms";
    const bool lobby = rooms || options.m_Mode == "battle";
    Client& client = Client::GetInstance();
    if (lobby ? !SignInToLobbyService(options) : !StartWithFixedPeer(options)) return 1;
    // The relay starts once both programs said their ports.
    if (options.m_RelayPort != 0 && !WaitForGo()) return 1;

    bool complete = false;
    MatchResult matchResult = MatchResult::Failed;
    {
        // The program's device on the program's stack, its network thread
        // polling the stack; this thread is the game thread.
        OskDevice device(OskContext::GetInstance(), nullptr, true);
        device.Up();
        if (!StepDeviceUntil(device, OnlineDevice::kStatusUp)) {
            Say("error: the device did not come up (status " + std::to_string(device.GetStatus()) + ", last error " +
                std::to_string(device.GetLastError()) + ")");
            return 1;
        }
        Say("device up");
        const auto endOfFrame = [&device] { device.StepStateMachine(); };
        if (rooms) {
            complete = RunRooms(options, endOfFrame);
        } else if (options.m_Mode == "toy" || options.m_Mode == "battle") {
            matchResult = options.m_Mode == "toy" ? RunToy(options, endOfFrame) : RunBattle(options, endOfFrame);
            complete = matchResult == MatchResult::Complete;
        } else {
            complete = RunSession(options, endOfFrame);
        }
        device.Down();
        if (!StepDeviceUntil(device, OnlineDevice::kStatusIdle)) {
            Say("error: the device did not go down");
            return 1;
        }
        Say("device down");
        device.StopNetworkThread();
    }
    client.Shutdown();
    if (matchResult == MatchResult::Fault) return kExitFault;
    return complete ? 0 : 1;
}
