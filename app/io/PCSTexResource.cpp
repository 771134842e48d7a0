#include "app/io/PCSTexResource.h"

#include <algorithm>
#include <cstring>

#include "app/core/Renderer.h"
#include "app/core/RendererCallable.h"
#include "app/io/DeviceLostTracker.h"
#include "app/io/IOWorkerPool.h"
#include "app/io/PCSFormat.h"
#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"
#include "halde/platform/NullResourceFactory.h"

namespace application::pcsdata_detail {

// The textures of one fill, locked for the fill thread by the game thread.
// A texture the device could not lock is held as null and skipped. Its
// destruction (on the game thread, by the task that ends the fill) unlocks
// every texture it locked.
class PCSTexResource::FillDestination final : public halde::HdRefCountable<FillDestination, halde::HdAtomicInt>,
                                              public halde::SmallObject {
public:
    ~FillDestination() override
    {
        for (auto& pages : m_Textures) {
            for (halde::platform::TexturePtr& texture : pages) {
                if (texture) texture->Unlock();
            }
        }
    }

    halde::platform::TextureBase* GetTexture(int entry, int page) const
    {
        if (entry >= static_cast<int>(m_Textures.size())) return nullptr;
        const auto& pages = m_Textures[static_cast<std::size_t>(entry)];
        return page < static_cast<int>(pages.size()) ? pages[static_cast<std::size_t>(page)].Get() : nullptr;
    }

    std::vector<std::vector<halde::platform::TexturePtr>> m_Textures;
    // Set by the task that locks the textures when it ran.
    std::atomic<bool> m_FlgLocked{false};
    // Set when that task ran or was dropped unrun.
    std::atomic<bool> m_FlgDecided{false};
};

namespace {

using ThreadedResourcePtr = halde::HdRefCountablePtr<PCSTexResource::ThreadedResource>;
using FillDestinationPtr = halde::HdRefCountablePtr<PCSTexResource::FillDestination>;
using FillProgressPtr = halde::HdRefCountablePtr<PCSTexResource::FillProgress>;

// Locks every texture of the resource into a fill's destination and marks
// the fill as running. Game thread.
void LockInto(PCSTexResource::ThreadedResource& threaded, PCSTexResource::FillDestination& destination)
{
    const auto& textures = threaded.m_Textures;
    destination.m_Textures.resize(textures.size());
    for (std::size_t entry = 0; entry < textures.size(); ++entry) {
        for (const halde::platform::TexturePtr& texture : textures[entry]) {
            destination.m_Textures[entry].push_back(texture->Lock() ? texture : nullptr);
        }
    }
    destination.m_FlgLocked.store(true, std::memory_order_release);
    threaded.m_FillState.store(PCSTexResource::kFilling, std::memory_order_release);
}

// Run or dropped unrun (a discarded queue at shutdown), a task that locks
// textures for a fill releases the fill thread when it goes; the
// destination tells which.
void ReleaseFillThread(PCSTexResource::ThreadedResource& threaded, PCSTexResource::FillDestination& destination)
{
    destination.m_FlgDecided.store(true, std::memory_order_release);
    threaded.m_Progress->m_Event.Pulse();
}

// Makes one dynamic texture per page and locks them all for the first fill
// in the same task, so a new container waits for one hand-over to the game
// thread before its pages are inflated, not two; then wakes the fill thread.
class TextureCreator final : public RendererCallable {
public:
    TextureCreator(ThreadedResourcePtr threaded, halde::HdRefCountablePtr<TexTable> table, FillDestinationPtr destination)
        : m_Threaded(std::move(threaded)), m_Table(std::move(table)), m_Destination(std::move(destination))
    {
    }
    ~TextureCreator() override { ReleaseFillThread(*m_Threaded, *m_Destination); }

    void Call(halde::HdDevice* device) override
    {
        halde::platform::DeviceBase* impl = device ? device->GetImpl() : nullptr;
        auto& textures = m_Threaded->m_Textures;
        textures.assign(static_cast<std::size_t>(m_Table->GetEntryCount()), {});
        for (int index = 0; index < m_Table->GetEntryCount(); ++index) {
            const TexTable::Entry& entry = m_Table->GetEntry(index);
            const std::uint32_t sampler =
                entry.m_GridExponent != 0 ? PCSTexResource::kGridSamplerWord : PCSTexResource::kPlainSamplerWord;
            for (int page = 0; page < entry.GetPageCount(); ++page) {
                textures[static_cast<std::size_t>(index)].push_back(
                    impl ? impl->CreateDynamicTexture(entry.m_Size, entry.m_Size, entry.m_ColourFormat, sampler, false)
                         : halde::platform::NullResourceFactoryBase::GetInstance().NullTexture());
            }
        }
        LockInto(*m_Threaded, *m_Destination);
        m_Threaded->m_FillEvent.Set();
    }

private:
    ThreadedResourcePtr m_Threaded;
    halde::HdRefCountablePtr<TexTable> m_Table;
    FillDestinationPtr m_Destination;
};

// Locks every texture for a later fill (after a device reset) and hands them
// to the fill thread.
class DestinationMaker final : public RendererCallable {
public:
    DestinationMaker(ThreadedResourcePtr threaded, FillDestinationPtr destination)
        : m_Threaded(std::move(threaded)), m_Destination(std::move(destination))
    {
    }
    ~DestinationMaker() override { ReleaseFillThread(*m_Threaded, *m_Destination); }

