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
#include <type_traits>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>
#include <boost/archive/binary_iarchive_impl.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/nvp.hpp>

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

    // Copies the next `Bytes` bytes out; false (and nothing read) when fewer
    // are left.
    template <std::size_t Bytes>
    [[gnu::always_inline]] bool Take(void* to) noexcept
    {
        if (GetRemaining() < Bytes) return false;
        std::memcpy(to, gptr(), Bytes);
        gbump(static_cast<int>(Bytes));
        return true;
    }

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
    using Interface = boost::archive::detail::interface_iarchive<HdCheckedBinaryIArchive>;
    friend class boost::archive::load_access;
    friend class boost::archive::detail::interface_iarchive<HdCheckedBinaryIArchive>;
    friend class boost::archive::basic_binary_iarchive<HdCheckedBinaryIArchive>;

public:
    // Reads the `size` bytes at `data` (kept by the caller while the archive
    // lives); `flags` as for Boost's archives.
    HdCheckedBinaryIArchive(const void* data, std::size_t size, unsigned int flags);

    std::size_t GetRemaining() const noexcept { return m_Buffer.GetRemaining(); }

    // Numbers, bools and strings, bare or named, are read here at once,
    // with the checks below, without Boost's per-item dispatch; everything
    // else goes through Boost, whose nested records come back here.
    template <class T>
    [[gnu::always_inline]] HdCheckedBinaryIArchive& operator>>(T& value)
    {
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            ReadFixed<sizeof(T)>(&value);
        } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
            load(value);
        } else {
            Interface::operator>>(value);
        }
        return *this;
    }
    template <class T>
    [[gnu::always_inline]] HdCheckedBinaryIArchive& operator>>(const boost::serialization::nvp<T>& named)
    {
        return *this >> named.value();
    }
    template <class T>
    [[gnu::always_inline]] HdCheckedBinaryIArchive& operator&(T& value)
    {
        return *this >> value;
    }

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
    // A cut block throws Boost's input_stream_error, as Boost's own reader.
    template <std::size_t Bytes>
    [[gnu::always_inline]] void ReadFixed(void* to)
    {
        if (!m_Buffer.Take<Bytes>(to)) RefuseCut();
    }
    [[noreturn]] static void Refuse(const char* what);
    [[noreturn]] static void RefuseCut();
};

} // namespace halde

BOOST_SERIALIZATION_REGISTER_ARCHIVE(halde::HdCheckedBinaryIArchive)
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(halde::HdCheckedBinaryIArchive)
