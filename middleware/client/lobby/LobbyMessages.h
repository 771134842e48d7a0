#pragma once

#include "middleware/client/lobby/LobbyFrame.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace middleware::client::lobby {

// The messages between a client and the lobby service. Each names its frame
// kind and lists its fields once, in Fields, for both directions: the writer
// and the reader walk the same list, so the layout is only written here.
//
// A connection opens with a Hello each way; then the client registers (first
// start of a user folder) or signs in, by challenge-response: the key never
// leaves the client, the service keeps only a salted hash of it.

constexpr char kLobbyMagic[] = "TARNLOBBY";
constexpr std::uint16_t kLobbyWireVersion = 3;
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kChallengeBytes = 32;
constexpr std::size_t kMaxPersonaBytes = 63;
constexpr std::size_t kMaxRefusalTextBytes = 255;

using Salt = std::array<std::uint8_t, kSaltBytes>;
using Digest = std::array<std::uint8_t, kHashBytes>;
using Challenge = std::array<std::uint8_t, kChallengeBytes>;

enum class LobbyKind : std::uint16_t {
    Hello = 1,
    Register = 2,        // client: a new account, please
    RegisterSalt = 3,    // service: the salt of the new account's hash
    RegisterHash = 4,    // client: SHA-256 of salt and key
    Registered = 5,      // service: the new account's id
    SignIn = 6,          // client: the account it signs in as
    SignInChallenge = 7, // service: salt and a fresh challenge
    SignInAnswer = 8,    // client: HMAC of the challenge, its ENet port and persona name
    SignedIn = 9,        // service: welcome, with its clock
    SignedOut = 10,      // service: the connection is signed out (another sign-in, the service stops)
    Ping = 11,
    Pong = 12,
    ResolvePeer = 13,    // client: where is this user's ENet host?
    PeerAddress = 14,    // service: there (or nowhere)
    Refusal = 15,        // service: the request with this id is refused
    Done = 16,           // service: the request with this id is carried out

    // Lobby requests; answers repeat the request id, events carry 0.
    CreateLobby = 32,
    JoinLobby = 33,
    LeaveLobby = 34,
    SetLobbyData = 35,
    SetMemberData = 36,
    SendChat = 37,
    SearchLobbies = 38,
    RequestLobbyData = 39,
    RegisterTicket = 40,
    CancelTicket = 41,
    CheckTicket = 42,

    // A lobby's parts, ahead of the answer they belong to (same request id).
    LobbyHead = 64,      // type, capacity, owner, lobby data, members' ids and names
    MemberData = 65,     // one member's data
    SearchEntry = 66,    // one listed lobby: its data and member count
    CreateAnswer = 67,
    JoinAnswer = 68,
    SearchAnswer = 69,
    LobbyDataAnswer = 70,

    // Events.
    MemberChange = 96,
    DataChange = 97,
    ChatEntry = 98,
    Friends = 99,
    TicketVerdict = 100,

    // Statistics, leaderboards and shared files. Each request is answered
    // by its own answer kind under its id, with a result code (EResult).
    RequestStats = 128,       // client: its own statistics and achievements
    StoreStats = 129,         // client: statistics set, achievements unlocked
    FindBoard = 130,          // client: a board by name
    FindOrCreateBoard = 131,  // client: a board by name, created when missing
    UploadScore = 132,        // client: its own score on a board
    DownloadEntries = 133,    // client: rows of a board
    FileChunk = 134,          // either way: part of a shared file, ahead of its request or after its answer
    ShareFile = 135,          // client: share the chunks sent ahead under a name
    AttachFile = 136,         // client: attach a shared file to its own entry
    DownloadFile = 137,       // client: a shared file by handle
    RequestServerTime = 138,  // client: the service's clock

    StatsAnswer = 160,
    StoreStatsAnswer = 161,
    BoardAnswer = 162,
    UploadAnswer = 163,
    EntriesAnswer = 164,
    ShareAnswer = 165,
    AttachAnswer = 166,
    FileAnswer = 167,         // then the file's bytes in FileChunk frames
    ServerTimeAnswer = 168,
};

