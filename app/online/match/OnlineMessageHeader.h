#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace application {

// The 36-byte header every message between two copies of the game starts
// with, little-endian:
//
//   0  5 tag "STEAM"             16 u32 session value (the room's "lobby_number")
//   5  3 reserved                20 u64 sender's user id
//   8  u8 message type           28 u64 receiver's user id (or the lobby's id)
//   9  3 reserved
//   12 u16 total size (header and payload)
//   14 2 reserved
//
// The payload starts at 36. Short messages repeat the type as a u16 at
// payload 0; block messages (14, 19, 20, 28, 30, 31) at payload 4.
struct OnlineMessageHeader {
    static constexpr std::size_t kSize = 36;
    static constexpr std::size_t kTypeOffset = 8;
    static constexpr std::size_t kTotalSizeOffset = 12;
    static constexpr std::size_t kSessionValueOffset = 16;
    static constexpr std::size_t kSenderOffset = 20;
    static constexpr std::size_t kReceiverOffset = 28;
    static constexpr char kTag[5] = {'S', 'T', 'E', 'A', 'M'};

    std::uint8_t m_Type = 0;
    std::uint16_t m_TotalSize = 0;
    std::uint32_t m_SessionValue = 0;
    std::uint64_t m_Sender = 0;
    std::uint64_t m_Receiver = 0;

    bool operator==(const OnlineMessageHeader&) const = default;

    // A fresh header: the tag, the type and the total size; every other
    // field 0.
    void Init(std::uint8_t type, std::uint16_t totalSize) noexcept;
    // Writes the header into the first 36 bytes (the tag and zeroes in the
    // reserved bytes); false when `bytes` is shorter.
    bool Write(std::span<std::uint8_t> bytes) const noexcept;
    // Reads the fields of a message of at least 36 bytes; false for a
    // shorter one. The tag is not examined (HasTag does).
    static bool Read(std::span<const std::uint8_t> bytes, OnlineMessageHeader& header) noexcept;
    static bool HasTag(std::span<const std::uint8_t> bytes) noexcept;
    // Writes sender, receiver and session value into a written header.
    static void Address(std::span<std::uint8_t> message, std::uint64_t sender, std::uint64_t receiver) noexcept;
    static void SetSessionValue(std::span<std::uint8_t> message, std::uint32_t value) noexcept;
};

// The channels a message type travels on.
enum OnlineMessageChannel : std::uint8_t {
    kChannelNone = 0,
    kChannelPeer = 1u << 0,
    kChannelChat = 1u << 1,
    kChannelWatch = 1u << 2,
};

// Where a message repeats its type in the payload.
enum class OnlineMessageLayout : std::uint8_t { Short, Block, Other };

// One entry of the table of message types.
struct OnlineMessageType {
    std::uint8_t m_Type = 0;
    const char* m_Name = "";
    std::uint8_t m_Channels = kChannelNone;
    // Total size in bytes; the least a received message of the type has.
    std::uint16_t m_Size = 0;
    OnlineMessageLayout m_Layout = OnlineMessageLayout::Other;
};

// The entry of `type`; null for the numbers no message uses.
const OnlineMessageType* FindOnlineMessageType(std::uint8_t type) noexcept;

// Whether `type` is an answer the layer sends because another member asked
// (the sync-history reply 27, the probes and echoes 30 and 31, the code
// answer 33, the game-sync answer 26; on the lobby chat the member record
// 35, the offer answer 37 and the watching-offer answer 44), of which only
// the newest for a target counts: the send queues keep one of each per
// target, so a member asking again and again cannot fill them.
bool IsNewestOnlyAnswer(std::uint8_t type) noexcept;

// The largest peer and lobby-chat messages.
inline constexpr std::size_t kPeerMessageMaxSize = 7168;
inline constexpr std::size_t kLobbyChatMessageMaxSize = 3072;

} // namespace application
