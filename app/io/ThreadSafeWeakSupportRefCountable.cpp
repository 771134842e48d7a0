#include "app/io/ThreadSafeWeakSupportRefCountable.h"

#include <thread>

namespace application::filecontents_detail {

ThreadSafeWeakSupportRefCountable::ThreadSafeWeakSupportRefCountable() : m_Proxy(new SharedProxy(this)) {}

ThreadSafeWeakSupportRefCountable::~ThreadSafeWeakSupportRefCountable()
{
    m_Proxy->m_Object.store(nullptr, std::memory_order_release);
    m_Proxy->Release();
}

void ThreadSafeWeakSupportRefCountable::AddRef() const noexcept
{
    m_Proxy->m_StrongCount.fetch_add(1, std::memory_order_acq_rel);
}

void ThreadSafeWeakSupportRefCountable::Release() const noexcept
{
    if (m_Proxy->m_StrongCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

std::int32_t ThreadSafeWeakSupportRefCountable::GetRefCount() const noexcept { return m_Proxy->GetStrongCount(); }

ThreadSafeWeakSupportRefCountable::WeakRef ThreadSafeWeakSupportRefCountable::MakeWeakRef() const noexcept
{
    return WeakRef(m_Proxy);
}

ThreadSafeWeakSupportRefCountable* ThreadSafeWeakSupportRefCountable::SharedProxy::Lock() noexcept
{
    std::int32_t count = m_StrongCount.load(std::memory_order_acquire);
    for (;;) {
        // Once the count is zero the object is being deleted; it never rises
        // again.
        if (count == 0) return nullptr;
        if (m_StrongCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return m_Object.load(std::memory_order_acquire);
        }
        // Another thread changed the count meanwhile: give way, then retry
        // with the value it left.
        std::this_thread::yield();
    }
}

} // namespace application::filecontents_detail
