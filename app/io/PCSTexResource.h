#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/io/PCSImageData.h"
#include "app/io/PCSTexResourceBase.h"
#include "app/io/TexTable.h"
#include "app/io/WaitableEvent.h"
#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/HdThread.h"
#include "halde/SmallObject.h"
#include "halde/platform/TextureBase.h"

namespace halde {
class HdDevice;
}

namespace application::pcsdata_detail {

// The device textures of one sprite container: one dynamic texture per page,
// filled by a thread of its own and filled again after every device reset.
//
// Device work runs only on the game thread (or at once on the main thread),
// as tasks posted through Renderer::Call: creating the textures, locking them
// for a fill, unlocking them after it and releasing them. The fill thread
// only decodes pages into texture memory that a task has locked for it, and
// every fill that locked textures posts the task that unlocks them, also when
// it is stopped half-way, so no texture is ever left locked.
//
// Fill state: 0 not filled, 1 being filled (textures locked), 2 filled or
// finished. Pages are bound only in state 2; before that images draw with the
// null texture.
class PCSTexResource final : public PCSTexResourceBase,
                             public halde::HdThread::Runnable,
                             public halde::SmallObject,
                             public halde::HdRefCountable<PCSTexResource, halde::HdAtomicInt> {
public:
    static constexpr std::size_t kFillThreadStackSize = 16 * 1024;
    enum FillState : std::int32_t { kNotFilled = 0, kFilling = 1, kFilled = 2 };
    // Sampler words: point filtering, clamped; grid textures wrap in V.
    static constexpr std::uint32_t kGridSamplerWord = 0x20200;
    static constexpr std::uint32_t kPlainSamplerWord = 0x22200;

    class FillDestination;

    // Wakes the fill thread during a fill: its textures are locked (or the
    // task that locks them was dropped unrun), its last page is inflated, or
    // it is asked to stop. The fill thread waits on it for conditions only
    // (WaitUntil), so no wake-up is lost. Shared with the fill's page jobs,
    // which may outlive the resource without keeping its textures alive.
    class FillProgress final : public halde::HdRefCountable<FillProgress, halde::HdAtomicInt>,
                               public halde::SmallObject {
    public:
        WaitableEvent m_Event;
    };

    // The part that outlives the resource until the game thread has released
    // the device textures. Its fields are handed between the threads by the
    // events and the tasks' posting order.
    class ThreadedResource final : public halde::HdRefCountable<ThreadedResource, halde::HdAtomicInt>,
                                   public halde::SmallObject {
    public:
        std::atomic<std::int32_t> m_FillState{kNotFilled};
        // Set when the fill thread has ended; its textures are not filled
        // again after that.
        std::atomic<bool> m_FlgFillThreadEnded{false};
        // Per table entry, one texture per page; game thread only.
        std::vector<std::vector<halde::platform::TexturePtr>> m_Textures;
        // Wakes the fill thread for a fill: textures made, device reset,
        // stop. Taken with WaitAndReset, so a request that comes while a
        // fill starts is kept for the next one.
        WaitableEvent m_FillEvent;
        // Pulsed whenever the state has become 2 and when the fill thread
        // ends; waiters wait on the state (WaitForFill).
        WaitableEvent m_DoneEvent;
        halde::HdRefCountablePtr<FillProgress> m_Progress = halde::MakeRefCounted<FillProgress>();
    };

    // Starts the fill thread at the creating thread's priority minus
    // `priorityDrop` and posts the creation of the textures. A table without
    // textures gives a resource that is filled at once, without a thread.
    PCSTexResource(halde::HdRefCountablePtr<TexTable> table, int priorityDrop);
    // Stops and joins the fill thread, then hands the textures to the game
    // thread for release.
    ~PCSTexResource() override;

    void OnDeviceReset() override;
    void Stop() override;
    bool IsFillSettled() const override { return GetFillState() == kFilled || HasFillThreadEnded(); }

    // Binds a quad's pages: its texture page to stage 0 and, for the palette
    // modes, the palette page and the page after it to stages 1 and 2. The
    // null texture stands for pages that do not exist or are not filled yet.
    void BindTextures(halde::HdDevice& device, const PCSImageData::Image& image, const PCSImageData::Quad& quad);

    std::int32_t GetFillState() const { return m_Threaded->m_FillState.load(std::memory_order_acquire); }
    // Waits up to the given time until the state is 2 or the fill thread has
    // ended (then the pages are not filled again). True when either holds;
    // a fill that ends while the caller looks at the state is never missed.
    bool WaitForFill(std::int64_t timeoutMilliseconds);
    bool HasFillThread() const { return m_FillThread.IsStarted(); }
    bool HasFillThreadEnded() const { return m_Threaded->m_FlgFillThreadEnded.load(std::memory_order_acquire); }
    const halde::HdThread& GetFillThread() const { return m_FillThread; }
    const TexTable& GetTable() const { return *m_Table; }
    // The textures, for inspection on the game thread.
    const ThreadedResource& GetThreadedResource() const { return *m_Threaded; }

    int Run(halde::HdThread& thread) override;
    void OnWake(halde::HdThread& thread) override;

protected:
    // Deletes through this type: the count's base sits at an offset inside
    // it, and a delete through that base reads to GCC as freeing a pointer
    // that no allocation returned.
    void Dispose() override { delete this; }

private:
    // One fill of every page: the textures are locked by a task on the game
    // thread, the pages inflated by jobs of the I/O worker pool, one job per
    // page, each straight into its texture, and the textures unlocked by one
    // more task. False when the thread was stopped during it.
    bool FillPages(halde::HdThread& thread);
    // complete: every page was filled.
    void PostDestinationDeleter(halde::HdRefCountablePtr<FillDestination> destination, bool complete);
    halde::platform::TextureBase* FindPage(std::uint32_t entry, std::uint32_t page) const;

    halde::platform::TexturePtr m_NullTexture;
    halde::HdRefCountablePtr<TexTable> m_Table;
    halde::HdRefCountablePtr<ThreadedResource> m_Threaded;
    halde::HdThread m_FillThread{kFillThreadStackSize};
};

} // namespace application::pcsdata_detail
