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

// The textures of one fill, locked by the game thread for the page jobs.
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
};

PCSTexResource::ThreadedResource::ThreadedResource() = default;
PCSTexResource::ThreadedResource::~ThreadedResource() = default;

namespace {

using ThreadedResourcePtr = halde::HdRefCountablePtr<PCSTexResource::ThreadedResource>;
using FillDestinationPtr = halde::HdRefCountablePtr<PCSTexResource::FillDestination>;
using PageFillPtr = halde::HdRefCountablePtr<PCSTexResource::PageFill>;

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
    threaded.m_FillState.store(PCSTexResource::kFilling, std::memory_order_release);
}

void StartFill(const ThreadedResourcePtr& threaded, const halde::HdRefCountablePtr<TexTable>& table);

// Ends a fill: unlocks the textures and announces the filled state, unless a
// device reset has asked for another fill meanwhile, which it then starts.
// A fill stopped half-way leaves the textures not filled: a load waiting for
// them must not take empty pages for filled ones.
class DestinationDeleter final : public RendererCallable {
public:
    DestinationDeleter(ThreadedResourcePtr threaded, halde::HdRefCountablePtr<TexTable> table,
                       FillDestinationPtr destination, bool complete)
        : m_Threaded(std::move(threaded)),
          m_Table(std::move(table)),
          m_Destination(std::move(destination)),
          m_FlgComplete(complete)
    {
    }

    void Call(halde::HdDevice*) override
    {
        m_Destination = nullptr;
        std::int32_t filling = PCSTexResource::kFilling;
        const std::int32_t next = m_FlgComplete ? PCSTexResource::kFilled : PCSTexResource::kNotFilled;
        m_Threaded->m_FillState.compare_exchange_strong(filling, next, std::memory_order_acq_rel);
        {
            halde::HdLockGuard guard(m_Threaded->m_Lock);
            m_Threaded->m_RunningFill = nullptr;
        }
        m_Threaded->m_FlgFillRunning = false;
        m_Threaded->m_DoneEvent.Pulse();
        if (m_Threaded->m_FlgRefillWanted) {
            m_Threaded->m_FlgRefillWanted = false;
            StartFill(m_Threaded, m_Table);
        }
    }

private:
    ThreadedResourcePtr m_Threaded;
    halde::HdRefCountablePtr<TexTable> m_Table;
    FillDestinationPtr m_Destination;
    bool m_FlgComplete;
};

} // namespace

// The pages of one fill as jobs of the I/O worker pool. Each job takes the
// next page nobody has taken and fills it into its locked texture; the job
// that finishes the last page posts the task that ends the fill. A cancelled
// fill skips the pages nobody has taken, so its end waits only for the pages
// being inflated then.
//
// It holds the textures without references: they are locked and alive until
// the task that ends the fill runs, which is posted only after every taken
// page is done and takes the fill's hold on the textures with it. A job that
// runs after that finds no page left and touches nothing but this object.
class PCSTexResource::PageFill final : public halde::HdRefCountable<PageFill, halde::HdAtomicInt>,
                                       public halde::SmallObject {
public:
    PageFill(ThreadedResourcePtr threaded, halde::HdRefCountablePtr<TexTable> table, FillDestinationPtr destination)
        : m_Threaded(std::move(threaded)), m_Table(std::move(table)), m_Destination(std::move(destination))
    {
        for (int entry = 0; entry < m_Table->GetEntryCount(); ++entry) {
            for (int page = 0; page < m_Table->GetEntry(entry).GetPageCount(); ++page) {
                m_Pages.push_back({entry, page, m_Destination->GetTexture(entry, page)});
            }
        }
        m_Remaining.store(static_cast<int>(m_Pages.size()), std::memory_order_release);
    }

    int GetPageCount() const { return static_cast<int>(m_Pages.size()); }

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

    // A fill without pages ends at once.
    void EndIfEmpty()
    {
        if (m_Pages.empty()) End();
    }
    // Waits until every page taken has been done (after a Cancel, only the
    // pages being inflated then).
    void WaitUntilEnded()
    {
        m_Ended.WaitUntil([this] { return m_FlgEnded.load(std::memory_order_acquire); });
    }

private:
    struct Page {
        int m_Entry;
        int m_Page;
        halde::platform::TextureBase* m_Texture;
    };

    void FinishPage()
    {
        if (m_Remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) End();
    }
    // Runs once, after the last page: the task takes the destination and
    // the threaded resource, so the texture locks and the textures always
    // end on the game thread, whenever the pool drops its last no-op jobs
    // of this fill.
    void End()
    {
        const bool complete = !m_FlgCancelled.load(std::memory_order_acquire);
        Renderer::GetInstance().Call(
            new DestinationDeleter(std::move(m_Threaded), m_Table, std::move(m_Destination), complete));
        m_FlgEnded.store(true, std::memory_order_release);
        m_Ended.Pulse();
    }

    ThreadedResourcePtr m_Threaded;
    halde::HdRefCountablePtr<TexTable> m_Table;
    FillDestinationPtr m_Destination;
    std::vector<Page> m_Pages;
    std::atomic<int> m_NextPage{0};
    std::atomic<int> m_Remaining{0};
    std::atomic<bool> m_FlgCancelled{false};
    // Set once the task that ends the fill has been posted.
    std::atomic<bool> m_FlgEnded{false};
    WaitableEvent m_Ended;
};

