/*
 * Reads and writes one match session's fixed memory: a queue of received user messages and a ping
 * record per socket. Messages are appended behind the used part and taken from the front, and the
 * block's first word tells where the records end. A ping record follows one request at a time: a
 * send time marks it as pending, then a reply or a time-out counts it, moves the id on and clears
 * the time. Views share the caller's bytes, so a change through one is seen by all.
 */
#include "app/online/transport/OskMatchFixedWorkArea.h"

#include "app/online/transport/OskMatchMessage.h"

#include <algorithm>
#include <cstring>

namespace application {

using OskMatchMessage::ReadU16;
using OskMatchMessage::ReadU32;
using OskMatchMessage::WriteU16;
using OskMatchMessage::WriteU32;

namespace {

// Ping ids run from 0 to 0xFFFE; the id after 0xFFFE is 0.
constexpr std::uint32_t kPingIdLimit = 0xFFFF;

} // namespace

std::uint32_t OskMatchFixedWorkArea::PingRecord::GetPendingTime() const
{
    return ReadU32(m_Bytes, kPendingTimeOffset);
}

std::uint32_t OskMatchFixedWorkArea::PingRecord::GetSample(std::size_t index) const
{
    // Samples are 4 bytes each from offset 14, so index 2 reads offset 22. 1020 of them fit, and a
    // larger index gives 0 instead of reading past the record.
    return index < kMaxSamples ? ReadU32(m_Bytes, kSamplesOffset + 4 * index) : 0;
}

void OskMatchFixedWorkArea::PingRecord::Clear()
{
    std::fill(m_Bytes.begin(), m_Bytes.end(), std::uint8_t{0});
}

void OskMatchFixedWorkArea::PingRecord::ResetKeepingId()
{
    const std::uint16_t id = GetId();
    Clear();
    Set16(kIdOffset, id);
}

void OskMatchFixedWorkArea::PingRecord::SetPendingTime(std::uint32_t sendTimeMs)
{
    WriteU32(m_Bytes, kPendingTimeOffset, sendTimeMs);
}

void OskMatchFixedWorkArea::PingRecord::CountTimeOut()
{
    Set16(kTimeOutsOffset, static_cast<std::uint16_t>(GetTimeOuts() + 1));
    Set16(kAttemptsOffset, static_cast<std::uint16_t>(GetAttempts() + 1));
    // With the id moved on, a late reply to this request no longer carries the current id.
    AdvanceId();
    Set16(kTimeOutsSinceReplyOffset, static_cast<std::uint16_t>(GetTimeOutsSinceReply() + 1));
    SetPendingTime(0);
}

bool OskMatchFixedWorkArea::PingRecord::CountReply(std::uint32_t roundTripMs)
{
    const std::uint16_t replies = GetReplies();
    // A full record is left as it is, the pending request included.
    if (replies >= kMaxSamples) return false;
    WriteU32(m_Bytes, kSamplesOffset + 4 * std::size_t{replies}, roundTripMs);
    Set16(kRepliesOffset, static_cast<std::uint16_t>(replies + 1));
    Set16(kAttemptsOffset, static_cast<std::uint16_t>(GetAttempts() + 1));
    AdvanceId();
    SetPendingTime(0);
    Set16(kTimeOutsSinceReplyOffset, 0);
    return true;
}

std::uint32_t OskMatchFixedWorkArea::PingRecord::GetAverageRoundTrip() const
{
    const std::uint16_t replies = GetReplies();
    if (replies == 0) return 0;
    // The 64-bit sum cannot overflow with 1020 samples. Samples of 10, 11 and 13 ms give 34 / 3 =
    // 11.
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < replies; ++i) sum += GetSample(i);
    return static_cast<std::uint32_t>(sum / replies);
}

std::uint16_t OskMatchFixedWorkArea::PingRecord::Get16(std::size_t offset) const
{
    return ReadU16(m_Bytes, offset);
}

void OskMatchFixedWorkArea::PingRecord::Set16(std::size_t offset, std::uint16_t value)
{
    WriteU16(m_Bytes, offset, value);
}

void OskMatchFixedWorkArea::PingRecord::AdvanceId()
{
    Set16(kIdOffset, static_cast<std::uint16_t>((GetId() + 1u) % kPingIdLimit));
}

void OskMatchFixedWorkArea::Clear()
{
    std::fill(m_Bytes.begin(), m_Bytes.end(), std::uint8_t{0});
}

bool OskMatchFixedWorkArea::AppendUserMessage(std::span<const std::uint8_t> message)
{
    const std::uint32_t used = GetUsedLength();
    // The used length never exceeds the buffer size, so the subtraction cannot wrap. An empty
    // buffer takes a message of up to 12548 bytes.
    if (kRecordLengthSize + message.size() > kReceiveBufferSize - used) return false;
    std::uint8_t* record = m_Bytes.data() + kReceiveRecordsOffset + used;
    WriteU32(std::span<std::uint8_t>(record, kRecordLengthSize), 0, static_cast<std::uint32_t>(message.size()));
    std::memcpy(record + kRecordLengthSize, message.data(), message.size());
    SetUsedLength(static_cast<std::uint32_t>(used + kRecordLengthSize + message.size()));
    return true;
}

std::uint32_t OskMatchFixedWorkArea::GetOldestLength() const
{
    if (GetUsedLength() < kRecordLengthSize) return 0;
    return ReadU32(m_Bytes, kReceiveRecordsOffset);
}

void OskMatchFixedWorkArea::TakeOldest(std::span<std::uint8_t> out)
{
    const std::uint32_t used = GetUsedLength();
    const std::uint32_t length = GetOldestLength();
    if (used == 0) return;
    std::uint8_t* records = m_Bytes.data() + kReceiveRecordsOffset;
    // Limited to the used part, so a length word that claims more cannot reach past the records.
    const std::size_t recordSize = std::min<std::size_t>(kRecordLengthSize + length, used);
    std::memcpy(out.data(), records + kRecordLengthSize,
                std::min<std::size_t>({out.size(), length, recordSize - kRecordLengthSize}));
    // With messages of 16 and 8 bytes queued, 32 bytes are used and the first record is 20, so 12
    // bytes move to the front. The ranges may overlap, hence memmove.
    std::memmove(records, records + recordSize, used - recordSize);
    SetUsedLength(static_cast<std::uint32_t>(used - recordSize));
}

std::uint32_t OskMatchFixedWorkArea::GetUsedLength() const
{
    // Limiting the stored word keeps offsets worked out from it inside the receive buffer.
    return std::min<std::uint32_t>(ReadU32(m_Bytes, 0), kReceiveBufferSize);
}

OskMatchFixedWorkArea::PingRecord OskMatchFixedWorkArea::GetPingRecord(std::size_t socketIndex)
{
    return PingRecord(m_Bytes.subspan(kPingRecordsOffset + socketIndex * kPingRecordSize).first<kPingRecordSize>());
}

void OskMatchFixedWorkArea::SetUsedLength(std::uint32_t used)
{
    WriteU32(m_Bytes, 0, used);
}

} // namespace application
