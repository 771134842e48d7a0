#include "app/ui/GFX_FontInstaller.h"

#include <atomic>
#include <memory>
#include <utility>

#include "app/core/Renderer.h"
#include "app/core/RendererCallable.h"
#include "app/io/IOJobBase.h"
#include "app/io/IOJobQueue.h"
#include "app/ui/GFxLoader.h"

namespace application {

namespace {

// Whether the installer exists: a result handed over while statics are
// destroyed must not reach an installer that is gone.
std::atomic<bool> g_FlgInstallerAlive{false};

} // namespace

// Loads one font movie on an I/O thread and hands the result, null for a
// missing or broken file, to the game thread. A job discarded unrun leaves
// its path pending without a definition until the next install.
class GFX_FontInstaller::IOJob final : public IOJobBase {
public:
    explicit IOJob(std::string path) : m_Path(std::move(path)) {}

    void Run() override;

private:
    std::string m_Path;
};

// Takes a load's result on the game thread.
class GFX_FontInstaller::RendererCall final : public RendererCallable {
public:
    RendererCall(std::string path, halde::HdRefCountablePtr<GFxMovieDef> movie)
        : m_Path(std::move(path)), m_Movie(std::move(movie))
    {
    }

    void Call(halde::HdDevice*) override
    {
        if (g_FlgInstallerAlive.load(std::memory_order_acquire)) {
            GFX_FontInstaller::GetInstance().OnFontLoaded(m_Path, std::move(m_Movie));
        }
    }

private:
    std::string m_Path;
    halde::HdRefCountablePtr<GFxMovieDef> m_Movie;
};

void GFX_FontInstaller::IOJob::Run()
{
    auto movie = GetGFxLoader().CreateMovie(m_Path, kLoadFlags);
    Renderer::GetInstance().Call(new RendererCall(m_Path, std::move(movie)));
}

GFX_FontInstaller& GFX_FontInstaller::GetInstance()
{
    static GFX_FontInstaller instance;
    return instance;
}

GFX_FontInstaller::GFX_FontInstaller() : m_FontLib(halde::MakeRefCounted<middleware::uikit::FontLib>())
{
    g_FlgInstallerAlive.store(true, std::memory_order_release);
}

GFX_FontInstaller::~GFX_FontInstaller()
{
    g_FlgInstallerAlive.store(false, std::memory_order_release);
    DropInstalledFonts();
}

void GFX_FontInstaller::RequestFont(const std::string& path)
{
    if (!m_PendingFonts.try_emplace(path).second) return;
    IOJobQueue::GetInstance().Enqueue(std::make_unique<IOJob>(path));
}

bool GFX_FontInstaller::IsReady() const
{
    for (const auto& [path, movie] : m_PendingFonts) {
        if (!movie) return false;
    }
    return true;
}

bool GFX_FontInstaller::IsReady(const std::string& path) const
{
    const auto found = m_PendingFonts.find(path);
    return found != m_PendingFonts.end() && found->second;
}

void GFX_FontInstaller::InstallPendingFonts()
{
    FontEntries pending;
    pending.swap(m_PendingFonts);
    for (auto& [path, movie] : pending) {
        const auto [entry, inserted] = m_InstalledFonts.try_emplace(path, std::move(movie));
        if (inserted && entry->second) m_FontLib->AddFontsFrom(*entry->second, false);
    }
}

halde::HdRefCountablePtr<GFxMovieDef> GFX_FontInstaller::FindInstalledFont(const std::string& path) const
{
    const auto found = m_InstalledFonts.find(path);
    return found == m_InstalledFonts.end() ? nullptr : found->second;
}

void GFX_FontInstaller::Dispose(const std::string& path)
{
    const auto found = m_InstalledFonts.find(path);
    if (found == m_InstalledFonts.end()) return;
    if (found->second) m_FontLib->RemoveFontsFrom(*found->second);
    m_InstalledFonts.erase(found);
}

void GFX_FontInstaller::DisposeAll(GFxLoader& loader)
{
    // The library leaves the loader before a new, empty one takes its place.
    loader.SetState(middleware::uikit::kStateFontLib, nullptr);
    DropInstalledFonts();
    m_FontLib = halde::MakeRefCounted<middleware::uikit::FontLib>();
    loader.SetState(middleware::uikit::kStateFontLib, m_FontLib);
}

void GFX_FontInstaller::DisposeAll() { DisposeAll(GetGFxLoader()); }

void GFX_FontInstaller::DropInstalledFonts()
{
    // Movies loaded while the library was the loader's hold it in their
    // services; the library lets go of their fonts so that none of them
    // keeps the other alive.
    m_FontLib->RemoveUnpinnedFonts();
    m_InstalledFonts.clear();
}

void GFX_FontInstaller::ResetForTesting()
{
    DropInstalledFonts();
    m_PendingFonts.clear();
}

void GFX_FontInstaller::OnFontLoaded(const std::string& path, halde::HdRefCountablePtr<GFxMovieDef> movie)
{
    const auto found = m_PendingFonts.find(path);
    if (found != m_PendingFonts.end()) found->second = std::move(movie);
}

} // namespace application
