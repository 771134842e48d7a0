/*
 * Reads a binary archive from a block of memory and throws HdArchiveRefusal on values that
 * well-formed data cannot hold. Each load fetches the raw bytes first and then tests them. Lengths
 * and counts are measured against the bytes left in the block before they are used to size
 * anything.
 */
#include "halde/HdCheckedBinaryIArchive.h"

#include <cassert>
#include <cmath>
#include <cstdint>

#include <boost/archive/detail/archive_serializer_map.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>

namespace boost::archive {
// Instantiated here because Boost defines these members in an .ipp file; without it the archive
// class does not link.
template class detail::archive_serializer_map<halde::HdCheckedBinaryIArchive>;
} // namespace boost::archive

namespace halde {

HdCheckedBinaryIArchive::HdCheckedBinaryIArchive(const void* data, std::size_t size, unsigned int flags)
    : MemoryReadBufferHolder(data, size), Base(flags | boost::archive::no_header | boost::archive::no_codecvt)
{
    assert((flags & boost::archive::no_header) != 0);
}

void HdCheckedBinaryIArchive::Refuse(const char* what)
{
    throw HdArchiveRefusal(boost::archive::archive_exception::other_exception, what);
}

void HdCheckedBinaryIArchive::RefuseCut()
{
    throw HdArchiveRefusal(boost::archive::archive_exception::input_stream_error, "block cut short");
}

void HdCheckedBinaryIArchive::load(bool& value)
{
    // Read as an integer, because a bool object holding a byte such as 2 has undefined behaviour
    // when it is read.
    std::uint8_t byte = 0;
    ReadFixed<1>(&byte);
    if (byte > 1) Refuse("bool neither 0 nor 1");
    value = byte != 0;
}

void HdCheckedBinaryIArchive::load(float& value)
{
    ReadFixed<sizeof(value)>(&value);
    // The target already holds the refused number when this throws, so a caller that catches must
    // not use it.
    if (!IsInGameRange(value)) Refuse("float not finite or out of range");
}

void HdCheckedBinaryIArchive::load(double& value)
{
    ReadFixed<sizeof(value)>(&value);
    if (!std::isfinite(value)) Refuse("double not finite");
}

void HdCheckedBinaryIArchive::load(std::string& text)
{
    std::size_t length = 0;
    ReadFixed<sizeof(length)>(&length);
    // Tested before resize, so a damaged length cannot ask for a huge allocation. With 10 bytes
    // left, a length of 10 passes and 11 is refused.
    if (length > GetRemaining()) Refuse("string longer than the block");
    text.resize(length);
    if (length > 0) load_binary(text.data(), length);
}

// Every element of a collection takes at least one byte, so a count above
// the bytes left cannot be genuine.
void HdCheckedBinaryIArchive::load(boost::serialization::collection_size_type& count)
{
    std::size_t stored = 0;
    ReadFixed<sizeof(stored)>(&stored);
    if (stored > GetRemaining()) Refuse("collection count larger than the block");
    count = boost::serialization::collection_size_type(stored);
}

} // namespace halde
