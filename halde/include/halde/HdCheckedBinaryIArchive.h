#pragma once

// A binary input archive for blocks held in memory that refuses a damaged
// block before it allocates: it reads what boost::archive::binary_oarchive
// writes (the same primitives, collection counts and array forms), but a
// string length or a collection count larger than the bytes left in the
// block, and a bool byte other than 0 or 1, throw the archive's exception.
// So a cut or scrambled block can neither make a load reserve gigabytes nor
// put an invalid bool into an object.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <streambuf>
#include <string>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>
#include <boost/archive/binary_iarchive_impl.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/collection_size_type.hpp>

namespace halde {

namespace archive_detail {

// The block as a read-only stream buffer that knows what is left.
class MemoryReadBuffer final : public std::streambuf {
public:
    MemoryReadBuffer(const void* data, std::size_t size) noexcept
    {
        // The get area is only ever read.
        char* begin = static_cast<char*>(const_cast<void*>(data));
        setg(begin, begin, begin + size);
    }

    std::size_t GetRemaining() const noexcept { return static_cast<std::size_t>(egptr() - gptr()); }

protected:
    // Nearly every read is one primitive: copies of a known width compile to
    // single moves instead of the stream buffer's byte loop.
    std::streamsize xsgetn(char* to, std::streamsize count) override
    {
        if (count <= 0) return 0;
        const std::size_t bytes = std::min(static_cast<std::size_t>(count), GetRemaining());
        switch (bytes) {
        case 1: std::memcpy(to, gptr(), 1); break;
        case 2: std::memcpy(to, gptr(), 2); break;
        case 4: std::memcpy(to, gptr(), 4); break;
        case 8: std::memcpy(to, gptr(), 8); break;
        default: std::memcpy(to, gptr(), bytes); break;
        }
        gbump(static_cast<int>(bytes));
        return static_cast<std::streamsize>(bytes);
    }
};

// Built before the archive base that reads from it.
struct MemoryReadBufferHolder {
    MemoryReadBufferHolder(const void* data, std::size_t size) noexcept : m_Buffer(data, size) {}
    MemoryReadBuffer m_Buffer;
};

} // namespace archive_detail

class HdCheckedBinaryIArchive final
    : private archive_detail::MemoryReadBufferHolder,
      public boost::archive::binary_iarchive_impl<HdCheckedBinaryIArchive, char, std::char_traits<char>> {
    using Base = boost::archive::binary_iarchive_impl<HdCheckedBinaryIArchive, char, std::char_traits<char>>;
    using Primitive = boost::archive::basic_binary_iprimitive<HdCheckedBinaryIArchive, char, std::char_traits<char>>;
    friend class boost::archive::load_access;
    friend class boost::archive::detail::interface_iarchive<HdCheckedBinaryIArchive>;
    friend class boost::archive::basic_binary_iarchive<HdCheckedBinaryIArchive>;

public:
    // Reads the `size` bytes at `data` (kept by the caller while the archive
    // lives); `flags` as for Boost's archives.
    HdCheckedBinaryIArchive(const void* data, std::size_t size, unsigned int flags);

    std::size_t GetRemaining() const noexcept { return m_Buffer.GetRemaining(); }

    using Primitive::load;
    void load(bool& value);
    // A float of the battle (positions, speeds, gauges, timers, colours) lies
    // well inside the range of a 32-bit integer, which the game converts it
    // to: a damaged block's NaN, infinity or huge value is refused before any
    // conversion can overflow. A double (a script's number) only has to be
    // finite.
    void load(float& value);
    void load(double& value);
    void load(std::string& text);
    void load(boost::serialization::collection_size_type& count);

private:
    [[noreturn]] static void Refuse(const char* what);
};

} // namespace halde

BOOST_SERIALIZATION_REGISTER_ARCHIVE(halde::HdCheckedBinaryIArchive)
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(halde::HdCheckedBinaryIArchive)
