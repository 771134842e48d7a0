/*
 * Holds the texture pages of a sprite container and turns one page at a time into raw texels.
 * Appending and clearing take the lock; DecodePage is static and touches only the entry and buffer
 * it is given, with its own zlib stream for each call.
 */
#include "app/io/TexTable.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "app/io/PCSFormat.h"

namespace application::pcsdata_detail {

std::size_t TexTable::Entry::GetRawPageSize() const { return PCSFormat::GetRawPageSize(m_PixelFormat, m_SizeExponent); }

void TexTable::AppendEntry(Entry entry)
{
    halde::HdLockGuard guard(m_Lock);
    m_Entries.push_back(std::move(entry));
}

void TexTable::Clear()
{
    halde::HdLockGuard guard(m_Lock);
    m_Entries.clear();
}

std::size_t TexTable::DecodePage(const Entry& entry, int page, std::uint8_t* buffer)
{
    if (page < 0 || page >= entry.GetPageCount()) return 0;
    const std::vector<std::uint8_t>& bytes = entry.m_Pages[static_cast<std::size_t>(page)];
    const std::size_t rawSize = entry.GetRawPageSize();
    if (!entry.m_FlgCompressed) {
        // The smaller size wins, so a short page reads no further than its end and a long one
        // cannot overrun the buffer.
        const std::size_t size = std::min(rawSize, bytes.size());
        std::memcpy(buffer, bytes.data(), size);
        return size;
    }

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return 0;
    stream.next_out = buffer;
    stream.avail_out = static_cast<uInt>(rawSize);
    std::size_t fed = 0;
    while (stream.avail_out > 0) {
        if (stream.avail_in == 0) {
            if (fed == bytes.size()) break;
            // A 70000-byte page goes in as 32768, 32768 and 4464 bytes.
            const std::size_t piece = std::min(kInflateWindowSize, bytes.size() - fed);
            // zlib does not write through next_in; the cast is its interface's.
            stream.next_in = const_cast<Bytef*>(bytes.data() + fed);
            stream.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        if (inflate(&stream, Z_NO_FLUSH) != Z_OK) break;
    }
    const std::size_t written = rawSize - stream.avail_out;
    inflateEnd(&stream);
    return written;
}

} // namespace application::pcsdata_detail
