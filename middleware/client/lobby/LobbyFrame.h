#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace middleware::client::lobby {

// The lobby service's frames on TCP, little-endian throughout:
//
//   offset size field
//        0    4 length n of what follows, 6..65,536
//        4    2 kind
//        6    4 request id (0 for events; an answer repeats its request's)
//       10  n-6 body, field by field; a string is a u16 length and its bytes
//
// Every read of a field is checked against the frame: a field that would run
// past its frame's end fails the whole frame, and so does a frame with bytes
// left after its last field.
constexpr std::size_t kFrameLengthBytes = 4;
constexpr std::size_t kFrameHeaderBytes = 6; // kind and request id
constexpr std::size_t kMinFrameLength = kFrameHeaderBytes;
constexpr std::size_t kMaxFrameLength = 65536;
constexpr std::size_t kMaxFrameBody = kMaxFrameLength - kFrameHeaderBytes;

// One frame after its length field.
struct LobbyFrame {
    std::uint16_t m_Kind = 0;
    std::uint32_t m_RequestId = 0;
    std::vector<std::uint8_t> m_Body;
};

// Builds a body field by field; Finish makes the frame with its length and
// header. A body that outgrows a frame is refused by Finish.
class LobbyFrameWriter {
public:
    void U8(std::uint8_t value) { m_Body.push_back(value); }
    void U16(std::uint16_t value);
    void U32(std::uint32_t value);
    void U64(std::uint64_t value);
    void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
    void I64(std::int64_t value) { U64(static_cast<std::uint64_t>(value)); }
    // A string of at most 65,535 bytes (longer ones are cut; callers check
    // their limits before).
    void String(std::string_view text);
    void Bytes(std::span<const std::uint8_t> bytes);

    std::size_t BodySize() const noexcept { return m_Body.size(); }
    // The whole frame, length field first; empty when the body is too long.
    std::vector<std::uint8_t> Finish(std::uint16_t kind, std::uint32_t requestId) const;

private:
    std::vector<std::uint8_t> m_Body;
};

// Reads a body field by field. The first read that does not fit the body
// sets the fault; every later read fails too and leaves its field alone.
class LobbyFrameReader {
public:
    explicit LobbyFrameReader(std::span<const std::uint8_t> body) : m_Body(body) {}

    bool U8(std::uint8_t& value);
    bool U16(std::uint16_t& value);
    bool U32(std::uint32_t& value);
    bool U64(std::uint64_t& value);
    bool I32(std::int32_t& value);
    bool I64(std::int64_t& value);
    // A string of at most maxBytes bytes; a longer one is a fault naming `what`.
    bool String(std::string& text, std::size_t maxBytes, const char* what);
    template <std::size_t N>
    bool Bytes(std::array<std::uint8_t, N>& bytes)
    {
        const std::uint8_t* at = Take(N, "bytes");
        if (!at) return false;
        std::copy(at, at + N, bytes.begin());
        return true;
    }
    // A count of elements that follow, each at least minElementBytes long:
    // a count above maxCount or more than the body can hold is a fault.
    bool Count(std::uint16_t& count, std::size_t maxCount, std::size_t minElementBytes, const char* what);

    // Ends the read: a fault when bytes are left.
    bool Finish();

    bool IsGood() const noexcept { return m_Fault.empty(); }
    const std::string& GetFault() const noexcept { return m_Fault; }
    void Fail(const std::string& fault);

private:
    const std::uint8_t* Take(std::size_t bytes, const char* what);

    std::span<const std::uint8_t> m_Body;
    std::size_t m_Offset = 0;
    std::string m_Fault;
};

// Cuts a TCP byte stream into frames. Bytes go in as they arrive; each Next
// answers a whole frame, nothing while a frame is incomplete, or a fault (a
// length outside 6..65,536) after which the stream is done for.
class LobbyFrameSplitter {
public:
    void Append(std::span<const std::uint8_t> bytes);
    // Fills `frame` and answers true when a whole frame was waiting.
    bool Next(LobbyFrame& frame);

    bool IsGood() const noexcept { return m_Fault.empty(); }
    const std::string& GetFault() const noexcept { return m_Fault; }
    std::size_t GetBufferedBytes() const noexcept { return m_Buffer.size() - m_Start; }

private:
    std::vector<std::uint8_t> m_Buffer;
    std::size_t m_Start = 0;
    std::string m_Fault;
};

// Reads one frame from the start of `bytes` (the length field included);
// empty with the fault when the bytes are not exactly one frame.
std::optional<LobbyFrame> ParseLobbyFrame(std::span<const std::uint8_t> bytes, std::string& fault);

} // namespace middleware::client::lobby
