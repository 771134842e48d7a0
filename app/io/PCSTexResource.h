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
#include "halde/HdRecursiveLock.h"
#include "halde/SmallObject.h"
#include "halde/platform/TextureBase.h"

namespace halde {
class HdDevice;
}

namespace application::pcsdata_detail {

// The device textures of one sprite container: one dynamic texture per page,
// filled by the I/O worker pool (which serves every container, so a
// container costs no thread of its own) and filled again after every device
// reset.
//
// Device work runs only on the game thread (or at once on the main thread),
// as tasks posted through Renderer::Call: making the textures and locking
// them for the first fill (one task), locking them for a later fill,
// unlocking them after a fill and releasing them. A task that locks the
// textures hands the pages to the pool, one job per page, each inflated
// straight into its locked texture; the job that finishes the last page
// posts the task that unlocks them. Every fill that locked textures posts
// that task, also when it is stopped half-way, so no texture is ever left
// locked.
//
// Fill state: 0 not filled, 1 being filled (textures locked), 2 filled or
// finished. Pages are bound only in state 2; before that images draw with the
// null texture.
class PCSTexResource final : public PCSTexResourceBase,
                             public halde::SmallObject,
                             public halde::HdRefCountable<PCSTexResource, halde::HdAtomicInt> {
public:
    enum FillState : std::int32_t { kNotFilled = 0, kFilling = 1, kFilled = 2 };
    // Sampler words: point filtering, clamped; grid textures wrap in V.
    static constexpr std::uint32_t kGridSamplerWord = 0x20200;
    static constexpr std::uint32_t kPlainSamplerWord = 0x22200;

    class FillDestination;
    class PageFill;

    // The part that outlives the resource until the game thread has released
    // the device textures, shared with the tasks and the page jobs.
    class ThreadedResource final : public halde::HdRefCountable<ThreadedResource, halde::HdAtomicInt>,
                                   public halde::SmallObject {
    public:
        ThreadedResource();
        ~ThreadedResource() override;

        std::atomic<std::int32_t> m_FillState{kNotFilled};
        // Set when the game thread has ended (or the resource is gone): no
        // fill starts after that, and a running one is cut short.
        std::atomic<bool> m_FlgStopped{false};
        // Per table entry, one texture per page; game thread only.
        std::vector<std::vector<halde::platform::TexturePtr>> m_Textures;
        // Game thread only: a fill holds the locks (from its locking task to
        // its unlocking one); a device reset during it asks for another.
        bool m_FlgFillRunning = false;
        bool m_FlgRefillWanted = false;
        // Pulsed whenever the state has become 2 and when the resource
        // stops; waiters wait on the state (WaitForFill).
        WaitableEvent m_DoneEvent;
        // The running fill, so that a stop can cut it short; under the lock.
        halde::HdRecursiveLock m_Lock;
        halde::HdRefCountablePtr<PageFill> m_RunningFill;
    };

    // Posts the task that makes and locks the textures and starts the first
    // fill. A table without textures gives a resource that is filled at
    // once. The fill runs on the I/O worker pool at its priority:
    // `priorityDrop` is no longer used.
    PCSTexResource(halde::HdRefCountablePtr<TexTable> table, int priorityDrop);
    // Cuts a running fill short and hands the textures to the game thread
    // for release.
    ~PCSTexResource() override;

    void OnDeviceReset() override;
    void Stop() override;
    bool IsFillSettled() const override { return GetFillState() == kFilled || IsStopped(); }

    // Binds a quad's pages: its texture page to stage 0 and, for the palette
    // modes, the palette page and the page after it to stages 1 and 2. The
    // null texture stands for pages that do not exist or are not filled yet.
    void BindTextures(halde::HdDevice& device, const PCSImageData::Image& image, const PCSImageData::Quad& quad);

    std::int32_t GetFillState() const { return m_Threaded->m_FillState.load(std::memory_order_acquire); }
    // Waits up to the given time until the state is 2 or the resource has
    // stopped (then the pages are not filled again). True when either holds;
    // a fill that ends while the caller looks at the state is never missed.
    bool WaitForFill(std::int64_t timeoutMilliseconds);
    // Whether no fill follows any more (the game thread has ended).
    bool IsStopped() const { return m_Threaded->m_FlgStopped.load(std::memory_order_acquire); }
    const TexTable& GetTable() const { return *m_Table; }
    // The textures, for inspection on the game thread.
    const ThreadedResource& GetThreadedResource() const { return *m_Threaded; }

protected:
    // Deletes through this type: the count's base sits at an offset inside
    // it, and a delete through that base reads to GCC as freeing a pointer
    // that no allocation returned.
    void Dispose() override { delete this; }

private:
    halde::platform::TextureBase* FindPage(std::uint32_t entry, std::uint32_t page) const;

    halde::platform::TexturePtr m_NullTexture;
    halde::HdRefCountablePtr<TexTable> m_Table;
    halde::HdRefCountablePtr<ThreadedResource> m_Threaded;
    // Whether the resource has textures to fill (and is on the tracker's list).
    bool m_FlgFillable = false;
};

} // namespace application::pcsdata_detail
