#pragma once

#include "app/io/FileContentsBase.h"
#include "app/io/FileLoaderBase.h"
#include "app/io/PCSImageData.h"
#include "app/io/TexTable.h"
#include "app/io/ThreadSafeWeakSupportRefCountable.h"
#include "halde/HdAtomicInt.h"
#include "halde/HdRecursiveLock.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"

namespace application {

// A loaded sprite container: its texture table, with the pages still in file
// form, and its images, expanded into vertices. Its textures are made and
// filled by the image drawer, which is shared by all users of the container
// while any of them holds it.
//
//   FileContentsRef ref = FileContentsRegistry::GetInstance().Load<PCSFileData>("stage/_panel.pcs");
//   ... poll; then: drawer = data->GetImageDrawer(0); drawer->DrawImage(device, index, matrix);
class PCSFileData final : public FileContentsBase {
public:
    static constexpr ContentTypeToken kContentType = "PCSFileData";

    class DeferredTextureLoader;
    class Loader;
    class ImageDrawer;
    class SharedDrawerState;

    PCSFileData(halde::HdRefCountablePtr<pcsdata_detail::TexTable> table,
                halde::HdRefCountablePtr<pcsdata_detail::PCSImageData> images);
    ~PCSFileData() override;

    // The container's drawer, made with its texture resource on the first
    // request while no other drawer lives. Any thread. The textures are
    // filled by the I/O worker pool; `priorityDrop` is no longer used.
    halde::HdRefCountablePtr<ImageDrawer> GetImageDrawer(int priorityDrop);

    const pcsdata_detail::TexTable& GetTexTable() const { return *m_TexTable; }
    const pcsdata_detail::PCSImageData& GetImageData() const { return *m_ImageData; }
    int GetImageCount() const { return m_ImageData->GetImageCount(); }
    // The drawer the file holds for its whole life (loaded by Loader), or null.
    ImageDrawer* GetOwnImageDrawer() const { return m_ImageDrawer.Get(); }

private:
    halde::HdRefCountablePtr<pcsdata_detail::TexTable> m_TexTable;
    halde::HdRefCountablePtr<pcsdata_detail::PCSImageData> m_ImageData;
    halde::HdRefCountablePtr<SharedDrawerState> m_SharedDrawerState;
    halde::HdRefCountablePtr<ImageDrawer> m_ImageDrawer;
};

// Where a container finds its live drawer. The drawer is held weakly: a
// drawer whose last reference is going away is never handed out again.
class PCSFileData::SharedDrawerState final
    : public halde::HdRefCountable<SharedDrawerState, halde::HdAtomicInt>,
      public halde::SmallObject {
public:
    halde::HdRecursiveLock m_Lock;
    filecontents_detail::ThreadSafeWeakSupportRefCountable::WeakRef m_Drawer;
};

// Reads the container; its textures are made when the first drawer is
// requested. A bad file fails the load with a message naming the file and
// what is wrong with it.
class PCSFileData::DeferredTextureLoader : public FileLoader<PCSFileData> {
public:
    halde::HdRefCountablePtr<FileContentsBase> Load(GFile& file) override;
    // The parsed container, or null.
    virtual halde::HdRefCountablePtr<PCSFileData> ReadContainer(GFile& file);
};

// Reads the container, makes its drawer at once and waits on the I/O thread
// until its textures are filled, so the file is ready to draw when its load
// reads as loaded. The file keeps that drawer for its whole life.
class PCSFileData::Loader final : public DeferredTextureLoader {
public:
    // How often the wait looks at the queue's paused and shut-down states
    // (the end of the fill itself ends the wait at once).
    static constexpr std::int64_t kWaitStepMilliseconds = 100;
    // Kept for GetImageDrawer, whose fills no longer run on a thread of
    // their own.
    static constexpr int kPriorityDrop = 1;

    halde::HdRefCountablePtr<FileContentsBase> Load(GFile& file) override;

private:
    // Logs that the load is given up; null.
    static halde::HdRefCountablePtr<FileContentsBase> GiveUp(GFile& file);
};

} // namespace application
