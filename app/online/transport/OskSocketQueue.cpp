/*
 * Keeps records packed end to end in a fixed byte array, with m_Used marking where they end. A
 * walk starts at offset 0 and steps by header plus length until ReadRecord answers false. A Record
 * is a copy of the header, so SetFlags and SetStamp change the area but not the caller's copy.
 * Nothing here locks; the caller holds the lock that guards the queue.
 */
#include "app/online/transport/OskSocketQueue.h"

#include <cstring>

#include "app/onlinebase/OnlineWireBytes.h"

namespace application {

using online_wire::ReadU32;
using online_wire::WriteU32;

bool OskSocketQueue::Fits(std::uint32_t length) const noexcept
{
    // In 64 bits, so that a length near 2^32 cannot wrap into a fit.
    return std::uint64_t{m_Used} + length + kRecordHeaderBytes <= kAreaBytes;
}

bool OskSocketQueue::Append(std::span<const std::uint8_t> data, std::uint32_t flags, std::uint32_t stampMs)
{
    // The size is bounded before the cast, so a length over 32 bits cannot be cut down to one that
    // fits.
    if (data.size() > kAreaBytes || !Fits(static_cast<std::uint32_t>(data.size()))) return false;
    const std::uint32_t offset = m_Used;
    WriteU32(m_Bytes, offset, static_cast<std::uint32_t>(data.size()));
    WriteU32(m_Bytes, offset + 4, flags);
    WriteU32(m_Bytes, offset + 8, stampMs);
    if (!data.empty()) std::memcpy(m_Bytes.data() + offset + kRecordHeaderBytes, data.data(), data.size());
    m_Used += kRecordHeaderBytes + static_cast<std::uint32_t>(data.size());
    return true;
}

bool OskSocketQueue::ReadRecord(std::uint32_t offset, Record& record) const noexcept
{
    if (std::uint64_t{offset} + kRecordHeaderBytes > m_Used) return false;
    record.m_Offset = offset;
    record.m_Length = ReadU32(m_Bytes, offset);
    record.m_Flags = ReadU32(m_Bytes, offset + 4);
    record.m_StampMs = ReadU32(m_Bytes, offset + 8);
    // Append wrote every record whole; a length past the end would be a fault of this class.
    return std::uint64_t{offset} + kRecordHeaderBytes + record.m_Length <= m_Used;
}

std::span<const std::uint8_t> OskSocketQueue::GetData(const Record& record) const noexcept
{
    return {m_Bytes.data() + record.m_Offset + kRecordHeaderBytes, record.m_Length};
}

void OskSocketQueue::SetFlags(const Record& record, std::uint32_t flagBits) noexcept
{
    const std::uint32_t kept = ReadU32(m_Bytes, record.m_Offset + 4) & ~kFlagBitsMask;
    WriteU32(m_Bytes, record.m_Offset + 4, kept | (flagBits & kFlagBitsMask));
}

void OskSocketQueue::SetStamp(const Record& record, std::uint32_t stampMs) noexcept
{
    WriteU32(m_Bytes, record.m_Offset + 8, stampMs);
}

void OskSocketQueue::Remove(const Record& record) noexcept
{
    // The next record now starts at this offset, so a walk must not advance after a removal, and
    // Records or spans read earlier from here on are stale. With 40 bytes used, removing 8 data
    // bytes at offset 0 moves 20 bytes down and leaves 20 used.
    const std::uint32_t end = record.m_Offset + kRecordHeaderBytes + record.m_Length;
    std::memmove(m_Bytes.data() + record.m_Offset, m_Bytes.data() + end, m_Used - end);
    m_Used -= end - record.m_Offset;
}

} // namespace application
