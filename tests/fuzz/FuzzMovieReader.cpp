// A UI movie file ("ui/<name>.gfx"): read and checked by the kit's loader,
// beside a small import it may name, then one view of it made and advanced a
// few frames with its scripts, and a path invoked, as the program plays a
// menu.
//
// Inputs that name the string library's pattern functions are not run: the
// limits of Lua's pattern matcher belong to the string library the states
// are given, not to the movie reader this target is about.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "middleware/uikit/Loader.h"
#include "middleware/uikit/Log.h"
#include "middleware/uikit/MovieView.h"

namespace {

// A file read from memory.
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
        if (!m_FlgValid || count < 0) return -1;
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

class DroppedLog final : public middleware::uikit::Log {
public:
    void LogMessageVarg(int, const char*, std::va_list) override {}
};

// Files by path, read from memory.
class Opener final : public middleware::uikit::FileOpener {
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

bool NamesPatterns(std::string_view text)
{
    for (const std::string_view word : {"find", "match", "gsub"}) {
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace middleware::uikit;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (NamesPatterns(text)) return -1;
    static Loader* const loader = [] {
        auto opener = halde::MakeRefCounted<Opener>();
        opener->Add("ui/parts.gfx", "return movie{width = 8, height = 8, root = sprite{},"
                                    " exports = {star = bitmap{url = \"img://star\", w = 4, h = 4}},"
                                    " fonts = {Parts = {file = \"font/parts.ttf\"}}}");
        auto* made = new Loader(opener, nullptr, nullptr);
        made->SetState(kStateLog, halde::MakeRefCounted<DroppedLog>());
        return made;
    }();
    static_cast<Opener*>(loader->GetFileOpener().Get())->Add("ui/fuzz.gfx", text);
    const halde::HdRefCountablePtr<MovieDef> def = loader->CreateMovie("ui/fuzz.gfx", 0x62);
    if (!def) return 0;
    const halde::HdRefCountablePtr<MovieView> view = def->CreateInstance(false);
    if (!view) return 0;
    for (int frame = 0; frame < 4; ++frame) view->Advance(1.0f / 30.0f, 1);
    Value result;
    view->Invoke("_root.onPress", &result, nullptr, 0);
    view->GotoFrame(1);
    view->Advance(1.0f, 2);
    return 0;
}
