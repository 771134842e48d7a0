/*
 * Gives the uikit tests PNG bytes made on the spot, a log that remembers its messages, and a
 * fixture that joins that log to a loader over files held in memory. A test hands KitFixture::Play
 * a text, which is stored in the memory opener under a path, loaded back by that path and returned
 * as a movie instance. What the loader logs lands in m_Log, where the test reads or counts it.
 */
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
#include "MemoryFileOpener.h"
#include "middleware/uikit/Loader.h"
#include "middleware/uikit/Log.h"
#include "middleware/uikit/MovieView.h"
#include "tools/png/PngImage.h"

#include <unistd.h>

namespace uikit_test {

// The bytes of a PNG file of the image.
inline std::string PngBytes(const application::PngImage& image)
{
    // The process id in the name keeps test programs that run at the same time from overwriting
    // each other's file.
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

// Keeps every message with its kind.
class RecordingLog final : public middleware::uikit::Log {
public:
    void LogMessageVarg(int kind, const char* format, std::va_list args) override
    {
        // A message longer than 2047 characters is cut to fit. The formatting needs no lock, as
        // the buffer is local to the call.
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
        // Null when no movie was created from the text, so a test checks the result before using
        // it.
        return def ? def->CreateInstance(false) : nullptr;
    }

    // Stands before m_Loader because members are built in this order and the loader's constructor
    // is given m_Opener.
    halde::HdRefCountablePtr<MemoryFileOpener> m_Opener;
    halde::HdRefCountablePtr<RecordingLog> m_Log;
    middleware::uikit::Loader m_Loader;
};

} // namespace uikit_test
