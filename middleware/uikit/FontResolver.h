#pragma once

#include <string>
#include <unordered_map>

#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/FontFace.h"

namespace middleware::uikit {

class FontCacheManager;
class FontLib;
class FontMap;
class Log;
class MovieDef;

// A font name resolved to a face, with the font map's scale and style.
struct ResolvedFont {
    halde::HdRefCountablePtr<FontFace> m_Face;
    float m_Scale = 1.0f;
    int m_Style = FontFace::kStyleNormal;
};

// Looks font names up for one layout pass, remembering each answer: the
// font map turns a name into an installed one (with its style and scale),
// the font library gives the movie that holds it, and otherwise the movie
// (a drawing movie or a font movie) and its imports serve. A name found
// nowhere resolves without a face and is logged once per cache manager.
class FontResolver {
public:
    // Every argument may be null.
    FontResolver(const FontMap* map, const FontLib* library, const MovieDef* movie, FontCacheManager* cache,
                 Log* log) noexcept
        : m_Map(map), m_Library(library), m_Movie(movie), m_Cache(cache), m_Log(log)
    {
    }

    const ResolvedFont& Resolve(const std::string& name);

private:
    ResolvedFont Find(const std::string& name) const;

    const FontMap* m_Map;
    const FontLib* m_Library;
    const MovieDef* m_Movie;
    FontCacheManager* m_Cache;
    Log* m_Log;
    std::unordered_map<std::string, ResolvedFont> m_Resolved;
};

} // namespace middleware::uikit
