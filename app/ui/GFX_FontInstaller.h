#pragma once

#include <map>
#include <string>

#include "app/ui/GFxMovieDef.h"
#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/FontLib.h"

namespace application {

class GFxLoader;

// Installs the fonts of font movies for every UI movie and the screen text.
// A requested font movie is pending (without its definition) while an I/O
// job loads it; the result comes back to the game thread, also when the
// load failed. Installing moves every pending font to the installed ones
// and adds the fonts of the loaded definitions to the font library, which
// the UI kit's loader holds as its font-library state.
//
// Everything but the loading runs on the game thread, so there is no lock.
class GFX_FontInstaller {
public:
    class IOJob;
    class RendererCall;

    // Font-movie paths to their definitions (null until loaded, or when the
    // load failed), in path order.
    using FontEntries = std::map<std::string, halde::HdRefCountablePtr<GFxMovieDef>>;

    // Wait for completion, keep bind data.
    static constexpr unsigned kLoadFlags = 0x41;

    static GFX_FontInstaller& GetInstance();

    GFX_FontInstaller(const GFX_FontInstaller&) = delete;
    GFX_FontInstaller& operator=(const GFX_FontInstaller&) = delete;

    // Makes the path pending and queues its load; a pending path is left
    // alone (an installed one is loaded again).
    void RequestFont(const std::string& path);
    // Every pending font has its definition (also when none is pending).
    bool IsReady() const;
    // The path is pending and has its definition.
    bool IsReady(const std::string& path) const;

    // Moves every pending font, loaded or not, to the installed ones, in
    // path order; an installed font of the same path stays. The definitions
    // that become installed lend their fonts, unpinned, to the library.
    void InstallPendingFonts();
    // The installed font movie; null when not installed or never loaded.
    halde::HdRefCountablePtr<GFxMovieDef> FindInstalledFont(const std::string& path) const;
    bool IsInstalled(const std::string& path) const { return m_InstalledFonts.count(path) != 0; }
    // Drops the installed font and its fonts from the library.
    void Dispose(const std::string& path);
    // Drops every installed font and gives the loader a new, empty font
    // library; pending fonts stay.
    void DisposeAll();
    void DisposeAll(GFxLoader& loader);

    // The library the loader holds as its font-library state.
    const halde::HdRefCountablePtr<middleware::uikit::FontLib>& GetFontLib() const noexcept { return m_FontLib; }
    const FontEntries& GetPendingFonts() const noexcept { return m_PendingFonts; }

    // Forgets every font (tests); the library stays.
    void ResetForTesting();

private:
    GFX_FontInstaller();
    ~GFX_FontInstaller();

    // The result of a load, on the game thread; a path no longer pending is
    // not touched.
    void OnFontLoaded(const std::string& path, halde::HdRefCountablePtr<GFxMovieDef> movie);
    // Takes the installed fonts' fonts back from the library and empties the
    // installed fonts.
    void DropInstalledFonts();

    halde::HdRefCountablePtr<middleware::uikit::FontLib> m_FontLib;
    FontEntries m_InstalledFonts;
    FontEntries m_PendingFonts;
};

} // namespace application