// Why a request was refused or a connection signed out.
enum class LobbyRefusalCode : std::uint16_t {
    WrongVersion = 1,
    UnknownAccount = 2,
    WrongAnswer = 3,
    SignedInElsewhere = 4,
    ServiceStopping = 5,
    BadRequest = 6,
    NotInLobby = 7,
    NotOwner = 8,
    TooLong = 9,
    TooMany = 10,
    ServiceError = 11,
    Busy = 12, // a limit of the service: try again later
};

const char* DescribeRefusal(LobbyRefusalCode code);

struct HelloMessage {
    static constexpr LobbyKind kKind = LobbyKind::Hello;
    std::string m_Magic = kLobbyMagic;
    std::uint16_t m_Version = kLobbyWireVersion;

    template <class Io>
    void Fields(Io& io)
    {
        io.String(m_Magic, sizeof kLobbyMagic - 1, "magic");
        io.U16(m_Version);
    }
};

struct RegisterMessage {
    static constexpr LobbyKind kKind = LobbyKind::Register;
    template <class Io>
    void Fields(Io&)
    {
    }
};

struct RegisterSaltMessage {
    static constexpr LobbyKind kKind = LobbyKind::RegisterSalt;
    Salt m_Salt{};
    template <class Io>
    void Fields(Io& io)
    {
        io.Bytes(m_Salt);
    }
};

struct RegisterHashMessage {
    static constexpr LobbyKind kKind = LobbyKind::RegisterHash;
    Digest m_Hash{};
    template <class Io>
    void Fields(Io& io)
    {
        io.Bytes(m_Hash);
    }
};

struct RegisteredMessage {
    static constexpr LobbyKind kKind = LobbyKind::Registered;
    std::uint64_t m_UserId = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_UserId);
    }
};

struct SignInMessage {
    static constexpr LobbyKind kKind = LobbyKind::SignIn;
    std::uint64_t m_UserId = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_UserId);
    }
};

struct SignInChallengeMessage {
    static constexpr LobbyKind kKind = LobbyKind::SignInChallenge;
    Salt m_Salt{};
    Challenge m_Challenge{};
    template <class Io>
    void Fields(Io& io)
    {
        io.Bytes(m_Salt);
        io.Bytes(m_Challenge);
    }
};

struct SignInAnswerMessage {
    static constexpr LobbyKind kKind = LobbyKind::SignInAnswer;
    Digest m_Answer{};
    std::uint16_t m_PeerPort = 0; // the client's ENet port; 0: none
    std::string m_PersonaName;
    template <class Io>
    void Fields(Io& io)
    {
        io.Bytes(m_Answer);
        io.U16(m_PeerPort);
        // Names are cut to 63 bytes where they are kept; the wire takes a
        // little more so that a cut never fails a sign-in.
        io.String(m_PersonaName, 255, "persona name");
    }
};

struct SignedInMessage {
    static constexpr LobbyKind kKind = LobbyKind::SignedIn;
    std::uint64_t m_UserId = 0;
    std::string m_PersonaName; // as the service keeps it
    std::uint64_t m_ServerTime = 0; // the service's UTC seconds at sign-in
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_UserId);
        io.String(m_PersonaName, kMaxPersonaBytes, "persona name");
        io.U64(m_ServerTime);
    }
};

struct SignedOutMessage {
    static constexpr LobbyKind kKind = LobbyKind::SignedOut;
    std::uint16_t m_Code = 0;
    std::string m_Text;
    template <class Io>
    void Fields(Io& io)
    {
        io.U16(m_Code);
        io.String(m_Text, kMaxRefusalTextBytes, "reason");
    }
};

struct PingMessage {
    static constexpr LobbyKind kKind = LobbyKind::Ping;
    std::uint64_t m_Stamp = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_Stamp);
    }
};

