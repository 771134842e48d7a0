#include "middleware/uikit/Loader.h"

#include <algorithm>

#include "middleware/uikit/ExternalInterface.h"
#include "middleware/uikit/FontLib.h"
#include "middleware/uikit/ImageLoader.h"
#include "middleware/uikit/Log.h"
#include "middleware/uikit/MovieReader.h"
#include "middleware/uikit/Renderer.h"
#include "middleware/uikit/Translator.h"
#include "middleware/uikit/UrlBuilder.h"

namespace middleware::uikit {

namespace {

// The movies this thread is loading, outermost first: an import of one of
// them is a cycle.
thread_local std::vector<std::string> t_LoadingPaths;

} // namespace

Loader::Loader(halde::HdRefCountablePtr<FileOpener> opener, halde::HdRefCountablePtr<ZlibSupport> zlib,
               halde::HdRefCountablePtr<JpegSupport> jpeg)
    : m_Jpeg(std::move(jpeg))
{
    SetState(kStateFileOpener, std::move(opener));
    SetState(kStateZlibSupport, std::move(zlib));
    SetState(kStateFontCacheManager, halde::MakeRefCounted<FontCacheManager>());
}

void Loader::SetState(int kind, halde::HdRefCountablePtr<State> state)
{
    if (state && state->GetStateKind() != kind) return;
    halde::HdRefCountablePtr<State> previous;
    std::lock_guard lock(m_Mutex);
    auto& slot = m_States[kind];
    // The previous state is released outside the lock.
    previous = std::exchange(slot, std::move(state));
    if (slot && std::find(m_StateOrder.begin(), m_StateOrder.end(), kind) == m_StateOrder.end()) {
        m_StateOrder.push_back(kind);
    }
    if (!slot) {
        m_States.erase(kind);
        m_StateOrder.erase(std::remove(m_StateOrder.begin(), m_StateOrder.end(), kind), m_StateOrder.end());
    }
}

halde::HdRefCountablePtr<State> Loader::GetStateAddRef(int kind) const
{
    std::lock_guard lock(m_Mutex);
    const auto found = m_States.find(kind);
    return found == m_States.end() ? nullptr : found->second;
}

std::vector<int> Loader::GetStateKinds() const
{
    std::lock_guard lock(m_Mutex);
    return m_StateOrder;
}

bool Loader::ReadMovieFile(File& file, std::string& text, std::string& reason)
{
    if (!file.IsValid()) {
        reason = "cannot be opened";
        return false;
    }
    // The reported length is not trusted: at most one byte past the limit
    // is read, which tells a file that is too large.
    constexpr std::size_t kReadLimit = MovieReader::kMaxFileSize + 1;
    text.clear();
    std::uint8_t buffer[16384];
    while (text.size() < kReadLimit) {
        const std::size_t want = std::min(sizeof buffer, kReadLimit - text.size());
        const std::int32_t read = file.Read(buffer, static_cast<std::int32_t>(want));
        if (read < 0) {
            reason = "cannot be read";
            return false;
        }
        if (read == 0) break;
        text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(std::min<std::int32_t>(read, static_cast<std::int32_t>(want))));
    }
    return true;
}

halde::HdRefCountablePtr<MovieDef> Loader::CreateMovie(const std::string& path, unsigned loadFlags)
{
    const unsigned cancelCount = m_CancelCount.load(std::memory_order_acquire);
    const halde::HdRefCountablePtr<Log> log = GetState<Log>();
    if (std::find(t_LoadingPaths.begin(), t_LoadingPaths.end(), path) != t_LoadingPaths.end()) {
        MovieReader::LogBadFile(log.Get(), path, "imports", "import cycle");
        return nullptr;
    }
    const halde::HdRefCountablePtr<FileOpener> opener = GetFileOpener();
    const halde::HdRefCountablePtr<File> file = opener ? opener->OpenFile(path) : nullptr;
    std::string text;
    std::string reason = "no file opener";
    if (!file || !ReadMovieFile(*file, text, reason)) {
        MovieReader::LogBadFile(log.Get(), path, "file", reason);
        return nullptr;
    }
    halde::HdRefCountablePtr<UrlBuilder> urlBuilder = GetState<UrlBuilder>();
    if (!urlBuilder) urlBuilder = halde::MakeRefCounted<UrlBuilder>();
    MovieReader reader(path, log.Get(), urlBuilder.Get(), [this, loadFlags](const std::string& importPath) {
        return CreateMovie(importPath, loadFlags);
    });
    t_LoadingPaths.push_back(path);
    std::unique_ptr<MovieData> data = reader.Read(text);
    t_LoadingPaths.pop_back();
    if (!data || m_CancelCount.load(std::memory_order_acquire) != cancelCount) return nullptr;
    MovieDef::Services services;
    services.m_Log = log;
    services.m_ImageLoader = GetState<ImageLoader>();
    services.m_Translator = GetState<Translator>();
    services.m_RenderConfig = GetState<RenderConfig>();
    services.m_FontLib = GetState<FontLib>();
    return halde::MakeRefCounted<MovieDef>(std::move(data), loadFlags, std::move(services));
}

} // namespace middleware::uikit
