#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <vector>

namespace middleware::client {

namespace client_detail {

// What a registered callback object offers the pump: one record of its type.
class CallbackTarget {
public:
    virtual void DeliverRecord(const void* record) = 0;

protected:
    ~CallbackTarget() = default;
};

// What a call-result holder offers the pump: its one result.
class CallResultTarget {
public:
    virtual void DeliverResult(const void* record, bool ioFailure) = 0;

protected:
    ~CallResultTarget() = default;
};

} // namespace client_detail

// One client's callbacks and call results. Transports and calls queue
// records from any thread; only the pump (RunCallbacks) delivers them, in
// queue order, on the thread that pumps.
//
// The callback lock keeps pumps apart: a pump holds it for its whole
// delivery, so two pumps never run at once, and a pump from inside a handler
// returns at once instead of delivering nested. The owners of handlers may
// hold it (a ScopedLock) around their own work on what the handlers change.
// It comes before every lock of the client's services; nothing waits for I/O
// or another thread while holding it.
class ClientCallbacks {
public:
    ClientCallbacks() = default;
    ClientCallbacks(const ClientCallbacks&) = delete;
    ClientCallbacks& operator=(const ClientCallbacks&) = delete;

    // Holds the callback lock for a scope, keeping pumps out.
    class ScopedLock {
    public:
        explicit ScopedLock(ClientCallbacks& callbacks) : m_Lock(callbacks.m_CallbackLock) {}

    private:
        std::lock_guard<std::recursive_mutex> m_Lock;
    };

    // Delivers what is queued; waits while another thread pumps. Answers
    // false when it delivered nothing because it was called from a handler.
    bool RunCallbacks();
    // The same, but returns false at once while another thread holds the lock.
    bool TryRunCallbacks();

    template <class Record>
    void Post(const Record& record)
    {
        Enqueue(QueuedRecord{typeid(Record), std::make_shared<const Record>(record), 0, false, {}});
    }

    // Posts a record whose delivery first runs `apply`, in the pump, before
    // any handler hears the record: what the record announces becomes true
    // when it is announced. `apply` runs even when nobody hears the record.
    template <class Record>
    void Post(const Record& record, std::function<void()> apply)
    {
        Enqueue(QueuedRecord{typeid(Record), std::make_shared<const Record>(record), 0, false, std::move(apply)});
    }

    // A new handle for an asynchronous call; never 0.
    std::uint64_t IssueCall() noexcept { return m_NextCallHandle.fetch_add(1, std::memory_order_relaxed); }

    template <class Record>
    void PostCallResult(std::uint64_t handle, const Record& record, bool ioFailure,
                        std::function<void()> apply = {})
    {
        Enqueue(QueuedRecord{typeid(Record), std::make_shared<const Record>(record), handle, ioFailure,
                             std::move(apply)});
    }

    // Registration, for ClientCallback and ClientCallResult. They take the
    // callback lock, so from another thread they wait for a running delivery
    // and from inside a handler they take effect at once.
    void Register(std::type_index type, client_detail::CallbackTarget* target);
    void Unregister(client_detail::CallbackTarget* target);
    void RegisterCallResult(std::uint64_t handle, std::type_index type, client_detail::CallResultTarget* target);
    void UnregisterCallResult(std::uint64_t handle, client_detail::CallResultTarget* target);

private:
    struct QueuedRecord {
        std::type_index m_Type;
        std::shared_ptr<const void> m_Record;
        std::uint64_t m_CallHandle; // 0: a callback record
        bool m_FlgIoFailure;
        std::function<void()> m_Apply; // may be empty
    };
    struct Registration {
        std::type_index m_Type;
        client_detail::CallbackTarget* m_Target; // null once unregistered during a delivery
    };
    struct PendingCall {
        std::type_index m_Type;
        client_detail::CallResultTarget* m_Target;
    };

    void Enqueue(QueuedRecord record);
    bool DeliverLocked();
    void DeliverRecord(const QueuedRecord& record);
    void DeliverCallResult(const QueuedRecord& record);

    std::recursive_mutex m_CallbackLock;
    // Under m_CallbackLock.
    std::vector<Registration> m_Registrations;
    std::map<std::uint64_t, PendingCall> m_PendingCalls;
    bool m_FlgDelivering = false;

    std::mutex m_QueueMutex;
    std::deque<QueuedRecord> m_Queue; // under m_QueueMutex

    std::atomic<std::uint64_t> m_NextCallHandle{1};
};

} // namespace middleware::client
