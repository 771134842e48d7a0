#pragma once

#include "middleware/client/lobby/LobbyRecords.h"
#include "middleware/client/lobby/LobbyStore.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace middleware::client::lobby {

// Hears the events meant for one signed-in user. The in-process hub hands
// them to that user's client; the service encodes them on the user's
// connection. Called from inside the directory's calls: a listener must not
// call back into the directory.
class LobbyListener {
public:
    virtual void OnLobbyEvent(const LobbyEvent& event) = 0;

protected:
    ~LobbyListener() = default;
};

// The lobby rules, one set for every transport: the in-process hub runs them
// with a memory store, the lobby service with a database store.
//
// Users sign in with a listener and are then members of lobbies, owners of
// lobby data and of their own member data, chat senders, friends and ticket
// owners. Requests answer at once; what others must hear goes to their
// listeners, in the order the directory handled the requests.
//
// Not thread-safe: the caller serialises every call (the hub under its lock,
// the service on its one event-loop thread).
class LobbyDirectory {
public:
    // Milliseconds on a steady clock; only differences matter.
    using Clock = std::function<std::int64_t()>;

    // Lobby numbers are reserved from the store this many at a time.
    static constexpr std::uint32_t kLobbyNumberBlock = 64;

    LobbyDirectory(LobbyStore& store, Clock clock);

    LobbyDirectory(const LobbyDirectory&) = delete;
    LobbyDirectory& operator=(const LobbyDirectory&) = delete;

    // ----- Users -----

    // Signs the user in under this persona name (cut to 63 bytes, control
    // characters replaced) and sends it its friends. A user already signed in
    // keeps its lobbies and gets the new listener.
    void SignIn(std::uint64_t user, std::string_view personaName, LobbyListener& listener);
    // Signs the user out: it leaves every lobby, the others hearing
    // `change` (kMemberLeft, or kMemberDisconnected for a lost connection);
    // its tickets die, and checks of them answer kAuthOwnerSignedOut.
    void SignOut(std::uint64_t user, std::uint32_t change);
    bool IsSignedIn(std::uint64_t user) const;
    // The signed-in user's name, else the stored account's, else "".
    std::string GetPersonaName(std::uint64_t user) const;

    // ----- Lobbies -----

    // Creates a lobby of the type with the creator as owner and only member.
    // A capacity of 0 or above kMaxLobbyMembers makes kMaxLobbyMembers.
    LobbyCreateAnswer CreateLobby(std::uint64_t user, std::int32_t type, std::int32_t capacity);
    // Joining a lobby one is in answers success again and tells nobody.
    LobbyJoinAnswer JoinLobby(std::uint64_t user, std::uint64_t lobbyId);
    LobbyRefusal LeaveLobby(std::uint64_t user, std::uint64_t lobbyId);

    // Owner only. A set to the stored value changes nothing and is silent.
    LobbyRefusal SetLobbyData(std::uint64_t user, std::uint64_t lobbyId, std::string_view key,
                              std::string_view value);
    // The user's own entry only.
    LobbyRefusal SetMemberData(std::uint64_t user, std::uint64_t lobbyId, std::string_view key,
                               std::string_view value);
    LobbyRefusal SendChat(std::uint64_t user, std::uint64_t lobbyId, std::span<const std::uint8_t> entry);

    // Listed lobbies (public and invisible) that pass every filter.
    LobbySearchAnswer SearchLobbies(std::uint64_t user, const LobbySearch& search,
                                    LobbyRefusal* refusal = nullptr) const;
    // Any lobby by id, private ones too.
    LobbyDataAnswer RequestLobbyData(std::uint64_t user, std::uint64_t lobbyId) const;

    // What a lobby holds now; empty when there is no such lobby. For tests
    // and the service's own checks.
    std::optional<LobbySnapshot> FindLobby(std::uint64_t lobbyId) const;
    std::vector<std::uint64_t> GetLobbiesOf(std::uint64_t user) const;

