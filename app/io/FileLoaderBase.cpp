/*
 * Takes one load from queued to published or failed. Run claims the poll state, opens the path in
 * its key and hands the file to the subclass's Load, which can use ReadAll to read in pieces and
 * stop early. The poll state and opener must be set before Run.
 */
#include "app/io/FileLoaderBase.h"

#include <algorithm>

#include "app/io/IOJobQueue.h"

namespace application {

FileLoaderBase::~FileLoaderBase()
{
    // A job deleted before it ran (cancelled, shut down, or a duplicate
    // request) abandons its load.
    if (m_PollState) m_PollState->AbandonQueued();
}

void FileLoaderBase::SetPollState(halde::HdRefCountablePtr<filecontents_detail::QueuedPollState> state)
{
    m_PollState = std::move(state);
}

void FileLoaderBase::SetFileOpener(halde::HdRefCountablePtr<GFxFileOpener> opener)
{
    m_FileOpener = std::move(opener);
}

void FileLoaderBase::Run()
{
    // Without a poll state, or when loading cannot begin, the job ends without touching the file.
    if (!m_PollState || !m_PollState->BeginLoading()) return;
    const FileLoadKey key = m_PollState->Describe();
    if (!m_FileOpener) {
        m_PollState->MarkFailed();
        return;
    }
    halde::HdRefCountablePtr<GFile> file = m_FileOpener->OpenFile(key.m_Path);
    if (!file || !file->IsValid()) {
        m_PollState->MarkFailed();
        return;
    }
    halde::HdRefCountablePtr<FileContentsBase> contents = Load(*file);
    if (!contents) {
        m_PollState->MarkFailed();
        return;
    }
    contents->AttachKey(key);
    m_PollState->Publish(std::move(contents));
}

bool FileLoaderBase::ShouldGiveUp() const
{
    if (!m_PollState) return false;
    return IOJobQueue::GetInstance().IsPaused() || m_PollState->GetState() == kPollStateFailed;
}

void FileLoaderBase::ReadAll(GFile& file, std::int32_t count, std::vector<std::uint8_t>& buffer)
{
    // A negative count is treated as 0 and gives an empty buffer.
    const std::size_t total = static_cast<std::size_t>(std::max<std::int32_t>(count, 0));
    buffer.resize(total);
    std::size_t filled = 0;
    while (filled < total) {
        if (ShouldGiveUp()) break;
        // A count of 2.5 MiB is read as 1, 1 and 0.5 MiB.
        const auto piece = static_cast<std::int32_t>(std::min<std::size_t>(kReadPieceSize, total - filled));
        const std::int32_t read = file.Read(buffer.data() + filled, piece);
        if (read < 0) break;
        // A file object that claims more than it was asked for is not trusted.
        filled += static_cast<std::size_t>(std::min(read, piece));
        // A read of 0 bytes also ends here, keeping what came before.
        if (read < piece) {
            buffer.resize(filled);
            return;
        }
    }
    // Only a break leaves the buffer unfilled here; clearing it keeps a stopped read from passing
    // for a short file.
    if (filled < total) buffer.clear();
}

} // namespace application
