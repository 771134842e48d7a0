#pragma once

#include <cstdint>
#include <vector>

#include "app/io/FileContentsBase.h"
#include "app/io/FileLoadKey.h"
#include "app/io/IOJobBase.h"
#include "app/io/QueuedPollState.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// The I/O job that loads one file into contents of one type. The registry
// gives it its poll state and the file opener before it is queued; Run opens
// the file, lets Load make the contents and publishes them. A job that is
// deleted before it ran abandons its load.
class FileLoaderBase : public IOJobBase {
public:
    // Files are read in pieces of this size, so that a cancel or an
    // abandoned load stops within one piece.
    static constexpr std::int32_t kReadPieceSize = 1024 * 1024;

    ~FileLoaderBase() override;

    void Run() final;

    // Makes the contents from the opened file; null fails the load.
    virtual halde::HdRefCountablePtr<FileContentsBase> Load(GFile& file) = 0;
    virtual ContentTypeToken GetContentType() const = 0;

    // Resizes the buffer to `count` bytes and fills it front to back in
    // pieces of at most 1 MiB. A short read ends it with the buffer cut to
    // what was read; a read error, a paused queue or an abandoned load empties
    // it. Callers compare the resulting size with the length they expected.
    void ReadAll(GFile& file, std::int32_t count, std::vector<std::uint8_t>& buffer);

    // True when the loader is to give up at its next piece of work: the I/O
    // queue is paused (a cancel) or every holder has let go of the load.
    bool ShouldGiveUp() const;

    void SetPollState(halde::HdRefCountablePtr<filecontents_detail::QueuedPollState> state);
    void SetFileOpener(halde::HdRefCountablePtr<GFxFileOpener> opener);
    filecontents_detail::QueuedPollState* GetPollState() const noexcept { return m_PollState.Get(); }

protected:
    FileLoaderBase() = default;

private:
    halde::HdRefCountablePtr<filecontents_detail::QueuedPollState> m_PollState;
    halde::HdRefCountablePtr<GFxFileOpener> m_FileOpener;
};

// A loader of contents of type T, which names its token as T::kContentType.
template <class T>
class FileLoader : public FileLoaderBase {
public:
    ContentTypeToken GetContentType() const override { return T::kContentType; }
};

} // namespace application
