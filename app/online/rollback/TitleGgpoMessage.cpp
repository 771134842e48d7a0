/*
 * Packs the rollback session's two peer messages, inputs and state reports, into a fixed-size
 * payload and unpacks them again. Both kinds share one header layout followed by 32-bit words, so
 * a change to a writer needs the same change in its reader. Reading goes from cheap to specific:
 * length, kind, count, field values, and then, for a message of the current match, the frames
 * against the Reach that the caller passes in. The output structure is written once every check
 * has passed, so a refused message leaves it as it was. Nothing is remembered between calls.
 */
#include "app/online/rollback/TitleGgpoMessage.h"

#include "app/onlinebase/OnlineWireBytes.h"

namespace application::TitleGgpoMessage {
namespace {

constexpr std::size_t kKindOffset = 0;
constexpr std::size_t kFlagsOffset = 1;
constexpr std::size_t kCounterOffset = 2;
constexpr std::size_t kCountOffset = 3;
constexpr std::size_t kFirstFrameOffset = 4;
constexpr std::size_t kAcknowledgementOffset = 8;
constexpr std::size_t kThirdWordOffset = 12; // stop flag or fault frame
constexpr std::uint8_t kFlagSet = 0x01;
// A report's flags byte holds kFlagSet in bit 0, the fault word in bits 1 and 2, and the part-hash
// flag in bit 3. Fault word 2 without part hashes gives 0x01 | 0x04 = 0x05, and with them 0x0D.
// The known bits add up to 0x0F, so a byte with any higher bit set is refused.
constexpr std::uint8_t kFaultWordShift = 1;
constexpr std::uint8_t kFaultWordMask = 0x3;
constexpr std::uint8_t kFlagPartHashes = 0x08;
constexpr std::uint8_t kReportKnownBits = kFlagSet | (kFaultWordMask << kFaultWordShift) | kFlagPartHashes;

using online_wire::ReadU32;
using online_wire::WriteU32;

// Frames travel as their two's complement bits, so the -1 that stands for no frame is sent as
// 0xFFFFFFFF and comes back as -1.
std::int32_t ReadI32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::int32_t>(ReadU32(bytes, offset));
}

void WriteI32(Payload& bytes, std::size_t offset, std::int32_t value)
{
    WriteU32(bytes, offset, static_cast<std::uint32_t>(value));
}

void WriteWords(Payload& bytes, const std::array<std::uint32_t, kMaxWords>& words, std::size_t count)
{
    for (std::size_t i = 0; i < count && i < kMaxWords; ++i) WriteU32(bytes, kHeaderSize + 4 * i, words[i]);
}

// Does not limit count itself: the caller must first have checked it against kMaxWords and against
// the payload's length.
void ReadWords(std::span<const std::uint8_t> bytes, std::array<std::uint32_t, kMaxWords>& words, std::size_t count)
{
    // Clears the words past count, so a reused message does not keep those of an earlier read.
    words.fill(0);
    for (std::size_t i = 0; i < count; ++i) words[i] = ReadU32(bytes, kHeaderSize + 4 * i);
}

} // namespace

