#pragma once

#include "middleware/client/PeerDirectory.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace online_peer {

struct Options {
    std::string m_Mode;
    int m_Client = -1;
    std::uint32_t m_Account = 0;
    std::string m_Name = "peer";
    std::uint16_t m_Port = 0;
    std::uint32_t m_PeerAccount = 0;
    middleware::client::PeerEndpoint m_PeerEndpoint;
    std::uint32_t m_SessionValue = 0;
    int m_Messages = 0;
    // The rollback modes ("toy" and "battle").
    int m_Frames = 0;
    std::string m_WordsFile;
    std::string m_HashFile;
    int m_FixedDelay = -1;   // -1: adaptive ("battle": 2)
    int m_DivergeFrame = -1; // the game's state changes whenever it simulates this frame
    // "battle" mode.
    int m_BattleAfterMs = 0; // the battle starts this long after the session is ready
    int m_RoundsToWin = 0;   // 0: the owner settings' own
    int m_SayConfirmedAt = -1; // "confirmed N" is said once frame N is confirmed (-1: never)
    // A hostile program floods its peer from this frame of its match on
    // (-1: never; OnlinePeerHostile.h).
    int m_HostileFrom = -1;
    // Its flood's peer messages per frame, times the usual share.
    int m_HostileScale = 1;
    // Every this many confirmed frames the program says what its queues
    // hold (0: never; OnlinePeerHostile.h); in "rooms" mode, in its lobby
    // battles.
    int m_SayQueuesEvery = 0;
    // "rooms" mode: the program is a hostile lobby member, which takes the
    // commands of OnlinePeerHostileMember.h.
    bool m_FlgHostileMember = false;
    // The log's lines of refused or dropped messages are said too
    // (SayRefusalsFromLog).
    bool m_FlgSayRefusals = false;
    // With a path, the fighters' digest of each sync frame goes there at the
    // run's end (OnlinePeerWatch.h).
    std::string m_DigestFile;
    // The relay socket that stands for this program: the ENet port it names
    // to the lobby service.
    std::uint16_t m_RelayPort = 0;
    // "rooms" and "battle" modes: the lobby service's address and the
    // program's user folder.
    std::string m_LobbyService;
    std::string m_Home;
    // A test switch of the client's auth tickets: "unregistered" (its
    // tickets are never registered with the service) or "drop-verdicts"
    // (the service's verdicts on tickets it checks are dropped).
    std::string m_TicketFault;
};

// How a rollback run ended; a fault has its own exit status.
enum class MatchResult { Complete, Failed, Fault };
inline constexpr int kExitFault = 3;

// Prints one line of the run and flushes it.
void Say(const std::string& line);

// The game thread's pace: 60 frames a second.
class FramePacer {
public:
    void Wait();

private:
    std::chrono::steady_clock::time_point m_Next = std::chrono::steady_clock::now();
};

// The "session" mode on the program's online stack, whose device is up;
// `endOfFrame` runs after each frame. True when the run was complete.
bool RunSession(const Options& options, const std::function<void()>& endOfFrame);

// The "toy" mode: a rollback session playing the lockstep test game.
MatchResult RunToy(const Options& options, const std::function<void()>& endOfFrame);

// The "battle" mode: the program's rollback session playing the bundled
// demo battle on the headless harness, in a ranked room of the lobby
// service.
MatchResult RunBattle(const Options& options, const std::function<void()>& endOfFrame);

// The "rooms" and "battle" modes, before the device comes up: the program's
// client signed in to the lobby service with its peer transport up and its
// ping location known. With a relay port the transport is bound to any
// loopback port, said as "port N", and the relay port is the ENet port the
// client names to the service. False (said) when that fails within the
// bound.
bool SignInToLobbyService(const Options& options);

// The "rooms" mode on the signed-in client whose device is up: the match
// layer's room requests driven by lines on standard input until "quit".
bool RunRooms(const Options& options, const std::function<void()>& endOfFrame);

} // namespace online_peer
