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
constexpr std::uint16_t kLobbyWireVersion = 1;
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
