#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/io/FilePollableSet.h"
#include "app/scene/SceneNode.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class NamedRenderTarget;

// The root of one scene: owns the scene's tree of nodes (deleting the root
// deletes every node), the scene's life-cycle flags, the named render
// targets the scene keeps alive, and the load set of all its nodes' pending
// loads. It is not a node itself and is never called by the walks. Game
// thread only.
class SceneRoot final : public scene_detail::SceneNodeBase {
public:
    explicit SceneRoot(std::string name);
    ~SceneRoot() override;

    const std::string& GetName() const noexcept { return m_Name; }

    // Makes the scene keep the named render target of that name alive for its
    // lifetime. A name that was never declared keeps nothing; a name kept
    // already keeps one reference only.
    void UseNamedRT(std::string_view name);
    const std::set<std::int32_t>& GetNamedRTIndices() const noexcept { return m_NamedRTIndices; }
    int GetNamedRTCount() const noexcept { return static_cast<int>(m_NamedRTs.size()); }

    // Calls fn(SceneNode&) on every node of the scene in pre-order.
    template <class Fn>
    void ForEachNode(Fn&& fn)
    {
        ForEachFollowingNode(std::forward<Fn>(fn));
    }

    // The scene whose nodes run now (set up, submitted or updated), or null
    // outside the walks. What a node makes there belongs to its scene.
    static SceneRoot* GetCurrent() noexcept;
    // Makes a scene the current one while it lives.
    class CurrentScope {
    public:
        explicit CurrentScope(SceneRoot& scene) noexcept;
        ~CurrentScope();
        CurrentScope(const CurrentScope&) = delete;
        CurrentScope& operator=(const CurrentScope&) = delete;

    private:
        SceneRoot* m_Previous;
    };

    // A token that expires when the scene is disposed (or deleted): things
    // the scene made that live elsewhere (screen texts) watch it and go
    // with the scene.
    std::weak_ptr<const void> GetLifetime() const { return m_Lifetime; }
    // Lets the token expire; the scene set calls it when it disposes the scene.
    void EndLifetime() noexcept { m_Lifetime.reset(); }

    FilePollableSet& GetLoadSet() noexcept { return m_LoadSet; }
    const FilePollableSet& GetLoadSet() const noexcept { return m_LoadSet; }

    // The life cycle: created (built and loads started), ready (created, no
    // pending load and no failed one; recomputed every frame), started (by
    // the scripts), running (the nodes have been set up and draw every frame).
    bool m_FlgCreated = false;
    bool m_FlgReady = false;
    bool m_FlgStarted = false;
    // Cleared at creation and set by nothing; the scene manager sums it up
    // for a query of the main script library.
    bool m_FlgMarked = false;
    bool m_FlgRunning = false;
    // Set by the scripts; nothing else reads them.
    bool m_FlgEndRequested = false;
    bool m_FlgSuspended = false;
    // Survives SceneConfig.DisposeAllButResident.
    bool m_FlgResident = false;
    // Frames a scene disposed before it was ready has waited to be deleted.
    std::int32_t m_DisposeWait = 0;

private:
    std::string m_Name;
    std::set<std::int32_t> m_NamedRTIndices;
    // One reference per index above (null when the device made no target).
    std::vector<halde::HdRefCountablePtr<NamedRenderTarget>> m_NamedRTs;
    FilePollableSet m_LoadSet;
    std::shared_ptr<const void> m_Lifetime = std::make_shared<char>(0);
};

} // namespace application
