#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/File.h"
#include "middleware/uikit/State.h"

namespace middleware::uikit {

// The loader's file opener (state kind 10): every movie file is opened
// through it, on the thread that loads the movie.
class FileOpener : public State {
public:
    static constexpr int kStateKind = kStateFileOpener;

    FileOpener() noexcept : State(kStateKind) {}

    // A new file; a file that cannot be opened may come back not valid or
    // as null.
    virtual halde::HdRefCountablePtr<File> OpenFile(const std::string& path) = 0;
    virtual std::int64_t GetFileModifyTime(const std::string& path) = 0;
};

// The kit's default opener: files opened read-only through the C library,
// confined to a root folder (by default the current folder when a file is
// opened). Absolute paths, ".." segments and paths whose symbolic links
// lead out of the root give a file that is not valid.
class StdFileOpener final : public FileOpener {
public:
    explicit StdFileOpener(std::string root = {}) : m_Root(std::move(root)) {}
    halde::HdRefCountablePtr<File> OpenFile(const std::string& path) override;
    std::int64_t GetFileModifyTime(const std::string&) override { return 0; }

private:
    std::string m_Root;
};

} // namespace middleware::uikit
