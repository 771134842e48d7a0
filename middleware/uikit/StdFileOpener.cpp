/*
 * Opens files for reading below one root directory. OpenFile passes the requested path through
 * Confine, which yields a resolved location or an empty string, and wraps the result in a StdFile
 * that keeps the requested path as its name. Refusal and failure to open look the same to the
 * caller: a File object without a handle. The operations that would change a file report failure.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "middleware/uikit/FileOpener.h"

namespace middleware::uikit {

namespace {

// A read-only file of the C library, as the kit's default opener gives it.
class StdFile final : public File {
public:
    // Opens the file at location (nothing when it is empty), known by path.
    StdFile(std::string path, const std::string& location)
        : m_Path(std::move(path)), m_Handle(location.empty() ? nullptr : std::fopen(location.c_str(), "rb"))
    {
        if (!m_Handle) return;
        // The length is measured once, here, and the position put back to the start. If opening
        // failed, it stays 0.
        std::fseek(m_Handle, 0, SEEK_END);
        m_Length = std::ftell(m_Handle);
        std::fseek(m_Handle, 0, SEEK_SET);
    }
    ~StdFile() override { Close(); }

    const std::string& GetFilePath() const override { return m_Path; }
    bool IsValid() const override { return m_Handle != nullptr; }
    bool IsWritable() const override { return false; }
    std::int32_t Tell() override { return static_cast<std::int32_t>(LTell()); }
    std::int64_t LTell() override { return m_Handle ? std::ftell(m_Handle) : -1; }
    std::int32_t GetLength() const override { return static_cast<std::int32_t>(m_Length); }
    std::int64_t LGetLength() const override { return m_Length; }
    int GetErrorCode() const override { return m_Handle ? kErrorNone : kErrorFileNotFound; }
    std::int32_t Write(const std::uint8_t*, std::int32_t) override { return -1; }
    std::int32_t Read(std::uint8_t* buffer, std::int32_t count) override
    {
        if (!m_Handle || count < 0) return -1;
        // Near the end of the file this gives fewer bytes than asked for, and 0 at the end.
        return static_cast<std::int32_t>(std::fread(buffer, 1, static_cast<std::size_t>(count), m_Handle));
    }
    std::int32_t SkipBytes(std::int32_t count) override
    {
        // The result is the distance really moved, taken from the positions before and after;
        // without a handle both are -1 and it is 0.
        const std::int64_t before = LTell();
        LSeek(count, kSeekFromCurrent);
        return static_cast<std::int32_t>(LTell() - before);
    }
    std::int32_t BytesAvailable() override { return static_cast<std::int32_t>(m_Length - LTell()); }
    bool Flush() override { return false; }
    std::int32_t Seek(std::int32_t offset, int origin) override { return static_cast<std::int32_t>(LSeek(offset, origin)); }
    std::int64_t LSeek(std::int64_t offset, int origin) override
    {
        // The origin is used as an index into kOrigins below, so it must be checked first.
        if (!m_Handle || origin < kSeekFromStart || origin > kSeekFromEnd) return -1;
        constexpr int kOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        std::fseek(m_Handle, static_cast<long>(offset), kOrigins[origin]);
        // Reports where the file stands now, so a seek that failed shows as an unchanged position.
        return LTell();
    }
    bool ChangeSize(std::int32_t) override { return false; }
    std::int32_t CopyFromStream(File&, std::int32_t) override { return -1; }
    bool Close() override
    {
        if (m_Handle) std::fclose(m_Handle);
        m_Handle = nullptr;
        return true;
    }

private:
    std::string m_Path;
    std::FILE* m_Handle;
    std::int64_t m_Length = 0;
};

// Where path leads under root, with every symbolic link followed; empty when
// it leads elsewhere or nowhere. Absolute paths and ".." are refused before
// any look-up.
std::string Confine(const std::string& root, const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path relative(path);
    // On Windows a path such as "C:name" has a root name without being absolute, hence the
    // separate root check.
    if (path.empty() || relative.is_absolute() || relative.has_root_path()) return {};
    if (std::any_of(relative.begin(), relative.end(), [](const fs::path& part) { return part == ".."; })) return {};
    std::error_code error;
    const fs::path base = fs::canonical(root.empty() ? fs::current_path(error) : fs::path(root), error);
    if (error) return {};
    // canonical fails for a target that does not exist, so a missing file ends here with an empty
    // result.
    const fs::path target = fs::canonical(base / relative, error);
    if (error) return {};
    // Compares whole path components, not characters: with base /data/ui, the target /data/ui2/a
    // differs at the second name and is refused, though the strings share a prefix. The base
    // itself is refused too, as nothing is left after it.
    const auto [baseEnd, targetAt] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    if (baseEnd != base.end() || targetAt == target.end()) return {};
    return target.string();
}

} // namespace

halde::HdRefCountablePtr<File> StdFileOpener::OpenFile(const std::string& path)
{
    // Callers must ask IsValid: a refused or missing path still gives an object, with the error
    // kErrorFileNotFound.
    return halde::MakeRefCounted<StdFile>(path, Confine(m_Root, path));
}

} // namespace middleware::uikit
