#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace application {

// The rollback session's user messages: the 144-byte payload of one match
// layer user message, little-endian, read and written field by field.
//
// Input message (kind 1):
//    0  u8   kind 1
//    1  u8   bit 0 set, bits 1-7 zero
//    2  u8   match counter modulo 64 (bits 6-7 zero)
//    3  u8   number of inputs n, 0 to 32
//    4  i32  frame of the first input (0 when n is 0)
//    8  i32  acknowledgement: the last frame accepted from the receiver (-1 none)
//   12  i32  stop flag: 1 when the sender asks to end the match
//   16  32 x u32 input words; the first n are frames first to first + n - 1
//
// State-hash report (kind 2):
//    0  u8   kind 2
//    1  u8   bit 0 set, bits 1-2 the fault word, bits 3-7 zero
//    2  u8   match counter modulo 64
//    3  u8   number of hashes m, 0 to 32
//    4  i32  frame of the first hash
//    8  i32  acknowledgement: the last frame up to which the receiver's
//            hashes all arrived (-1 none)
//   12  i32  fault frame (-1 none)
//   16  32 x u32 state hashes of the sender's confirmed frames, oldest first
namespace TitleGgpoMessage {

inline constexpr std::size_t kPayloadSize = 144;
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kMaxWords = 32;
static_assert(kHeaderSize + 4 * kMaxWords == kPayloadSize);

inline constexpr std::uint8_t kKindInput = 1;
inline constexpr std::uint8_t kKindReport = 2;
inline constexpr std::uint8_t kCounterMask = 0x3F;

// The fault word of a report.
inline constexpr std::uint8_t kFaultNone = 0;
inline constexpr std::uint8_t kFaultHashMismatch = 1;
inline constexpr std::uint8_t kFaultStateNotRestored = 2;

using Payload = std::array<std::uint8_t, kPayloadSize>;

struct Input {
    std::uint8_t m_MatchCounter = 0; // the low 6 bits travel
    std::uint8_t m_Count = 0;
    std::int32_t m_FirstFrame = 0;
    std::int32_t m_Acknowledgement = -1;
    bool m_FlgStop = false;
    std::array<std::uint32_t, kMaxWords> m_Words{};
};

struct Report {
    std::uint8_t m_MatchCounter = 0;
    std::uint8_t m_FaultWord = kFaultNone;
    std::uint8_t m_Count = 0;
    std::int32_t m_FirstFrame = 0;
    std::int32_t m_Acknowledgement = -1;
    std::int32_t m_FaultFrame = -1;
    std::array<std::uint32_t, kMaxWords> m_Hashes{};
};

// Why a received payload was dropped; each kind is logged once per session.
enum class Fault : std::uint8_t {
    None,
    UnknownKind,
    TooManyInputs,
    InputTooShort,
    NegativeFirstFrame,
    TooManyHashes,
    ReportTooShort,
    BadReportFlags,
    Count,
};
const char* DescribeFault(Fault fault) noexcept;

Payload Write(const Input& input) noexcept;
Payload Write(const Report& report) noexcept;

// The kind byte of a payload; 0 when it is empty.
std::uint8_t ReadKind(std::span<const std::uint8_t> payload) noexcept;
// Each checks the received bytes first and fills the message only when
// they hold one.
Fault Read(std::span<const std::uint8_t> payload, Input& input) noexcept;
Fault Read(std::span<const std::uint8_t> payload, Report& report) noexcept;

} // namespace TitleGgpoMessage

} // namespace application
