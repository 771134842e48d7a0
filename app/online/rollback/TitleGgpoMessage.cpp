#include "app/online/rollback/TitleGgpoMessage.h"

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
constexpr std::uint8_t kFaultWordShift = 1;
constexpr std::uint8_t kFaultWordMask = 0x3;
constexpr std::uint8_t kReportKnownBits = kFlagSet | (kFaultWordMask << kFaultWordShift);

std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

std::int32_t ReadI32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::int32_t>(ReadU32(bytes, offset));
}

void WriteU32(Payload& bytes, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void WriteI32(Payload& bytes, std::size_t offset, std::int32_t value)
{
    WriteU32(bytes, offset, static_cast<std::uint32_t>(value));
}

void WriteWords(Payload& bytes, const std::array<std::uint32_t, kMaxWords>& words, std::size_t count)
{
    for (std::size_t i = 0; i < count && i < kMaxWords; ++i) WriteU32(bytes, kHeaderSize + 4 * i, words[i]);
}

void ReadWords(std::span<const std::uint8_t> bytes, std::array<std::uint32_t, kMaxWords>& words, std::size_t count)
{
    words.fill(0);
    for (std::size_t i = 0; i < count; ++i) words[i] = ReadU32(bytes, kHeaderSize + 4 * i);
}

} // namespace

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
    bytes[kCounterOffset] = static_cast<std::uint8_t>(input.m_MatchCounter & kCounterMask);
    bytes[kCountOffset] = input.m_Count;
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
    bytes[kFlagsOffset] =
        static_cast<std::uint8_t>(kFlagSet | ((report.m_FaultWord & kFaultWordMask) << kFaultWordShift));
    bytes[kCounterOffset] = static_cast<std::uint8_t>(report.m_MatchCounter & kCounterMask);
    bytes[kCountOffset] = report.m_Count;
    WriteI32(bytes, kFirstFrameOffset, report.m_FirstFrame);
    WriteI32(bytes, kAcknowledgementOffset, report.m_Acknowledgement);
    WriteI32(bytes, kThirdWordOffset, report.m_FaultFrame);
    WriteWords(bytes, report.m_Hashes, report.m_Count);
    return bytes;
}

std::uint8_t ReadKind(std::span<const std::uint8_t> payload) noexcept
{
    return payload.empty() ? 0 : payload[kKindOffset];
}

Fault Read(std::span<const std::uint8_t> payload, Input& input) noexcept
{
    if (payload.size() < kHeaderSize) return payload.empty() ? Fault::UnknownKind : Fault::InputTooShort;
    if (payload[kKindOffset] != kKindInput) return Fault::UnknownKind;
    const std::uint8_t count = payload[kCountOffset];
    if (count > kMaxWords) return Fault::TooManyInputs;
    if (payload.size() < kHeaderSize + 4u * count) return Fault::InputTooShort;
    const std::int32_t first = ReadI32(payload, kFirstFrameOffset);
    if (count > 0 && first < 0) return Fault::NegativeFirstFrame;
    input.m_MatchCounter = static_cast<std::uint8_t>(payload[kCounterOffset] & kCounterMask);
    input.m_Count = count;
    input.m_FirstFrame = first;
    input.m_Acknowledgement = ReadI32(payload, kAcknowledgementOffset);
    input.m_FlgStop = ReadI32(payload, kThirdWordOffset) != 0;
    ReadWords(payload, input.m_Words, count);
    return Fault::None;
}

Fault Read(std::span<const std::uint8_t> payload, Report& report) noexcept
{
    if (payload.size() < kHeaderSize) return payload.empty() ? Fault::UnknownKind : Fault::ReportTooShort;
    if (payload[kKindOffset] != kKindReport) return Fault::UnknownKind;
    const std::uint8_t flags = payload[kFlagsOffset];
    const auto faultWord = static_cast<std::uint8_t>((flags >> kFaultWordShift) & kFaultWordMask);
    if ((flags & ~kReportKnownBits) != 0 || (flags & kFlagSet) == 0 || faultWord == 3) return Fault::BadReportFlags;
    const std::uint8_t count = payload[kCountOffset];
    if (count > kMaxWords) return Fault::TooManyHashes;
    if (payload.size() < kHeaderSize + 4u * count) return Fault::ReportTooShort;
    report.m_MatchCounter = static_cast<std::uint8_t>(payload[kCounterOffset] & kCounterMask);
    report.m_FaultWord = faultWord;
    report.m_Count = count;
    report.m_FirstFrame = ReadI32(payload, kFirstFrameOffset);
    report.m_Acknowledgement = ReadI32(payload, kAcknowledgementOffset);
    report.m_FaultFrame = ReadI32(payload, kThirdWordOffset);
    ReadWords(payload, report.m_Hashes, count);
    return Fault::None;
}

} // namespace application::TitleGgpoMessage
