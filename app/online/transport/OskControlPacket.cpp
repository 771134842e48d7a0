#include "app/online/transport/OskControlPacket.h"

#include <cstring>

namespace application {
namespace {

constexpr std::uint8_t kMagic[4] = {'O', 'S', 'K', 'B'};

std::uint32_t ReadWord(std::span<const std::uint8_t> bytes, std::uint32_t offset)
{
    return std::uint32_t{bytes[offset]} | (std::uint32_t{bytes[offset + 1]} << 8) |
           (std::uint32_t{bytes[offset + 2]} << 16) | (std::uint32_t{bytes[offset + 3]} << 24);
}

void WriteWord(std::span<std::uint8_t> bytes, std::uint32_t offset, std::uint32_t value)
{
    for (std::uint32_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

bool OskControlPacket::HasMagic(std::span<const std::uint8_t> datagram) noexcept
{
    return datagram.size() >= sizeof(kMagic) && std::memcmp(datagram.data(), kMagic, sizeof(kMagic)) == 0;
}

OskControlPacket::Fault OskControlPacket::Read(std::span<const std::uint8_t> datagram,
                                               OskControlPacket& packet) noexcept
{
    if (datagram.size() < kHeaderBytes) return Fault::TooShort;
    OskControlPacket read;
    read.m_Sequence = ReadWord(datagram, kOffsetSequence);
    read.m_Acknowledged = ReadWord(datagram, kOffsetAcknowledged);
    read.m_PayloadLength = ReadWord(datagram, kOffsetPayloadLength);
    read.m_FlagsWord = ReadWord(datagram, kOffsetFlagsWord);
    read.m_Reserved = ReadWord(datagram, kOffsetReserved);
    if ((read.m_FlagsWord & kHeaderLengthMask) != kHeaderBytes) return Fault::HeaderLength;
    if (read.m_PayloadLength > kMaxPayloadBytes) return Fault::PayloadTooLong;
    if (read.m_PayloadLength != datagram.size() - kHeaderBytes) return Fault::PayloadLengthMismatch;
    packet = read;
    return Fault::None;
}

const char* OskControlPacket::DescribeFault(Fault fault) noexcept
{
    switch (fault) {
    case Fault::None: return "none";
    case Fault::TooShort: return "shorter than its header";
    case Fault::HeaderLength: return "header length is not 24";
    case Fault::PayloadTooLong: return "payload length above 0x6000";
    case Fault::PayloadLengthMismatch: return "payload length differs from the datagram";
    }
    return "unknown";
}

std::array<std::uint8_t, OskControlPacket::kHeaderBytes> OskControlPacket::Write(std::uint32_t sequence,
                                                                                 std::uint32_t acknowledged,
                                                                                 std::uint32_t flags) noexcept
{
    std::array<std::uint8_t, kHeaderBytes> bytes{};
    std::memcpy(bytes.data(), kMagic, sizeof(kMagic));
    WriteWord(bytes, kOffsetSequence, sequence);
    WriteWord(bytes, kOffsetAcknowledged, acknowledged);
    WriteWord(bytes, kOffsetPayloadLength, 0);
    WriteWord(bytes, kOffsetFlagsWord, kHeaderBytes | flags);
    WriteWord(bytes, kOffsetReserved, 0);
    return bytes;
}

} // namespace application