    void Call(halde::HdDevice*) override { LockInto(*m_Threaded, *m_Destination); }

private:
    ThreadedResourcePtr m_Threaded;
    FillDestinationPtr m_Destination;
};

// Ends a fill: unlocks the textures and announces the filled state, unless a
// device reset has asked for another fill meanwhile. A fill stopped half-way
// leaves the textures not filled: a load waiting for them must not take
// empty pages for filled ones.
class DestinationDeleter final : public RendererCallable {
public:
    DestinationDeleter(ThreadedResourcePtr threaded, FillDestinationPtr destination, bool complete)
        : m_Threaded(std::move(threaded)), m_Destination(std::move(destination)), m_FlgComplete(complete)
    {
    }

    void Call(halde::HdDevice*) override
    {
        m_Destination = nullptr;
        std::int32_t filling = PCSTexResource::kFilling;
        const std::int32_t next = m_FlgComplete ? PCSTexResource::kFilled : PCSTexResource::kNotFilled;
        m_Threaded->m_FillState.compare_exchange_strong(filling, next, std::memory_order_acq_rel);
        m_Threaded->m_DoneEvent.Pulse();
    }

private:
    ThreadedResourcePtr m_Threaded;
    FillDestinationPtr m_Destination;
    bool m_FlgComplete;
};

// Releases the threaded resource, and with it the device textures, where
// device work belongs.
class ResourceDeleter final : public RendererCallable {
public:
    explicit ResourceDeleter(ThreadedResourcePtr threaded) : m_Threaded(std::move(threaded)) {}
    void Call(halde::HdDevice*) override {}

private:
    ThreadedResourcePtr m_Threaded;
};

// The layout of one page in locked memory: rows of texels, or of 4x4 blocks.
struct PageRows {
    int m_Count;
    std::size_t m_Bytes;
};

PageRows GetPageRows(const TexTable::Entry& entry)
{
    if (!PCSFormat::IsBlockCompressed(entry.m_PixelFormat)) {
        return {entry.m_Size, static_cast<std::size_t>(entry.m_Size)};
    }
    const int blocks = std::max(1, entry.m_Size / 4);
    const std::size_t blockBytes = entry.m_PixelFormat == PCSFormat::kPixelFormatDXT1 ? 8 : 16;
    return {blocks, static_cast<std::size_t>(blocks) * blockBytes};
}

// Inflates (or copies) a page into level 0 of a locked texture: straight
// into it when the rows are packed, through a buffer and row by row when the
// device pads them. A page that decodes short is padded with zero bytes, so
// the texture does not depend on what was decoded before it or where. A
// texture without memory, or with rows too short, is skipped.
void FillPage(const TexTable::Entry& entry, int page, halde::platform::TextureBase& texture)
{
    const halde::platform::TextureLevelData level = texture.GetLevelData(0);
    const PageRows rows = GetPageRows(entry);
    if (!level.m_Data || level.m_Pitch < 0 || static_cast<std::size_t>(level.m_Pitch) < rows.m_Bytes) return;
    auto* target = static_cast<std::uint8_t*>(level.m_Data);
    const std::size_t rawSize = entry.GetRawPageSize();
    const std::size_t levelSize = rows.m_Bytes * static_cast<std::size_t>(rows.m_Count);
    if (static_cast<std::size_t>(level.m_Pitch) == rows.m_Bytes && rawSize <= levelSize) {
        const std::size_t written = TexTable::DecodePage(entry, page, target);
        std::memset(target + written, 0, rawSize - written);
        return;
    }
    std::vector<std::uint8_t> buffer(rawSize, 0);
    TexTable::DecodePage(entry, page, buffer.data());
    const std::size_t size = std::min(rawSize, levelSize);
    for (std::size_t offset = 0; offset < size; offset += rows.m_Bytes) {
        std::memcpy(target, buffer.data() + offset, std::min(rows.m_Bytes, size - offset));
        target += level.m_Pitch;
    }
}

// The pages of one fill as jobs of the I/O worker pool. Each job takes the
// next page nobody has taken and fills it into its locked texture; the last
// page done wakes the fill thread. A cancelled fill skips the pages nobody
// has taken, so its end waits only for the pages being inflated then.
//
// It holds the textures without references: they are locked and alive until
// the fill thread, which waits for every taken page, posts the task that
// ends the fill. A job that runs after that finds no page left and touches
// nothing but this object, the table and the progress event, none of which
// needs the game thread to go away.
class PageFill final : public halde::HdRefCountable<PageFill, halde::HdAtomicInt>, public halde::SmallObject {
public:
    PageFill(halde::HdRefCountablePtr<TexTable> table, const PCSTexResource::FillDestination& destination,
             FillProgressPtr progress)
        : m_Table(std::move(table)), m_Progress(std::move(progress))
    {
        for (int entry = 0; entry < m_Table->GetEntryCount(); ++entry) {
            for (int page = 0; page < m_Table->GetEntry(entry).GetPageCount(); ++page) {
                m_Pages.push_back({entry, page, destination.GetTexture(entry, page)});
            }
        }
        m_Remaining.store(static_cast<int>(m_Pages.size()), std::memory_order_release);
    }

