#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace application {

// A socket's send or receive queue: records laid end to end in a fixed area,
//
//   offset 0   u32 data length n
//   offset 4   u32 flags: bits 0-15 the queue's flag bits, bits 16-31 kept
//   offset 8   u32 time stamp in milliseconds
//   offset 12  n bytes of data
//
// little-endian. A record of n bytes fits while used + n + 12 <= 0x6001;
// a removed record's successors move down over it.
class OskSocketQueue {
public:
    static constexpr std::uint32_t kAreaBytes = 0x6001;
    static constexpr std::uint32_t kRecordHeaderBytes = 12;
    static constexpr std::uint32_t kFlagBitsMask = 0xFFFFu;

    // Send-queue flag bits.
    static constexpr std::uint32_t kFlagAwaitingAck = 0x1;
    static constexpr std::uint32_t kFlagSent = 0x2;
    static constexpr std::uint32_t kFlagUnreliable = 0x4; // handed to the client as an unreliable message

    struct Record {
        std::uint32_t m_Offset = 0; // of the record's header in the area
        std::uint32_t m_Length = 0;
        std::uint32_t m_Flags = 0;
        std::uint32_t m_StampMs = 0;
    };

    std::uint32_t GetUsed() const noexcept { return m_Used; }
    std::uint32_t GetFree() const noexcept { return kAreaBytes - m_Used; }
    bool IsEmpty() const noexcept { return m_Used == 0; }
    bool Fits(std::uint32_t length) const noexcept;

    // Appends one record; false, changing nothing, when it does not fit.
    bool Append(std::span<const std::uint8_t> data, std::uint32_t flags, std::uint32_t stampMs);

    // The record at `offset`, which must be a record's start; false past the end.
    bool ReadRecord(std::uint32_t offset, Record& record) const noexcept;
    std::span<const std::uint8_t> GetData(const Record& record) const noexcept;
    // Sets the flag bits 0-15 and keeps bits 16-31.
    void SetFlags(const Record& record, std::uint32_t flagBits) noexcept;
    void SetStamp(const Record& record, std::uint32_t stampMs) noexcept;
    void Remove(const Record& record) noexcept;

private:
    std::array<std::uint8_t, kAreaBytes> m_Bytes{};
    std::uint32_t m_Used = 0;
};

} // namespace application
