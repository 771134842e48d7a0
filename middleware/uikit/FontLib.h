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
class FontLib final : public State {
public:
    static constexpr int kStateKind = kStateFontLib;

    FontLib() noexcept : State(kStateFontLib) {}

    // Adds the fonts movie declares; the library holds the movie.
    void AddFontsFrom(MovieDef& movie);
    // The movie that holds the font of name, or null.
    halde::HdRefCountablePtr<MovieDef> FindFont(const std::string& name) const;
    std::size_t GetFontCount() const;

private:
    struct Entry {
        std::string m_Name;
        halde::HdRefCountablePtr<MovieDef> m_Movie;
    };

    mutable std::mutex m_Mutex;
    std::vector<Entry> m_Entries;
};

} // namespace middleware::uikit
