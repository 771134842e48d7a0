#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/onlinebase/OnlineWireBytes.h"

namespace application {

// The match layer's messages, raw socket data, little-endian:
//
//        0   4  magic "OSKM"
//        4   4  0
//        8   1  message type
//        9   1  sender's client index
//       10   2  sender's frame counter
//       12   2  total length (header and payload)
//       14   2  0
//       16   4  session value
//       20   -  payload (total length minus 20)
//
// Every message on a match socket carries the session value at offset 16,
// also the messages without the magic that other layers send beside these.
namespace OskMatchMessage {

inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kTypeOffset = 8;
inline constexpr std::size_t kSenderOffset = 9;
inline constexpr std::size_t kFrameCounterOffset = 10;
inline constexpr std::size_t kTotalLengthOffset = 12;
inline constexpr std::size_t kSessionValueOffset = 16;
inline constexpr std::size_t kHeaderSize = 20;
inline constexpr std::array<std::uint8_t, 4> kMagic = {'O', 'S', 'K', 'M'};

// Message types and their total lengths.
inline constexpr std::uint8_t kTypeStartRequest = 1;
inline constexpr std::uint8_t kTypeStartAck = 2;
inline constexpr std::uint8_t kTypeStopRequest = 3;
inline constexpr std::uint8_t kTypeStopAck = 4;
inline constexpr std::uint8_t kTypePingRequest = 5;
inline constexpr std::uint8_t kTypePingReply = 6;
inline constexpr std::uint8_t kTypeFrameTick = 7;
inline constexpr std::uint8_t kTypeUser = 255;
inline constexpr std::size_t kControlLength = 24; // types 1 to 4 and 7: one u32
inline constexpr std::size_t kPingLength = 32;    // types 5 and 6
inline constexpr std::size_t kMaxUserLength = 255;

// Ping payload: u16 ping id, u16 0, u32 send time in milliseconds, u32 0;
// the reply echoes these 12 bytes.
inline constexpr std::size_t kPingIdOffset = kHeaderSize;
inline constexpr std::size_t kPingSendTimeOffset = kHeaderSize + 4;
inline constexpr std::size_t kPingPayloadSize = 12;
static_assert(kPingLength == kHeaderSize + kPingPayloadSize);
static_assert(kControlLength == kHeaderSize + 4);

using online_wire::ReadU16;
using online_wire::ReadU32;
using online_wire::WriteU16;
using online_wire::WriteU32;

// True when the bytes start with the magic (shorter ones never do).
inline bool HasMagic(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= kMagic.size() && bytes[0] == kMagic[0] && bytes[1] == kMagic[1] && bytes[2] == kMagic[2] &&
           bytes[3] == kMagic[3];
}

// A header with the magic, the type and the total length; the sender, its
// frame counter and the session value are filled in when it is sent.
inline void WriteHeader(std::span<std::uint8_t> message, std::uint8_t type)
{
    std::fill(message.begin(), message.begin() + kHeaderSize, std::uint8_t{0});
    for (std::size_t i = 0; i < kMagic.size(); ++i) message[kMagicOffset + i] = kMagic[i];
    message[kTypeOffset] = type;
    WriteU16(message, kTotalLengthOffset, static_cast<std::uint16_t>(message.size()));
}

} // namespace OskMatchMessage

} // namespace application
