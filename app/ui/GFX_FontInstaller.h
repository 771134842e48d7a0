#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/ui/GFxMovieDef.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class GFxLoader;

// Installs the fonts the UI movies and the screen text use. A font file is
// queued first: an I/O job loads it through the UI kit's loader and marks it
// arrived (with its font movie, or without one when the loader made none).
// Installing moves every queued font, arrived or not, to the installed
// fonts under its path, and adds the arrived movies to the kit's font
// library.
//
// The queued list is shared with the I/O threads and kept under a lock;
// everything else runs on the game thread.
class GFX_FontInstaller {
public:
    class IOJob;

    static GFX_FontInstaller& GetInstance();

    GFX_FontInstaller(const GFX_FontInstaller&) = delete;
    GFX_FontInstaller& operator=(const GFX_FontInstaller&) = delete;

    // Queues the path and its load job; a path already queued is left alone.
    void QueueFont(const std::string& path);
    // The path is queued and its font has arrived.
    bool IsFontArrived(const std::string& path) const;
    // Every queued font has arrived (also when none is queued).
    bool AreAllFontsArrived() const;
    std::size_t GetQueuedCount() const;

    // Moves the queued fonts to the installed ones and empties the queue.
    void InstallQueuedFonts();
    // The installed font's movie; null when not installed or without one.
    halde::HdRefCountablePtr<GFxMovieDef> FindInstalledFont(const std::string& name) const;
    bool IsInstalled(const std::string& name) const { return m_Installed.count(name) != 0; }
    void Dispose(const std::string& name) { m_Installed.erase(name); }
    // Drops every installed font and gives the loader a new, empty font
    // library; queued fonts stay.
    void DisposeAll();
    void DisposeAll(GFxLoader& loader);
    // The font movies added to the kit's font library.
    std::size_t GetFontLibrarySize() const noexcept { return m_FontLibrary.size(); }

    // Forgets every font (tests).
    void ResetForTesting();

private:
    struct QueuedFont {
        std::string m_Path;
        halde::HdRefCountablePtr<GFxMovieDef> m_Movie;
        bool m_FlgArrived = false;
    };

    GFX_FontInstaller() = default;

    // Called by the job on its I/O thread.
    void OnFontLoaded(const std::string& path, halde::HdRefCountablePtr<GFxMovieDef> movie);

    mutable std::mutex m_Mutex;
    std::vector<QueuedFont> m_Queued;
    std::map<std::string, halde::HdRefCountablePtr<GFxMovieDef>> m_Installed;
    std::vector<halde::HdRefCountablePtr<GFxMovieDef>> m_FontLibrary;
};

} // namespace application
