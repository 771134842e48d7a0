#pragma once

// A binary output archive that writes the bytes of boost::archive::
// binary_oarchive (so HdCheckedBinaryIArchive and Boost's binary input
// archive read them) straight into a growable in-memory buffer: each
// primitive is one inline copy into the buffer instead of a virtual stream
// call, which is most of the cost of an archive of many small members.

#include <climits>
#include <cstddef>
#include <cstring>
#include <streambuf>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/archive/basic_archive.hpp>
#include <boost/archive/basic_binary_oarchive.hpp>
#include <boost/archive/detail/oserializer.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/array_wrapper.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/is_bitwise_serializable.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/serialization.hpp>
#include <boost/serialization/singleton.hpp>
#include <boost/serialization/version.hpp>

#include "halde/HdArchivePlain.h"

namespace halde {

// The buffer an archive is written into, kept by its owner from archive to
// archive so that writing needs no allocation once it is large enough. Its
// capacity only grows. Its memory comes from malloc, so that a finished
// archive can be handed out as it is (TakeBlock), without a copy; the next
// archive then starts in fresh memory of the same capacity. Not thread-safe.
class HdArchiveWriteBuffer final : public std::streambuf {
public:
    explicit HdArchiveWriteBuffer(std::size_t initialSize);
    ~HdArchiveWriteBuffer() override;
    HdArchiveWriteBuffer(const HdArchiveWriteBuffer&) = delete;
    HdArchiveWriteBuffer& operator=(const HdArchiveWriteBuffer&) = delete;

    // Starts a new archive at the front of the buffer (the memory is taken
    // at the first write after a TakeBlock).
    void Rewind() noexcept { setp(m_Storage, m_Storage + (m_Storage ? m_Capacity : 0)); }
    // The archive written since the last Rewind, in memory of exactly its
    // length (at least one byte) that the caller frees with std::free; null
    // when no memory is left. The buffer is then empty.
    [[nodiscard]] char* TakeBlock() noexcept;

    const char* GetData() const noexcept { return pbase(); }
    std::size_t GetSize() const noexcept { return static_cast<std::size_t>(pptr() - pbase()); }

    void Put(const void* data, std::size_t bytes)
    {
        if (static_cast<std::size_t>(epptr() - pptr()) < bytes) Grow(bytes);
        std::memcpy(pptr(), data, bytes);
        Advance(bytes);
    }
    // A value of a fixed width: inline (a call per member would cost more
    // than the member), one move for the common widths.
    template <std::size_t Bytes>
    [[gnu::always_inline]] void PutFixed(const void* data)
    {
        static_assert(Bytes <= INT_MAX);
        if (static_cast<std::size_t>(epptr() - pptr()) < Bytes) Grow(Bytes);
        std::memcpy(pptr(), data, Bytes);
        pbump(static_cast<int>(Bytes));
    }
    // Room for `bytes` more bytes at the end: a writer that knows the length
    // of a record reserves it once, fills it through its own cursor and then
    // commits what it wrote (at most what it reserved).
    [[nodiscard]] char* Reserve(std::size_t bytes)
    {
        if (static_cast<std::size_t>(epptr() - pptr()) < bytes) Grow(bytes);
        return pptr();
    }
    void Commit(std::size_t bytes) { Advance(bytes); }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    void Grow(std::size_t atLeast);
    // pbump takes an int: large writes go in steps.
    void Advance(std::size_t bytes);

    // From malloc; null after TakeBlock until the next write.
    char* m_Storage = nullptr;
    std::size_t m_Capacity;
};

// The primitives are its own, not Boost's binary primitives (whose stream
// locale would be built and dropped on every archive, a fifth of the cost of
// a battle save): blocks have no header, so the archive always writes as
// with no_header.
class HdBinaryBlockOArchive final : public boost::archive::basic_binary_oarchive<HdBinaryBlockOArchive> {
    using Base = boost::archive::basic_binary_oarchive<HdBinaryBlockOArchive>;
    using Interface = boost::archive::detail::interface_oarchive<HdBinaryBlockOArchive>;
    friend class boost::archive::save_access;
    friend class boost::archive::detail::interface_oarchive<HdBinaryBlockOArchive>;
    friend class boost::archive::basic_binary_oarchive<HdBinaryBlockOArchive>;

public:
    HdBinaryBlockOArchive(HdArchiveWriteBuffer& buffer, unsigned int flags);

    // Numbers, bools and strings, bare or named, are written here at once:
    // the bytes Boost writes for them, without its per-item dispatch (a call
    // into the library for each), which is most of the cost of a record of
    // many small members. A plain class (HdArchivePlain.h) goes straight to
    // its serialize. A class Boost writes with class information (its
    // default for classes, the standard containers and pairs among them) has
    // that information only at its first occurrence in an archive: that one
    // goes through Boost, every later one straight to the class's own
    // serialize, without Boost's look-up of the class. Everything else goes
    // through Boost, whose nested records come back here for their members.
    template <class T>
    [[gnu::always_inline]] HdBinaryBlockOArchive& operator<<(const T& value)
    {
        if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
            save(value);
        } else if constexpr (HdIsArchivePlain<T>) {
            boost::serialization::serialize_adl(*this, const_cast<T&>(value), boost::serialization::version<T>::value);
        } else if constexpr (std::is_class_v<T> && boost::serialization::implementation_level<T>::value ==
                                                       boost::serialization::object_class_info) {
            if (IsKnownUntracked<T>()) {
                boost::serialization::serialize_adl(*this, const_cast<T&>(value),
                                                    boost::serialization::version<T>::value);
            } else {
                Interface::operator<<(value);
            }
        } else {
            Interface::operator<<(value);
        }
        return *this;
    }
    // A vector of records and a set: Boost's form (count, item version, the
    // items), written here once Boost has written the first of its type in
    // this archive with the type's class information, so that it never looks
    // the class up again. Vectors of numbers keep Boost's array form.
    template <class U, class A>
    [[gnu::always_inline]] HdBinaryBlockOArchive& operator<<(const std::vector<U, A>& items)
    {
        if constexpr (std::is_same_v<U, bool> || boost::serialization::is_bitwise_serializable<U>::value) {
            Interface::operator<<(items);
        } else {
            SaveCollection(items);
        }
        return *this;
    }
    template <class U, class C, class A>
    [[gnu::always_inline]] HdBinaryBlockOArchive& operator<<(const std::set<U, C, A>& items)
    {
        SaveCollection(items);
        return *this;
    }
    // Names appear only in text forms.
    template <class T>
    [[gnu::always_inline]] HdBinaryBlockOArchive& operator<<(const boost::serialization::nvp<T>& named)
    {
        return *this << named.const_value();
    }
    template <class T>
    [[gnu::always_inline]] HdBinaryBlockOArchive& operator&(const T& value)
    {
        return *this << value;
    }