struct PongMessage {
    static constexpr LobbyKind kKind = LobbyKind::Pong;
    std::uint64_t m_Stamp = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_Stamp);
    }
};

struct ResolvePeerMessage {
    static constexpr LobbyKind kKind = LobbyKind::ResolvePeer;
    std::uint64_t m_UserId = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_UserId);
    }
};

struct PeerAddressMessage {
    static constexpr LobbyKind kKind = LobbyKind::PeerAddress;
    std::uint64_t m_UserId = 0;
    std::uint8_t m_Found = 0;
    std::uint32_t m_Address = 0; // IPv4, host order
    std::uint16_t m_Port = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_UserId);
        io.U8(m_Found);
        io.U32(m_Address);
        io.U16(m_Port);
    }
};

struct RefusalMessage {
    static constexpr LobbyKind kKind = LobbyKind::Refusal;
    std::uint16_t m_Code = 0;
    std::string m_Text;
    template <class Io>
    void Fields(Io& io)
    {
        io.U16(m_Code);
        io.String(m_Text, kMaxRefusalTextBytes, "refusal text");
    }
};

// ----- Lobbies -----

// Caps of the wire itself, above the rules' limits so that the rules, not the
// codec, refuse what breaks them; each keeps a frame within 64 KiB.
constexpr std::size_t kMaxWireKeyBytes = 1024;
constexpr std::size_t kMaxWireValueBytes = 8192;
constexpr std::size_t kMaxWireDataEntries = 8192;   // 16 KiB of one-byte keys and values
constexpr std::size_t kMaxWireChatBytes = 8192;
constexpr std::size_t kMaxWireTicketBytes = 2048;
constexpr std::size_t kMaxWireFilters = 64;
constexpr std::size_t kMaxWireMembers = 9;
constexpr std::size_t kMaxWireFriends = 800;
constexpr std::size_t kMaxWireSearchResults = 50;

// One key and value of lobby or member data.
struct WireDataEntry {
    std::string m_Key;
    std::string m_Value;
    template <class Io>
    void Fields(Io& io)
    {
        io.String(m_Key, kMaxWireKeyBytes, "key");
        io.String(m_Value, kMaxWireValueBytes, "value");
    }
};

struct WireMember {
    std::uint64_t m_Id = 0;
    std::string m_PersonaName;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_Id);
        io.String(m_PersonaName, kMaxPersonaBytes, "persona name");
    }
};

struct WireFilter {
    std::string m_Key;
    std::int64_t m_Value = 0;
    std::int32_t m_Comparison = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.String(m_Key, kMaxWireKeyBytes, "filter key");
        io.I64(m_Value);
        io.I32(m_Comparison);
    }
};

struct DoneMessage {
    static constexpr LobbyKind kKind = LobbyKind::Done;
    template <class Io>
    void Fields(Io&)
    {
    }
};

struct CreateLobbyMessage {
    static constexpr LobbyKind kKind = LobbyKind::CreateLobby;
    std::int32_t m_Type = 0;
    std::int32_t m_Capacity = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.I32(m_Type);
        io.I32(m_Capacity);
    }
};

// Join, leave and the data request name a lobby only.
template <LobbyKind Kind>
struct LobbyIdMessage {
    static constexpr LobbyKind kKind = Kind;
    std::uint64_t m_LobbyId = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_LobbyId);
    }
};
using JoinLobbyMessage = LobbyIdMessage<LobbyKind::JoinLobby>;
using LeaveLobbyMessage = LobbyIdMessage<LobbyKind::LeaveLobby>;
using RequestLobbyDataMessage = LobbyIdMessage<LobbyKind::RequestLobbyData>;

template <LobbyKind Kind>
struct SetDataMessage {
    static constexpr LobbyKind kKind = Kind;
    std::uint64_t m_LobbyId = 0;
    std::string m_Key;
    std::string m_Value;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_LobbyId);
        io.String(m_Key, kMaxWireKeyBytes, "key");
        io.String(m_Value, kMaxWireValueBytes, "value");
    }
};
using SetLobbyDataMessage = SetDataMessage<LobbyKind::SetLobbyData>;
using SetMemberDataMessage = SetDataMessage<LobbyKind::SetMemberData>;

