#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/State.h"

namespace middleware::uikit {

class MovieDef;

// The fonts that every movie may use besides its own (state kind 18): the
// fonts of font movies the program installed.
//
// A font movie's services hold the library it was loaded with, so a library
// that kept such a movie for good would keep itself alive. Fonts are
// therefore added unpinned by whoever owns the movie, who takes them back
// (RemoveFontsFrom) before letting the movie go; pinned fonts stay until the
// library is destroyed. The library is read from the kit's loading threads
// and the game thread, so it is kept under a lock.
class FontLib final : public State {
public:
    static constexpr int kStateKind = kStateFontLib;

    FontLib() noexcept : State(kStateFontLib) {}

    // Adds the fonts movie declares; with pin, the library owns them.
    void AddFontsFrom(MovieDef& movie, bool pin);
    // Drops the unpinned fonts of movie.
    void RemoveFontsFrom(const MovieDef& movie);
    // Drops every unpinned font.
    void RemoveUnpinnedFonts();
    // The movie that holds the font of name (the first added), or null.
    halde::HdRefCountablePtr<MovieDef> FindFont(const std::string& name) const;
    std::size_t GetFontCount() const;

private:
    struct Entry {
        std::string m_Name;
        halde::HdRefCountablePtr<MovieDef> m_Movie;
        bool m_FlgPinned = false;
    };

    // Takes the matching entries out under the lock; their movies are let go
    // of after it, since a movie's release may reach this library again.
    template <class Match>
    std::vector<Entry> TakeEntries(Match match);

    mutable std::mutex m_Mutex;
    std::vector<Entry> m_Entries;
};

} // namespace middleware::uikit
