#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace application {

// The fixed memory of one match session, laid out as bytes (the block comes
// from the socket layer's memory callbacks), little-endian:
//
//            0      4  receive buffer: used length (u32)
//            4  12552  receive buffer: records, each a u32 length followed
//                      by one whole user message, header included
//        12556   5540  a reserved block per possible client (2)
//        23636   4096  a ping record per socket (1), in socket order
//
// Ping record:  0 current ping id (u16), 2 completed attempts (u16),
// 4 replies (u16), 6 time-outs (u16), 8 time-outs since the last reply (u16),
// 10 send time of the pending request (u32 milliseconds, 0 = none), 14 the
// round-trip samples of the replies (u32 milliseconds each, in order).
//
// The work area does not own its bytes; the match context does.
class OskMatchFixedWorkArea {
public:
    static constexpr std::size_t kReceiveBufferSize = 12552;
    static constexpr std::size_t kClientBlockSize = 5540;
    static constexpr std::size_t kPingRecordSize = 4096;
    static constexpr std::size_t kMaxClients = 2;
    static constexpr std::size_t kSockets = 1;
    static constexpr std::size_t kRecordLengthSize = 4;
    static constexpr std::size_t kReceiveRecordsOffset = 4;
    static constexpr std::size_t kClientBlocksOffset = kReceiveRecordsOffset + kReceiveBufferSize;
    static constexpr std::size_t kPingRecordsOffset = kClientBlocksOffset + kMaxClients * kClientBlockSize;
    static constexpr std::size_t kSize = kPingRecordsOffset + kSockets * kPingRecordSize;
    static_assert(kPingRecordsOffset == 23636 && kSize == 27732);

    // One socket's ping record.
    class PingRecord {
    public:
        static constexpr std::size_t kIdOffset = 0;
        static constexpr std::size_t kAttemptsOffset = 2;
        static constexpr std::size_t kRepliesOffset = 4;
        static constexpr std::size_t kTimeOutsOffset = 6;
        static constexpr std::size_t kTimeOutsSinceReplyOffset = 8;
        static constexpr std::size_t kPendingTimeOffset = 10;
        static constexpr std::size_t kSamplesOffset = 14;
        static constexpr std::size_t kMaxSamples = (kPingRecordSize - kSamplesOffset) / 4;

        explicit PingRecord(std::span<std::uint8_t, kPingRecordSize> bytes) : m_Bytes(bytes) {}

        std::uint16_t GetId() const { return Get16(kIdOffset); }
        std::uint16_t GetAttempts() const { return Get16(kAttemptsOffset); }
        std::uint16_t GetReplies() const { return Get16(kRepliesOffset); }
        std::uint16_t GetTimeOuts() const { return Get16(kTimeOutsOffset); }
        std::uint16_t GetTimeOutsSinceReply() const { return Get16(kTimeOutsSinceReplyOffset); }
        std::uint32_t GetPendingTime() const;
        bool IsPending() const { return GetPendingTime() != 0; }
        std::uint32_t GetSample(std::size_t index) const;

        // Fills the record with zeros (a new connection).
        void Clear();
        // A new round: samples and counters cleared, the ping id kept.
        void ResetKeepingId();
        void SetPendingTime(std::uint32_t sendTimeMs);
        // The request went unanswered for too long: its id is used up.
        void CountTimeOut();
        // A reply to the current request: its round trip becomes a sample.
        // False when the record has no room for another sample.
        bool CountReply(std::uint32_t roundTripMs);
        // The samples' sum divided by the replies (integer division); 0
        // without replies.
        std::uint32_t GetAverageRoundTrip() const;

    private:
        std::uint16_t Get16(std::size_t offset) const;
        void Set16(std::size_t offset, std::uint16_t value);
        void AdvanceId();

        std::span<std::uint8_t, kPingRecordSize> m_Bytes;
    };

    explicit OskMatchFixedWorkArea(std::span<std::uint8_t, kSize> bytes) : m_Bytes(bytes) {}

    void Clear();

    // Appends a whole user message as one record; false, changing nothing,
    // when the buffer lacks room for its length word and the message.
    bool AppendUserMessage(std::span<const std::uint8_t> message);
    bool HasUserMessage() const { return GetUsedLength() != 0; }
    // The length of the oldest record's message; 0 when there is none.
    std::uint32_t GetOldestLength() const;
    // Copies the oldest record's message into `out` (which holds at least
    // GetOldestLength() bytes) and removes it by moving the rest down.
    void TakeOldest(std::span<std::uint8_t> out);
    std::uint32_t GetUsedLength() const;

    PingRecord GetPingRecord(std::size_t socketIndex);

private:
    void SetUsedLength(std::uint32_t used);

    std::span<std::uint8_t, kSize> m_Bytes;
};

} // namespace application
