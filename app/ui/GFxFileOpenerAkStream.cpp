/*
 * Opens files for the kit by relative path, checking each path before the file is touched.
 * OpenFile makes the file object first, so a refused path still yields an object, one that carries
 * an error code.
 */
#include "app/ui/GFxFileOpenerAkStream.h"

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
    // The bound is inclusive so that an empty last component is visited too. For "a/../b" the
    // components are "a" and then "..", which is refused; "a..b" is one component and passes.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return "\"..\" component";
        start = end + 1;
    }
    return nullptr;
}

halde::HdRefCountablePtr<GFile> GFxFileOpenerAkStream::OpenFile(const std::string& path)
{
    auto file = halde::MakeRefCounted<GFileAkStream>(path, m_Priority);
    if (const char* refusal = FindPathRefusal(path)) {
        halde::DebugLogPrintf("> GFxFileOpenerAkStream: OpenFile: refused (%s): %.200s\n", refusal, path.c_str());
        // Only the length refusal reports "not found"; absolute and ".." paths report "access
        // denied".
        file->Refuse(path.size() > kMaxPathLength ? GFile::kErrorFileNotFound : GFile::kErrorAccessDenied);
        return file;
    }
    file->OpenForReading();
    return file;
}

} // namespace application
