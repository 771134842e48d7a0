#include "middleware/uikit/FontLib.h"

#include "middleware/uikit/MovieDef.h"

namespace middleware::uikit {

void FontLib::AddFontsFrom(MovieDef& movie)
{
    std::lock_guard lock(m_Mutex);
    for (const MovieFont& font : movie.GetData().m_Fonts) {
        m_Entries.push_back({font.m_Name, halde::HdRefCountablePtr<MovieDef>(&movie)});
    }
}

halde::HdRefCountablePtr<MovieDef> FontLib::FindFont(const std::string& name) const
{
    std::lock_guard lock(m_Mutex);
    for (const Entry& entry : m_Entries) {
        if (entry.m_Name == name) return entry.m_Movie;
    }
    return nullptr;
}

std::size_t FontLib::GetFontCount() const
{
    std::lock_guard lock(m_Mutex);
    return m_Entries.size();
}

} // namespace middleware::uikit
