#pragma once

// A binary input archive for blocks held in memory that refuses a damaged
// block before it allocates: it reads what boost::archive::binary_oarchive
// writes (the same primitives, collection counts and array forms), but a
// string length or a collection count larger than the bytes left in the
// block, and a bool byte other than 0 or 1, throw the archive's exception.
// So a cut or scrambled block can neither make a load reserve gigabytes nor
// put an invalid bool into an object. Every refusal is an HdArchiveRefusal
// whose text names the refused member's field path and the fault.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <streambuf>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>
#include <boost/archive/basic_binary_iarchive.hpp>
#include <boost/serialization/array_wrapper.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/is_bitwise_serializable.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/serialization.hpp>
#include <boost/serialization/version.hpp>

#include "halde/HdArchivePlain.h"
#include "halde/HdArchiveRefusal.h"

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
    const char* GetPosition() const noexcept { return gptr(); }
    // Moves past bytes read through GetPosition (at most what is left).
    void Consume(std::size_t bytes) noexcept
    {
        while (bytes > static_cast<std::size_t>(INT_MAX)) {
            gbump(INT_MAX);
            bytes -= static_cast<std::size_t>(INT_MAX);
        }
        gbump(static_cast<int>(bytes));
    }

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

// The primitives are its own, not Boost's binary primitives (whose stream
// locale would be built and dropped on every archive): blocks have no
// header, so the archive always reads as with no_header.
class HdCheckedBinaryIArchive final : private archive_detail::MemoryReadBufferHolder,
                                      public boost::archive::basic_binary_iarchive<HdCheckedBinaryIArchive> {
    using Base = boost::archive::basic_binary_iarchive<HdCheckedBinaryIArchive>;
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
    // with the checks below, without Boost's per-item dispatch; a plain
    // class (HdArchivePlain.h) goes straight to its serialize; everything
    // else goes through Boost, whose nested records come back here.
    template <class T>
    [[gnu::always_inline]] HdCheckedBinaryIArchive& operator>>(T& value)
    {
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            ReadFixed<sizeof(T)>(&value);
        } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
            load(value);
        } else if constexpr (std::is_same_v<T, boost::archive::class_name_type>) {
            // Only a pointer to an exported class has its name stored, and
            // blocks hold no pointers.
            Refuse("class name in a block");
        } else if constexpr (std::is_same_v<T, boost::archive::tracking_type>) {
            Interface::operator>>(value);
            // Boost stores the flag's byte as it stands, and a damaged block
            // may hold any value there: it is looked at as a byte, never as a
            // bool, until it is known to be 0 or 1.
            static_assert(sizeof(value.t) == 1);
            std::uint8_t byte = 0;
            std::memcpy(&byte, &value.t, 1);
            if (byte > 1) Refuse("tracking flag neither 0 nor 1");
            if (m_NoteTrackingInto) {
                *m_NoteTrackingInto = value;
                m_NoteTrackingInto = nullptr;
            }
        } else if constexpr (HdIsArchivePlain<T>) {
            // Boost's wrappers (arrays) arrive const, as Boost's own load takes them.
            boost::serialization::serialize_adl(*this, const_cast<std::remove_const_t<T>&>(value),
                                                boost::serialization::version<T>::value);
        } else if constexpr (std::is_class_v<T> && boost::serialization::implementation_level<T>::value ==
                                                       boost::serialization::object_class_info) {
            LoadNoted(value);
        } else {
            Interface::operator>>(value);
        }
        return *this;
    }
    // A class with class information (a pair, a vector of records, a set)
    // goes through Boost; the first of each type in a block notes whether
    // its class information said untracked.
    template <class U, class A>
    [[gnu::always_inline]] HdCheckedBinaryIArchive& operator>>(std::vector<U, A>& items)
    {
        if constexpr (std::is_same_v<U, bool> || boost::serialization::is_bitwise_serializable<U>::value) {
            Interface::operator>>(items);
        } else {
            LoadNoted(items);
        }
        return *this;
    }
    template <class U, class C, class A>
    [[gnu::always_inline]] HdCheckedBinaryIArchive& operator>>(std::set<U, C, A>& items)
    {
        LoadNoted(items);
        return *this;
    }
    // A refusal inside a named member gets the member's name in front of
    // its field path (Boost's own exceptions become refusals here).
    template <class T>
    [[gnu::always_inline]] HdCheckedBinaryIArchive& operator>>(const boost::serialization::nvp<T>& named)
    {
        try {
            return *this >> named.value();
        } catch (HdArchiveRefusal& refusal) {
            refusal.AddOuterField(named.name());
            throw;
        } catch (const boost::archive::archive_exception& error) {
            HdArchiveRefusal refusal(error.code, error.what());
            refusal.AddOuterField(named.name());
            throw refusal;
        }
    }
    template <class T>
    [[gnu::always_inline]] HdCheckedBinaryIArchive& operator&(T& value)
    {
        return *this >> value;
    }

    // For a reader that reads a record's bytes itself through its own
    // cursor: the next byte, and moving past what it read (at most
    // GetRemaining()). Such a reader makes the checks below itself.
    const char* GetPosition() const noexcept { return m_Buffer.GetPosition(); }
    void Consume(std::size_t bytes) noexcept { m_Buffer.Consume(bytes); }
    static bool IsInGameRange(float value) noexcept { return std::fabs(value) <= kLargestFloat; }
    // Throw the refusal with its fault (the field path is added on the way
    // out); a cut block keeps Boost's input_stream_error code.
    [[noreturn]] static void Refuse(const char* what);
    [[noreturn]] static void RefuseCut();

    // Whether Boost has read the class information of T in this block and
    // it said untracked, so that a later value is its members' bytes alone.
    template <class T>
    bool IsReadUntracked() const noexcept
    {
        const void* const key = TypeKey<T>();
        for (const ReadType& type : m_Read) {
            if (type.m_Key == key) return type.m_FlgUntracked;
        }
        return false;
    }

    // For a reader that reads a record with classed members itself: whether
    // T's values here are untracked (always, before the block's first T,
    // whose class information the reader checks).
    template <class T>
    bool CanReadByHand() const noexcept
    {
        const void* const key = TypeKey<T>();
        for (const ReadType& type : m_Read) {
            if (type.m_Key == key) return type.m_FlgUntracked;
        }
        return true;
    }
    // Whether a T read by hand is the block's first, whose class
    // information the reader reads before it: T is then noted as read by
    // hand, so that every later T is read as its members alone, by hand or
    // through this archive, never by Boost (which has not seen T's
    // information).
    template <class T>
    bool ClaimClassInfo()
    {
        const void* const key = TypeKey<T>();
        for (const ReadType& type : m_Read) {
            if (type.m_Key == key) return false;
        }
        m_Read.push_back({key, true, true});
        return true;
    }

    // Boost's own records (tracking flags, versions, counts) at their width.
    template <class T>
    [[gnu::always_inline]] void load(T& value)
    {
        ReadFixed<sizeof(T)>(&value);
    }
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
    void load_binary(void* to, std::size_t bytes)
    {
        if (GetRemaining() < bytes) RefuseCut();
        std::memcpy(to, GetPosition(), bytes);
        Consume(bytes);
    }
    // Arrays of bitwise-copyable items take the array form: their bytes.
    struct use_array_optimization {
        template <class T>
        struct apply : boost::serialization::is_bitwise_serializable<T> {};
    };
    template <class ValueType>
    void load_array(boost::serialization::array_wrapper<ValueType>& items, unsigned int /*version*/)
    {
        load_binary(items.address(), items.count() * sizeof(ValueType));
    }