struct SendChatMessage {
    static constexpr LobbyKind kKind = LobbyKind::SendChat;
    std::uint64_t m_LobbyId = 0;
    std::string m_Entry;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_LobbyId);
        io.String(m_Entry, kMaxWireChatBytes, "chat entry");
    }
};

// A search lists the lobbies after `m_After` (0: from the first); an
// answer that the service cuts for its size names where the next page
// starts.
struct SearchLobbiesMessage {
    static constexpr LobbyKind kKind = LobbyKind::SearchLobbies;
    std::vector<WireFilter> m_Filters;
    std::uint64_t m_After = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.List(m_Filters, kMaxWireFilters, 14, "filters");
        io.U64(m_After);
    }
};

// Register and cancel carry a ticket and a user (the target; the claimed owner).
template <LobbyKind Kind>
struct TicketMessage {
    static constexpr LobbyKind kKind = Kind;
    std::string m_Ticket;
    std::uint64_t m_User = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.String(m_Ticket, kMaxWireTicketBytes, "ticket");
        io.U64(m_User);
    }
};
using RegisterTicketMessage = TicketMessage<LobbyKind::RegisterTicket>;
using CancelTicketMessage = TicketMessage<LobbyKind::CancelTicket>;
using CheckTicketMessage = TicketMessage<LobbyKind::CheckTicket>;

struct LobbyHeadMessage {
    static constexpr LobbyKind kKind = LobbyKind::LobbyHead;
    std::uint64_t m_LobbyId = 0;
    std::int32_t m_Type = 0;
    std::int32_t m_Capacity = 0;
    std::uint64_t m_Owner = 0;
    std::vector<WireDataEntry> m_Data;
    std::vector<WireMember> m_Members;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_LobbyId);
        io.I32(m_Type);
        io.I32(m_Capacity);
        io.U64(m_Owner);
        io.List(m_Data, kMaxWireDataEntries, 4, "lobby data");
        io.List(m_Members, kMaxWireMembers, 10, "members");
    }
};

template <LobbyKind Kind>
struct MemberDataMessage {
    static constexpr LobbyKind kKind = Kind;
    std::uint64_t m_LobbyId = 0;
    std::uint64_t m_Member = 0; // the lobby's own id for its lobby data
    std::vector<WireDataEntry> m_Data;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_LobbyId);
        io.U64(m_Member);
        io.List(m_Data, kMaxWireDataEntries, 4, "data");
    }
};
using MemberDataPartMessage = MemberDataMessage<LobbyKind::MemberData>;
using DataChangeMessage = MemberDataMessage<LobbyKind::DataChange>;

struct SearchEntryMessage {
    static constexpr LobbyKind kKind = LobbyKind::SearchEntry;
    std::uint64_t m_LobbyId = 0;
    std::int32_t m_MemberCount = 0;
    std::vector<WireDataEntry> m_Data;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_LobbyId);
        io.I32(m_MemberCount);
        io.List(m_Data, kMaxWireDataEntries, 4, "lobby data");
    }
};

struct CreateAnswerMessage {
    static constexpr LobbyKind kKind = LobbyKind::CreateAnswer;
    std::int32_t m_Result = 0;
    std::uint64_t m_LobbyId = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.I32(m_Result);
        io.U64(m_LobbyId);
    }
};

struct JoinAnswerMessage {
    static constexpr LobbyKind kKind = LobbyKind::JoinAnswer;
    std::uint64_t m_LobbyId = 0;
    std::int32_t m_Response = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_LobbyId);
        io.I32(m_Response);
    }
};

