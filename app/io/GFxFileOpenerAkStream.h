#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/io/GFileAkStream.h"
#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/FileOpener.h"

namespace application {

// The UI kit's file opener (loader state kind 10), under the name the
// program uses.
using GFxFileOpener = middleware::uikit::FileOpener;

// The program's file opener. It opens data files read-only, in binary mode,
// relative to the data folder, which the program makes its current directory
// at start. Paths come from scripts and data files, so it refuses those that
// could reach outside that folder: absolute paths, paths with a ".."
// component and paths that a symbolic link leads outside the folder open as
// files that are not valid, with error 4098, and the refusal is logged.
class GFxFileOpenerAkStream final : public GFxFileOpener {
public:
    // Start-up makes one of each: 49 for the UI kit's loader, 48 for the
    // file contents registry.
    static constexpr std::uint8_t kPriorityUiLoader = 49;
    static constexpr std::uint8_t kPriorityFileContents = 48;
    // The longest path that opens; longer ones are not found.
    static constexpr std::size_t kMaxPathLength = 1023;

    static halde::HdRefCountablePtr<GFxFileOpenerAkStream> Create(std::uint8_t priority);

    explicit GFxFileOpenerAkStream(std::uint8_t priority) noexcept : m_Priority(priority) {}

    halde::HdRefCountablePtr<GFile> OpenFile(const std::string& path) override;
    // Files are never treated as changed: always 0.
    std::int64_t GetFileModifyTime(const std::string&) override { return 0; }

    std::uint8_t GetPriority() const noexcept { return m_Priority; }

    // Why a path may not be opened, or null when it may.
    static const char* FindPathRefusal(std::string_view path) noexcept;
    // Whether the existing file at path (relative to the data folder, the
    // current directory) resolves, through symbolic links, to a place
    // outside that folder.
    static bool IsOutsideDataFolder(const std::string& path);

private:
    std::uint8_t m_Priority;
};

} // namespace application
