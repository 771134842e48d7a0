#pragma once

#include "middleware/client/ClientCallbacks.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <typeindex>
#include <utility>

namespace middleware::client {

// Waits for the result of one asynchronous call. It holds at most one
// pending call: Set first drops the call it held, whose result is then never
// delivered. A handle of 0 means that no call was issued and registers
// nothing. The handler runs once, inside the pump, with the I/O-failure flag.
template <class Record>
class ClientCallResult final : private client_detail::CallResultTarget {
public:
    using Handler = std::function<void(const Record&, bool ioFailure)>;

    explicit ClientCallResult(ClientCallbacks& callbacks) : m_Callbacks(callbacks) {}
    ~ClientCallResult() { Cancel(); }

    ClientCallResult(const ClientCallResult&) = delete;
    ClientCallResult& operator=(const ClientCallResult&) = delete;

    void Set(std::uint64_t handle, Handler handler)
    {
        // Under the callback lock: a pump on another thread is never between
        // taking this holder's handler and running it.
        ClientCallbacks::ScopedLock lock(m_Callbacks);
        Cancel();
        if (handle == 0) return;
        m_Handler = std::move(handler);
        m_Handle.store(handle, std::memory_order_release);
        m_Callbacks.RegisterCallResult(handle, typeid(Record), this);
    }

    void Cancel()
    {
        ClientCallbacks::ScopedLock lock(m_Callbacks);
        const std::uint64_t handle = m_Handle.exchange(0, std::memory_order_acq_rel);
        if (handle != 0) m_Callbacks.UnregisterCallResult(handle, this);
    }

    bool IsActive() const noexcept { return m_Handle.load(std::memory_order_acquire) != 0; }

private:
    void DeliverResult(const void* record, bool ioFailure) override
    {
        m_Handle.store(0, std::memory_order_release);
        // The handler may Set a new call on this holder: run a copy.
        const Handler handler = m_Handler;
        handler(*static_cast<const Record*>(record), ioFailure);
    }

    ClientCallbacks& m_Callbacks;
    Handler m_Handler;
    std::atomic<std::uint64_t> m_Handle{0};
};

} // namespace middleware::client
