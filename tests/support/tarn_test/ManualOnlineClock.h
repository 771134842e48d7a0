#pragma once

#include "app/onlinebase/OnlineClock.h"

#include "middleware/client/ClientHub.h"

#include <atomic>
#include <cstdint>

namespace tarn_test {

// Stands in for the online clock while it lives: it moves only when the test
// advances it. Given a hub, it is the hub's clock, so the online layers and
// the hub's deliveries share one time.
class ManualOnlineClock final : public application::OnlineClock::Source {
public:
    explicit ManualOnlineClock(middleware::client::ClientHub* hub = nullptr)
        : m_Hub(hub), m_Previous(application::OnlineClock::SetSourceForTesting(this))
    {
    }
    ~ManualOnlineClock() { application::OnlineClock::SetSourceForTesting(m_Previous); }
    ManualOnlineClock(const ManualOnlineClock&) = delete;
    ManualOnlineClock& operator=(const ManualOnlineClock&) = delete;

    std::int64_t NowMs() const noexcept override
    {
        return m_Hub ? m_Hub->NowMs() : m_NowMs.load(std::memory_order_acquire);
    }

    void AdvanceMs(std::int64_t milliseconds)
    {
        if (m_Hub) {
            m_Hub->AdvanceMs(milliseconds);
        } else {
            m_NowMs.fetch_add(milliseconds, std::memory_order_acq_rel);
        }
    }

private:
    middleware::client::ClientHub* m_Hub;
    std::atomic<std::int64_t> m_NowMs{0};
    const application::OnlineClock::Source* m_Previous;
};

} // namespace tarn_test
