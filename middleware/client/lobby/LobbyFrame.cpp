/*
 * Turns field values into length-prefixed little-endian frames and back, with every size checked
 * before bytes are used. A writer collects a body and Finish puts the length and header before it.
 * Incoming stream bytes go through the splitter's Append, then Next is called until it answers
 * false; a buffer that should hold exactly one frame goes to ParseLobbyFrame instead. Both share
 * the same range check and MakeFrame, whose body a reader then takes apart. Reader and splitter
 * each keep their first fault and refuse further work after it.
 */
#include "middleware/client/lobby/LobbyFrame.h"

#include <algorithm>

namespace middleware::client::lobby {

namespace {

// Serves the length field, the request id and the reader's 32- and 64-bit fields alike. Bytes 06
// 00 01 00 give 0x00010006, that is 65,542. The caller must have made sure that four bytes are
// there.
std::uint32_t ReadLength(const std::uint8_t* at)
{
    return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
           (std::uint32_t{at[3]} << 24);
}

std::string DescribeLength(std::uint32_t length)
{
    return "frame length " + std::to_string(length) + " outside " + std::to_string(kMinFrameLength) + ".." +
           std::to_string(kMaxFrameLength);
}

bool IsLengthInRange(std::uint32_t length)
{
    return length >= kMinFrameLength && length <= kMaxFrameLength;
}

// `at` points just past the length field. The length must already have passed IsLengthInRange:
// below 6 the body's start would lie behind its end. A length of 6 gives an empty body. The body
// is copied, so the frame outlives the buffer it came from.
LobbyFrame MakeFrame(const std::uint8_t* at, std::uint32_t length)
{
    LobbyFrame frame;
    frame.m_Kind = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
    frame.m_RequestId = ReadLength(at + 2);
    frame.m_Body.assign(at + kFrameHeaderBytes, at + length);
    return frame;
}

} // namespace

void LobbyFrameWriter::U16(std::uint16_t value)
{
    m_Body.push_back(static_cast<std::uint8_t>(value));
    m_Body.push_back(static_cast<std::uint8_t>(value >> 8));
}

void LobbyFrameWriter::U32(std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) m_Body.push_back(static_cast<std::uint8_t>(value >> shift));
}

void LobbyFrameWriter::U64(std::uint64_t value)
{
    for (int shift = 0; shift < 64; shift += 8) m_Body.push_back(static_cast<std::uint8_t>(value >> shift));
}

