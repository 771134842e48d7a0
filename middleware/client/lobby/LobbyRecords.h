#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace middleware::client::lobby {

// The limits of the lobby rules; the client checks them too, so that a call
// the service would refuse answers false at once.
inline constexpr int kMaxLobbyMembers = 9;            // the most a room seats
inline constexpr std::size_t kMaxLobbiesPerUser = 8;
inline constexpr std::size_t kMaxKeyBytes = 255;      // keys are 1..255 bytes
inline constexpr std::size_t kMaxValueBytes = 4096;   // "location" needs 1,023
inline constexpr std::size_t kMaxLobbyDataBytes = 16384;  // keys and values of one lobby
inline constexpr std::size_t kMaxMemberDataBytes = 8192;  // keys and values of one member
inline constexpr std::size_t kMaxChatBytes = 3072;
inline constexpr std::size_t kMaxSearchResults = 50;
inline constexpr std::size_t kMaxSearchFilters = 32;
inline constexpr std::size_t kAuthTicketBytes = 64;
inline constexpr std::size_t kMaxAuthTicketBytes = 1024;
inline constexpr std::int64_t kTicketRegistrationWaitMs = 2000;

// Lobby types as the client names them. Private lobbies are joined by id
// only; public and invisible ones are listed by a search.
enum class LobbyType : std::int32_t {
    Private = 0,
    Public = 2,
    Invisible = 3,
};

// Whether a type number names one of the types above.
constexpr bool IsLobbyType(std::int32_t type) noexcept { return type == 0 || type == 2 || type == 3; }

// LobbyCreated_t results.
inline constexpr std::int32_t kCreateOk = 1;
inline constexpr std::int32_t kCreateFail = 2;            // no lobby number could be reserved
inline constexpr std::int32_t kCreateInvalidParam = 8;    // not a lobby type
inline constexpr std::int32_t kCreateTimeout = 16;        // the client's, when no answer came
inline constexpr std::int32_t kCreateLimitExceeded = 25;  // the user is in kMaxLobbiesPerUser lobbies

// LobbyEnter_t responses.
inline constexpr std::int32_t kEnterSuccess = 1;
inline constexpr std::int32_t kEnterDoesntExist = 2; // no such lobby, or it emptied
inline constexpr std::int32_t kEnterFull = 4;
inline constexpr std::int32_t kEnterError = 5;       // service error, or the user's lobby limit

// LobbyChatUpdate_t state changes.
inline constexpr std::uint32_t kMemberEntered = 0x1;
inline constexpr std::uint32_t kMemberLeft = 0x2;
inline constexpr std::uint32_t kMemberDisconnected = 0x4;

// ValidateAuthTicketResponse_t verdicts.
inline constexpr std::int32_t kAuthOk = 0;
inline constexpr std::int32_t kAuthOwnerSignedOut = 1;
inline constexpr std::int32_t kAuthNoVerdict = 5;      // the client's, when no answer came
inline constexpr std::int32_t kAuthCancelled = 6;
inline constexpr std::int32_t kAuthInvalid = 7;        // unknown, another owner or another target

// Numerical filter comparisons, the lobby's value on the left.
enum class LobbyComparison : std::int32_t {
    EqualToOrLessThan = -2,
    LessThan = -1,
    Equal = 0,
    GreaterThan = 1,
    EqualToOrGreaterThan = 2,
    NotEqual = 3,
};

constexpr bool IsLobbyComparison(std::int32_t comparison) noexcept { return comparison >= -2 && comparison <= 3; }

// Key-value data of a lobby or of one member. An empty value is no value:
// setting "" removes the key, and an absent key reads "".
using LobbyData = std::map<std::string, std::string>;

struct LobbyNumericalFilter;

// The bytes a data set counts against its cap: every key and value.
std::size_t CountDataBytes(const LobbyData& data) noexcept;

// Sets one key of a lobby's or a member's data under the limits: a key of
// 1..kMaxKeyBytes, a value of at most kMaxValueBytes ("" removes the key),
// the whole within `cap`. Changes nothing when it refuses. `changed` tells
// whether the set stored something new.
enum class LobbyRefusal : std::int32_t;
LobbyRefusal ApplyDataSet(LobbyData& data, std::size_t cap, std::string_view key, std::string_view value,
                          bool& changed);

// The longest persona name in bytes: a 64-byte name field keeps its NUL.
inline constexpr std::size_t kMaxPersonaNameBytes = 63;

// A persona name as the lobbies pass it on: control characters become '?',
// and the text is cut to kMaxPersonaNameBytes at a character boundary.
std::string CleanPersonaName(std::string_view name);

// The numerical value of a lobby data text: a signed 64-bit decimal and
// nothing else; empty for any other text.
std::optional<std::int64_t> ParseLobbyNumber(std::string_view text) noexcept;

// Whether a lobby's data passes one filter: a missing key passes (no room
// writes some of the keys searched for), a value that is not a number fails.
bool PassesFilter(const LobbyData& data, const LobbyNumericalFilter& filter);

struct LobbyMember {
    std::uint64_t m_Id = 0;
    std::string m_PersonaName;
    LobbyData m_Data;

    friend bool operator==(const LobbyMember&, const LobbyMember&) = default;
};

