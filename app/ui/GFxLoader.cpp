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

} // namespace application
