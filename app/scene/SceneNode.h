#pragma once

#include <string>

#include "app/scene/SceneNodeBase.h"

namespace halde {
class HdDevice;
}

namespace application {

class DrawOrderTable;
class FilePollableSet;

// The base of every scene node type: the battle, the stage background, the
// UI movies, videos, fades, render-target copies and the monitor test
// pattern. The scene manager drives each node through its life: Load once
// when the scene is built, Setup once on the first frame in which the scene
// is loaded and started, then SubmitDraws every frame while the scene runs,
// and Update on catch-up frames (a simulation step without drawing).
class SceneNode : public scene_detail::SceneNodeBase {
public:
    SceneNode() = default;
    explicit SceneNode(std::string name) : m_Name(std::move(name)) {}

    // Starts the node's resource loads and adds each pending one to the
    // scene's load set; the scene is loaded when that set is empty.
    virtual void Load(FilePollableSet& loads) = 0;
    // Builds the node's draws from its loaded resources.
    virtual void Setup(halde::HdDevice* device);
    // For node types' own use; the scene manager does not ask.
    virtual bool IsLoading();
    // Hands the node's draws to the table (most node types also advance
    // their own state here).
    virtual void SubmitDraws(DrawOrderTable& table) = 0;
    // One simulation step without drawing.
    virtual void Update() = 0;

    const std::string& GetName() const noexcept { return m_Name; }

private:
    std::string m_Name;
};

// ---------------------------------------------------------------------------

template <class Fn>
void scene_detail::SceneNodeBase::ForEachFollowingNode(Fn&& fn)
{
    for (SceneNodeBase* node = GetNextInTree(); node->GetParent(); node = node->GetNextInTree()) {
        fn(static_cast<SceneNode&>(*node));
    }
}

} // namespace application
