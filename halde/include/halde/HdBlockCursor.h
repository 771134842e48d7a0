#pragma once

// Cursors for a record whose block form is written and read by hand: the
// bytes Boost's binary archive writes for the record's members (numbers at
// their width, a bool as one byte, a string as its size_t length and its
// characters, a collection as its size_t count, its item version and its
// items), without a call into the archive per member.
//
// The write cursor fills room reserved once for the whole record (the
// writer bounds the record's length) and commits what it wrote. The read
// cursor reads from the checked archive's position with the archive's
// refusals: a cut record, a float out of the game's range, a double that is
// not finite, a bool neither 0 nor 1, a string or count longer than the
// block, a fixed array's count above its size; it moves the archive past
// what it read only once the record is whole.
//
// A record with classed members (Boost writes a class's information before
// the first value of the class in an archive) writes and reads that
// information itself where the archive says the class is first
// (ClaimClassInfo on either archive).

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/archive/archive_exception.hpp>

#include "halde/HdArchiveRefusal.h"
#include "halde/HdBinaryBlockOArchive.h"
#include "halde/HdCheckedBinaryIArchive.h"
#include "halde/HdPoint3.h"
#include "halde/HdVector3.h"

namespace halde {

class HdBlockWriteCursor {
public:
    // Reserves `bound` bytes at the end of the archive's buffer.
    HdBlockWriteCursor(HdBinaryBlockOArchive& archive, std::size_t bound)
        : m_Buffer(archive.GetBuffer()), m_Begin(m_Buffer.Reserve(bound)), m_At(m_Begin), m_Bound(bound)
    {
    }
    HdBlockWriteCursor(const HdBlockWriteCursor&) = delete;
    HdBlockWriteCursor& operator=(const HdBlockWriteCursor&) = delete;

    // Hands what was written to the buffer; the cursor is done.
    void Commit()
    {
        const std::size_t written = static_cast<std::size_t>(m_At - m_Begin);
        assert(written <= m_Bound);
        m_Buffer.Commit(written);
    }

    // A collection's count and item version.
    static constexpr std::size_t kCollectionHeadBytes = sizeof(std::size_t) + sizeof(std::uint32_t);
    // A string's length.
    static constexpr std::size_t kStringHeadBytes = sizeof(std::size_t);

    template <class T>
    [[gnu::always_inline]] void Put(T value) noexcept
    {
        static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
        std::memcpy(m_At, &value, sizeof(T));
        m_At += sizeof(T);
    }
    [[gnu::always_inline]] void PutBool(bool value) noexcept { *m_At++ = value ? 1 : 0; }
    void PutBytes(const void* data, std::size_t bytes) noexcept
    {
        std::memcpy(m_At, data, bytes);
        m_At += bytes;
    }
    void PutString(const std::string& text) noexcept
    {
        Put<std::size_t>(text.size());
        PutBytes(text.data(), text.size());
    }
    void PutCollectionHead(std::size_t count) noexcept
    {
        Put<std::size_t>(count);
        Put<std::uint32_t>(0);
    }
    // Numbers of one width in a vector: its count, then their bytes (Boost's
    // array form, with no item version).
    template <class T>
    void PutNumbers(const std::vector<T>& numbers) noexcept
    {
        static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
        Put<std::size_t>(numbers.size());
        // An empty vector's data may be null, which memcpy may not take.
        if (!numbers.empty()) PutBytes(numbers.data(), numbers.size() * sizeof(T));
    }
    // A class's information before its first value in an archive, as Boost
    // writes it for a class written in place and untracked: a tracking flag
    // of 0, then the class's version.
    static constexpr std::size_t kClassInfoBytes = 1 + sizeof(std::uint32_t);
    void PutClassInfo(std::uint32_t version) noexcept
    {
        PutBool(false);
        Put<std::uint32_t>(version);
    }
    void PutVector(const HdVector3& vector) noexcept
    {
        Put(vector.m_Impl.x);
        Put(vector.m_Impl.y);
        Put(vector.m_Impl.z);
    }
    void PutPoint(const HdPoint3& point) noexcept { PutVector(point.m_Vec); }

private:
    HdArchiveWriteBuffer& m_Buffer;
    char* m_Begin;
    char* m_At;
    std::size_t m_Bound;
};

class HdBlockReadCursor {
public:
    explicit HdBlockReadCursor(HdCheckedBinaryIArchive& archive) noexcept
        : m_Archive(archive), m_Begin(archive.GetPosition()), m_At(m_Begin), m_End(m_Begin + archive.GetRemaining())
    {
    }
    HdBlockReadCursor(const HdBlockReadCursor&) = delete;
    HdBlockReadCursor& operator=(const HdBlockReadCursor&) = delete;

