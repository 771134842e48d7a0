#pragma once

#include "halde/HdAtomicInt.h"

namespace halde {

namespace refcount_detail {

// Counter policies: plain arithmetic for objects of one thread, locked
// instructions for objects shared between threads. Each returns the old value.
inline int Increment(int& counter) noexcept { return counter++; }
inline int Decrement(int& counter) noexcept { return counter--; }
inline int Read(const int& counter) noexcept { return counter; }
inline bool IncrementUnlessZero(int& counter) noexcept
{
    if (counter == 0) return false;
    ++counter;
    return true;
}

inline int Increment(HdAtomicInt& counter) noexcept { return counter.FetchAdd(1); }
inline int Decrement(HdAtomicInt& counter) noexcept { return counter.FetchSub(1); }
inline int Read(const HdAtomicInt& counter) noexcept { return counter.Load(); }
inline bool IncrementUnlessZero(HdAtomicInt& counter) noexcept
{
    std::int32_t value = counter.Load();
    while (value != 0) {
        if (counter.CompareExchange(value, value + 1)) return true;
    }
    return false;
}

} // namespace refcount_detail

// Intrusive reference count. The count starts at 1: whoever builds the object
// holds the first reference. The release that takes the count from 1 to 0
// calls Dispose, which by default deletes the object.
template <class T, class Counter = int>
class HdRefCountable {
public:
    HdRefCountable() noexcept : m_RefCount(1) {}
    // A copy is a new object with its own single reference.
    HdRefCountable(const HdRefCountable&) noexcept : m_RefCount(1) {}
    HdRefCountable& operator=(const HdRefCountable&) noexcept { return *this; }

    virtual ~HdRefCountable() = default;

    void AddRef() const noexcept { refcount_detail::Increment(m_RefCount); }
    // Adds a reference unless the count has reached 0, when the object is on
    // its way to Dispose and must not be handed out again. For tables that
    // find objects without owning them.
    [[nodiscard]] bool TryAddRef() const noexcept { return refcount_detail::IncrementUnlessZero(m_RefCount); }

    void Release() const noexcept
    {
        if (refcount_detail::Decrement(m_RefCount) == 1) {
            const_cast<HdRefCountable*>(this)->Dispose();
        }
    }

    int GetRefCount() const noexcept { return refcount_detail::Read(m_RefCount); }

protected:
    virtual void Dispose() { delete this; }

private:
    mutable Counter m_RefCount;
};

} // namespace halde
