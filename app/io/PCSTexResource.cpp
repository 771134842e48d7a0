#include "app/io/PCSTexResource.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "app/core/Renderer.h"
#include "app/core/RendererCallable.h"
#include "app/io/DeviceLostTracker.h"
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
    std::atomic<bool> m_FlgLocked{false};
};

namespace {

using ThreadedResourcePtr = halde::HdRefCountablePtr<PCSTexResource::ThreadedResource>;
using FillDestinationPtr = halde::HdRefCountablePtr<PCSTexResource::FillDestination>;

// Makes one dynamic texture per page, then wakes the fill thread.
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
        m_Threaded->m_FillEvent.Set();
    }

private:
    ThreadedResourcePtr m_Threaded;
    halde::HdRefCountablePtr<TexTable> m_Table;
};

// Locks every texture for one fill and hands them to the fill thread.
class DestinationMaker final : public RendererCallable {
public:
    DestinationMaker(ThreadedResourcePtr threaded, FillDestinationPtr destination)
        : m_Threaded(std::move(threaded)), m_Destination(std::move(destination))
    {
    }
    // Run or dropped unrun (a discarded queue at shutdown), the task
    // releases the fill thread when it goes; the destination tells which.
    ~DestinationMaker() override { m_Threaded->m_DestinationEvent.Set(); }

    void Call(halde::HdDevice*) override
    {
        const auto& textures = m_Threaded->m_Textures;
        m_Destination->m_Textures.resize(textures.size());
        for (std::size_t entry = 0; entry < textures.size(); ++entry) {
            for (const halde::platform::TexturePtr& texture : textures[entry]) {
                m_Destination->m_Textures[entry].push_back(texture->Lock() ? texture : nullptr);
            }
        }
        m_Destination->m_FlgLocked.store(true, std::memory_order_release);
        m_Threaded->m_FillState.store(PCSTexResource::kFilling, std::memory_order_release);
    }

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

// Copies a decoded page to level 0 of a locked texture: in one block when
// the rows are packed, row by row when the device pads them. A texture
// without memory, or with rows too short, is skipped.
void CopyPage(const TexTable::Entry& entry, const std::uint8_t* page, halde::platform::TextureBase& texture)
{
    const halde::platform::TextureLevelData level = texture.GetLevelData(0);
    const PageRows rows = GetPageRows(entry);
    if (!level.m_Data || level.m_Pitch < 0 || static_cast<std::size_t>(level.m_Pitch) < rows.m_Bytes) return;
    auto* target = static_cast<std::uint8_t*>(level.m_Data);
    const std::size_t size = std::min(entry.GetRawPageSize(), rows.m_Bytes * static_cast<std::size_t>(rows.m_Count));
    if (static_cast<std::size_t>(level.m_Pitch) == rows.m_Bytes) {
        std::memcpy(target, page, size);
        return;
    }
    for (std::size_t offset = 0; offset < size; offset += rows.m_Bytes) {
        std::memcpy(target, page + offset, std::min(rows.m_Bytes, size - offset));
        target += level.m_Pitch;
    }
}

} // namespace

PCSTexResource::PCSTexResource(halde::HdRefCountablePtr<TexTable> table, int priorityDrop)
    : m_NullTexture(halde::platform::NullResourceFactoryBase::GetInstance().NullTexture()),
      m_Table(std::move(table)),
      m_Threaded(halde::MakeRefCounted<ThreadedResource>())
{
    // Without textures there is nothing to fill; likewise when no thread can
    // be made, so that waiters are released and images bind the null texture.
    if (m_Table->GetEntryCount() == 0 || !m_FillThread.Start(this, -priorityDrop)) {
        m_Threaded->m_FillState.store(kFilled, std::memory_order_release);
        m_Threaded->m_DoneEvent.Set();
        return;
    }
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

void PCSTexResource::OnWake(halde::HdThread&) { m_Threaded->m_DestinationEvent.Set(); }

int PCSTexResource::Run(halde::HdThread& thread)
{
    while (!thread.IsStopRequested()) {
        m_Threaded->m_FillEvent.Wait();
        m_Threaded->m_FillEvent.Reset();
        if (thread.IsStopRequested()) break;
        // Stopped half-way: the posted deleter unlocks and ends the state.
        if (!FillPages(thread)) return 0;
    }
    // A stop ends the thread with the textures as they are: filled only
    // when a fill finished.
    m_Threaded->m_DoneEvent.Pulse();
    return 0;
}

bool PCSTexResource::FillPages(halde::HdThread& thread)
{
    FillDestinationPtr destination = halde::MakeRefCounted<FillDestination>();
    m_Threaded->m_DestinationEvent.Reset();
    Renderer::GetInstance().Call(new DestinationMaker(m_Threaded, destination));
    // The maker runs only on the game thread; a stop must not wait for it
    // (the game thread may be the one stopping this thread).
    if (!thread.IsStopRequested()) m_Threaded->m_DestinationEvent.Wait();
    if (thread.IsStopRequested()) {
        PostDestinationDeleter(std::move(destination), false);
        return false;
    }
    if (!destination->m_FlgLocked.load(std::memory_order_acquire)) return true;

    for (int index = 0; index < m_Table->GetEntryCount(); ++index) {
        const TexTable::Entry& entry = m_Table->GetEntry(index);
        std::vector<std::uint8_t> buffer(entry.GetRawPageSize());
        for (int page = 0; page < entry.GetPageCount(); ++page) {
            if (thread.IsStopRequested()) {
                PostDestinationDeleter(std::move(destination), false);
                return false;
            }
            halde::platform::TextureBase* texture = destination->GetTexture(index, page);
            if (texture) {
                TexTable::DecodePage(entry, page, buffer.data());
                CopyPage(entry, buffer.data(), *texture);
            }
            std::this_thread::yield();
        }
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
