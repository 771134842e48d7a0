/*
 * Opens data files for the UI kit after vetting the path in two steps. The text of the path is
 * judged first, without touching the disk; only a path that passes is then resolved through its
 * symbolic links. A refused path still yields a file object, so callers must look at its validity
 * and error code, not for null.
 */
#include "app/io/GFxFileOpenerAkStream.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include "halde/HdDebuggerLog.h"

namespace application {

halde::HdRefCountablePtr<GFxFileOpenerAkStream> GFxFileOpenerAkStream::Create(std::uint8_t priority)
{
    return halde::MakeRefCounted<GFxFileOpenerAkStream>(priority);
}

const char* GFxFileOpenerAkStream::FindPathRefusal(std::string_view path) noexcept
{
    if (path.size() > kMaxPathLength) return "path too long";
    if (!path.empty() && path.front() == '/') return "absolute path";
    // Every '/'-separated component is looked at; a ".." anywhere could climb
    // out of the data folder.
    std::size_t start = 0;
    // Running while start equals the size includes the last component: "a/.." is refused at start
    // 2, while "a..b" passes.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return "\"..\" component";
        start = end + 1;
    }
    return nullptr;
}

namespace {

// The path with every symbolic link resolved, or empty when it does not
// exist.
std::string ResolvePath(const char* path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path, nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

} // namespace

bool GFxFileOpenerAkStream::IsOutsideDataFolder(const std::string& path)
{
    const std::string target = ResolvePath(path.c_str());
    // A missing file fails to open on its own.
    if (target.empty()) return false;
    const std::string folder = ResolvePath(".");
    if (folder.empty()) return true;
    if (folder == "/") return false;
    // The character after the prefix must be a slash: with the folder "/data", "/data/x" is inside
    // but "/data2/x" is not. The folder itself counts as outside.
    return !(target.size() > folder.size() && target.compare(0, folder.size(), folder) == 0 &&
             target[folder.size()] == '/');
}

halde::HdRefCountablePtr<GFile> GFxFileOpenerAkStream::OpenFile(const std::string& path)
{
    auto file = halde::MakeRefCounted<GFileAkStream>(path, m_Priority);
    const char* refusal = FindPathRefusal(path);
    if (!refusal && IsOutsideDataFolder(path)) refusal = "a symbolic link leads outside the data folder";
    if (refusal) {
        halde::DebugLogPrintf("> GFxFileOpenerAkStream: OpenFile: refused (%s): %.200s\n", refusal, path.c_str());
        file->Refuse(path.size() > kMaxPathLength ? GFile::kErrorFileNotFound : GFile::kErrorAccessDenied);
        return file;
    }
    // The result is not needed here: a failed open leaves its error code in the file.
    file->OpenForReading();
    return file;
}

} // namespace application
