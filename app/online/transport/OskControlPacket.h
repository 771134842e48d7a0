#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace application {

// A control packet of the socket layer; every other datagram is raw data.
//
//   offset 0   "OSKB"
//   offset 4   u32 sequence number
//   offset 8   u32 acknowledged sequence number
//   offset 12  u32 payload length, at most 0x6000
//   offset 16  u32 flags word: bits 0-20 header length (24), bits 21-27
//              seven flags (23 ACK, 26 CONNECTION REQUEST), bits 28-31 zero
//   offset 20  u32 reserved, 0
//   offset 24  payload
//
// little-endian; the datagram is 24 bytes plus the payload.
struct OskControlPacket {
    static constexpr std::uint32_t kHeaderBytes = 24;
    static constexpr std::uint32_t kMaxPayloadBytes = 0x6000;
    static constexpr std::uint32_t kOffsetSequence = 4;
    static constexpr std::uint32_t kOffsetAcknowledged = 8;
    static constexpr std::uint32_t kOffsetPayloadLength = 12;
    static constexpr std::uint32_t kOffsetFlagsWord = 16;
    static constexpr std::uint32_t kOffsetReserved = 20;
    static constexpr std::uint32_t kHeaderLengthMask = 0x1FFFFFu;
    static constexpr std::uint32_t kFlagShift = 21;
    static constexpr std::uint32_t kFlagBitsMask = 0x7Fu;
    static constexpr std::uint32_t kFlagAck = 1u << 23;
    static constexpr std::uint32_t kFlagConnectionRequest = 1u << 26;
    static_assert(kOffsetReserved + 4 == kHeaderBytes);

    enum class Fault { None, TooShort, HeaderLength, PayloadTooLong, PayloadLengthMismatch };

    std::uint32_t m_Sequence = 0;
    std::uint32_t m_Acknowledged = 0;
    std::uint32_t m_PayloadLength = 0;
    std::uint32_t m_FlagsWord = 0;
    std::uint32_t m_Reserved = 0;

    bool IsAck() const noexcept { return (m_FlagsWord & kFlagAck) != 0; }
    bool IsConnectionRequest() const noexcept { return (m_FlagsWord & kFlagConnectionRequest) != 0; }
    // The seven flags as bits 0-6, as receive-queue records keep them.
    std::uint32_t GetFlagBits() const noexcept { return (m_FlagsWord >> kFlagShift) & kFlagBitsMask; }

    // Whether a datagram starts with the magic; shorter ones are raw data.
    static bool HasMagic(std::span<const std::uint8_t> datagram) noexcept;
    // Reads and checks a datagram that has the magic.
    static Fault Read(std::span<const std::uint8_t> datagram, OskControlPacket& packet) noexcept;
    static const char* DescribeFault(Fault fault) noexcept;

    // An empty-payload packet with these fields.
    static std::array<std::uint8_t, kHeaderBytes> Write(std::uint32_t sequence, std::uint32_t acknowledged,
                                                        std::uint32_t flags) noexcept;
};

} // namespace application
