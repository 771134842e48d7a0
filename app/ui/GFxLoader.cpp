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
