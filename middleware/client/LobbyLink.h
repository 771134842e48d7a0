#pragma once

#include "middleware/client/UserStatsLink.h"
#include "middleware/client/lobby/LobbyRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace middleware::client {

// The answer to one call of a LobbyLink.
using LobbyAnswer = std::variant<lobby::LobbyCreateAnswer, lobby::LobbyJoinAnswer, lobby::LobbySearchAnswer,
                                 lobby::LobbyDataAnswer>;

// What a lobby link tells its client, in the service's order. The link's own
// thread calls it (the hub's: the thread that polls), never under a lock of
// the link's.
class LobbyLinkEvents {
public:
    // Signed in to the lobby service as this user.
    virtual void OnLobbySignedIn(std::uint64_t userId) = 0;
    // The service is gone (or refused the user); the client's lobbies are
    // lost with it.
    virtual void OnLobbySignedOut() = 0;
    virtual void OnLobbyEvent(lobby::LobbyEvent event) = 0;
    // The answer to `call`; empty when the service was lost before it
    // answered.
    virtual void OnLobbyAnswer(std::uint64_t call, std::optional<LobbyAnswer> answer) = 0;

protected:
    ~LobbyLinkEvents() = default;
};

// Carries one client's lobby requests to the lobby service and its events
// back: the in-process hub's link, or a connection to the service. Calls
// never wait for the service and never call the events back from inside.
// Requests while signed out are dropped; their calls are answered empty.
class LobbyLink {
public:
    virtual ~LobbyLink() = default;

    // Starts reporting to `events` (null stops it), before any other call and
    // again, with null, before the client goes away.
    virtual void Attach(LobbyLinkEvents* events) = 0;

    // Requests answered through OnLobbyAnswer with the caller's call handle.
    virtual void CreateLobby(std::uint64_t call, std::int32_t type, std::int32_t capacity) = 0;
    virtual void JoinLobby(std::uint64_t call, std::uint64_t lobbyId) = 0;
    virtual void SearchLobbies(std::uint64_t call, const lobby::LobbySearch& search) = 0;
    virtual void RequestLobbyData(std::uint64_t call, std::uint64_t lobbyId) = 0;

    // Requests with no answer; their effects come back as events.
    virtual void LeaveLobby(std::uint64_t lobbyId) = 0;
    virtual void SetLobbyData(std::uint64_t lobbyId, const std::string& key, const std::string& value) = 0;
    virtual void SetMemberData(std::uint64_t lobbyId, const std::string& key, const std::string& value) = 0;
    virtual void SendChat(std::uint64_t lobbyId, const std::vector<std::uint8_t>& entry) = 0;
    // Auth tickets; a check's verdict comes back as a LobbyTicketVerdictEvent.
    virtual void RegisterTicket(const std::vector<std::uint8_t>& ticket, std::uint64_t target) = 0;
    virtual void CancelTicket(const std::vector<std::uint8_t>& ticket) = 0;
    virtual void CheckTicket(const std::vector<std::uint8_t>& ticket, std::uint64_t claimedOwner) = 0;

    // The statistics service: its answers go to `events` (null stops them;
    // again with null before the client goes away), each with the caller's
    // call handle.
    virtual void AttachUserStats(UserStatsLinkEvents* events) = 0;
    virtual void RequestUserStats(std::uint64_t call, UserStatsRequest request) = 0;

    // The round trip to the service in milliseconds; empty until the first
    // ping is answered.
    virtual std::optional<std::int64_t> GetRoundTripMs() const = 0;
    // The service's clock in seconds since 1970-01-01 UTC; empty while
    // signed out.
    virtual std::optional<std::uint32_t> GetServerRealTime() const = 0;
    // Milliseconds on the link's steady clock, for the client's time-outs.
    virtual std::int64_t NowMs() const = 0;
    // Hands over what has become due; a link with its own thread has nothing
    // to do here.
    virtual void Poll() {}
};

} // namespace middleware::client
