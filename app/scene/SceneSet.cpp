#include "app/scene/SceneSet.h"

#include <algorithm>

namespace application {

SceneSet::SceneSet() = default;

SceneSet::~SceneSet() { DeleteAll(); }

SceneSet::SceneList::const_iterator SceneSet::Find(const SceneList& list, std::string_view name)
{
    return std::find_if(list.begin(), list.end(), [name](const auto& scene) { return scene->GetName() == name; });
}

SceneRoot* SceneSet::FindScene(std::string_view name) const
{
    const auto found = Find(m_Live, name);
    return found == m_Live.end() ? nullptr : found->get();
}

bool SceneSet::HoldsScene(std::string_view name) const
{
    return Find(m_Live, name) != m_Live.end() || Find(m_Disposing, name) != m_Disposing.end() ||
           Find(m_Deleting, name) != m_Deleting.end();
}

void SceneSet::AddScene(std::unique_ptr<SceneRoot> scene) { m_Live.push_back(std::move(scene)); }

bool SceneSet::DisposeScene(std::string_view name)
{
    const auto found = Find(m_Live, name);
    if (found == m_Live.end()) return false;
    (*found)->EndLifetime();
    m_Disposing.splice(m_Disposing.end(), m_Live, found);
    return true;
}

void SceneSet::DisposeAllBut(const std::set<std::string, std::less<>>& keptNames)
{
    for (auto scene = m_Live.begin(); scene != m_Live.end();) {
        const auto next = std::next(scene);
        if (!(*scene)->m_FlgResident && !keptNames.contains((*scene)->GetName())) {
            (*scene)->EndLifetime();
            m_Disposing.splice(m_Disposing.end(), m_Live, scene);
        }
        scene = next;
    }
}

// Node code may dispose scenes of this set, itself included, or make new
// ones while the walk runs (a disposal moves the scene to another list, so
// walking the live list itself would run off into the disposing list). The
// walks go over a copy of the live list and skip scenes that have left it;
// a disposed scene is deleted only at a later update, so the copy never
// dangles.
std::vector<SceneRoot*> SceneSet::CopyLiveList() const
{
    std::vector<SceneRoot*> scenes;
    scenes.reserve(m_Live.size());
    for (const auto& scene : m_Live) scenes.push_back(scene.get());
    return scenes;
}

bool SceneSet::IsLive(const SceneRoot* scene) const
{
    return std::any_of(m_Live.begin(), m_Live.end(), [scene](const auto& live) { return live.get() == scene; });
}

void SceneSet::Update(halde::HdDevice* device, DrawOrderTable& table)
{
    for (SceneRoot* scene : CopyLiveList()) {
        if (IsLive(scene)) UpdateScene(*scene, device, table);
    }
    m_Deleting.clear();
    MoveDisposedTowardDeletion();
}

void SceneSet::UpdateScene(SceneRoot& scene, halde::HdDevice* device, DrawOrderTable& table)
{
    const FilePollableSet& loads = scene.GetLoadSet();
    scene.m_FlgReady = scene.m_FlgCreated && loads.IsEmpty() && !loads.IsFailed();
    if (!scene.m_FlgReady || !scene.m_FlgStarted) return;
    const bool wasRunning = scene.m_FlgRunning;
    scene.m_FlgRunning = true;
    const SceneRoot::CurrentScope current(scene);
    // Set-up and submission alternate node by node.
    scene.ForEachNode([&](SceneNode& node) {
        if (!wasRunning) node.Setup(device);
        node.SubmitDraws(table);
    });
}

// A scene that was ready when disposed moves to the deleting list at once
// (deleted at the next update); one disposed while still loading waits two
// more updates first, so that the loads it started can settle.
void SceneSet::MoveDisposedTowardDeletion()
{
    for (auto scene = m_Disposing.begin(); scene != m_Disposing.end();) {
        const auto next = std::next(scene);
        SceneRoot& root = **scene;
        if (!root.m_FlgReady && root.m_DisposeWait < kDisposeWaitFrames) {
            ++root.m_DisposeWait;
        } else {
            m_Deleting.splice(m_Deleting.end(), m_Disposing, scene);
        }
        scene = next;
    }
}

void SceneSet::UpdateRunningScenes()
{
    for (SceneRoot* scene : CopyLiveList()) {
        if (IsLive(scene) && scene->m_FlgStarted && scene->m_FlgReady && scene->m_FlgRunning) {
            const SceneRoot::CurrentScope current(*scene);
            scene->ForEachNode([](SceneNode& node) { node.Update(); });
        }
    }
}

void SceneSet::DeleteAll()
{
    m_Live.clear();
    m_Disposing.clear();
    m_Deleting.clear();
}

void SceneSet::ForEachLiveScene(const std::function<void(const SceneRoot&)>& fn) const
{
    for (const auto& scene : m_Live) fn(*scene);
}

} // namespace application