struct SearchAnswerMessage {
    static constexpr LobbyKind kKind = LobbyKind::SearchAnswer;
    std::uint16_t m_Count = 0;     // the SearchEntry frames of this page
    std::uint64_t m_NextAfter = 0; // the next page's m_After; 0: the last page
    template <class Io>
    void Fields(Io& io)
    {
        io.U16(m_Count);
        io.U64(m_NextAfter);
    }
};

struct LobbyDataAnswerMessage {
    static constexpr LobbyKind kKind = LobbyKind::LobbyDataAnswer;
    std::uint64_t m_LobbyId = 0;
    std::uint8_t m_Found = 0;
    std::vector<WireDataEntry> m_Data;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_LobbyId);
        io.U8(m_Found);
        io.List(m_Data, kMaxWireDataEntries, 4, "lobby data");
    }
};

struct MemberChangeMessage {
    static constexpr LobbyKind kKind = LobbyKind::MemberChange;
    std::uint64_t m_LobbyId = 0;
    std::uint64_t m_Member = 0;
    std::string m_PersonaName;
    std::uint32_t m_Change = 0;
    std::uint64_t m_Owner = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_LobbyId);
        io.U64(m_Member);
        io.String(m_PersonaName, kMaxPersonaBytes, "persona name");
        io.U32(m_Change);
        io.U64(m_Owner);
    }
};

struct ChatEntryMessage {
    static constexpr LobbyKind kKind = LobbyKind::ChatEntry;
    std::uint64_t m_LobbyId = 0;
    std::uint64_t m_Sender = 0;
    std::string m_Entry;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_LobbyId);
        io.U64(m_Sender);
        io.String(m_Entry, kMaxWireChatBytes, "chat entry");
    }
};

struct FriendsMessage {
    static constexpr LobbyKind kKind = LobbyKind::Friends;
    std::vector<WireMember> m_Friends;
    template <class Io>
    void Fields(Io& io)
    {
        io.List(m_Friends, kMaxWireFriends, 10, "friends");
    }
};

struct TicketVerdictMessage {
    static constexpr LobbyKind kKind = LobbyKind::TicketVerdict;
    std::uint64_t m_ClaimedOwner = 0;
    std::int32_t m_Verdict = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_ClaimedOwner);
        io.I32(m_Verdict);
    }
};

// ----- Statistics, leaderboards and shared files -----

// Caps of the wire, above the rules' own limits (LobbyStatsRecords.h) so
// that the rules, not the codec, refuse a long name with their result code.
// The service only ever answers names the rules kept (at most 128 bytes): a
// stats answer of kMaxWireStats statistics and as many achievements fits one
// frame.
constexpr std::size_t kMaxWireNameBytes = 1024;
constexpr std::size_t kMaxWireStats = 200;
constexpr std::size_t kMaxWireDetails = 64;
constexpr std::size_t kMaxWireEntries = 100;
// A file moves in chunks of at most this many bytes, one a frame.
constexpr std::size_t kMaxWireChunkBytes = 60000;

struct WireStat {
    std::string m_Name;
    std::int32_t m_Value = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.String(m_Name, kMaxWireNameBytes, "statistic name");
        io.I32(m_Value);
    }
};

struct WireName {
    std::string m_Name;
    template <class Io>
    void Fields(Io& io)
    {
        io.String(m_Name, kMaxWireNameBytes, "name");
    }
};

struct WireDetail {
    std::int32_t m_Value = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.I32(m_Value);
    }
};

struct WireEntry {
    std::uint64_t m_User = 0;
    std::int32_t m_GlobalRank = 0;
    std::int32_t m_Score = 0;
    std::uint64_t m_File = 0;
    std::vector<WireDetail> m_Details;
    std::string m_PersonaName;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_User);
        io.I32(m_GlobalRank);
        io.I32(m_Score);
        io.U64(m_File);
        io.List(m_Details, kMaxWireDetails, 4, "details");
        io.String(m_PersonaName, kMaxPersonaBytes, "persona name");
    }
};

