#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/io/FileContentsBase.h"
#include "app/io/FileContentsRef.h"
#include "app/io/FileLoadKey.h"
#include "app/io/FileLoaderBase.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "halde/HdRecursiveLock.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// Loads every data file on the I/O threads and shares live loads by path and
// content type. It holds loads only weakly: a file stays shared exactly as
// long as some holder keeps its load state (or its contents, once entered)
// alive; after that a request reads the file again. It is not a cache. A
// failed load is never shared: the next request loads afresh.
//
//   FileContentsRef ref = FileContentsRegistry::GetInstance().Load<FileData>("script/main.lua");
//   ... each frame: ref.Poll(data); if (data) done; else if (ref.GetState() == kPollStateFailed) failed;
class FileContentsRegistry {
public:
    static FileContentsRegistry& GetInstance();

    ~FileContentsRegistry();
    FileContentsRegistry(const FileContentsRegistry&) = delete;
    FileContentsRegistry& operator=(const FileContentsRegistry&) = delete;

    // Shares a live load of (path, the loader's content type), deleting the
    // loader unrun, or queues the loader as a new load. Any thread.
    FileContentsRef Request(const std::string& path, std::unique_ptr<FileLoaderBase> loader);

    template <class T>
    FileContentsRef Load(const std::string& path, std::unique_ptr<FileLoader<T>> loader)
    {
        return Request(path, std::move(loader));
    }
    // With the contents' own loader, T::Loader.
    template <class T>
    FileContentsRef Load(const std::string& path)
    {
        return Request(path, std::make_unique<typename T::Loader>());
    }

    // Sets `contents` to the load's contents when it is loaded, otherwise to
    // null. Handed-out contents then serve later requests of their key while
    // no other entry has it.
    void TakeLoaded(FileContentsRef state, halde::HdRefCountablePtr<FileContentsBase>& contents);

    // The opener every loader opens its file with; start-up installs it.
    void SetFileOpener(halde::HdRefCountablePtr<GFxFileOpener> opener);
    halde::HdRefCountablePtr<GFxFileOpener> GetFileOpener();

    // Entries, live or dead, not yet swept.
    int GetEntryCount();

private:
    using WeakRef = filecontents_detail::ThreadSafeWeakSupportRefCountable::WeakRef;

    FileContentsRegistry() = default;
    // Erases the entries whose objects have died.
    void Sweep();

    halde::HdRecursiveLock m_Lock;
    std::map<FileLoadKey, WeakRef> m_Entries;
    halde::HdRefCountablePtr<GFxFileOpener> m_FileOpener;
};

} // namespace application
