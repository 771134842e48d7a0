#include "app/io/FileContentsRegistry.h"

#include <iterator>

#include "app/io/IOJobQueue.h"
#include "app/io/QueuedPollState.h"

namespace application {

using filecontents_detail::PollStateInterface;
using filecontents_detail::QueuedPollState;

FileContentsRegistry& FileContentsRegistry::GetInstance()
{
    static FileContentsRegistry instance;
    return instance;
}

FileContentsRegistry::~FileContentsRegistry() = default;

void FileContentsRegistry::Sweep()
{
    for (auto it = m_Entries.begin(); it != m_Entries.end();) {
        it = it->second->IsAlive() ? std::next(it) : m_Entries.erase(it);
    }
}

FileContentsRef FileContentsRegistry::Request(const std::string& path, std::unique_ptr<FileLoaderBase> loader)
{
    if (!loader) return {};
    halde::HdLockGuard guard(m_Lock);
    Sweep();
    FileLoadKey key{path, loader->GetContentType()};

    if (auto found = m_Entries.find(key); found != m_Entries.end()) {
        auto* shared = static_cast<PollStateInterface*>(found->second->Lock());
        if (shared) {
            const halde::HdRefCountablePtr<PollStateInterface> strong(shared, halde::kAdoptRef);
            // The temporary pending hold keeps a live load from being
            // abandoned between reading its state and handing it out.
            shared->AddPending();
            if (shared->GetState() != kPollStateFailed) {
                FileContentsRef result(shared);
                shared->ReleasePending();
                return result;
            }
            // A failed load is never shared; its entry stays until it dies,
            // and each request meanwhile loads on its own.
            shared->ReleasePending();
        }
    }

    auto state = halde::MakeRefCounted<QueuedPollState>(key);
    loader->SetPollState(state);
    loader->SetFileOpener(m_FileOpener);
    m_Entries.try_emplace(std::move(key), state->MakeWeakRef());
    IOJobQueue::GetInstance().Enqueue(std::move(loader));
    return FileContentsRef(state.Get());
}

void FileContentsRegistry::TakeLoaded(FileContentsRef state, halde::HdRefCountablePtr<FileContentsBase>& contents)
{
    {
        halde::HdLockGuard guard(m_Lock);
        contents = nullptr;
        if (state && state->GetState() == kPollStateLoaded) contents = state->GetContents();
        if (contents) m_Entries.try_emplace(contents->Describe(), contents->MakeWeakRef());
    }
    // The argument's pending hold and strong reference go after the lock.
    state.Reset();
}

void FileContentsRegistry::SetFileOpener(halde::HdRefCountablePtr<GFxFileOpener> opener)
{
    halde::HdLockGuard guard(m_Lock);
    m_FileOpener = std::move(opener);
}

halde::HdRefCountablePtr<GFxFileOpener> FileContentsRegistry::GetFileOpener()
{
    halde::HdLockGuard guard(m_Lock);
    return m_FileOpener;
}

int FileContentsRegistry::GetEntryCount()
{
    halde::HdLockGuard guard(m_Lock);
    return static_cast<int>(m_Entries.size());
}

} // namespace application