    // ----- Friends -----

    // Both change the store and send both users, when signed in, their new
    // friends. False when the store refuses (see LobbyStore).
    bool AddFriendship(std::uint64_t a, std::uint64_t b);
    bool RemoveFriendship(std::uint64_t a, std::uint64_t b);
    bool AreFriends(std::uint64_t a, std::uint64_t b) const;
    // The user's friends' ids (the statistics rules' friends view).
    std::vector<std::uint64_t> ListFriends(std::uint64_t user) const;

    // ----- Auth tickets -----

    // The owner's ticket for `target` (0: anyone). A ticket registered again
    // takes the new target; tickets are 1..kMaxAuthTicketBytes bytes.
    LobbyRefusal RegisterTicket(std::uint64_t owner, std::span<const std::uint8_t> ticket, std::uint64_t target);
    // Cancelled tickets are remembered until the owner signs out, so that a
    // check tells them from unknown ones.
    void CancelTicket(std::uint64_t owner, std::span<const std::uint8_t> ticket);
    // Asks whether `claimedOwner` holds `ticket` for the asker. The verdict
    // goes to the asker's listener: at once, or, for a ticket not yet
    // registered, when it is or after kTicketRegistrationWaitMs.
    LobbyRefusal CheckTicket(std::uint64_t asker, std::span<const std::uint8_t> ticket, std::uint64_t claimedOwner);
    // Answers the checks that waited long enough; the caller runs it at least
    // at NextWakeMs.
    void ExpireWaits();
    // When the next waiting check expires; empty when none waits.
    std::optional<std::int64_t> NextWakeMs() const;

private:
    struct User {
        LobbyListener* m_Listener = nullptr;
        std::string m_PersonaName;
        std::vector<std::uint64_t> m_Lobbies;
    };
    struct Ticket {
        std::uint64_t m_Owner = 0;
        std::uint64_t m_Target = 0;
        bool m_FlgCancelled = false;
    };
    // Orders ticket bytes for look-ups only: shorter first, then byte by
    // byte. std::less of byte vectors would do, but GCC 12 at -O2 and above
    // warns that its memcmp reads more than any object holds, on a path
    // where a length is negative, which no vector's is (-Wstringop-overread).
    struct TicketOrder {
        bool operator()(const std::vector<std::uint8_t>& left, const std::vector<std::uint8_t>& right) const noexcept;
    };
    struct WaitingCheck {
        std::uint64_t m_Asker = 0;
        std::vector<std::uint8_t> m_Ticket;
        std::uint64_t m_ClaimedOwner = 0;
        std::int64_t m_DeadlineMs = 0;
    };

    void Send(std::uint64_t user, const LobbyEvent& event);
    void SendToMembers(const LobbySnapshot& lobby, const LobbyEvent& event, std::uint64_t except);
    std::optional<std::uint64_t> NextLobbyId();
    void RemoveMember(std::uint64_t lobbyId, std::uint64_t user, std::uint32_t change);
    LobbyRefusal CheckMember(std::uint64_t user, std::uint64_t lobbyId) const;
    std::vector<LobbyFriend> CollectFriends(std::uint64_t user) const;
    void SendFriends(std::uint64_t user);
    std::int32_t JudgeTicket(std::uint64_t asker, const std::vector<std::uint8_t>& ticket,
                             std::uint64_t claimedOwner) const;

    LobbyStore& m_Store;
    Clock m_Clock;
    std::map<std::uint64_t, User> m_Users;
    std::map<std::uint64_t, LobbySnapshot> m_Lobbies;
    std::map<std::vector<std::uint8_t>, Ticket, TicketOrder> m_Tickets;
    std::vector<WaitingCheck> m_WaitingChecks;
    std::uint32_t m_NextLobbyNumber = 0; // 0: no block reserved
    std::uint32_t m_BlockEnd = 0;        // one past the current block
    std::optional<std::uint32_t> m_NextBlock;
};

} // namespace middleware::client::lobby
