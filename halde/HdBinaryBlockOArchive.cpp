#include "halde/HdBinaryBlockOArchive.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include <boost/archive/detail/archive_serializer_map.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_oarchive.ipp>

namespace boost::archive {
template class detail::archive_serializer_map<halde::HdBinaryBlockOArchive>;
template class basic_binary_oarchive<halde::HdBinaryBlockOArchive>;
} // namespace boost::archive

namespace halde {

HdArchiveWriteBuffer::HdArchiveWriteBuffer(std::size_t initialSize) : m_Storage(std::max<std::size_t>(initialSize, 1))
{
    Rewind();
}

void HdArchiveWriteBuffer::Grow(std::size_t atLeast)
{
    const std::size_t used = GetSize();
    m_Storage.resize(std::max(m_Storage.size() * 2, used + atLeast));
    setp(m_Storage.data(), m_Storage.data() + m_Storage.size());
    Advance(used);
}

void HdArchiveWriteBuffer::Advance(std::size_t bytes)
{
    while (bytes > static_cast<std::size_t>(INT_MAX)) {
        pbump(INT_MAX);
        bytes -= static_cast<std::size_t>(INT_MAX);
    }
    pbump(static_cast<int>(bytes));
}

HdArchiveWriteBuffer::int_type HdArchiveWriteBuffer::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char byte = traits_type::to_char_type(ch);
    Put(&byte, 1);
    return ch;
}

std::streamsize HdArchiveWriteBuffer::xsputn(const char* text, std::streamsize count)
{
    if (count <= 0) return 0;
    Put(text, static_cast<std::size_t>(count));
    return count;
}

HdBinaryBlockOArchive::HdBinaryBlockOArchive(HdArchiveWriteBuffer& buffer, unsigned int flags)
    : Base(flags | boost::archive::no_header | boost::archive::no_codecvt), m_Out(buffer)
{
    assert((flags & boost::archive::no_header) != 0);
    m_Written.reserve(16);
}

void HdBinaryBlockOArchive::NoteWritten(const void* key, bool untracked) { m_Written.push_back({key, untracked}); }

} // namespace halde
