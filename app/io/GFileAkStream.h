#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "middleware/uikit/File.h"

namespace application {

// The UI kit's file interface, under the name the program's file loaders
// use.
using GFile = middleware::uikit::File;

// A read-only file of the program's data, read through the C library's
// stream functions in binary mode. Its length is measured once, when it is
// opened; later growth of the file is not seen.
class GFileAkStream final : public GFile {
public:
    GFileAkStream(std::string path, std::uint8_t priority);
    ~GFileAkStream() override;
    GFileAkStream(const GFileAkStream&) = delete;
    GFileAkStream& operator=(const GFileAkStream&) = delete;

    // Opens the path relative to the current directory. Only regular files
    // open: a directory, a pipe or a device reports itself not found, so a
    // stray path can neither block the reading thread nor claim a bogus size.
    // Returns whether the file is open.
    bool OpenForReading();
    // Leaves the file unopened with the given error code.
    void Refuse(int errorCode) noexcept { m_ErrorCode = errorCode; }

    const std::string& GetFilePath() const override { return m_Path; }
    bool IsValid() const override { return m_Handle != nullptr; }
    bool IsWritable() const override { return false; }
    std::int32_t Tell() override;
    std::int64_t LTell() override;
    std::int32_t GetLength() const override { return static_cast<std::int32_t>(m_Length); }
    std::int64_t LGetLength() const override { return m_Length; }
    int GetErrorCode() const override { return m_ErrorCode; }
    std::int32_t Write(const std::uint8_t* buffer, std::int32_t count) override;
    std::int32_t Read(std::uint8_t* buffer, std::int32_t count) override;
    std::int32_t SkipBytes(std::int32_t count) override;
    // These files cannot tell: they keep no status of the stream.
    std::int32_t BytesAvailable() override { return -1; }
    bool Flush() override { return false; }
    std::int32_t Seek(std::int32_t offset, int origin) override { return static_cast<std::int32_t>(LSeek(offset, origin)); }
    // Always returns 0, not the new position; an unknown origin does not move.
    std::int64_t LSeek(std::int64_t offset, int origin) override;
    bool ChangeSize(std::int32_t) override { return false; }
    std::int32_t CopyFromStream(GFile&, std::int32_t) override { return -1; }
    bool Close() override;

    std::uint8_t GetPriority() const noexcept { return m_Priority; }
    // The position as last asked of the C library (or the length after open).
    std::int64_t GetLastKnownPosition() const noexcept { return m_Position; }

private:
    std::string m_Path;
    // Copied from the opener; kept, never read.
    std::uint8_t m_Priority;
    int m_ErrorCode = kErrorNone;
    std::int64_t m_Length = 0;
    std::int64_t m_Position = 0;
    std::FILE* m_Handle = nullptr;
};

} // namespace application