    // Boost's own records (tracking flags, versions, counts) at their width.
    template <class T>
    [[gnu::always_inline]] void save(const T& value)
    {
        m_Out.PutFixed<sizeof(T)>(&value);
    }
    [[gnu::always_inline]] void save(const bool value)
    {
        const unsigned char byte = value ? 1 : 0;
        m_Out.PutFixed<1>(&byte);
    }
    // A fixed array of numbers (Boost's array form): its bytes at once.
    template <class ValueType>
    void save_array(const boost::serialization::array_wrapper<ValueType>& items, unsigned int /*version*/)
    {
        m_Out.Put(items.address(), items.count() * sizeof(ValueType));
    }
    // The length as a size_t, then the characters.
    void save(const std::string& text)
    {
        const std::size_t length = text.size();
        m_Out.PutFixed<sizeof(length)>(&length);
        m_Out.Put(text.data(), length);
    }
    void save_binary(const void* data, std::size_t bytes) { m_Out.Put(data, bytes); }
    // Arrays of bitwise-copyable items take the array form (save_array).
    struct use_array_optimization {
        template <class T>
        struct apply : boost::serialization::is_bitwise_serializable<T> {};
    };

    // The buffer, for a writer that writes a record's bytes itself.
    HdArchiveWriteBuffer& GetBuffer() noexcept { return m_Out; }

    // Whether Boost has written the class information of T in this archive
    // and T is untracked, so that a later value is its members' bytes alone.
    template <class T>
    bool IsWrittenUntracked() const noexcept
    {
        const void* const key = TypeKey<T>();
        for (const WrittenType& type : m_Written) {
            if (type.m_Key == key) return type.m_FlgUntracked;
        }
        return false;
    }

    // For a writer that writes a record with classed members itself: whether
    // T has a form without object ids here (Boost does not track it), so
    // that the record's bytes are its members' and, before the first T, T's
    // class information.
    template <class T>
    bool CanWriteByHand() const
    {
        const void* const key = TypeKey<T>();
        for (const WrittenType& type : m_Written) {
            if (type.m_Key == key) return type.m_FlgUntracked;
        }
        return !boost::serialization::singleton<boost::archive::detail::oserializer<HdBinaryBlockOArchive, T>>::
                    get_const_instance()
                        .tracking(get_flags());
    }
    // Whether a T written by hand is the archive's first, whose class
    // information the writer writes before it: T is then noted as written,
    // so that every later T, by hand or through this archive, is its
    // members alone and Boost never writes T's information again.
    template <class T>
    bool ClaimClassInfo()
    {
        const void* const key = TypeKey<T>();
        for (const WrittenType& type : m_Written) {
            if (type.m_Key == key) return false;
        }
        NoteWritten(key, true);
        return true;
    }

private:
    template <class Container>
    void SaveCollection(const Container& items)
    {
        if (!IsKnownUntracked<Container>()) {
            Interface::operator<<(items);
            return;
        }
        using Item = typename Container::value_type;
        const boost::serialization::collection_size_type count(items.size());
        *this << count;
        const boost::serialization::item_version_type itemVersion(boost::serialization::version<Item>::value);
        *this << itemVersion;
        for (const Item& item : items) *this << item;
    }

    template <class T>
    static const void* TypeKey() noexcept
    {
        static const char key = 0;
        return &key;
    }
    // Whether Boost has written the type's class information in this archive
    // and does not track its objects (which would write an object id each
    // time): then a value is its serialize's bytes alone. The first call for
    // a type answers false and notes it; Boost writes that value.
    template <class T>
    bool IsKnownUntracked()
    {
        const void* const key = TypeKey<T>();
        for (const WrittenType& type : m_Written) {
            if (type.m_Key == key) return type.m_FlgUntracked;
        }
        NoteWritten(key, !boost::serialization::singleton<boost::archive::detail::oserializer<HdBinaryBlockOArchive, T>>::
                             get_const_instance()
                                 .tracking(get_flags()));
        return false;
    }
    void NoteWritten(const void* key, bool untracked);

    struct WrittenType {
        const void* m_Key;
        bool m_FlgUntracked;
    };
    HdArchiveWriteBuffer& m_Out;
    std::vector<WrittenType> m_Written;
};

} // namespace halde

BOOST_SERIALIZATION_REGISTER_ARCHIVE(halde::HdBinaryBlockOArchive)
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(halde::HdBinaryBlockOArchive)
