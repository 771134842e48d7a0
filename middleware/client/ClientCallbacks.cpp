/*
 * Queues records from any thread and hands them to registered targets on the thread that pumps.
 * The queue has its own mutex, so posting never waits for a running handler, while registrations
 * and pending calls are guarded by the recursive callback lock. A pump takes the whole queue as
 * one batch, then sends each record either to the targets of its type or to the one holder of its
 * call handle.
 */
#include "middleware/client/ClientCallbacks.h"

#include <algorithm>

namespace middleware::client {

bool ClientCallbacks::RunCallbacks()
{
    std::lock_guard<std::recursive_mutex> lock(m_CallbackLock);
    return DeliverLocked();
}

bool ClientCallbacks::TryRunCallbacks()
{
    // The lock is recursive, so a handler's own thread gets past this and is turned back in
    // DeliverLocked.
    std::unique_lock<std::recursive_mutex> lock(m_CallbackLock, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    return DeliverLocked();
}

void ClientCallbacks::Enqueue(QueuedRecord record)
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    m_Queue.push_back(std::move(record));
}

bool ClientCallbacks::DeliverLocked()
{
    // The lock cannot stop a nested pump on the same thread; this flag does.
    if (m_FlgDelivering) return false;
    std::deque<QueuedRecord> batch;
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        batch.swap(m_Queue);
    }
    // Records that handlers post wait for the next pump, so a handler that
    // posts cannot keep one pump running forever.
    m_FlgDelivering = true;
    for (const QueuedRecord& record : batch) {
        // Runs before the handle is looked up, so it takes effect for a cancelled call too.
        if (record.m_Apply) record.m_Apply();
        if (record.m_CallHandle != 0) {
            DeliverCallResult(record);
        } else {
            DeliverRecord(record);
        }
    }
    m_FlgDelivering = false;
    std::erase_if(m_Registrations, [](const Registration& r) { return r.m_Target == nullptr; });
    return true;
}

void ClientCallbacks::DeliverRecord(const QueuedRecord& record)
{
    // Objects registered by a handler of this record first hear the next one.
    const std::size_t count = m_Registrations.size();
    // Goes by index because a handler may register a new object and make the vector reallocate.
    for (std::size_t i = 0; i < count; ++i) {
        client_detail::CallbackTarget* target = m_Registrations[i].m_Target;
        if (target && m_Registrations[i].m_Type == record.m_Type) target->DeliverRecord(record.m_Record.get());
    }
}

void ClientCallbacks::DeliverCallResult(const QueuedRecord& record)
{
    const auto found = m_PendingCalls.find(record.m_CallHandle);
    // A result whose handle has no holder at this moment is dropped, not kept for a later
    // registration.
    if (found == m_PendingCalls.end() || found->second.m_Type != record.m_Type) return;
    client_detail::CallResultTarget* target = found->second.m_Target;
    // Erased before the call, because the handler may set or cancel calls and so change the map.
    m_PendingCalls.erase(found);
    target->DeliverResult(record.m_Record.get(), record.m_FlgIoFailure);
}

void ClientCallbacks::Register(std::type_index type, client_detail::CallbackTarget* target)
{
    std::lock_guard<std::recursive_mutex> lock(m_CallbackLock);
    m_Registrations.push_back({type, target});
}

void ClientCallbacks::Unregister(client_detail::CallbackTarget* target)
{
    std::lock_guard<std::recursive_mutex> lock(m_CallbackLock);
    for (Registration& registration : m_Registrations) {
        if (registration.m_Target == target) registration.m_Target = nullptr;
    }
    // During a delivery the loop above must keep its indices; the entry is
    // removed when the delivery ends.
    if (!m_FlgDelivering) {
        std::erase_if(m_Registrations, [](const Registration& r) { return r.m_Target == nullptr; });
    }
}

void ClientCallbacks::RegisterCallResult(std::uint64_t handle, std::type_index type,
                                         client_detail::CallResultTarget* target)
{
    std::lock_guard<std::recursive_mutex> lock(m_CallbackLock);
    m_PendingCalls.insert_or_assign(handle, PendingCall{type, target});
}

void ClientCallbacks::UnregisterCallResult(std::uint64_t handle, client_detail::CallResultTarget* target)
{
    std::lock_guard<std::recursive_mutex> lock(m_CallbackLock);
    const auto found = m_PendingCalls.find(handle);
    // The target is compared so that a holder cannot remove an entry that another has since taken
    // over.
    if (found != m_PendingCalls.end() && found->second.m_Target == target) m_PendingCalls.erase(found);
}

} // namespace middleware::client
