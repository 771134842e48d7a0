/*
 * Keeps every strong reference paired with one pending hold, across moves, resets and polling.
 */
#include "app/io/FileContentsRef.h"

#include <utility>

#include "app/io/FileContentsRegistry.h"

namespace application {

FileContentsRef& FileContentsRef::operator=(FileContentsRef&& other) noexcept
{
    if (this != &other) {
        Reset();
        // The hold moves along with the pointer, so neither count changes.
        m_State = std::move(other.m_State);
    }
    return *this;
}

void FileContentsRef::Reset() noexcept
{
    // The local reference keeps the state alive while its hold is released.
    halde::HdRefCountablePtr<PollStateInterface> state = std::move(m_State);
    if (state) state->ReleasePending();
}

void FileContentsRef::Assign(PollStateInterface* state)
{
    halde::HdRefCountablePtr<PollStateInterface> added(state);
    // Adding first means that reassigning the same state never drops its last hold.
    if (added) added->AddPending();
    halde::HdRefCountablePtr<PollStateInterface> previous = std::exchange(m_State, std::move(added));
    if (previous) previous->ReleasePending();
}

void FileContentsRef::PollContents(halde::HdRefCountablePtr<FileContentsBase>& contents)
{
    FileContentsRegistry::GetInstance().TakeLoaded(*this, contents);
    if (contents) Reset();
}

} // namespace application