// Returns string literals, which the caller may keep and must not free. The 32 in two of the texts
// is written out, so it has to be changed by hand along with kMaxWords.
const char* DescribeFault(Fault fault) noexcept
{
    switch (fault) {
    case Fault::None:
        return "none";
    case Fault::UnknownKind:
        return "unknown message kind";
    case Fault::TooManyInputs:
        return "input message with more than 32 inputs";
    case Fault::InputTooShort:
        return "input message shorter than its inputs";
    case Fault::NegativeFirstFrame:
        return "input message with a negative first frame";
    case Fault::TooManyHashes:
        return "state report with more than 32 hashes";
    case Fault::ReportTooShort:
        return "state report shorter than its hashes";
    case Fault::BadReportFlags:
        return "state report with unknown flag bits or fault word";
    case Fault::BadInputFlags:
        return "input message with unknown flag bits";
    case Fault::BadStopFlag:
        return "input message with a stop flag other than 0 or 1";
    case Fault::EmptyInputWithFrame:
        return "input message without inputs but with a first frame";
    case Fault::InputBeyondReach:
        return "input message starting past the next frame this side takes";
    case Fault::AcknowledgementBeyondReach:
        return "input message acknowledging a frame this side never sent";
    case Fault::ReportBeyondReach:
        return "state report of frames outside this side's reach";
    case Fault::ReportAcknowledgementBeyondReach:
        return "state report acknowledging a hash this side never sent";
    case Fault::FaultFrameBeyondReach:
        return "state report with a fault frame outside this side's reach";
    case Fault::PartHashesWithoutMismatch:
        return "state report with part hashes but no mismatch frame";
    case Fault::Count:
        break;
    }
    return "(unknown)";
}

Payload Write(const Input& input) noexcept
{
    Payload bytes{};
    bytes[kKindOffset] = kKindInput;
    bytes[kFlagsOffset] = kFlagSet;
    // Masked because both readers refuse a counter byte with bits outside kCounterMask.
    bytes[kCounterOffset] = static_cast<std::uint8_t>(input.m_MatchCounter & kCounterMask);
    bytes[kCountOffset] = input.m_Count;
    // An empty message must carry first frame 0, or the reader answers EmptyInputWithFrame.
    WriteI32(bytes, kFirstFrameOffset, input.m_Count == 0 ? 0 : input.m_FirstFrame);
    WriteI32(bytes, kAcknowledgementOffset, input.m_Acknowledgement);
    WriteI32(bytes, kThirdWordOffset, input.m_FlgStop ? 1 : 0);
    WriteWords(bytes, input.m_Words, input.m_Count);
    return bytes;
}

Payload Write(const Report& report) noexcept
{
    Payload bytes{};
    bytes[kKindOffset] = kKindReport;
    // Part hashes go only where they fit beside the hashes.
    const bool parts = report.m_FlgPartHashes && report.m_Count <= kMaxWordsWithParts;
    bytes[kFlagsOffset] = static_cast<std::uint8_t>(kFlagSet | ((report.m_FaultWord & kFaultWordMask) << kFaultWordShift) |
                                                    (parts ? kFlagPartHashes : 0));
    bytes[kCounterOffset] = static_cast<std::uint8_t>(report.m_MatchCounter & kCounterMask);
    bytes[kCountOffset] = report.m_Count;
    WriteI32(bytes, kFirstFrameOffset, report.m_FirstFrame);
    WriteI32(bytes, kAcknowledgementOffset, report.m_Acknowledgement);
    WriteI32(bytes, kThirdWordOffset, report.m_FaultFrame);
    WriteWords(bytes, report.m_Hashes, report.m_Count);
    if (parts) {
        for (std::size_t i = 0; i < kPartCount; ++i) {
            // The part hashes follow the last hash directly rather than at a fixed place: after 5
            // hashes the first one lies at kHeaderSize + 20. The reader works out the same offset
            // from the count.
            WriteU32(bytes, kHeaderSize + 4 * (report.m_Count + i), report.m_PartHashes[i]);
        }
    }
    return bytes;
}

std::uint8_t ReadKind(std::span<const std::uint8_t> payload) noexcept
{
    // An empty payload has no kind byte to read, so it yields 0.
    return payload.empty() ? 0 : payload[kKindOffset];
}

