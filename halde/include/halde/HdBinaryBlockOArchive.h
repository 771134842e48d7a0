#pragma once

// A binary output archive that writes the bytes of boost::archive::
// binary_oarchive (so HdCheckedBinaryIArchive and Boost's binary input
// archive read them) straight into a growable in-memory buffer: each
// primitive is one inline copy into the buffer instead of a virtual stream
// call, which is most of the cost of an archive of many small members.

#include <cstddef>
#include <cstring>
#include <streambuf>
#include <string>
#include <vector>

#include <boost/archive/basic_archive.hpp>
#include <boost/archive/binary_oarchive_impl.hpp>
#include <boost/archive/detail/register_archive.hpp>

namespace halde {

// The buffer an archive is written into, kept by its owner from archive to
// archive so that writing needs no allocation once it is large enough. It
// only grows. Not thread-safe.
class HdArchiveWriteBuffer final : public std::streambuf {
public:
    explicit HdArchiveWriteBuffer(std::size_t initialSize);

    // Starts a new archive at the front of the buffer.
    void Rewind() noexcept { setp(m_Storage.data(), m_Storage.data() + m_Storage.size()); }

    const char* GetData() const noexcept { return pbase(); }
    std::size_t GetSize() const noexcept { return static_cast<std::size_t>(pptr() - pbase()); }

    void Put(const void* data, std::size_t bytes)
    {
        if (static_cast<std::size_t>(epptr() - pptr()) < bytes) Grow(bytes);
        std::memcpy(pptr(), data, bytes);
        Advance(bytes);
    }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    void Grow(std::size_t atLeast);
    // pbump takes an int: large writes go in steps.
    void Advance(std::size_t bytes);

    std::vector<char> m_Storage;
};

class HdBinaryBlockOArchive final
    : public boost::archive::binary_oarchive_impl<HdBinaryBlockOArchive, char, std::char_traits<char>> {
    using Base = boost::archive::binary_oarchive_impl<HdBinaryBlockOArchive, char, std::char_traits<char>>;
    using Primitive = boost::archive::basic_binary_oprimitive<HdBinaryBlockOArchive, char, std::char_traits<char>>;
    friend class boost::archive::save_access;
    friend class boost::archive::detail::interface_oarchive<HdBinaryBlockOArchive>;
    friend class boost::archive::basic_binary_oarchive<HdBinaryBlockOArchive>;

public:
    HdBinaryBlockOArchive(HdArchiveWriteBuffer& buffer, unsigned int flags);

    using Primitive::save;
    template <class T>
    void save(const T& value)
    {
        m_Out.Put(&value, sizeof(T));
    }
    void save(const bool value)
    {
        const unsigned char byte = value ? 1 : 0;
        m_Out.Put(&byte, 1);
    }
    // The length as a size_t, then the characters.
    void save(const std::string& text)
    {
        const std::size_t length = text.size();
        m_Out.Put(&length, sizeof(length));
        m_Out.Put(text.data(), length);
    }

private:
    HdArchiveWriteBuffer& m_Out;
};

} // namespace halde

BOOST_SERIALIZATION_REGISTER_ARCHIVE(halde::HdBinaryBlockOArchive)
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(halde::HdBinaryBlockOArchive)
