#include "app/io/QueuedPollState.h"

#include "app/io/FileContentsBase.h"

namespace application::filecontents_detail {

QueuedPollState::QueuedPollState(FileLoadKey key) : m_Key(std::move(key)) {}

QueuedPollState::~QueuedPollState() = default;

halde::HdRefCountablePtr<FileContentsBase> QueuedPollState::GetContents()
{
    if (GetState() != kPollStateLoaded) return nullptr;
    return m_Contents;
}

void QueuedPollState::AddPending() { m_PendingCount.fetch_add(1, std::memory_order_acq_rel); }

void QueuedPollState::ReleasePending()
{
    if (m_PendingCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Nobody waits for the result any more: abandon a load not yet finished.
    std::int32_t expected = kPollStateQueued;
    m_State.compare_exchange_strong(expected, kPollStateFailed, std::memory_order_acq_rel);
    expected = kPollStateLoading;
    m_State.compare_exchange_strong(expected, kPollStateFailed, std::memory_order_acq_rel);
}

bool QueuedPollState::BeginLoading() noexcept
{
    std::int32_t expected = kPollStateQueued;
    return m_State.compare_exchange_strong(expected, kPollStateLoading, std::memory_order_acq_rel);
}

void QueuedPollState::AbandonQueued() noexcept
{
    std::int32_t expected = kPollStateQueued;
    m_State.compare_exchange_strong(expected, kPollStateFailed, std::memory_order_acq_rel);
}

bool QueuedPollState::Publish(halde::HdRefCountablePtr<FileContentsBase> contents)
{
    // Stored before the state reads 3, so a poller that sees 3 sees them.
    m_Contents = std::move(contents);
    std::int32_t expected = kPollStateLoading;
    if (m_State.compare_exchange_strong(expected, kPollStateLoaded, std::memory_order_acq_rel)) return true;
    // The last holder let go during the load; nobody can read the contents.
    m_Contents.Reset();
    return false;
}

} // namespace application::filecontents_detail
