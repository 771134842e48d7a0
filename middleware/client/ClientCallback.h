#pragma once

#include "middleware/client/ClientCallbacks.h"

#include <functional>
#include <typeindex>
#include <utility>

namespace middleware::client {

// Hears every record of type Record that the client's pump delivers, from
// construction until destruction. Several objects of one type are called in
// the order they registered. Destroying it from another thread waits for a
// running delivery, so no handler runs after the object is gone.
template <class Record>
class ClientCallback final : private client_detail::CallbackTarget {
public:
    using Handler = std::function<void(const Record&)>;

    ClientCallback(ClientCallbacks& callbacks, Handler handler)
        : m_Callbacks(callbacks), m_Handler(std::move(handler))
    {
        m_Callbacks.Register(typeid(Record), this);
    }
    ~ClientCallback() { m_Callbacks.Unregister(this); }

    ClientCallback(const ClientCallback&) = delete;
    ClientCallback& operator=(const ClientCallback&) = delete;

private:
    void DeliverRecord(const void* record) override { m_Handler(*static_cast<const Record*>(record)); }

    ClientCallbacks& m_Callbacks;
    Handler m_Handler;
};

} // namespace middleware::client
