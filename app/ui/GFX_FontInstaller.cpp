#include "app/ui/GFX_FontInstaller.h"

#include <algorithm>
#include <memory>

#include "app/io/IOJobBase.h"
#include "app/io/IOJobQueue.h"
#include "app/ui/GFxLoader.h"
#include "middleware/uikit/FontLib.h"

namespace application {

namespace {

// Wait for completion, keep bind data.
constexpr unsigned kFontLoadFlags = 0x41;

} // namespace

// Loads one font file on an I/O thread. A job discarded unrun (a cancel)
// leaves its font queued and not arrived.
class GFX_FontInstaller::IOJob final : public IOJobBase {
public:
    IOJob(GFX_FontInstaller& installer, std::string path) : m_Installer(&installer), m_Path(std::move(path)) {}

    void Run() override { m_Installer->OnFontLoaded(m_Path, GetGFxLoader().CreateMovie(m_Path, kFontLoadFlags)); }

private:
    GFX_FontInstaller* m_Installer;
    std::string m_Path;
};

GFX_FontInstaller& GFX_FontInstaller::GetInstance()
{
    static GFX_FontInstaller instance;
    return instance;
}

void GFX_FontInstaller::QueueFont(const std::string& path)
{
    {
        std::lock_guard lock(m_Mutex);
        const bool known = std::any_of(m_Queued.begin(), m_Queued.end(),
                                       [&path](const QueuedFont& font) { return font.m_Path == path; });
        if (known) return;
        m_Queued.push_back({path, nullptr, false});
    }
    IOJobQueue::GetInstance().Enqueue(std::make_unique<IOJob>(*this, path));
}

bool GFX_FontInstaller::IsFontArrived(const std::string& path) const
{
    std::lock_guard lock(m_Mutex);
    return std::any_of(m_Queued.begin(), m_Queued.end(),
                       [&path](const QueuedFont& font) { return font.m_Path == path && font.m_FlgArrived; });
}

bool GFX_FontInstaller::AreAllFontsArrived() const
{
    std::lock_guard lock(m_Mutex);
    return std::all_of(m_Queued.begin(), m_Queued.end(), [](const QueuedFont& font) { return font.m_FlgArrived; });
}

std::size_t GFX_FontInstaller::GetQueuedCount() const
{
    std::lock_guard lock(m_Mutex);
    return m_Queued.size();
}

void GFX_FontInstaller::InstallQueuedFonts()
{
    std::vector<QueuedFont> queued;
    {
        std::lock_guard lock(m_Mutex);
        queued.swap(m_Queued);
    }
    const auto fontLib = GetGFxLoader().GetState<middleware::uikit::FontLib>();
    for (QueuedFont& font : queued) {
        if (font.m_Movie) {
            m_FontLibrary.push_back(font.m_Movie);
            if (fontLib) fontLib->AddFontsFrom(*font.m_Movie);
        }
        m_Installed[font.m_Path] = std::move(font.m_Movie);
    }
}

halde::HdRefCountablePtr<GFxMovieDef> GFX_FontInstaller::FindInstalledFont(const std::string& name) const
{
    const auto found = m_Installed.find(name);
    return found == m_Installed.end() ? nullptr : found->second;
}

void GFX_FontInstaller::OnFontLoaded(const std::string& path, halde::HdRefCountablePtr<GFxMovieDef> movie)
{
    std::lock_guard lock(m_Mutex);
    for (QueuedFont& font : m_Queued) {
        if (font.m_Path != path || font.m_FlgArrived) continue;
        font.m_Movie = std::move(movie);
        font.m_FlgArrived = true;
        return;
    }
}

void GFX_FontInstaller::DisposeAll(GFxLoader& loader)
{
    // The library leaves the loader before a new, empty one takes its place.
    loader.SetState(middleware::uikit::kStateFontLib, nullptr);
    loader.SetState(middleware::uikit::kStateFontLib, halde::MakeRefCounted<middleware::uikit::FontLib>());
    m_FontLibrary.clear();
    m_Installed.clear();
}

void GFX_FontInstaller::DisposeAll() { DisposeAll(GetGFxLoader()); }

void GFX_FontInstaller::ResetForTesting()
{
    std::lock_guard lock(m_Mutex);
    m_Queued.clear();
    m_Installed.clear();
    m_FontLibrary.clear();
}

} // namespace application