struct RequestStatsMessage {
    static constexpr LobbyKind kKind = LobbyKind::RequestStats;
    template <class Io>
    void Fields(Io&)
    {
    }
};

struct StatsAnswerMessage {
    static constexpr LobbyKind kKind = LobbyKind::StatsAnswer;
    std::int32_t m_Result = 0;
    std::vector<WireStat> m_Stats;
    std::vector<WireName> m_Achievements; // unlocked
    template <class Io>
    void Fields(Io& io)
    {
        io.I32(m_Result);
        io.List(m_Stats, kMaxWireStats, 6, "statistics");
        io.List(m_Achievements, kMaxWireStats, 2, "achievements");
    }
};

struct StoreStatsMessage {
    static constexpr LobbyKind kKind = LobbyKind::StoreStats;
    std::vector<WireStat> m_Stats;
    std::vector<WireName> m_Achievements; // to unlock
    template <class Io>
    void Fields(Io& io)
    {
        io.List(m_Stats, kMaxWireStats, 6, "statistics");
        io.List(m_Achievements, kMaxWireStats, 2, "achievements");
    }
};

struct StoreStatsAnswerMessage {
    static constexpr LobbyKind kKind = LobbyKind::StoreStatsAnswer;
    std::int32_t m_Result = 0;
    std::vector<WireName> m_NewAchievements; // unlocked by this request
    template <class Io>
    void Fields(Io& io)
    {
        io.I32(m_Result);
        io.List(m_NewAchievements, kMaxWireStats, 2, "achievements");
    }
};

struct FindBoardMessage {
    static constexpr LobbyKind kKind = LobbyKind::FindBoard;
    std::string m_Name;
    template <class Io>
    void Fields(Io& io)
    {
        io.String(m_Name, kMaxWireNameBytes, "board name");
    }
};

struct FindOrCreateBoardMessage {
    static constexpr LobbyKind kKind = LobbyKind::FindOrCreateBoard;
    std::string m_Name;
    std::int32_t m_Sort = 0;
    std::int32_t m_Display = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.String(m_Name, kMaxWireNameBytes, "board name");
        io.I32(m_Sort);
        io.I32(m_Display);
    }
};

struct BoardAnswerMessage {
    static constexpr LobbyKind kKind = LobbyKind::BoardAnswer;
    std::int32_t m_Result = 0;
    std::uint64_t m_Board = 0;
    std::string m_Name;
    std::int32_t m_Sort = 0;
    std::int32_t m_Display = 0;
    std::int32_t m_EntryCount = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.I32(m_Result);
        io.U64(m_Board);
        io.String(m_Name, kMaxWireNameBytes, "board name");
        io.I32(m_Sort);
        io.I32(m_Display);
        io.I32(m_EntryCount);
    }
};

struct UploadScoreMessage {
    static constexpr LobbyKind kKind = LobbyKind::UploadScore;
    std::uint64_t m_Board = 0;
    std::int32_t m_Method = 0;
    std::int32_t m_Score = 0;
    std::vector<WireDetail> m_Details;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_Board);
        io.I32(m_Method);
        io.I32(m_Score);
        // The wire takes more than the rules keep, so that the rules refuse
        // a long list with their result code instead of the codec.
        io.List(m_Details, 1024, 4, "details");
    }
};

struct UploadAnswerMessage {
    static constexpr LobbyKind kKind = LobbyKind::UploadAnswer;
    std::int32_t m_Result = 0;
    std::uint64_t m_Board = 0;
    std::int32_t m_Score = 0;
    std::uint8_t m_Changed = 0;
    std::int32_t m_NewRank = 0;
    std::int32_t m_PreviousRank = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.I32(m_Result);
        io.U64(m_Board);
        io.I32(m_Score);
        io.U8(m_Changed);
        io.I32(m_NewRank);
        io.I32(m_PreviousRank);
    }
};

