#pragma once

#include <cassert>

#include "app/io/FileContentsBase.h"
#include "app/io/PollStateInterface.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// A holder of one load: a strong reference to its poll state that also
// counts as one pending holder, so that a load whose holders all let go is
// abandoned. Used on one thread at a time (the game thread in practice).
//
// The usual road: a caller keeps the reference from
// FileContentsRegistry::Load<FileData> and each frame calls Poll; when its
// contents reference turns non-null the load is done (and this reference is
// reset), when GetState reads kPollStateFailed it has failed.
class FileContentsRef {
public:
    using PollStateInterface = filecontents_detail::PollStateInterface;

    FileContentsRef() noexcept = default;
    // Takes a strong reference, then a pending hold.
    explicit FileContentsRef(PollStateInterface* state) { Assign(state); }
    FileContentsRef(const FileContentsRef& other) { Assign(other.Get()); }
    FileContentsRef(FileContentsRef&& other) noexcept : m_State(std::move(other.m_State)) {}
    FileContentsRef& operator=(const FileContentsRef& other)
    {
        Assign(other.Get());
        return *this;
    }
    FileContentsRef& operator=(FileContentsRef&& other) noexcept;
    ~FileContentsRef() { Reset(); }

    // Gives up the pending hold, then the strong reference.
    void Reset() noexcept;
    // Takes the new state (strong reference, then pending hold) before
    // dropping the old one.
    void Assign(PollStateInterface* state);

    PollStateInterface* Get() const noexcept { return m_State.Get(); }
    PollStateInterface* operator->() const noexcept { return m_State.Get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(m_State); }

    // The load's state, 1 to 4; 0 for an empty reference.
    int GetState() const { return m_State ? m_State->GetState() : 0; }

    // Hands out the contents once loaded: stores them in `contents` and
    // resets this reference. Otherwise leaves both unchanged. T is the
    // content type the load was requested with.
    template <class T>
    void Poll(halde::HdRefCountablePtr<T>& contents)
    {
        halde::HdRefCountablePtr<FileContentsBase> taken;
        PollContents(taken);
        if (!taken) return;
        assert(taken->Describe().m_ContentType == T::kContentType);
        contents = halde::HdRefCountablePtr<T>(static_cast<T*>(taken.Detach()), halde::kAdoptRef);
    }

private:
    void PollContents(halde::HdRefCountablePtr<FileContentsBase>& contents);

    halde::HdRefCountablePtr<PollStateInterface> m_State;
};

} // namespace application
