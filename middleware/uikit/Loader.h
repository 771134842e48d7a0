#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/Facilities.h"
#include "middleware/uikit/FileOpener.h"
#include "middleware/uikit/MovieDef.h"
#include "middleware/uikit/State.h"

namespace middleware::uikit {

// Load flags of CreateMovie. Binding always happens on the calling thread,
// so whatever the flags a returned definition is complete; they are kept on
// the definition.
enum LoadFlags : unsigned {
    kLoadWaitCompletion = 0x1,
    kLoadWaitFrame1 = 0x2,
    kLoadThreadedBinding = 0x20,
    kLoadKeepBindData = 0x40,
    kLoadImageFiles = 0x10000,
};

// Loads movies. Its states (file opener, log, URL builder, ...) are set by
// the program and read by every load; any thread may load and set states.
class Loader {
public:
    Loader(halde::HdRefCountablePtr<FileOpener> opener, halde::HdRefCountablePtr<ZlibSupport> zlib,
           halde::HdRefCountablePtr<JpegSupport> jpeg);
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;
    virtual ~Loader() = default;

    // Sets the state of kind, or removes it with null. A state of another
    // kind is refused.
    void SetState(int kind, halde::HdRefCountablePtr<State> state);
    halde::HdRefCountablePtr<State> GetStateAddRef(int kind) const;
    template <class T>
    halde::HdRefCountablePtr<T> GetState() const
    {
        halde::HdRefCountablePtr<State> state = GetStateAddRef(T::kStateKind);
        return halde::HdRefCountablePtr<T>(static_cast<T*>(state.Get()));
    }
    // The kinds held, in the order they were first set.
    std::vector<int> GetStateKinds() const;

    void SetFileOpener(halde::HdRefCountablePtr<FileOpener> opener) { SetState(kStateFileOpener, std::move(opener)); }
    halde::HdRefCountablePtr<FileOpener> GetFileOpener() const { return GetState<FileOpener>(); }

    // The definition of the movie file at path, or null after one log line
    // naming the file. Loads on the calling thread, imports included.
    halde::HdRefCountablePtr<MovieDef> CreateMovie(const std::string& path, unsigned loadFlags);
    // Loads running now give null; later loads go on as before.
    void CancelLoading() noexcept { m_CancelCount.fetch_add(1, std::memory_order_acq_rel); }

    JpegSupport* GetJpegSupport() const noexcept { return m_Jpeg.Get(); }

private:
    // Reads the whole file; false (and the reason) when it cannot be read
    // or is larger than a movie may be.
    static bool ReadMovieFile(File& file, std::string& text, std::string& reason);
    // Decodes the image files of the movie's bitmaps; a file that cannot be
    // read or decoded leaves its bitmaps empty after one log line.
    static MovieDef::BitmapImages DecodeBitmapImages(const MovieData& data, FileOpener& opener, Log* log, bool keep);
    // An import within the load running on this thread: a file read before
    // in this load is not read again.
    // key is the path's normal form, by which the load knows the file.
    halde::HdRefCountablePtr<MovieDef> LoadImport(const std::string& path, const std::string& key, unsigned loadFlags);
    // Reads and checks one movie file of the load running on this thread.
    halde::HdRefCountablePtr<MovieDef> LoadFile(const std::string& path, const std::string& key, unsigned loadFlags);
    // Loads the faces of the movie's fonts. A file that cannot be read or
    // that FreeType cannot use is named in one line of this loader's log
    // (the first time only) and its font takes another face of the movie
    // that loaded, else the system's sans-serif face (FontFallback).
    MovieDef::FontFaces LoadFontFaces(const MovieData& data, FileOpener& opener, Log* log);
    // True the first time the font file is named.
    bool NoteFailedFontFile(const std::string& file);

    mutable std::mutex m_Mutex;
    std::map<int, halde::HdRefCountablePtr<State>> m_States;
    std::vector<int> m_StateOrder;
    halde::HdRefCountablePtr<JpegSupport> m_Jpeg;
    std::atomic<unsigned> m_CancelCount{0};
    std::mutex m_FailedFontFilesMutex;
    std::set<std::string> m_FailedFontFiles;
};

} // namespace middleware::uikit