    int GetPageCount() const { return static_cast<int>(m_Pages.size()); }
    bool IsDone() const { return m_Remaining.load(std::memory_order_acquire) == 0; }

    // One pool job: fills the next page nobody has taken, if any.
    void RunOne()
    {
        const int index = m_NextPage.fetch_add(1, std::memory_order_acq_rel);
        if (index >= GetPageCount()) return;
        const Page& page = m_Pages[static_cast<std::size_t>(index)];
        if (page.m_Texture && !m_FlgCancelled.load(std::memory_order_acquire)) {
            FillPage(m_Table->GetEntry(page.m_Entry), page.m_Page, *page.m_Texture);
        }
        FinishPage();
    }

    // Takes every page nobody has taken yet and skips it.
    void Cancel()
    {
        m_FlgCancelled.store(true, std::memory_order_release);
        while (m_NextPage.fetch_add(1, std::memory_order_acq_rel) < GetPageCount()) FinishPage();
    }

private:
    struct Page {
        int m_Entry;
        int m_Page;
        halde::platform::TextureBase* m_Texture;
    };

    void FinishPage()
    {
        if (m_Remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) m_Progress->m_Event.Pulse();
    }

    halde::HdRefCountablePtr<TexTable> m_Table;
    FillProgressPtr m_Progress;
    std::vector<Page> m_Pages;
    std::atomic<int> m_NextPage{0};
    std::atomic<int> m_Remaining{0};
    std::atomic<bool> m_FlgCancelled{false};
};

} // namespace

PCSTexResource::PCSTexResource(halde::HdRefCountablePtr<TexTable> table, int priorityDrop)
    : m_NullTexture(halde::platform::NullResourceFactoryBase::GetInstance().NullTexture()),
      m_Table(std::move(table)),
      m_Threaded(halde::MakeRefCounted<ThreadedResource>()),
      m_FirstDestination(halde::MakeRefCounted<FillDestination>())
{
    // Without textures there is nothing to fill; likewise when no thread can
    // be made, so that waiters are released and images bind the null texture.
    if (m_Table->GetEntryCount() == 0 || !m_FillThread.Start(this, -priorityDrop)) {
        m_Threaded->m_FillState.store(kFilled, std::memory_order_release);
        m_Threaded->m_DoneEvent.Set();
        return;
    }
    Renderer::GetInstance().Call(new TextureCreator(m_Threaded, m_Table, m_FirstDestination));
    DeviceLostTracker& tracker = DeviceLostTracker::GetInstance();
    halde::HdLockGuard guard(GetClassLock());
    tracker.LinkResource(*this);
}

PCSTexResource::~PCSTexResource()
{
    {
        halde::HdLockGuard guard(GetClassLock());
        Unlink();
    }
    const bool started = m_FillThread.IsStarted();
    if (started) m_FillThread.RequestStop();
    m_Threaded->m_FillEvent.Set();
    if (started) m_FillThread.Join();
    Renderer::GetInstance().Call(new ResourceDeleter(std::move(m_Threaded)));
}

void PCSTexResource::OnDeviceReset()
{
    m_Threaded->m_FillState.store(kNotFilled, std::memory_order_release);
    m_Threaded->m_FillEvent.Set();
}

void PCSTexResource::Stop()
{
    if (m_FillThread.IsStarted()) m_FillThread.RequestStop();
    m_Threaded->m_FillEvent.Set();
}

void PCSTexResource::OnWake(halde::HdThread&) { m_Threaded->m_Progress->m_Event.Pulse(); }

bool PCSTexResource::WaitForFill(std::int64_t timeoutMilliseconds)
{
    ThreadedResource& threaded = *m_Threaded;
    return threaded.m_DoneEvent.WaitUntil(
        [&threaded] {
            return threaded.m_FillState.load(std::memory_order_acquire) == kFilled ||
                   threaded.m_FlgFillThreadEnded.load(std::memory_order_acquire);
        },
        timeoutMilliseconds);
}

int PCSTexResource::Run(halde::HdThread& thread)
{
    while (!thread.IsStopRequested()) {
        m_Threaded->m_FillEvent.WaitAndReset();
        if (thread.IsStopRequested()) break;
        // Stopped half-way: the posted deleter unlocks and ends the state.
        if (!FillPages(thread)) break;
    }
    // Stopped before its first fill: the textures the creating task locks
    // (or has locked) are let go on the game thread, after that task.
    if (m_FirstDestination) PostDestinationDeleter(std::move(m_FirstDestination), false);
    // A stop ends the thread with the textures as they are: filled only
    // when a fill finished. Waiters learn that no fill follows.
    m_Threaded->m_FlgFillThreadEnded.store(true, std::memory_order_release);
    m_Threaded->m_DoneEvent.Pulse();
    return 0;
}

bool PCSTexResource::FillPages(halde::HdThread& thread)
{
    // The first fill takes the textures the creating task locked; a later
    // one (after a device reset) asks the game thread to lock them again.
    FillDestinationPtr destination = std::move(m_FirstDestination);
    WaitableEvent& progress = m_Threaded->m_Progress->m_Event;
    if (!destination) {
        destination = halde::MakeRefCounted<FillDestination>();
        Renderer::GetInstance().Call(new DestinationMaker(m_Threaded, destination));
    }
    // The locking task runs only on the game thread; a stop must not wait
    // for it (the game thread may be the one stopping this thread).
    progress.WaitUntil([&] {
        return destination->m_FlgDecided.load(std::memory_order_acquire) || thread.IsStopRequested();
    });
    if (thread.IsStopRequested()) {
        PostDestinationDeleter(std::move(destination), false);
        return false;
    }
    if (!destination->m_FlgLocked.load(std::memory_order_acquire)) return true;

    auto fill = halde::MakeRefCounted<PageFill>(m_Table, *destination, m_Threaded->m_Progress);
    halde::HdThreadPool& pool = IOWorkerPool::GetInstance();
    for (int page = 0; page < fill->GetPageCount(); ++page) pool.Submit([fill] { fill->RunOne(); });
    progress.WaitUntil([&] { return fill->IsDone() || thread.IsStopRequested(); });
    if (!fill->IsDone()) {
        // The pages being inflated now still write into the locked
        // textures: the fill ends only after them.
        fill->Cancel();
        progress.WaitUntil([&] { return fill->IsDone(); });
        PostDestinationDeleter(std::move(destination), false);
        return false;
    }
    PostDestinationDeleter(std::move(destination), true);
    return true;
}

// The deleter takes the thread's reference, so the destination (and the
// texture locks) always ends on the game thread.
void PCSTexResource::PostDestinationDeleter(FillDestinationPtr destination, bool complete)
{
    Renderer::GetInstance().Call(new DestinationDeleter(m_Threaded, std::move(destination), complete));
}

halde::platform::TextureBase* PCSTexResource::FindPage(std::uint32_t entry, std::uint32_t page) const
{
    const auto& textures = m_Threaded->m_Textures;
    if (entry >= textures.size() || page >= textures[entry].size()) return m_NullTexture.Get();
    return textures[entry][page].Get();
}

void PCSTexResource::BindTextures(halde::HdDevice& device, const PCSImageData::Image& image,
                                  const PCSImageData::Quad& quad)
{
    halde::platform::DeviceBase* impl = device.GetImpl();
    if (!impl) return;
    const bool withPalette = PCSFormat::HasPalette(image.m_Mode);
    if (GetFillState() != kFilled) {
        impl->SetTexture(0, m_NullTexture.Get());
        if (withPalette) {
            impl->SetTexture(1, m_NullTexture.Get());
            impl->SetTexture(2, m_NullTexture.Get());
        }
        return;
    }
    const auto pageOf = [this](std::uint32_t entry, std::uint32_t cellCode) -> std::uint32_t {
        if (entry >= static_cast<std::uint32_t>(m_Table->GetEntryCount())) return UINT32_MAX;
        return PCSFormat::SplitCellCode(cellCode, m_Table->GetEntry(static_cast<int>(entry)).m_GridExponent).m_Page;
    };
    impl->SetTexture(0, FindPage(image.m_TextureEntry, pageOf(image.m_TextureEntry, quad.m_TextureCellCode)));
    if (withPalette) {
        const std::uint32_t page = pageOf(image.m_PaletteEntry, quad.m_PaletteCellCode);
        impl->SetTexture(1, FindPage(image.m_PaletteEntry, page));
        impl->SetTexture(2, FindPage(image.m_PaletteEntry, page == UINT32_MAX ? page : page + 1));
    }
}

} // namespace application::pcsdata_detail
