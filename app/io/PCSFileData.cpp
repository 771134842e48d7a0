#include "app/io/PCSFileData.h"

#include "app/core/Renderer.h"
#include "app/io/IOJobQueue.h"
#include "app/io/PCSContainerReader.h"
#include "app/io/PCSImageDrawer.h"
#include "app/io/PCSTexResource.h"
#include "halde/HdDebuggerLog.h"

namespace application {

PCSFileData::PCSFileData(halde::HdRefCountablePtr<pcsdata_detail::TexTable> table,
                         halde::HdRefCountablePtr<pcsdata_detail::PCSImageData> images)
    : m_TexTable(std::move(table)),
      m_ImageData(std::move(images)),
      m_SharedDrawerState(halde::MakeRefCounted<SharedDrawerState>())
{
}

PCSFileData::~PCSFileData() = default;

halde::HdRefCountablePtr<PCSFileData::ImageDrawer> PCSFileData::GetImageDrawer(int priorityDrop)
{
    halde::HdLockGuard guard(m_SharedDrawerState->m_Lock);
    if (m_SharedDrawerState->m_Drawer) {
        if (auto* alive = m_SharedDrawerState->m_Drawer->Lock()) {
            return halde::HdRefCountablePtr<ImageDrawer>(static_cast<ImageDrawer*>(alive), halde::kAdoptRef);
        }
    }
    auto textures = halde::MakeRefCounted<pcsdata_detail::PCSTexResource>(m_TexTable, priorityDrop);
    auto drawer = halde::MakeRefCounted<ImageDrawer>(m_SharedDrawerState, m_ImageData, std::move(textures));
    m_SharedDrawerState->m_Drawer = drawer->MakeWeakRef();
    return drawer;
}

halde::HdRefCountablePtr<FileContentsBase> PCSFileData::DeferredTextureLoader::Load(GFile& file)
{
    return ReadContainer(file);
}

halde::HdRefCountablePtr<PCSFileData> PCSFileData::DeferredTextureLoader::ReadContainer(GFile& file)
{
    pcsdata_detail::PCSContainerReader reader(file, *this, Renderer::GetInstance().GetMaxTextureSize());
    if (!reader.Read()) {
        halde::DebugLogPrintf("> PCSFileData: ReadContainer: \"%.200s\" fails to load: %s\n",
                              file.GetFilePath().c_str(), reader.GetError().c_str());
        return nullptr;
    }
    auto images = halde::MakeRefCounted<pcsdata_detail::PCSImageData>(reader.TakeImages(), reader.TakeVertices());
    return halde::MakeRefCounted<PCSFileData>(reader.TakeTable(), std::move(images));
}

halde::HdRefCountablePtr<FileContentsBase> PCSFileData::Loader::GiveUp(GFile& file)
{
    halde::DebugLogPrintf("> PCSFileData: Loader: \"%.200s\": given up before its textures were filled\n",
                          file.GetFilePath().c_str());
    return nullptr;
}

halde::HdRefCountablePtr<FileContentsBase> PCSFileData::Loader::Load(GFile& file)
{
    halde::HdRefCountablePtr<PCSFileData> data = ReadContainer(file);
    if (!data) return nullptr;
    data->m_ImageDrawer = data->GetImageDrawer(kPriorityDrop);
    pcsdata_detail::PCSTexResource& textures = data->m_ImageDrawer->GetTexResource();
    IOJobQueue& queue = IOJobQueue::GetInstance();
    // The wait looks at the fill state under the done event's lock, so a
    // fill that ends between a look and the wait ends the wait at once. The
    // steps only bound how late a cancel or an abandoned load is seen.
    for (;;) {
        if (textures.WaitForFill(kWaitStepMilliseconds)) {
            if (textures.GetFillState() == pcsdata_detail::PCSTexResource::kFilled) break;
            // Textures stopped before they were filled (the game thread
            // has ended) are never filled: give up at once.
            if (textures.IsStopped()) return GiveUp(file);
            // Filled, then asked to fill again (a device reset): wait on.
            continue;
        }
        // A cancel, a shut-down queue or a load nobody waits for any more
        // gives the load up: the file would otherwise read as loaded with
        // textures that were never filled.
        if (ShouldGiveUp() || queue.IsShutDown()) return GiveUp(file);
    }
    return data;
}

} // namespace application
