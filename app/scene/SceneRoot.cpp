#include "app/scene/SceneRoot.h"

#include "app/scene/NamedRTFactory.h"
#include "app/scene/NamedRenderTarget.h"

namespace application {

namespace {

// Game thread only, as the scenes are.
SceneRoot* g_CurrentScene = nullptr;

} // namespace

SceneRoot* SceneRoot::GetCurrent() noexcept { return g_CurrentScene; }

SceneRoot::CurrentScope::CurrentScope(SceneRoot& scene) noexcept : m_Previous(g_CurrentScene)
{
    g_CurrentScene = &scene;
}

SceneRoot::CurrentScope::~CurrentScope() { g_CurrentScene = m_Previous; }

SceneRoot::SceneRoot(std::string name) : m_Name(std::move(name)) {}

// The nodes go first, while the render targets they may draw into and the
// load set their loads sit in still exist.
SceneRoot::~SceneRoot()
{
    if (g_CurrentScene == this) g_CurrentScene = nullptr;
    DeleteChildren();
}

void SceneRoot::UseNamedRT(std::string_view name)
{
    NamedRTFactory& factory = NamedRTFactory::GetInstance();
    const std::int32_t index = factory.FindIndex(name);
    if (index == 0) return;
    if (!m_NamedRTIndices.insert(index).second) return;
    m_NamedRTs.push_back(factory.GetRenderTarget(index));
}

} // namespace application