namespace {

// The checks that hold for a message of any match: the fields as the
// writer fills them.
Fault CheckInputFields(std::span<const std::uint8_t> payload, std::uint8_t count) noexcept
{
    // An input message has no optional flags, so the byte must equal kFlagSet exactly.
    if (payload[kFlagsOffset] != kFlagSet || (payload[kCounterOffset] & ~kCounterMask) != 0) {
        return Fault::BadInputFlags;
    }
    // Read as unsigned, so a negative bit pattern also fails the test for more than 1.
    const std::uint32_t stop = ReadU32(payload, kThirdWordOffset);
    if (stop > 1) return Fault::BadStopFlag;
    const std::int32_t first = ReadI32(payload, kFirstFrameOffset);
    if (count == 0 && first != 0) return Fault::EmptyInputWithFrame;
    if (first < 0) return Fault::NegativeFirstFrame;
    // -1 is valid: the sender has not yet received any input to acknowledge.
    if (ReadI32(payload, kAcknowledgementOffset) < -1) return Fault::AcknowledgementBeyondReach;
    return Fault::None;
}

// The frames of a message of the current match against what the peer can
// have reached.
Fault CheckInputReach(std::span<const std::uint8_t> payload, const Reach& reach) noexcept
{
    // An older first frame is normal, since each message repeats unacknowledged inputs and
    // TakeInputMessage skips those it has. A gap is not: with 50 as the next frame, a message
    // starting at 45 passes and one starting at 51 is refused.
    if (ReadI32(payload, kFirstFrameOffset) > reach.m_NextPeerFrame) return Fault::InputBeyondReach;
    if (ReadI32(payload, kAcknowledgementOffset) > reach.m_LastLocalFrame) return Fault::AcknowledgementBeyondReach;
    return Fault::None;
}

Fault CheckReportFields(std::span<const std::uint8_t> payload, std::uint8_t faultWord) noexcept
{
    if (ReadI32(payload, kFirstFrameOffset) < 0) return Fault::ReportBeyondReach;
    if (ReadI32(payload, kAcknowledgementOffset) < -1) return Fault::ReportAcknowledgementBeyondReach;
    const std::int32_t faultFrame = ReadI32(payload, kThirdWordOffset);
    // Without a fault the frame must be exactly -1. With one, -1 is still allowed, and lower
    // values are refused.
    if (faultWord == kFaultNone ? faultFrame != -1 : faultFrame < -1) return Fault::FaultFrameBeyondReach;
    return Fault::None;
}

// Wide arithmetic: the fields are not trusted yet.
Fault CheckReportReach(std::span<const std::uint8_t> payload, std::uint8_t count, const Reach& reach) noexcept
{
    // A first frame close to the 32-bit maximum would overflow when the count is added in 32 bits.
    const std::int64_t end = std::int64_t{ReadI32(payload, kFirstFrameOffset)} + count;
    // end is one past the last hashed frame. With 100 as the last local frame, 11 hashes from
    // frame 90 give 101 and pass, while 12 give 102 and are refused.
    if (end > std::int64_t{reach.m_LastLocalFrame} + 1) return Fault::ReportBeyondReach;
    if (ReadI32(payload, kAcknowledgementOffset) > reach.m_LastReportedFrame) {
        return Fault::ReportAcknowledgementBeyondReach;
    }
    // A fault frame may lie past the last local input, because the peer can run ahead on predicted
    // inputs by up to m_PeerLead.
    const std::int64_t faultLimit = std::int64_t{reach.m_LastLocalFrame} + reach.m_PeerLead;
    if (ReadI32(payload, kThirdWordOffset) > faultLimit) return Fault::FaultFrameBeyondReach;
    return Fault::None;
}

bool IsCurrentMatch(std::span<const std::uint8_t> payload, const Reach& reach) noexcept
{
    return (payload[kCounterOffset] & kCounterMask) == (reach.m_MatchCounter & kCounterMask);
}

} // namespace

