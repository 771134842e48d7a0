#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/io/GFxFileOpenerAkStream.h"
#include "app/ui/GFxMovieDef.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// The UI kit's loader as start-up and shutdown see it. It is reached from the
// game thread and from the I/O threads, so its state is kept under a lock.
class GFxLoader {
public:
    GFxLoader() = default;
    GFxLoader(const GFxLoader&) = delete;
    GFxLoader& operator=(const GFxLoader&) = delete;

    // Drops the movies, fonts and images the loader keeps cached.
    void DropCachedData();

    // Sets the loader's state of the given kind to none (shutdown clears
    // kind 22).
    void ClearState(int kind);

    // The file-opener state (kind 10) through which the loader opens files.
    void SetFileOpener(halde::HdRefCountablePtr<GFxFileOpener> opener)
    {
        std::lock_guard lock(m_Mutex);
        m_FileOpener = std::move(opener);
    }
    halde::HdRefCountablePtr<GFxFileOpener> GetFileOpener() const
    {
        std::lock_guard lock(m_Mutex);
        return m_FileOpener;
    }

    // Makes the movie definition of a ".gfx" path, or null when it cannot be
    // loaded. Called on I/O threads. The UI kit installs how movies are made;
    // until it does, no movie can be loaded.
    using MovieCreator = std::function<halde::HdRefCountablePtr<GFxMovieDef>(const std::string& path, unsigned loadFlags)>;
    void SetMovieCreator(MovieCreator creator);
    halde::HdRefCountablePtr<GFxMovieDef> CreateMovie(const std::string& path, unsigned loadFlags) const;

    // The font map: font names of the movies mapped to installed fonts,
    // with a style code and a scale. ClearFontMap installs a new, empty map.
    struct FontMapping {
        std::string m_MappedName;
        int m_Style = 0;
        float m_Scale = 1.0f;
    };
    void ClearFontMap();
    void MapFont(const std::string& name, const std::string& mappedName, int style, float scale);
    // The mapping of a font name; false when the map has none.
    bool FindFontMapping(const std::string& name, FontMapping& mapping) const;

    int GetDropCountForTesting() const;
    std::vector<int> GetClearedStatesForTesting() const;

private:
    mutable std::mutex m_Mutex;
    int m_DropCount = 0;
    std::vector<int> m_ClearedStates;
    halde::HdRefCountablePtr<GFxFileOpener> m_FileOpener;
    MovieCreator m_MovieCreator;
    std::map<std::string, FontMapping> m_FontMap;
};

// The process-wide loader, built on first use.
GFxLoader& GetGFxLoader();

} // namespace application
