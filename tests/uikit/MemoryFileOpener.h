/*
 * Serves files to the kit from a map of strings instead of a disk. MemoryFileOpener looks a path
 * up and wraps a copy of its text in a MemoryFile, which can only be read forward from the start.
 * A path that was not added still yields a file object, but an invalid one, so callers must ask
 * IsValid rather than test for null.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/File.h"
#include "middleware/uikit/FileOpener.h"

// Movie files held in memory, for the kit's tests and its fuzz targets.
namespace uikit_test {

// A file whose bytes are held in memory.
class MemoryFile final : public middleware::uikit::File {
public:
    // A null text marks a file that was not found: it is empty, reports kErrorFileNotFound and
    // fails each Read. An empty but non-null text is a valid file of length 0.
    MemoryFile(std::string path, const std::string* text) : m_Path(std::move(path)), m_Text(text ? *text : ""), m_FlgValid(text != nullptr) {}
    const std::string& GetFilePath() const override { return m_Path; }
    bool IsValid() const override { return m_FlgValid; }
    bool IsWritable() const override { return false; }
    std::int32_t Tell() override { return static_cast<std::int32_t>(m_Position); }
    std::int64_t LTell() override { return static_cast<std::int64_t>(m_Position); }
    std::int32_t GetLength() const override { return static_cast<std::int32_t>(m_Text.size()); }
    std::int64_t LGetLength() const override { return static_cast<std::int64_t>(m_Text.size()); }
    int GetErrorCode() const override { return m_FlgValid ? kErrorNone : kErrorFileNotFound; }
    std::int32_t Write(const std::uint8_t*, std::int32_t) override { return -1; }
    std::int32_t Read(std::uint8_t* buffer, std::int32_t count) override
    {
        if (!m_FlgValid || count < 0) return -1;
        // m_Position never passes the size, so the subtraction cannot wrap. With 10 bytes, reads
        // of 8 return 8, then 2, then 0 at the end; -1 is kept for errors.
        const std::size_t n = std::min(static_cast<std::size_t>(count), m_Text.size() - m_Position);
        std::memcpy(buffer, m_Text.data() + m_Position, n);
        m_Position += n;
        return static_cast<std::int32_t>(n);
    }
    std::int32_t SkipBytes(std::int32_t) override { return 0; }
    std::int32_t BytesAvailable() override { return static_cast<std::int32_t>(m_Text.size() - m_Position); }
    bool Flush() override { return false; }
    std::int32_t Seek(std::int32_t, int) override { return -1; }
    std::int64_t LSeek(std::int64_t, int) override { return -1; }
    bool ChangeSize(std::int32_t) override { return false; }
    std::int32_t CopyFromStream(File&, std::int32_t) override { return -1; }
    bool Close() override { return true; }

private:
    std::string m_Path;
    std::string m_Text;
    bool m_FlgValid;
    std::size_t m_Position = 0;
};

// Files by path; any thread may open them once they are added.
class MemoryFileOpener final : public middleware::uikit::FileOpener {
public:
    // Adding a path again replaces its text; files already open keep their own copy. This changes
    // the map without a lock, so it must not run while another thread opens files.
    void Add(const std::string& path, std::string text) { m_Files[path] = std::move(text); }
    halde::HdRefCountablePtr<middleware::uikit::File> OpenFile(const std::string& path) override
    {
        const auto found = m_Files.find(path);
        return halde::MakeRefCounted<MemoryFile>(path, found == m_Files.end() ? nullptr : &found->second);
    }
    std::int64_t GetFileModifyTime(const std::string&) override { return 0; }

private:
    std::map<std::string, std::string> m_Files;
};

} // namespace uikit_test
