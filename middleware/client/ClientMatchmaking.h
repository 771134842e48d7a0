#pragma once

#include "middleware/client/ClientCallbacks.h"
#include "middleware/client/LobbyLink.h"
#include "middleware/client/MatchmakingRecords.h"
#include "middleware/client/lobby/LobbyRecords.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace middleware::client {

class ClientFriends;
class ClientUser;

// The lobbies service: lobby creation, search, entry, data and chat, and the
// auth tickets, over the client's lobby link (the hub's or a connection to
// the lobby service).
//
// The client keeps a view of every lobby it is in. The view changes when the
// pump delivers the event that changes it, just before the event's callback,
// so a handler reads the lobby as the event left it; a set shows at once in
// the setter's own view and takes the service's value when its update is
// delivered. Search results keep the data and member counts they had when
// the search ran, until the next search; a lobby known only from
// RequestLobbyData has its data and no members.
//
// Calls are checked against the lobby rules' limits here too: a call that
// the service would refuse answers false and sends nothing. Safe to call
// from several threads.
class ClientMatchmaking final : public LobbyLinkEvents {
public:
    // Without an answer by then a call fails: LobbyCreated_t with
    // kCreateTimeout, other results with the I/O-failure flag, a ticket check
    // with kAuthNoVerdict.
    static constexpr std::int64_t kAnswerTimeoutMs = 10000;
    // Chat entries kept per lobby; older ones read 0 bytes.
    static constexpr std::uint32_t kKeptChatEntries = 64;
    static constexpr std::int32_t kChatEntryTypeMessage = 1;
    // BeginAuthSession's answers.
    static constexpr std::int32_t kBeginAuthOk = 0;
    static constexpr std::int32_t kBeginAuthInvalidTicket = 1;

    ClientMatchmaking(ClientUser& user, ClientFriends& friends, ClientCallbacks& callbacks);

    ClientMatchmaking(const ClientMatchmaking&) = delete;
    ClientMatchmaking& operator=(const ClientMatchmaking&) = delete;

    // The link; set once, null before it goes away. A pump that is using the
    // link keeps it until its call returns.
    void SetLink(std::shared_ptr<LobbyLink> link);
    // Lets the link hand over what is due and fails the calls that waited too
    // long. The client's pump runs it.
    void Poll();

    // ----- Lobbies -----

    // Call results: LobbyCreated_t, LobbyEnter_t, LobbyMatchList_t.
    std::uint64_t CreateLobby(std::int32_t lobbyType, std::int32_t maxMembers);
    std::uint64_t JoinLobby(std::uint64_t lobbyId);
    void LeaveLobby(std::uint64_t lobbyId);

    // Distance filters.
    static constexpr std::int32_t kDistanceDefault = 1;
    static constexpr std::int32_t kDistanceWorldwide = 3;

    // One filter call of a search: a numerical filter, or a distance filter
    // (no key, the distance as the value).
    struct SearchFilterCall {
        std::string m_Key;
        std::int32_t m_Value = 0;
        std::int32_t m_Comparison = 0;
        bool m_FlgDistance = false;

        friend bool operator==(const SearchFilterCall&, const SearchFilterCall&) = default;
    };

    // Filters for the next RequestLobbyList, which uses them up.
    void AddRequestLobbyListNumericalFilter(const std::string& key, std::int32_t value, std::int32_t comparison);
    // Accepted and ignored: there is no geography to filter by.
    void AddRequestLobbyListDistanceFilter(std::int32_t distance);
    std::uint64_t RequestLobbyList();
    // The listed lobby of the last search at `index`, 0 outside the list.
    std::uint64_t GetLobbyByIndex(std::int32_t index) const;

    // Asks for a lobby's data; the answer is a LobbyDataUpdate_t callback.
    // Offline no answer comes; the request is accepted and remembered.
    bool RequestLobbyData(std::uint64_t lobbyId);

    // "" when absent.
    std::string GetLobbyData(std::uint64_t lobbyId, const std::string& key) const;
    // The owner's only.
    bool SetLobbyData(std::uint64_t lobbyId, const std::string& key, const std::string& value);
    std::string GetLobbyMemberData(std::uint64_t lobbyId, std::uint64_t member, const std::string& key) const;
    // The user's own entry.
    bool SetLobbyMemberData(std::uint64_t lobbyId, const std::string& key, const std::string& value);

    std::int32_t GetNumLobbyMembers(std::uint64_t lobbyId) const;
    std::uint64_t GetLobbyMemberByIndex(std::uint64_t lobbyId, std::int32_t index) const;
    std::uint64_t GetLobbyOwner(std::uint64_t lobbyId) const;
    std::int32_t GetLobbyMemberLimit(std::uint64_t lobbyId) const;

    bool SendLobbyChatMsg(std::uint64_t lobbyId, const void* data, std::int32_t size);
    // Copies at most `capacity` bytes of the entry and answers how many; 0 for
    // an entry that is not (or no longer) kept.
    std::int32_t GetLobbyChatEntry(std::uint64_t lobbyId, std::int32_t chatId, std::uint64_t* user, void* data,
                                   std::int32_t capacity, std::int32_t* entryType) const;

