#include "app/snapshot/SnapshotWriteBuffer.h"

#include <algorithm>
#include <cstring>

namespace application {

SnapshotWriteBuffer::SnapshotWriteBuffer() : m_Storage(kInitialSize) { Rewind(); }

void SnapshotWriteBuffer::Rewind() noexcept { setp(m_Storage.data(), m_Storage.data() + m_Storage.size()); }

void SnapshotWriteBuffer::Grow(std::size_t atLeast)
{
    const std::size_t used = GetSize();
    m_Storage.resize(std::max(m_Storage.size() * 2, used + atLeast));
    setp(m_Storage.data(), m_Storage.data() + m_Storage.size());
    pbump(static_cast<int>(used));
}

SnapshotWriteBuffer::int_type SnapshotWriteBuffer::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    Grow(1);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

std::streamsize SnapshotWriteBuffer::xsputn(const char* text, std::streamsize count)
{
    if (count <= 0) return 0;
    const std::size_t bytes = static_cast<std::size_t>(count);
    if (static_cast<std::size_t>(epptr() - pptr()) < bytes) Grow(bytes);
    std::memcpy(pptr(), text, bytes);
    // pbump takes an int; a single write above 2 GB never happens here, the
    // archive's whole length is checked against 32 bits by the caller.
    pbump(static_cast<int>(bytes));
    return count;
}

} // namespace application
