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

    // The part that outlives the resource until the game thread has released
    // the device textures. Its fields are handed between the threads by the
    // events and the tasks' posting order.
    class ThreadedResource final : public halde::HdRefCountable<ThreadedResource, halde::HdAtomicInt>,
                                   public halde::SmallObject {
    public:
        std::atomic<std::int32_t> m_FillState{kNotFilled};
        // Per table entry, one texture per page; game thread only.
        std::vector<std::vector<halde::platform::TexturePtr>> m_Textures;
        // Wakes the fill thread: textures made, device reset, stop.
        WaitableEvent m_FillEvent;
        // Pulsed whenever the state has become 2.
        WaitableEvent m_DoneEvent;
        // Set when the textures of a fill have been locked, when the task
        // that locks them is dropped unrun, and when the thread is stopped,
        // so that the fill thread never waits for a task that cannot run.
        WaitableEvent m_DestinationEvent;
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

    // Binds a quad's pages: its texture page to stage 0 and, for the palette
    // modes, the palette page and the page after it to stages 1 and 2. The
    // null texture stands for pages that do not exist or are not filled yet.
    void BindTextures(halde::HdDevice& device, const PCSImageData::Image& image, const PCSImageData::Quad& quad);

    std::int32_t GetFillState() const { return m_Threaded->m_FillState.load(std::memory_order_acquire); }
    // Waits up to the given time for the state to become 2; true when woken.
    bool WaitForFill(std::int64_t timeoutMilliseconds) { return m_Threaded->m_DoneEvent.Wait(timeoutMilliseconds); }
    bool HasFillThread() const { return m_FillThread.IsStarted(); }
    const halde::HdThread& GetFillThread() const { return m_FillThread; }
    const TexTable& GetTable() const { return *m_Table; }
    // The textures, for inspection on the game thread.
    const ThreadedResource& GetThreadedResource() const { return *m_Threaded; }

    int Run(halde::HdThread& thread) override;
    void OnWake(halde::HdThread& thread) override;

private:
    // One fill of every page. False when the thread was stopped during it.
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
