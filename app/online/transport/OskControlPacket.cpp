/*
 * Recognises, parses and builds the socket layer's control packets. A receiver calls HasMagic
 * first to tell control packets from raw data, then Read, which checks the lengths but not the
 * magic; Write produces a bare header that Read accepts.
 */
#include "app/online/transport/OskControlPacket.h"

#include <cstring>

#include "app/onlinebase/OnlineWireBytes.h"

namespace application {
namespace {

using online_wire::ReadU32;
using online_wire::WriteU32;

constexpr std::uint8_t kMagic[4] = {'O', 'S', 'K', 'B'};

} // namespace

bool OskControlPacket::HasMagic(std::span<const std::uint8_t> datagram) noexcept
{
    // The size test comes first so that memcmp never reads past the end of a shorter datagram.
    return datagram.size() >= sizeof(kMagic) && std::memcmp(datagram.data(), kMagic, sizeof(kMagic)) == 0;
}

OskControlPacket::Fault OskControlPacket::Read(std::span<const std::uint8_t> datagram,
                                               OskControlPacket& packet) noexcept
{
    // Must precede the field reads, and also keeps the size subtraction below from wrapping
    // around.
    if (datagram.size() < kHeaderBytes) return Fault::TooShort;
    OskControlPacket read;
    read.m_Sequence = ReadU32(datagram, kOffsetSequence);
    read.m_Acknowledged = ReadU32(datagram, kOffsetAcknowledged);
    read.m_PayloadLength = ReadU32(datagram, kOffsetPayloadLength);
    read.m_FlagsWord = ReadU32(datagram, kOffsetFlagsWord);
    read.m_Reserved = ReadU32(datagram, kOffsetReserved);
    if ((read.m_FlagsWord & kHeaderLengthMask) != kHeaderBytes) return Fault::HeaderLength;
    if (read.m_PayloadLength > kMaxPayloadBytes) return Fault::PayloadTooLong;
    // The stated length must match exactly: a 30-byte datagram has to announce 6 payload bytes,
    // and a bare 24-byte header 0.
    if (read.m_PayloadLength != datagram.size() - kHeaderBytes) return Fault::PayloadLengthMismatch;
    // Assigned only after every check has passed, so on a fault the caller's packet keeps its old
    // contents.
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
    WriteU32(bytes, kOffsetSequence, sequence);
    WriteU32(bytes, kOffsetAcknowledged, acknowledged);
    WriteU32(bytes, kOffsetPayloadLength, 0);
    // The flags are expected already in place, as in kFlagAck, not as the low bits GetFlagBits
    // returns, which would corrupt the header length. An ACK gives 0x18 | 0x800000 = 0x800018.
    WriteU32(bytes, kOffsetFlagsWord, kHeaderBytes | flags);
    WriteU32(bytes, kOffsetReserved, 0);
    return bytes;
}

} // namespace application
