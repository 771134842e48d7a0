#pragma once

#include "halde/HdAtomicInt.h"

namespace halde {

namespace refcount_detail {

// Counter policies: plain arithmetic for objects of one thread, locked
// instructions for objects shared between threads. Each returns the old value.
inline int Increment(int& counter) noexcept { return counter++; }
inline int Decrement(int& counter) noexcept { return counter--; }
inline int Read(const int& counter) noexcept { return counter; }

inline int Increment(HdAtomicInt& counter) noexcept { return counter.FetchAdd(1); }
inline int Decrement(HdAtomicInt& counter) noexcept { return counter.FetchSub(1); }
inline int Read(const HdAtomicInt& counter) noexcept { return counter.Load(); }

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

    void Release() const noexcept
    {
        if (refcount_detail::Decrement(m_RefCount) == 1) {
            const_cast<HdRefCountable*>(this)->Dispose();
        }
    }

    int GetRefCount() const noexcept { return refcount_detail::Read(m_RefCount); }

protected:
    // Deletes through the derived type, whose start is where the object was
    // allocated: this base may sit at an offset inside it.
    virtual void Dispose() { delete static_cast<T*>(this); }

private:
    mutable Counter m_RefCount;
};

} // namespace halde
