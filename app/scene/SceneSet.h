#pragma once

#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/scene/SceneRoot.h"

namespace halde {
class HdDevice;
}

namespace application {

class DrawOrderTable;

// The scenes of one phase of the frame (before or after rendering), in
// three lists: live scenes, which exist for the scripts and other
// subsystems, in creation order; disposing scenes, which no longer draw and
// wait for the frame in which they may be deleted; and scenes deleted at the
// next update. A name is unique within the live list. Game thread only.
class SceneSet {
public:
    // Frames a scene disposed while still loading waits before it is deleted.
    static constexpr std::int32_t kDisposeWaitFrames = 2;

    SceneSet();
    ~SceneSet();
    SceneSet(const SceneSet&) = delete;
    SceneSet& operator=(const SceneSet&) = delete;

    // The live scene of that name, or null.
    SceneRoot* FindScene(std::string_view name) const;
    // Whether any of the three lists holds a scene of that name.
    bool HoldsScene(std::string_view name) const;

    // Appends a built scene to the live list.
    void AddScene(std::unique_ptr<SceneRoot> scene);
    // Moves the live scene of that name to the disposing list; false when
    // there is none.
    bool DisposeScene(std::string_view name);
    // Moves every live scene that is not resident and whose name is not kept
    // to the disposing list.
    void DisposeAllBut(const std::set<std::string, std::less<>>& keptNames);

    // One frame: recomputes each live scene's ready flag; a ready and started
    // scene has its nodes set up once (on its first such frame) and submits
    // their draws, node by node in pre-order; then deletes the scenes of the
    // deleting list and moves disposed scenes on toward deletion. Node code
    // may dispose or create scenes of this set during the walk.
    void Update(halde::HdDevice* device, DrawOrderTable& table);
    // Calls Update on every node, in pre-order, of each live scene that is
    // started, ready and running.
    void UpdateRunningScenes();
    // Deletes every scene of the three lists.
    void DeleteAll();

    // Calls fn(const SceneRoot&) on every live scene in creation order.
    void ForEachLiveScene(const std::function<void(const SceneRoot&)>& fn) const;
    int GetLiveCount() const noexcept { return static_cast<int>(m_Live.size()); }
    int GetDisposingCount() const noexcept { return static_cast<int>(m_Disposing.size()); }
    int GetDeletingCount() const noexcept { return static_cast<int>(m_Deleting.size()); }

private:
    using SceneList = std::list<std::unique_ptr<SceneRoot>>;

    static SceneList::const_iterator Find(const SceneList& list, std::string_view name);
    std::vector<SceneRoot*> CopyLiveList() const;
    bool IsLive(const SceneRoot* scene) const;
    static void UpdateScene(SceneRoot& scene, halde::HdDevice* device, DrawOrderTable& table);
    void MoveDisposedTowardDeletion();

    SceneList m_Live;
    SceneList m_Disposing;
    SceneList m_Deleting;
};

} // namespace application