// A lobby as its members see it on entry: members in the order they joined.
struct LobbySnapshot {
    std::uint64_t m_Id = 0;
    LobbyType m_Type = LobbyType::Public;
    std::int32_t m_Capacity = kMaxLobbyMembers;
    std::uint64_t m_Owner = 0;
    LobbyData m_Data;
    std::vector<LobbyMember> m_Members;

    friend bool operator==(const LobbySnapshot&, const LobbySnapshot&) = default;
};

struct LobbyNumericalFilter {
    std::string m_Key;
    std::int64_t m_Value = 0;
    LobbyComparison m_Comparison = LobbyComparison::Equal;

    friend bool operator==(const LobbyNumericalFilter&, const LobbyNumericalFilter&) = default;
};

// A search: the numerical filters, all of which a lobby passes to be listed.
// The distance filter is not carried: there is no geography to filter by.
struct LobbySearch {
    std::vector<LobbyNumericalFilter> m_Filters;

    friend bool operator==(const LobbySearch&, const LobbySearch&) = default;
};

// One listed lobby: its data and member count when the search ran.
struct LobbySearchEntry {
    std::uint64_t m_Id = 0;
    LobbyData m_Data;
    std::int32_t m_MemberCount = 0;

    friend bool operator==(const LobbySearchEntry&, const LobbySearchEntry&) = default;
};

// ----- Answers to one user's requests -----

struct LobbyCreateAnswer {
    std::int32_t m_Result = kCreateFail;
    LobbySnapshot m_Lobby; // when m_Result is kCreateOk

    friend bool operator==(const LobbyCreateAnswer&, const LobbyCreateAnswer&) = default;
};

struct LobbyJoinAnswer {
    std::uint64_t m_LobbyId = 0;
    std::int32_t m_Response = kEnterError;
    LobbySnapshot m_Lobby; // when m_Response is kEnterSuccess

    friend bool operator==(const LobbyJoinAnswer&, const LobbyJoinAnswer&) = default;
};

struct LobbySearchAnswer {
    std::vector<LobbySearchEntry> m_Lobbies; // in id order, at most kMaxSearchResults

    friend bool operator==(const LobbySearchAnswer&, const LobbySearchAnswer&) = default;
};

// The data of a lobby asked for by id; m_FlgFound false when it is gone.
struct LobbyDataAnswer {
    std::uint64_t m_LobbyId = 0;
    bool m_FlgFound = false;
    LobbyData m_Data;

    friend bool operator==(const LobbyDataAnswer&, const LobbyDataAnswer&) = default;
};

// ----- Events, each to one user's listener -----

// A member entered (kMemberEntered), left (kMemberLeft) or lost its
// connection (kMemberDisconnected). m_Owner is the owner after the change: a
// departing owner's successor is chosen before the event goes out.
struct LobbyMemberEvent {
    std::uint64_t m_LobbyId = 0;
    std::uint64_t m_Member = 0;
    std::string m_PersonaName;
    std::uint32_t m_Change = kMemberEntered;
    std::uint64_t m_Owner = 0;

    friend bool operator==(const LobbyMemberEvent&, const LobbyMemberEvent&) = default;
};

// The whole data of the lobby (m_Member is the lobby's id) or of one member
// after a change.
struct LobbyDataEvent {
    std::uint64_t m_LobbyId = 0;
    std::uint64_t m_Member = 0;
    LobbyData m_Data;

    friend bool operator==(const LobbyDataEvent&, const LobbyDataEvent&) = default;
};

// A chat entry, its sender stamped by the service; every member gets it, the
// sender too, in the service's order.
struct LobbyChatEvent {
    std::uint64_t m_LobbyId = 0;
    std::uint64_t m_Sender = 0;
    std::vector<std::uint8_t> m_Entry;

    friend bool operator==(const LobbyChatEvent&, const LobbyChatEvent&) = default;
};

struct LobbyFriend {
    std::uint64_t m_Id = 0;
    std::string m_PersonaName;

    friend bool operator==(const LobbyFriend&, const LobbyFriend&) = default;
};

// The user's friends, whole, at sign-in and after every change.
struct LobbyFriendsEvent {
    std::vector<LobbyFriend> m_Friends;

    friend bool operator==(const LobbyFriendsEvent&, const LobbyFriendsEvent&) = default;
};

// The verdict on a ticket the user checked for the claimed owner.
struct LobbyTicketVerdictEvent {
    std::uint64_t m_ClaimedOwner = 0;
    std::int32_t m_Verdict = kAuthInvalid;

    friend bool operator==(const LobbyTicketVerdictEvent&, const LobbyTicketVerdictEvent&) = default;
};

using LobbyEvent =
    std::variant<LobbyMemberEvent, LobbyDataEvent, LobbyChatEvent, LobbyFriendsEvent, LobbyTicketVerdictEvent>;

// Why a request changed nothing, for the service's log and its refusal codes.
enum class LobbyRefusal : std::int32_t {
    None = 0,
    NotSignedIn,
    NoSuchLobby,
    NotMember,
    NotOwner,
    BadKey,
    BadValue,
    DataFull,
    BadChat,
    BadFilters,
    BadTicket,
};

const char* GetLobbyRefusalName(LobbyRefusal refusal) noexcept;

} // namespace middleware::client::lobby