namespace {

// Locks the textures and hands their pages to the I/O worker pool; a fill
// asked for while one runs follows it. Game thread.
void StartFill(const ThreadedResourcePtr& threaded, const halde::HdRefCountablePtr<TexTable>& table)
{
    if (threaded->m_FlgStopped.load(std::memory_order_acquire)) return;
    if (threaded->m_FlgFillRunning) {
        threaded->m_FlgRefillWanted = true;
        return;
    }
    auto destination = halde::MakeRefCounted<PCSTexResource::FillDestination>();
    LockInto(*threaded, *destination);
    auto fill = halde::MakeRefCounted<PCSTexResource::PageFill>(threaded, table, std::move(destination));
    // Noted before the jobs go out: a pool without workers runs them here,
    // and the fill may end (its task run at once) before Submit returns.
    threaded->m_FlgFillRunning = true;
    {
        halde::HdLockGuard guard(threaded->m_Lock);
        threaded->m_RunningFill = fill;
    }
    fill->EndIfEmpty();
    halde::HdThreadPool& pool = IOWorkerPool::GetInstance();
    for (int page = 0; page < fill->GetPageCount(); ++page) pool.Submit([fill] { fill->RunOne(); });
}

// Stops the resource's fills: none starts after this, and a running one
// skips the pages not yet taken; `waitForPages` waits for the pages being
// inflated, so the task that unlocks the textures has been posted on
// return. Any thread.
void Halt(PCSTexResource::ThreadedResource& threaded, bool waitForPages)
{
    threaded.m_FlgStopped.store(true, std::memory_order_release);
    PageFillPtr running;
    {
        halde::HdLockGuard guard(threaded.m_Lock);
        running = threaded.m_RunningFill;
    }
    if (running) {
        running->Cancel();
        if (waitForPages) running->WaitUntilEnded();
    }
    threaded.m_DoneEvent.Pulse();
}

// Makes one dynamic texture per page and starts the first fill in the same
// task, so a new container waits for one hand-over to the game thread
// before its pages are inflated.
class TextureCreator final : public RendererCallable {
public:
    TextureCreator(ThreadedResourcePtr threaded, halde::HdRefCountablePtr<TexTable> table)
        : m_Threaded(std::move(threaded)), m_Table(std::move(table))
    {
    }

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
        StartFill(m_Threaded, m_Table);
    }

private:
    ThreadedResourcePtr m_Threaded;
    halde::HdRefCountablePtr<TexTable> m_Table;
};

// Fills the textures again (after a device reset).
class RefillTask final : public RendererCallable {
public:
    RefillTask(ThreadedResourcePtr threaded, halde::HdRefCountablePtr<TexTable> table)
        : m_Threaded(std::move(threaded)), m_Table(std::move(table))
    {
    }
    void Call(halde::HdDevice*) override { StartFill(m_Threaded, m_Table); }

private:
    ThreadedResourcePtr m_Threaded;
    halde::HdRefCountablePtr<TexTable> m_Table;
};

} // namespace

PCSTexResource::PCSTexResource(halde::HdRefCountablePtr<TexTable> table, int /*priorityDrop*/)
    : m_NullTexture(halde::platform::NullResourceFactoryBase::GetInstance().NullTexture()),
      m_Table(std::move(table)),
      m_Threaded(halde::MakeRefCounted<ThreadedResource>())
{
    // Without textures there is nothing to fill: waiters are released at
    // once and images bind the null texture.
    if (m_Table->GetEntryCount() == 0) {
        m_Threaded->m_FillState.store(kFilled, std::memory_order_release);
        m_Threaded->m_DoneEvent.Set();
        return;
    }
    m_FlgFillable = true;
    Renderer::GetInstance().Call(new TextureCreator(m_Threaded, m_Table));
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
    // The pages being inflated end first: the resource leaves with its
    // fill's end handed to the game thread, as a joined thread would.
    Halt(*m_Threaded, true);
    Renderer::GetInstance().Call(new ResourceDeleter(std::move(m_Threaded)));
}

void PCSTexResource::OnDeviceReset()
{
    m_Threaded->m_FillState.store(kNotFilled, std::memory_order_release);
    if (!m_FlgFillable || IsStopped()) return;
    Renderer::GetInstance().Call(new RefillTask(m_Threaded, m_Table));
}

void PCSTexResource::Stop() { Halt(*m_Threaded, false); }

bool PCSTexResource::WaitForFill(std::int64_t timeoutMilliseconds)
{
    ThreadedResource& threaded = *m_Threaded;
    return threaded.m_DoneEvent.WaitUntil(
        [&threaded] {
            return threaded.m_FillState.load(std::memory_order_acquire) == kFilled ||
                   threaded.m_FlgStopped.load(std::memory_order_acquire);
        },
        timeoutMilliseconds);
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
