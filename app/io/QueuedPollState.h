#pragma once

#include <atomic>
#include <cstdint>

#include "app/io/PollStateInterface.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"

namespace application::filecontents_detail {

// The state of a load made by a loader job. The state moves 1 -> 2 -> 3 on
// success and to 4 from 1 or 2 on failure or abandonment; where the I/O
// thread and a holder can race it moves only by compare-and-swap. When the
// last pending holder lets go, a load not yet finished is abandoned.
class QueuedPollState final : public PollStateInterface, public halde::SmallObject {
public:
    explicit QueuedPollState(FileLoadKey key);
    ~QueuedPollState() override;

    int GetState() const override { return m_State.load(std::memory_order_acquire); }
    // Null until the state reads 3; the contents never change after that.
    halde::HdRefCountablePtr<FileContentsBase> GetContents() override;
    void AddPending() override;
    void ReleasePending() override;
    FileLoadKey Describe() const override { return m_Key; }

    std::int32_t GetPendingCount() const noexcept { return m_PendingCount.load(std::memory_order_acquire); }

    // For the loader job.
    // 1 -> 2; false when the load was abandoned while queued.
    bool BeginLoading() noexcept;
    // 1 -> 4; the job is deleted before it ran.
    void AbandonQueued() noexcept;
    // Only the running loader moves a loading state anywhere but to 4.
    void MarkFailed() noexcept { m_State.store(kPollStateFailed, std::memory_order_release); }
    // Stores the contents and moves 2 -> 3. When the load was abandoned
    // meanwhile, drops the contents again and returns false.
    bool Publish(halde::HdRefCountablePtr<FileContentsBase> contents);

private:
    std::atomic<std::int32_t> m_State{kPollStateQueued};
    std::atomic<std::int32_t> m_PendingCount{0};
    halde::HdRefCountablePtr<FileContentsBase> m_Contents;
    FileLoadKey m_Key;
};

} // namespace application::filecontents_detail