void LobbyFrameWriter::String(std::string_view text)
{
    // Without the cut, a size of 70,000 would be written as 4,464 while all the bytes followed,
    // and every later field would be read from the wrong place.
    const std::size_t size = std::min<std::size_t>(text.size(), 0xFFFF);
    U16(static_cast<std::uint16_t>(size));
    m_Body.insert(m_Body.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

// Out of line on purpose: inlined into a writer of a fixed-size field (the
// 16- and 32-byte keys of the sign-in), GCC 12 at -O2 and above warns that
// the vector's growth copies into a region of size 0, which it does not
// (-Wstringop-overflow).
void LobbyFrameWriter::Bytes(std::span<const std::uint8_t> bytes)
{
    m_Body.insert(m_Body.end(), bytes.begin(), bytes.end());
}

// The length counts the header and body but not itself: a body of 3 bytes is announced as 9 and
// makes a frame of 13. The body stays in the writer, so the same fields can be finished again
// under another request id.
std::vector<std::uint8_t> LobbyFrameWriter::Finish(std::uint16_t kind, std::uint32_t requestId) const
{
    if (m_Body.size() > kMaxFrameBody) return {};
    LobbyFrameWriter header;
    header.U32(static_cast<std::uint32_t>(kFrameHeaderBytes + m_Body.size()));
    header.U16(kind);
    header.U32(requestId);
    std::vector<std::uint8_t> frame = std::move(header.m_Body);
    frame.insert(frame.end(), m_Body.begin(), m_Body.end());
    return frame;
}

// The one place where the offset moves. It never passes the body's end, so the subtraction cannot
// wrap, whereas adding a huge `bytes` to the offset could. A failed take leaves the offset where
// it was.
const std::uint8_t* LobbyFrameReader::Take(std::size_t bytes, const char* what)
{
    if (!IsGood()) return nullptr;
    if (bytes > m_Body.size() - m_Offset) {
        Fail(std::string(what) + " of " + std::to_string(bytes) + " bytes at offset " + std::to_string(m_Offset) +
             " overruns the frame's " + std::to_string(m_Body.size()) + " bytes");
        return nullptr;
    }
    const std::uint8_t* at = m_Body.data() + m_Offset;
    m_Offset += bytes;
    return at;
}

void LobbyFrameReader::Fail(const std::string& fault)
{
    // Later faults are mostly consequences of the first, so only the first is kept. An empty text
    // would leave the reader good.
    if (m_Fault.empty()) m_Fault = fault;
}

bool LobbyFrameReader::U8(std::uint8_t& value)
{
    const std::uint8_t* at = Take(1, "a u8");
    if (!at) return false;
    value = at[0];
    return true;
}

bool LobbyFrameReader::U16(std::uint16_t& value)
{
    const std::uint8_t* at = Take(2, "a u16");
    if (!at) return false;
    value = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
    return true;
}

bool LobbyFrameReader::U32(std::uint32_t& value)
{
    const std::uint8_t* at = Take(4, "a u32");
    if (!at) return false;
    value = ReadLength(at);
    return true;
}

bool LobbyFrameReader::U64(std::uint64_t& value)
{
    const std::uint8_t* at = Take(8, "a u64");
    if (!at) return false;
    value = std::uint64_t{ReadLength(at)} | (std::uint64_t{ReadLength(at + 4)} << 32);
    return true;
}

bool LobbyFrameReader::I32(std::int32_t& value)
{
    std::uint32_t raw = 0;
    if (!U32(raw)) return false;
    value = static_cast<std::int32_t>(raw);
    return true;
}

bool LobbyFrameReader::I64(std::int64_t& value)
{
    std::uint64_t raw = 0;
    if (!U64(raw)) return false;
    value = static_cast<std::int64_t>(raw);
    return true;
}

// `text` is assigned only once both the limit and the body's end have been checked. The limit
// comes first, so an overlong string is reported as such even when it also overruns.
bool LobbyFrameReader::String(std::string& text, std::size_t maxBytes, const char* what)
{
    std::uint16_t size = 0;
    if (!U16(size)) return false;
    if (size > maxBytes) {
        Fail(std::string(what) + " of " + std::to_string(size) + " bytes is longer than " + std::to_string(maxBytes));
        return false;
    }
    const std::uint8_t* at = Take(size, what);
    if (!at) return false;
    text.assign(reinterpret_cast<const char*>(at), size);
    return true;
}

bool LobbyFrameReader::Count(std::uint16_t& count, std::size_t maxCount, std::size_t minElementBytes,
                             const char* what)
{
    std::uint16_t value = 0;
    if (!U16(value)) return false;
    if (value > maxCount) {
        Fail(std::string(what) + " count " + std::to_string(value) + " is above " + std::to_string(maxCount));
        return false;
    }
    // Ten elements of at least 8 bytes need 80 bytes, so with 79 left the count is refused before
    // the caller reads or makes room for any. A minimum of 0 is taken as 1, which keeps the count
    // bounded by the bytes left.
    if (value * std::max<std::size_t>(minElementBytes, 1) > m_Body.size() - m_Offset) {
        Fail(std::string(what) + " count " + std::to_string(value) + " overruns the frame");
        return false;
    }
    count = value;
    return true;
}

// Also answers false for a fault from an earlier read, so a decoder may read all its fields and
// test only here.
bool LobbyFrameReader::Finish()
{
    if (IsGood() && m_Offset != m_Body.size()) {
        Fail(std::to_string(m_Body.size() - m_Offset) + " bytes after the last field");
    }
    return IsGood();
}

void LobbyFrameSplitter::Append(std::span<const std::uint8_t> bytes)
{
    if (!IsGood()) return;
    // Drop what was consumed before the buffer grows.
    if (m_Start > 0 && m_Start == m_Buffer.size()) {
        m_Buffer.clear();
        m_Start = 0;
    } else if (m_Start > kMaxFrameLength) {
        // Moving the unread bytes to the front costs time, so it waits until more than 65,536
        // consumed bytes have piled up rather than happening for every frame.
        m_Buffer.erase(m_Buffer.begin(), m_Buffer.begin() + static_cast<std::ptrdiff_t>(m_Start));
        m_Start = 0;
    }
    m_Buffer.insert(m_Buffer.end(), bytes.begin(), bytes.end());
}

// False means either that more bytes are needed or that the stream has failed; IsGood tells which.
// `frame` is left alone in both cases.
bool LobbyFrameSplitter::Next(LobbyFrame& frame)
{
    if (!IsGood() || GetBufferedBytes() < kFrameLengthBytes) return false;
    const std::uint32_t length = ReadLength(m_Buffer.data() + m_Start);
    // Judged as soon as the four length bytes are in, so a bad length fails at once instead of
    // waiting for a body that may never come.
    if (!IsLengthInRange(length)) {
        m_Fault = DescribeLength(length);
        return false;
    }
    if (GetBufferedBytes() < kFrameLengthBytes + length) return false;
    frame = MakeFrame(m_Buffer.data() + m_Start + kFrameLengthBytes, length);
    m_Start += kFrameLengthBytes + length;
    return true;
}

std::optional<LobbyFrame> ParseLobbyFrame(std::span<const std::uint8_t> bytes, std::string& fault)
{
    if (bytes.size() < kFrameLengthBytes) {
        fault = "a frame of " + std::to_string(bytes.size()) + " bytes has no length";
        return {};
    }
    const std::uint32_t length = ReadLength(bytes.data());
    if (!IsLengthInRange(length)) {
        fault = DescribeLength(length);
        return {};
    }
    // Bytes left over are refused as well as missing ones: 12 bytes announcing a length of 6 carry
    // 8 after the length field and fail.
    if (bytes.size() != kFrameLengthBytes + length) {
        fault = "frame length " + std::to_string(length) + " for " + std::to_string(bytes.size() - kFrameLengthBytes) +
                " bytes";
        return {};
    }
    return MakeFrame(bytes.data() + kFrameLengthBytes, length);
}

} // namespace middleware::client::lobby
