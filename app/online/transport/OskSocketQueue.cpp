#include "app/online/transport/OskSocketQueue.h"

#include <cstring>

namespace application {

bool OskSocketQueue::Fits(std::uint32_t length) const noexcept
{
    // In 64 bits, so that a length near 2^32 cannot wrap into a fit.
    return std::uint64_t{m_Used} + length + kRecordHeaderBytes <= kAreaBytes;
}

bool OskSocketQueue::Append(std::span<const std::uint8_t> data, std::uint32_t flags, std::uint32_t stampMs)
{
    if (data.size() > kAreaBytes || !Fits(static_cast<std::uint32_t>(data.size()))) return false;
    const std::uint32_t offset = m_Used;
    WriteWord(offset, static_cast<std::uint32_t>(data.size()));
    WriteWord(offset + 4, flags);
    WriteWord(offset + 8, stampMs);
    if (!data.empty()) std::memcpy(m_Bytes.data() + offset + kRecordHeaderBytes, data.data(), data.size());
    m_Used += kRecordHeaderBytes + static_cast<std::uint32_t>(data.size());
    return true;
}

bool OskSocketQueue::ReadRecord(std::uint32_t offset, Record& record) const noexcept
{
    if (std::uint64_t{offset} + kRecordHeaderBytes > m_Used) return false;
    record.m_Offset = offset;
    record.m_Length = ReadWord(offset);
    record.m_Flags = ReadWord(offset + 4);
    record.m_StampMs = ReadWord(offset + 8);
    // Append wrote every record whole; a length past the end would be a fault of this class.
    return std::uint64_t{offset} + kRecordHeaderBytes + record.m_Length <= m_Used;
}

std::span<const std::uint8_t> OskSocketQueue::GetData(const Record& record) const noexcept
{
    return {m_Bytes.data() + record.m_Offset + kRecordHeaderBytes, record.m_Length};
}

void OskSocketQueue::SetFlags(const Record& record, std::uint32_t flagBits) noexcept
{
    const std::uint32_t kept = ReadWord(record.m_Offset + 4) & ~kFlagBitsMask;
    WriteWord(record.m_Offset + 4, kept | (flagBits & kFlagBitsMask));
}

void OskSocketQueue::SetStamp(const Record& record, std::uint32_t stampMs) noexcept
{
    WriteWord(record.m_Offset + 8, stampMs);
}

void OskSocketQueue::Remove(const Record& record) noexcept
{
    const std::uint32_t end = record.m_Offset + kRecordHeaderBytes + record.m_Length;
    std::memmove(m_Bytes.data() + record.m_Offset, m_Bytes.data() + end, m_Used - end);
    m_Used -= end - record.m_Offset;
}

std::uint32_t OskSocketQueue::ReadWord(std::uint32_t offset) const noexcept
{
    return std::uint32_t{m_Bytes[offset]} | (std::uint32_t{m_Bytes[offset + 1]} << 8) |
           (std::uint32_t{m_Bytes[offset + 2]} << 16) | (std::uint32_t{m_Bytes[offset + 3]} << 24);
}

void OskSocketQueue::WriteWord(std::uint32_t offset, std::uint32_t value) noexcept
{
    for (int i = 0; i < 4; ++i) m_Bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace application
