#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "middleware/uikit/FileOpener.h"
#include "middleware/uikit/Loader.h"
#include "middleware/uikit/Log.h"
#include "middleware/uikit/MovieView.h"
#include "tools/png/PngImage.h"

#include <unistd.h>

namespace uikit_test {

// The bytes of a PNG file of the image.
inline std::string PngBytes(const application::PngImage& image)
{
    const auto path = std::filesystem::temp_directory_path() / ("uikit_image_" + std::to_string(::getpid()) + ".png");
    std::string error;
    if (!application::PngImage::Save(path.string(), image, error)) return {};
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    return bytes;
}

// A 1 x 1 grey PNG.
inline std::string TinyPng() { return PngBytes({1, 1, application::PngImage::Layout::kGrey, {128}}); }

// A file whose bytes are held in memory.
class MemoryFile final : public middleware::uikit::File {
public:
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
        if (!m_FlgValid) return -1;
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

// Keeps every message with its kind.
class RecordingLog final : public middleware::uikit::Log {
public:
    void LogMessageVarg(int kind, const char* format, std::va_list args) override
    {
        char text[2048];
        std::vsnprintf(text, sizeof text, format, args);
        std::lock_guard lock(m_Mutex);
        m_Lines.emplace_back(kind, text);
    }
    std::vector<std::pair<int, std::string>> GetLines() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Lines;
    }
    // The lines of kind that contain text.
    int Count(int kind, const std::string& text) const
    {
        std::lock_guard lock(m_Mutex);
        return static_cast<int>(std::count_if(m_Lines.begin(), m_Lines.end(), [&](const auto& line) {
            return line.first == kind && line.second.find(text) != std::string::npos;
        }));
    }
    void Clear()
    {
        std::lock_guard lock(m_Mutex);
        m_Lines.clear();
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<std::pair<int, std::string>> m_Lines;
};

// A loader over memory files with a recording log.
struct KitFixture {
    KitFixture()
        : m_Opener(halde::MakeRefCounted<MemoryFileOpener>()), m_Log(halde::MakeRefCounted<RecordingLog>()),
          m_Loader(m_Opener, nullptr, nullptr)
    {
        m_Loader.SetState(middleware::uikit::kStateLog, m_Log);
    }

    halde::HdRefCountablePtr<middleware::uikit::MovieView> Play(const std::string& text,
                                                                const std::string& path = "ui/test.gfx")
    {
        m_Opener->Add(path, text);
        auto def = m_Loader.CreateMovie(path, 0x62);
        return def ? def->CreateInstance(false) : nullptr;
    }

    halde::HdRefCountablePtr<MemoryFileOpener> m_Opener;
    halde::HdRefCountablePtr<RecordingLog> m_Log;
    middleware::uikit::Loader m_Loader;
};

} // namespace uikit_test
