#pragma once

#include "middleware/client/SessionRecords.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace middleware::client {

// How a message travels. Reliable messages arrive once each and in order per
// peer and channel, a lost datagram sent again; unreliable ones go out once
// and may be lost, doubled or overtaken, and never hold back another message.
enum class PeerDelivery : std::uint8_t {
    Reliable,
    Unreliable,
};

// How a session ended, as GetSessionConnectionInfo reports it afterwards.
enum class SessionEndState : std::int32_t {
    ClosedByPeer = 4,
    ProblemDetectedLocally = 5,
};

// What a transport tells its client. The transports' own threads call it,
// never while holding a transport lock, and never under the client's
// callback lock.
class PeerTransportEvents {
public:
    virtual void OnLoggedOnChanged(bool loggedOn) = 0;
    // The persona name of an id the transport learned (the own id or a peer).
    virtual void OnPersonaName(std::uint64_t id, const std::string& name) = 0;
    // A peer opened a session that passed the transport's checks.
    virtual void OnSessionRequested(std::uint64_t peer) = 0;
    // The peer answered the session this client opened; data may flow.
    virtual void OnSessionConnected(std::uint64_t peer) = 0;
    virtual void OnSessionMessage(std::uint64_t peer, int channel, std::vector<std::uint8_t> data,
                                  PeerDelivery delivery) = 0;
    virtual void OnSessionEnded(std::uint64_t peer, SessionEndState state, SessionEndReason reason) = 0;
    // One line about traffic the transport refused or dropped.
    virtual void OnTransportWarning(const std::string& line) = 0;

protected:
    ~PeerTransportEvents() = default;
};

// Carries one client's peer messages, each reliable (in order per peer and
// channel) or unreliable, as its sender asks. The client's messaging service
// keeps the sessions' rules; a transport opens, answers, carries and closes
// connections.
class PeerTransport {
public:
    virtual ~PeerTransport() = default;

    // Starts reporting to `events` (null stops it). Called before any other
    // operation and again, with null, before the client goes away.
    virtual void Attach(PeerTransportEvents* events) = 0;

    virtual std::uint64_t GetLocalId() const = 0;
    // Whether the transport knows where `peer` is.
    virtual bool CanReach(std::uint64_t peer) = 0;
    // Opens a connection to `peer`; OnSessionConnected follows once it answers.
    virtual void OpenSession(std::uint64_t peer) = 0;
    // Sends on a connection that is open (opened and answered, or requested).
    // An unreliable message is at most
    // ClientNetworkingMessages::kMaxUnreliableMessageBytes.
    virtual void SendMessage(std::uint64_t peer, int channel, std::span<const std::uint8_t> data,
                             PeerDelivery delivery) = 0;
    // Closes the connection; the peer hears of it as ClosedByPeer.
    virtual void CloseSession(std::uint64_t peer) = 0;
    // Hands over what has become due; a transport with its own thread has
    // nothing to do here.
    virtual void Poll() {}
    // Milliseconds on the transport's clock.
    virtual std::int64_t NowMs() const = 0;
};

} // namespace middleware::client
