/*
 * Builds a binary archive in a single malloc block that can be handed out without copying it to a
 * new buffer. The archive serializes through Boost's binary output code into a stream buffer whose
 * put area is the block itself. A write that does not fit makes the block grow, and TakeBlock
 * gives it away, leaving the buffer without memory until the next write.
 */
#include "halde/HdBinaryBlockOArchive.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <new>

#include <boost/archive/detail/archive_serializer_map.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_oarchive.ipp>

namespace boost::archive {
// Boost keeps the member definitions of these templates in the .ipp files, so an archive class of
// one's own has to instantiate them once or the program does not link.
template class detail::archive_serializer_map<halde::HdBinaryBlockOArchive>;
template class basic_binary_oarchive<halde::HdBinaryBlockOArchive>;
} // namespace boost::archive

namespace halde {

// At least one byte, so Grow never asks realloc for a size of zero.
HdArchiveWriteBuffer::HdArchiveWriteBuffer(std::size_t initialSize) : m_Capacity(std::max<std::size_t>(initialSize, 1))
{
    Rewind();
}

HdArchiveWriteBuffer::~HdArchiveWriteBuffer() { std::free(m_Storage); }

// Without memory (after TakeBlock) the first write takes the capacity the
// buffer had, so a block's memory is allocated once per block.
void HdArchiveWriteBuffer::Grow(std::size_t atLeast)
{
    // Read before setp, which puts the write position back to the start; Advance then restores it.
    const std::size_t used = GetSize();
    // With 60 of 64 bytes used, 10 more give max(128, 70) = 128, while 200 more give 260.
    const std::size_t capacity = std::max(m_Storage ? m_Capacity * 2 : m_Capacity, used + atLeast);
    void* grown = std::realloc(m_Storage, capacity);
    // A failed realloc leaves the old block valid and m_Storage still points to it, so the
    // destructor frees it.
    if (grown == nullptr) throw std::bad_alloc();
    m_Storage = static_cast<char*>(grown);
    m_Capacity = capacity;
    setp(m_Storage, m_Storage + m_Capacity);
    Advance(used);
}

// The caller owns the block and releases it with std::free. An empty buffer still yields a
// one-byte block, or null if malloc fails.
char* HdArchiveWriteBuffer::TakeBlock() noexcept
{
    const std::size_t size = std::max<std::size_t>(GetSize(), 1);
    char* block = m_Storage;
    if (block == nullptr) {
        block = static_cast<char*>(std::malloc(size));
    } else if (size < m_Capacity) {
        // Shrinking stays in place (glibc splits the chunk); where it cannot,
        // the larger memory is handed out as it is.
        if (void* shrunk = std::realloc(block, size)) block = static_cast<char*>(shrunk);
    }
    // The block now belongs to the caller; a pointer kept here would be freed a second time.
    m_Storage = nullptr;
    Rewind();
    return block;
}

void HdArchiveWriteBuffer::Advance(std::size_t bytes)
{
    // pbump takes an int, so a distance above INT_MAX is covered in steps.
    while (bytes > static_cast<std::size_t>(INT_MAX)) {
        pbump(INT_MAX);
        bytes -= static_cast<std::size_t>(INT_MAX);
    }
    pbump(static_cast<int>(bytes));
}

HdArchiveWriteBuffer::int_type HdArchiveWriteBuffer::overflow(int_type ch)
{
    // An eof argument means there is no character to store; the result must differ from eof, which
    // would report a failure.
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
