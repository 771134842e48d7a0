#include "app/ui/GFxLoader.h"

namespace application {

void GFxLoader::DropCachedData()
{
    std::lock_guard lock(m_Mutex);
    ++m_DropCount;
}

void GFxLoader::ClearState(int kind)
{
    std::lock_guard lock(m_Mutex);
    m_ClearedStates.push_back(kind);
}

void GFxLoader::SetMovieCreator(MovieCreator creator)
{
    std::lock_guard lock(m_Mutex);
    m_MovieCreator = std::move(creator);
}

halde::HdRefCountablePtr<GFxMovieDef> GFxLoader::CreateMovie(const std::string& path, unsigned loadFlags) const
{
    MovieCreator creator;
    {
        std::lock_guard lock(m_Mutex);
        creator = m_MovieCreator;
    }
    // The movie is made outside the lock: loading it may take a while.
    return creator ? creator(path, loadFlags) : nullptr;
}

int GFxLoader::GetDropCountForTesting() const
{
    std::lock_guard lock(m_Mutex);
    return m_DropCount;
}

std::vector<int> GFxLoader::GetClearedStatesForTesting() const
{
    std::lock_guard lock(m_Mutex);
    return m_ClearedStates;
}

GFxLoader& GetGFxLoader()
{
    static GFxLoader loader;
    return loader;
}

void GFxLoader::ClearFontMap()
{
    std::lock_guard lock(m_Mutex);
    m_FontMap.clear();
}

void GFxLoader::MapFont(const std::string& name, const std::string& mappedName, int style, float scale)
{
    std::lock_guard lock(m_Mutex);
    m_FontMap[name] = {mappedName, style, scale};
}

bool GFxLoader::FindFontMapping(const std::string& name, FontMapping& mapping) const
{
    std::lock_guard lock(m_Mutex);
    const auto found = m_FontMap.find(name);
    if (found == m_FontMap.end()) return false;
    mapping = found->second;
    return true;
}

} // namespace application
