#pragma once

#include <atomic>
#include <cstdint>

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"

namespace application::filecontents_detail {

// Base of objects that the game thread and the I/O threads share as load
// states or loaded contents and that the file registry refers to weakly. The
// strong count lives in a separate SharedProxy, which outlives the object for
// as long as weak references hold it, so a weak holder can always ask whether
// the object still lives and, if so, take a strong reference.
class ThreadSafeWeakSupportRefCountable {
public:
    class SharedProxy;
    // A weak reference: a counted hold on the proxy.
    using WeakRef = halde::HdRefCountablePtr<SharedProxy>;

    ThreadSafeWeakSupportRefCountable();
    // Clears the proxy's back pointer and lets go of the proxy.
    virtual ~ThreadSafeWeakSupportRefCountable();
    ThreadSafeWeakSupportRefCountable(const ThreadSafeWeakSupportRefCountable&) = delete;
    ThreadSafeWeakSupportRefCountable& operator=(const ThreadSafeWeakSupportRefCountable&) = delete;

    // Strong references; the release that reaches zero deletes the object.
    // The builder holds the first one.
    void AddRef() const noexcept;
    void Release() const noexcept;
    std::int32_t GetRefCount() const noexcept;

    WeakRef MakeWeakRef() const noexcept;
    SharedProxy& GetSharedProxy() const noexcept { return *m_Proxy; }

private:
    SharedProxy* m_Proxy;
};

class ThreadSafeWeakSupportRefCountable::SharedProxy final
    : public halde::HdRefCountable<SharedProxy, halde::HdAtomicInt>,
      public halde::SmallObject {
public:
    explicit SharedProxy(ThreadSafeWeakSupportRefCountable* object) noexcept : m_Object(object) {}

    // Turns a weak reference into a strong one: the object with one more
    // strong reference for the caller, or null when it is dead or dying.
    ThreadSafeWeakSupportRefCountable* Lock() noexcept;

    bool IsAlive() const noexcept { return GetStrongCount() != 0; }
    std::int32_t GetStrongCount() const noexcept { return m_StrongCount.load(std::memory_order_acquire); }

private:
    friend class ThreadSafeWeakSupportRefCountable;

    std::atomic<std::int32_t> m_StrongCount{1};
    std::atomic<ThreadSafeWeakSupportRefCountable*> m_Object;
};

} // namespace application::filecontents_detail
