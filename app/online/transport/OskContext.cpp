/*
 * Keeps the shared state of one online stack: flags and states are atomics, while the memory
 * callbacks are copied whole under their own mutex.
 */
#include "app/online/transport/OskContext.h"

#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientNetworkingMessages.h"

namespace application {

OskContext& OskContext::GetInstance()
{
    static OskContext context(middleware::client::Client::GetInstance());
    return context;
}

OskContext::OskContext(middleware::client::Client& client) : m_Client(client) {}

// Defaulted here because destroying the held messages needs the complete PeerMessage, which the
// header only forward-declares.
OskContext::~OskContext() = default;

void OskContext::SetLayerState(std::int32_t state) noexcept
{
    // The exchange yields the state being replaced: going from running (1) to destroyed (2) leaves
    // 1 as the previous state.
    m_PreviousLayerState.store(m_LayerState.exchange(state, std::memory_order_acq_rel), std::memory_order_release);
}

void OskContext::SetMemoryCallbacks(const OskMemoryCallbacks& callbacks)
{
    std::lock_guard<std::mutex> lock(m_MemoryLock);
    m_MemoryCallbacks = callbacks;
}

OskMemoryCallbacks OskContext::GetMemoryCallbacks() const
{
    std::lock_guard<std::mutex> lock(m_MemoryLock);
    return m_MemoryCallbacks;
}

bool OskContext::NoteStraySender(std::uint64_t sender)
{
    if (m_LoggedStraySenders.count(sender) != 0) return false;
    // With 64 senders remembered, a 65th empties the set and becomes its only member.
    if (m_LoggedStraySenders.size() >= kMaxLoggedStraySenders) m_LoggedStraySenders.clear();
    m_LoggedStraySenders.insert(sender);
    return true;
}

void OskContext::RefreshLogThreshold() noexcept
{
    const bool enabled = halde::HdDebuggerLog::GetInstance().IsEnabled(halde::kLogCategoryOnline);
    SetLogThreshold(enabled ? kLogThresholdErrors : kLogThresholdNone);
}

} // namespace application
