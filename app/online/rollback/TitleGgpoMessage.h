#pragma once

#include "app/online/rollback/BattleStateParts.h"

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
//    1  u8   bit 0 set, bits 1-2 the fault word, bit 3 set when part
//            hashes follow (only with fault word 1), bits 4-7 zero
//    2  u8   match counter modulo 64 (bits 6-7 zero)
//    3  u8   number of hashes m, 0 to 32 (0 to 26 with part hashes)
//    4  i32  frame of the first hash
//    8  i32  acknowledgement: the last frame up to which the receiver's
//            hashes all arrived (-1 none)
//   12  i32  fault frame (-1 none; at least 0 with part hashes)
//   16  32 x u32 state hashes of the sender's confirmed frames, oldest
//            first; with bit 3, the 6 part hashes (BattleStateParts) of
//            the fault frame follow the m hashes
//
// The part hashes travel only with a hash-mismatch report: each side sends
// its own of the frame found different, so both can name the parts that
// differ without sending the state.
//
// Every number a message carries is checked against what the sender's side
// of the match can have reached (Reach) before the session does any
// arithmetic with it: a message that fails is dropped whole.
namespace TitleGgpoMessage {

inline constexpr std::size_t kPayloadSize = 144;
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kMaxWords = 32;
static_assert(kHeaderSize + 4 * kMaxWords == kPayloadSize);

inline constexpr std::uint8_t kKindInput = 1;
inline constexpr std::uint8_t kKindReport = 2;
inline constexpr std::uint8_t kCounterMask = 0x3F;
inline constexpr std::size_t kPartCount = BattleStateParts::kCount;
// The state hashes a report with part hashes has room for.
inline constexpr std::size_t kMaxWordsWithParts = kMaxWords - kPartCount;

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
    // The sender's part hashes of the fault frame (a mismatch only).
    bool m_FlgPartHashes = false;
    BattleStateParts::Hashes m_PartHashes{};
};

// What a genuine peer's message of the current match can name, taken from
// this side's own state when the message arrives. A message of another
// match is read for its match counter alone: its frames belong to a match
// this side no longer plays and the session uses none of them.
struct Reach {
    std::uint8_t m_MatchCounter = 0; // the current match (the low 6 bits are compared)
    // The next frame of the peer's inputs this side takes. The peer keeps
    // its inputs until this side has acknowledged them, so the oldest one a
    // message carries is at most this frame.
    std::int32_t m_NextPeerFrame = 0;
    // The last frame this side has added (and so sent) its input for. The
    // peer can acknowledge and confirm, and so hash, no frame past it.
    std::int32_t m_LastLocalFrame = -1;
    // The last frame a report of this side carried a hash for: the peer's
    // acknowledgement of hashes goes no further.
    std::int32_t m_LastReportedFrame = -1;
    // How far the peer's frame count can run past this side's last frame:
    // it predicts this side's inputs for at most the prediction limit plus
    // the frame it steps to. Bounds the frame a fault names.
    std::int32_t m_PeerLead = 0;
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
    BadInputFlags,
    BadStopFlag,
    EmptyInputWithFrame,
    InputBeyondReach,
    AcknowledgementBeyondReach,
    ReportBeyondReach,
    ReportAcknowledgementBeyondReach,
    FaultFrameBeyondReach,
    PartHashesWithoutMismatch,
    Count,
};
const char* DescribeFault(Fault fault) noexcept;

Payload Write(const Input& input) noexcept;
Payload Write(const Report& report) noexcept;

// The kind byte of a payload; 0 when it is empty.
std::uint8_t ReadKind(std::span<const std::uint8_t> payload) noexcept;
// Each checks the received bytes first, against `reach` for a message of
// the current match, and fills the message only when they hold one.
Fault Read(std::span<const std::uint8_t> payload, const Reach& reach, Input& input) noexcept;
Fault Read(std::span<const std::uint8_t> payload, const Reach& reach, Report& report) noexcept;

} // namespace TitleGgpoMessage

} // namespace application