    // Moves the archive past what was read; the cursor is done.
    void Finish() noexcept { m_Archive.Consume(static_cast<std::size_t>(m_At - m_Begin)); }

    std::size_t GetRemaining() const noexcept { return static_cast<std::size_t>(m_End - m_At); }

    template <class T>
    [[gnu::always_inline]] T Take()
    {
        static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
        Need(sizeof(T));
        T value;
        std::memcpy(&value, m_At, sizeof(T));
        m_At += sizeof(T);
        return value;
    }
    template <class T>
    [[gnu::always_inline]] void TakeInto(T& member)
    {
        member = Take<T>();
    }
    [[gnu::always_inline]] float TakeFloat()
    {
        Need(sizeof(float));
        float value;
        std::memcpy(&value, m_At, sizeof(float));
        m_At += sizeof(float);
        if (!HdCheckedBinaryIArchive::IsInGameRange(value)) {
            HdCheckedBinaryIArchive::Refuse("float not finite or out of range");
        }
        return value;
    }
    [[gnu::always_inline]] bool TakeBool()
    {
        const std::uint8_t byte = Take<std::uint8_t>();
        if (byte > 1) HdCheckedBinaryIArchive::Refuse("bool neither 0 nor 1");
        return byte != 0;
    }
    std::size_t TakeCount()
    {
        const std::size_t count = Take<std::size_t>();
        if (count > GetRemaining()) HdCheckedBinaryIArchive::Refuse("collection count larger than the block");
        return count;
    }
    // A fixed array's count: above its size Boost refuses the array.
    std::size_t TakeArrayCount(std::size_t size)
    {
        const std::size_t count = TakeCount();
        if (count > size) {
            throw HdArchiveRefusal(boost::archive::archive_exception::array_size_too_short,
                                   "array count above its size");
        }
        return count;
    }
    // A collection's count, then its item version (not used).
    std::size_t TakeCollectionHead()
    {
        const std::size_t count = TakeCount();
        Take<std::uint32_t>();
        return count;
    }
    void TakeString(std::string& text)
    {
        const std::size_t length = Take<std::size_t>();
        if (length > GetRemaining()) HdCheckedBinaryIArchive::Refuse("string longer than the block");
        text.assign(m_At, length);
        m_At += length;
    }
    // A vector of numbers of one width (Boost's array form); a count whose
    // numbers would not fit in the block is refused before the vector grows.
    template <class T>
    void TakeNumbers(std::vector<T>& numbers)
    {
        static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
        const std::size_t count = TakeCount();
        if (count > GetRemaining() / sizeof(T)) {
            HdCheckedBinaryIArchive::Refuse("collection count larger than the block");
        }
        numbers.resize(count);
        if (count > 0) TakeBytes(numbers.data(), count * sizeof(T));
    }
    // A class's information (PutClassInfo). A tracked class would be
    // followed by object ids, which no record read by hand has: refused, as
    // is a version above the class's own (Boost's unsupported version).
    void TakeClassInfo(std::uint32_t version)
    {
        const std::uint8_t tracking = Take<std::uint8_t>();
        if (tracking > 1) HdCheckedBinaryIArchive::Refuse("tracking flag neither 0 nor 1");
        if (tracking == 1) HdCheckedBinaryIArchive::Refuse("tracking flag set on an untracked class");
        if (Take<std::uint32_t>() > version) {
            throw HdArchiveRefusal(boost::archive::archive_exception::unsupported_class_version,
                                   "class version above its own");
        }
    }
    void TakeVector(HdVector3& vector)
    {
        vector.m_Impl.x = TakeFloat();
        vector.m_Impl.y = TakeFloat();
        vector.m_Impl.z = TakeFloat();
    }
    void TakePoint(HdPoint3& point) { TakeVector(point.m_Vec); }
    void TakeBytes(void* to, std::size_t bytes)
    {
        Need(bytes);
        std::memcpy(to, m_At, bytes);
        m_At += bytes;
    }

private:
    // A cut record throws as the archive does.
    void Need(std::size_t bytes) const
    {
        if (GetRemaining() < bytes) HdCheckedBinaryIArchive::RefuseCut();
    }

    HdCheckedBinaryIArchive& m_Archive;
    const char* m_Begin;
    const char* m_At;
    const char* m_End;
};

} // namespace halde
