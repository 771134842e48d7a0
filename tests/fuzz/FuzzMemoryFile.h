/*
 * Serves a private copy of the caller's bytes through the file interface, so the source buffer
 * need not outlive the object. Reads, skips and seeks share one position, which starts at 0 and
 * never goes negative, though a seek may leave it past the end. Writing, resizing and copying in
 * are refused, so the length stays fixed.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "app/io/GFileAkStream.h"

namespace tarn_fuzz {

// A read-only file over bytes in memory, as the file loaders see an opened
// data file.
class FuzzMemoryFile final : public application::GFile {
public:
    FuzzMemoryFile(std::string path, const std::uint8_t* data, std::size_t size)
        : m_Path(std::move(path)), m_Bytes(data, data + size)
    {
    }

    const std::string& GetFilePath() const override { return m_Path; }
    bool IsValid() const override { return true; }
    bool IsWritable() const override { return false; }
    std::int32_t Tell() override { return static_cast<std::int32_t>(m_Position); }
    std::int64_t LTell() override { return m_Position; }
    std::int32_t GetLength() const override { return static_cast<std::int32_t>(m_Bytes.size()); }
    std::int64_t LGetLength() const override { return static_cast<std::int64_t>(m_Bytes.size()); }
    int GetErrorCode() const override { return kErrorNone; }
    std::int32_t Write(const std::uint8_t*, std::int32_t) override { return -1; }
    std::int32_t Read(std::uint8_t* buffer, std::int32_t count) override
    {
        // A seek may have left the position past the end; without this test the remainder below
        // would be negative and turn into a huge memcpy size.
        if (count <= 0 || m_Position < 0 || m_Position >= LGetLength()) return 0;
        // A short read at the end: with 10 bytes and the position at 8, asking for 4 gives 2.
        const std::int64_t n = std::min<std::int64_t>(count, LGetLength() - m_Position);
        std::memcpy(buffer, m_Bytes.data() + m_Position, static_cast<std::size_t>(n));
        m_Position += n;
        return static_cast<std::int32_t>(n);
    }
    std::int32_t SkipBytes(std::int32_t count) override
    {
        // Unlike a seek, a skip stops at either end: from 8 of 10 bytes, skipping 5 lands on 10.
        m_Position = std::clamp<std::int64_t>(m_Position + count, 0, LGetLength());
        return count;
    }
    std::int32_t BytesAvailable() override { return static_cast<std::int32_t>(LGetLength() - m_Position); }
    bool Flush() override { return false; }
    std::int32_t Seek(std::int32_t offset, int origin) override
    {
        return static_cast<std::int32_t>(LSeek(offset, origin));
    }
    std::int64_t LSeek(std::int64_t offset, int origin) override
    {
        // As a C stream: a position past the end is kept (reads find
        // nothing there), a negative one refused.
        const std::int64_t base = origin == kSeekFromCurrent ? m_Position : origin == kSeekFromEnd ? LGetLength() : 0;
        // The base is never negative, so the subtraction cannot overflow, and testing it first
        // keeps the sum in range. With 10 bytes, -4 from the end gives 6, while -11 leaves the
        // position alone.
        if (offset > INT64_MAX - base || base + offset < 0) return 0;
        m_Position = base + offset;
        return 0;
    }
    bool ChangeSize(std::int32_t) override { return false; }
    std::int32_t CopyFromStream(application::GFile&, std::int32_t) override { return -1; }
    bool Close() override { return true; }

private:
    std::string m_Path;
    std::vector<std::uint8_t> m_Bytes;
    std::int64_t m_Position = 0;
};

} // namespace tarn_fuzz