struct DownloadEntriesMessage {
    static constexpr LobbyKind kKind = LobbyKind::DownloadEntries;
    std::uint64_t m_Board = 0;
    std::int32_t m_Range = 0; // LobbyEntryRange
    std::int32_t m_First = 0;
    std::int32_t m_Last = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_Board);
        io.I32(m_Range);
        io.I32(m_First);
        io.I32(m_Last);
    }
};

struct EntriesAnswerMessage {
    static constexpr LobbyKind kKind = LobbyKind::EntriesAnswer;
    std::int32_t m_Result = 0;
    std::uint64_t m_Board = 0;
    std::int32_t m_EntryCount = 0; // the board's
    std::vector<WireEntry> m_Entries;
    template <class Io>
    void Fields(Io& io)
    {
        io.I32(m_Result);
        io.U64(m_Board);
        io.I32(m_EntryCount);
        io.List(m_Entries, kMaxWireEntries, 28, "entries");
    }
};

// Part of a file: ahead of a ShareFile under its request id, or after a
// FileAnswer under the download's. Offsets follow each other from 0.
struct FileChunkMessage {
    static constexpr LobbyKind kKind = LobbyKind::FileChunk;
    std::uint32_t m_Offset = 0;
    std::string m_Bytes;
    template <class Io>
    void Fields(Io& io)
    {
        io.U32(m_Offset);
        io.String(m_Bytes, kMaxWireChunkBytes, "chunk");
    }
};

struct ShareFileMessage {
    static constexpr LobbyKind kKind = LobbyKind::ShareFile;
    std::string m_Name;
    std::uint32_t m_Size = 0; // the bytes of the chunks sent ahead
    template <class Io>
    void Fields(Io& io)
    {
        io.String(m_Name, kMaxWireNameBytes, "file name");
        io.U32(m_Size);
    }
};

struct ShareAnswerMessage {
    static constexpr LobbyKind kKind = LobbyKind::ShareAnswer;
    std::int32_t m_Result = 0;
    std::uint64_t m_File = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.I32(m_Result);
        io.U64(m_File);
    }
};

struct AttachFileMessage {
    static constexpr LobbyKind kKind = LobbyKind::AttachFile;
    std::uint64_t m_Board = 0;
    std::uint64_t m_File = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_Board);
        io.U64(m_File);
    }
};

struct AttachAnswerMessage {
    static constexpr LobbyKind kKind = LobbyKind::AttachAnswer;
    std::int32_t m_Result = 0;
    std::uint64_t m_Board = 0;
    std::uint64_t m_File = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.I32(m_Result);
        io.U64(m_Board);
        io.U64(m_File);
    }
};

struct DownloadFileMessage {
    static constexpr LobbyKind kKind = LobbyKind::DownloadFile;
    std::uint64_t m_File = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_File);
    }
};

// The file's head; with Ok, m_Size bytes follow in FileChunk frames.
struct FileAnswerMessage {
    static constexpr LobbyKind kKind = LobbyKind::FileAnswer;
    std::int32_t m_Result = 0;
    std::uint64_t m_File = 0;
    std::uint64_t m_Owner = 0;
    std::string m_Name;
    std::uint32_t m_Size = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.I32(m_Result);
        io.U64(m_File);
        io.U64(m_Owner);
        io.String(m_Name, kMaxWireNameBytes, "file name");
        io.U32(m_Size);
    }
};

struct RequestServerTimeMessage {
    static constexpr LobbyKind kKind = LobbyKind::RequestServerTime;
    template <class Io>
    void Fields(Io&)
    {
    }
};

struct ServerTimeAnswerMessage {
    static constexpr LobbyKind kKind = LobbyKind::ServerTimeAnswer;
    std::uint64_t m_ServerTime = 0; // UTC seconds
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_ServerTime);
    }
};

