#pragma once

#include <map>
#include <mutex>
#include <string>

#include "app/ui/GFxMovieDef.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// The image movies that scripts load by path (GFX.ImageResourceLoad): the
// movies' exported images are what the program's image loader finds for
// "scheme://name" bitmaps. A path is pending (no movie) while an I/O job
// loads it; the result is taken on the game thread, where a failed load
// (or one discarded unrun) removes the path so that it can be asked for
// again.
//
// The map changes only on the game thread; the image loader reads a copy of
// it from the kit's loading threads, so the map is kept under a lock.
class GFX_ImageManagement {
public:
    class IOJob;
    class RendererCall;

    // Paths in unsigned byte order, each with its movie (null while pending).
    using MovieMap = std::map<std::string, halde::HdRefCountablePtr<GFxMovieDef>>;

    // Wait for frame 1, threaded binding, keep bind data, load image files.
    static constexpr unsigned kLoadFlags = 0x10062;
    // The image movie that an unload of all images keeps.
    static constexpr const char* kResidentPath = "ui/online_icons.gfx";

    static GFX_ImageManagement& GetInstance();

    GFX_ImageManagement(const GFX_ImageManagement&) = delete;
    GFX_ImageManagement& operator=(const GFX_ImageManagement&) = delete;

    // Adds the path as pending and queues its load; a known path is left
    // alone.
    void Load(const std::string& path);
    // Forgets the path; a pending load's result is then dropped.
    void Unload(const std::string& path);
    // Forgets every path but the resident one (loaded or pending).
    void UnloadAll();
    // The path is known and its movie has arrived.
    bool IsLoaded(const std::string& path) const;
    // Every known path has its movie (also when none is known).
    bool AreAllLoaded() const;

    // A copy of the map, with references to its movies. Any thread.
    MovieMap GetMovies() const;

    // Forgets every path (tests).
    void ResetForTesting();

private:
    GFX_ImageManagement();
    ~GFX_ImageManagement();

    // The result of a load; null for a failed one. Game thread, or the
    // thread that discards a queued load.
    void OnLoaded(const std::string& path, halde::HdRefCountablePtr<GFxMovieDef> movie);

    mutable std::mutex m_Mutex;
    MovieMap m_ImageMovies;
};

} // namespace application