    // ----- Auth tickets (the user's service forwards) -----

    std::uint32_t GetAuthSessionTicket(void* ticket, std::int32_t maxLength, std::uint32_t* length,
                                       std::uint64_t target);
    void CancelAuthTicket(std::uint32_t handle);
    std::int32_t BeginAuthSession(const void* ticket, std::int32_t length, std::uint64_t steamId);
    void EndAuthSession(std::uint64_t steamId);

    // ----- The service -----

    std::optional<std::int64_t> GetRoundTripMs() const;
    std::optional<std::uint32_t> GetServerRealTime() const;

    std::vector<std::uint64_t> GetRequestedLobbiesForTesting() const;
    // Two faults for the between-program tests, set from a driver's command
    // line: tickets handed out without being registered with the service
    // (every check of them is refused), and verdicts of the service dropped
    // on arrival (every check ends with kAuthNoVerdict after its time-out).
    void SetUnregisteredTicketsForTesting(bool on) noexcept
    {
        m_FlgUnregisteredTickets.store(on, std::memory_order_release);
    }
    void SetDropVerdictsForTesting(bool on) noexcept { m_FlgDropVerdicts.store(on, std::memory_order_release); }
    // The filter calls made for the last RequestLobbyList, in order.
    std::vector<SearchFilterCall> GetLastSearchFiltersForTesting() const;

    // From the link.
    void OnLobbySignedIn(std::uint64_t userId) override;
    void OnLobbySignedOut() override;
    void OnLobbyEvent(lobby::LobbyEvent event) override;
    void OnLobbyAnswer(std::uint64_t call, std::optional<LobbyAnswer> answer) override;

private:
    enum class CallKind { Create, Join, Search, Data };
    struct PendingCall {
        CallKind m_Kind;
        std::uint64_t m_LobbyId = 0;
        std::int64_t m_DeadlineMs = 0;
    };
    struct PendingCheck {
        std::uint64_t m_SteamId = 0;
        std::int64_t m_DeadlineMs = 0;
    };
    struct ChatEntry {
        std::uint64_t m_Sender = 0;
        std::vector<std::uint8_t> m_Bytes;
    };
    struct ChatLog {
        std::uint32_t m_NextId = 0;
        std::deque<ChatEntry> m_Entries; // ids m_NextId - size .. m_NextId - 1
    };

    std::uint64_t StartCall(CallKind kind, std::uint64_t lobbyId);
    void FailCall(std::uint64_t call, const PendingCall& pending);
    void AnswerCall(std::uint64_t call, const PendingCall& pending, LobbyAnswer answer);
    void StartChatLogLocked(std::uint64_t lobbyId);
    void AnnounceNames(const lobby::LobbySnapshot& lobby);
    void HandleEvent(const lobby::LobbyMemberEvent& event);
    void HandleEvent(const lobby::LobbyDataEvent& event);
    void HandleEvent(const lobby::LobbyChatEvent& event);
    void HandleEvent(const lobby::LobbyFriendsEvent& event);
    void HandleEvent(const lobby::LobbyTicketVerdictEvent& event);
    void PostVerdictLocked(std::uint64_t steamId, std::int32_t verdict);
    const lobby::LobbySnapshot* FindJoinedLocked(std::uint64_t lobbyId) const;
    lobby::LobbyMember* FindOwnEntryLocked(std::uint64_t lobbyId);
    std::shared_ptr<LobbyLink> GetLink() const;

    ClientUser& m_User;
    ClientFriends& m_Friends;
    ClientCallbacks& m_Callbacks;

    mutable std::mutex m_Mutex;
    std::shared_ptr<LobbyLink> m_Link;                            // under m_Mutex
    std::map<std::uint64_t, lobby::LobbySnapshot> m_Joined;       // under m_Mutex
    std::vector<lobby::LobbySearchEntry> m_SearchResults;         // under m_Mutex
    std::map<std::uint64_t, lobby::LobbyData> m_RequestedData;    // under m_Mutex
    std::map<std::uint64_t, ChatLog> m_Chat;                      // under m_Mutex
    lobby::LobbySearch m_NextSearch;                              // under m_Mutex
    std::vector<SearchFilterCall> m_NextSearchCalls;              // under m_Mutex
    std::vector<SearchFilterCall> m_LastSearchCalls;              // under m_Mutex
    std::map<std::uint64_t, PendingCall> m_PendingCalls;          // under m_Mutex
    std::deque<PendingCheck> m_PendingChecks;                     // under m_Mutex
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_Tickets; // under m_Mutex
    std::uint32_t m_NextTicketHandle = 1;                         // under m_Mutex
    std::vector<std::uint64_t> m_RequestedLobbies;                // under m_Mutex
    std::atomic<bool> m_FlgUnregisteredTickets{false};
    std::atomic<bool> m_FlgDropVerdicts{false};
};

} // namespace middleware::client
