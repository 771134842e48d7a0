/*
 * Resolves a font name to a face, scale and style, and remembers the result, found or not. Find
 * applies the font map, then asks the shared library and lastly the movie, skipping whichever is
 * null.
 */
#include "middleware/uikit/FontResolver.h"

#include "middleware/uikit/Facilities.h"
#include "middleware/uikit/FontLib.h"
#include "middleware/uikit/FontMap.h"
#include "middleware/uikit/Log.h"
#include "middleware/uikit/MovieDef.h"

namespace middleware::uikit {

const ResolvedFont& FontResolver::Resolve(const std::string& name)
{
    const auto found = m_Resolved.find(name);
    if (found != m_Resolved.end()) return found->second;
    ResolvedFont font = Find(name);
    // NoteMissingFont limits the warning to one per name among resolvers sharing a cache; without
    // a cache, each resolver warns once.
    if (!font.m_Face && m_Log && (!m_Cache || m_Cache->NoteMissingFont(name))) {
        m_Log->LogMessage(kLogGeneralWarning, "font \"%s\" not found: its text is not drawn", name.c_str());
    }
    return m_Resolved.emplace(name, std::move(font)).first->second;
}

ResolvedFont FontResolver::Find(const std::string& name) const
{
    ResolvedFont font;
    std::string lookup = name;
    FontMap::MapEntry entry;
    if (m_Map && m_Map->GetFontMapping(name, entry)) {
        lookup = entry.m_MappedName;
        font.m_Scale = entry.m_Scale > 0.0f ? entry.m_Scale : 1.0f;
        font.m_Style = entry.m_Style;
    }
    if (m_Library) {
        if (const halde::HdRefCountablePtr<MovieDef> holder = m_Library->FindFont(lookup)) {
            font.m_Face = halde::HdRefCountablePtr<FontFace>(holder->FindFontFace(lookup));
        }
    }
    if (!font.m_Face && m_Movie) {
        font.m_Face = halde::HdRefCountablePtr<FontFace>(m_Movie->FindFontFace(lookup));
        // If the mapped name leads nowhere, the original is tried in the movie, still with the
        // mapping's scale and style.
        if (!font.m_Face && lookup != name) font.m_Face = halde::HdRefCountablePtr<FontFace>(m_Movie->FindFontFace(name));
    }
    return font;
}

} // namespace middleware::uikit