private:
    static constexpr float kLargestFloat = 1.0e9f;

    // A cut block throws Boost's input_stream_error, as Boost's own reader.
    template <std::size_t Bytes>
    [[gnu::always_inline]] void ReadFixed(void* to)
    {
        if (!m_Buffer.Take<Bytes>(to)) RefuseCut();
    }

    template <class T>
    void LoadNoted(T& value)
    {
        const void* const key = TypeKey<T>();
        const auto read = std::find_if(m_Read.begin(), m_Read.end(), [key](const ReadType& type) { return type.m_Key == key; });
        if (read != m_Read.end()) {
            if (read->m_FlgByHand) {
                boost::serialization::serialize_adl(*this, value, boost::serialization::version<T>::value);
            } else {
                Interface::operator>>(value);
            }
            return;
        }
        // A collection without class information (Boost gives collections
        // of numbers none) is read as its members alone: never tracked.
        if constexpr (boost::serialization::implementation_level<T>::value <
                      boost::serialization::object_class_info) {
            Interface::operator>>(value);
            m_Read.push_back({key, true, false});
            return;
        }
        // The first tracking flag read from here on is the type's own (the
        // classes of its members are read after it, each noting its own).
        bool tracked = true;
        {
            const NoteTrackingScope scope(m_NoteTrackingInto, tracked);
            Interface::operator>>(value);
        }
        m_Read.push_back({key, !tracked, false});
    }

    template <class T>
    static const void* TypeKey() noexcept
    {
        static const char key = 0;
        return &key;
    }

    // Points the next tracking flag at `into` and puts back what waited
    // before, also when the load throws.
    class NoteTrackingScope {
    public:
        NoteTrackingScope(bool*& slot, bool& into) noexcept : m_Slot(slot), m_Before(slot) { m_Slot = &into; }
        ~NoteTrackingScope() { m_Slot = m_Before; }
        NoteTrackingScope(const NoteTrackingScope&) = delete;
        NoteTrackingScope& operator=(const NoteTrackingScope&) = delete;

    private:
        bool*& m_Slot;
        bool* m_Before;
    };

    struct ReadType {
        const void* m_Key;
        bool m_FlgUntracked;
        // Its class information was read by a reader of its own.
        bool m_FlgByHand;
    };
    std::vector<ReadType> m_Read;
    // Where the next tracking flag read is noted; null when none waits.
    bool* m_NoteTrackingInto = nullptr;
};

} // namespace halde

BOOST_SERIALIZATION_REGISTER_ARCHIVE(halde::HdCheckedBinaryIArchive)
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(halde::HdCheckedBinaryIArchive)