Fault Read(std::span<const std::uint8_t> payload, const Reach& reach, Input& input) noexcept
{
    // Must come first: the checks below read header bytes without testing the length again.
    if (payload.size() < kHeaderSize) return payload.empty() ? Fault::UnknownKind : Fault::InputTooShort;
    if (payload[kKindOffset] != kKindInput) return Fault::UnknownKind;
    const std::uint8_t count = payload[kCountOffset];
    if (count > kMaxWords) return Fault::TooManyInputs;
    // Longer payloads pass, as they must: Write returns the full fixed-size payload even for a few
    // words. A count of 3 needs the header plus 12 bytes.
    if (payload.size() < kHeaderSize + 4u * count) return Fault::InputTooShort;
    Fault fault = CheckInputFields(payload, count);
    // Frames of another match cannot be measured against this one's reach. Such a message is still
    // delivered, because TakeInputMessage uses it to complete a stop requested on this side.
    if (fault == Fault::None && IsCurrentMatch(payload, reach)) fault = CheckInputReach(payload, reach);
    if (fault != Fault::None) return fault;
    input.m_MatchCounter = static_cast<std::uint8_t>(payload[kCounterOffset] & kCounterMask);
    input.m_Count = count;
    input.m_FirstFrame = ReadI32(payload, kFirstFrameOffset);
    input.m_Acknowledgement = ReadI32(payload, kAcknowledgementOffset);
    input.m_FlgStop = ReadU32(payload, kThirdWordOffset) != 0;
    ReadWords(payload, input.m_Words, count);
    return Fault::None;
}

Fault Read(std::span<const std::uint8_t> payload, const Reach& reach, Report& report) noexcept
{
    if (payload.size() < kHeaderSize) return payload.empty() ? Fault::UnknownKind : Fault::ReportTooShort;
    if (payload[kKindOffset] != kKindReport) return Fault::UnknownKind;
    const std::uint8_t flags = payload[kFlagsOffset];
    const auto faultWord = static_cast<std::uint8_t>((flags >> kFaultWordShift) & kFaultWordMask);
    // The two-bit field can also hold 3, which is refused here along with unknown bits.
    if ((flags & ~kReportKnownBits) != 0 || (flags & kFlagSet) == 0 || faultWord == 3 ||
        (payload[kCounterOffset] & ~kCounterMask) != 0) {
        return Fault::BadReportFlags;
    }
    const bool parts = (flags & kFlagPartHashes) != 0;
    // Part hashes describe one mismatched frame, so they need both the mismatch word and a frame
    // of 0 or more. SendReport sets them under the same conditions.
    if (parts && (faultWord != kFaultHashMismatch || ReadI32(payload, kThirdWordOffset) < 0)) {
        return Fault::PartHashesWithoutMismatch;
    }
    const std::uint8_t count = payload[kCountOffset];
    // Part hashes take up room in the payload, so a report carrying them is held to the smaller
    // limit that Write applies too.
    if (count > (parts ? kMaxWordsWithParts : kMaxWords)) return Fault::TooManyHashes;
    if (payload.size() < kHeaderSize + 4u * (count + (parts ? kPartCount : 0))) return Fault::ReportTooShort;
    Fault fault = CheckReportFields(payload, faultWord);
    // A report of another match passes without the reach check, and TakeReport then discards it by
    // its counter.
    if (fault == Fault::None && IsCurrentMatch(payload, reach)) fault = CheckReportReach(payload, count, reach);
    if (fault != Fault::None) return fault;
    report.m_MatchCounter = static_cast<std::uint8_t>(payload[kCounterOffset] & kCounterMask);
    report.m_FaultWord = faultWord;
    report.m_Count = count;
    report.m_FirstFrame = ReadI32(payload, kFirstFrameOffset);
    report.m_Acknowledgement = ReadI32(payload, kAcknowledgementOffset);
    report.m_FaultFrame = ReadI32(payload, kThirdWordOffset);
    ReadWords(payload, report.m_Hashes, count);
    report.m_FlgPartHashes = parts;
    // Zeroed even when no part hashes came, so values from an earlier read do not linger.
    report.m_PartHashes.fill(0);
    if (parts) {
        for (std::size_t i = 0; i < kPartCount; ++i) report.m_PartHashes[i] = ReadU32(payload, kHeaderSize + 4 * (count + i));
    }
    return Fault::None;
}

} // namespace application::TitleGgpoMessage