namespace wire_detail {

// Walks a message's fields into a frame writer.
class FieldWriter {
public:
    explicit FieldWriter(LobbyFrameWriter& writer) : m_Writer(writer) {}
    void U8(const std::uint8_t& value) { m_Writer.U8(value); }
    void U16(const std::uint16_t& value) { m_Writer.U16(value); }
    void U32(const std::uint32_t& value) { m_Writer.U32(value); }
    void U64(const std::uint64_t& value) { m_Writer.U64(value); }
    void I32(const std::int32_t& value) { m_Writer.I32(value); }
    void I64(const std::int64_t& value) { m_Writer.I64(value); }
    void String(const std::string& text, std::size_t, const char*) { m_Writer.String(text); }
    template <std::size_t N>
    void Bytes(const std::array<std::uint8_t, N>& bytes)
    {
        m_Writer.Bytes(bytes);
    }
    // A list: its count, then each element's fields.
    template <class Element>
    void List(std::vector<Element>& elements, std::size_t, std::size_t, const char*)
    {
        m_Writer.U16(static_cast<std::uint16_t>(elements.size()));
        for (Element& element : elements) element.Fields(*this);
    }

private:
    LobbyFrameWriter& m_Writer;
};

// Walks a message's fields out of a frame reader; the reader keeps the
// first fault.
class FieldReader {
public:
    explicit FieldReader(LobbyFrameReader& reader) : m_Reader(reader) {}
    void U8(std::uint8_t& value) { m_Reader.U8(value); }
    void U16(std::uint16_t& value) { m_Reader.U16(value); }
    void U32(std::uint32_t& value) { m_Reader.U32(value); }
    void U64(std::uint64_t& value) { m_Reader.U64(value); }
    void I32(std::int32_t& value) { m_Reader.I32(value); }
    void I64(std::int64_t& value) { m_Reader.I64(value); }
    void String(std::string& text, std::size_t maxBytes, const char* what) { m_Reader.String(text, maxBytes, what); }
    template <std::size_t N>
    void Bytes(std::array<std::uint8_t, N>& bytes)
    {
        m_Reader.Bytes(bytes);
    }
    // The count is checked against maxCount and against what the frame can
    // still hold (minElementBytes each) before the list grows.
    template <class Element>
    void List(std::vector<Element>& elements, std::size_t maxCount, std::size_t minElementBytes, const char* what)
    {
        std::uint16_t count = 0;
        if (!m_Reader.Count(count, maxCount, minElementBytes, what)) return;
        elements.assign(count, Element{});
        for (Element& element : elements) {
            if (!m_Reader.IsGood()) return;
            element.Fields(*this);
        }
    }

private:
    LobbyFrameReader& m_Reader;
};

} // namespace wire_detail

// The whole frame of a message; empty when it outgrows a frame.
template <class Message>
std::vector<std::uint8_t> EncodeLobbyMessage(const Message& message, std::uint32_t requestId)
{
    LobbyFrameWriter writer;
    wire_detail::FieldWriter fields(writer);
    const_cast<Message&>(message).Fields(fields); // the writer only reads
    return writer.Finish(static_cast<std::uint16_t>(Message::kKind), requestId);
}

// Reads a frame of the message's kind; false with the fault otherwise.
template <class Message>
bool DecodeLobbyMessage(const LobbyFrame& frame, Message& message, std::string& fault)
{
    if (frame.m_Kind != static_cast<std::uint16_t>(Message::kKind)) {
        fault = "kind " + std::to_string(frame.m_Kind) + " where " +
                std::to_string(static_cast<std::uint16_t>(Message::kKind)) + " was expected";
        return false;
    }
    LobbyFrameReader reader(frame.m_Body);
    wire_detail::FieldReader fields(reader);
    message.Fields(fields);
    if (!reader.Finish()) {
        fault = "kind " + std::to_string(frame.m_Kind) + ": " + reader.GetFault();
        return false;
    }
    return true;
}

// Whether a kind is one this version knows.
bool IsKnownLobbyKind(std::uint16_t kind);
// Decodes a frame as the message its kind names and drops it: false with the
// fault for an unknown kind or a body that is not that message.
bool CheckLobbyFrame(const LobbyFrame& frame, std::string& fault);

} // namespace middleware::client::lobby
