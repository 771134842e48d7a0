#pragma once

#include "app/core/RendererHook.h"
#include "app/io/FilePollableSet.h"
#include "app/io/PseudoFileLoadState.h"
#include "app/stage/BgRootNode.h"

namespace application {

// The stage's pending loads: the configuration text, the stage sprite
// container, the stage object bank and the common effect bank. After every
// drawn frame (hook code 4) it looks at them; once all four are in it hands
// them to the root, which applies the configuration and deletes the
// container. The stage-built state stands for "the configuration has been
// applied": failed when any load failed, loaded when the container goes.
class BgRootNode::ResourceContainer final : public RendererHook {
public:
    // Starts the four loads of the stage at path ("bg/" + id) and joins the
    // after-draw hook list.
    ResourceContainer(BgRootNode& owner, const std::string& path);
    // Finishes a still-queued stage-built state as loaded, lets go of the
    // loads and leaves the hook list.
    ~ResourceContainer() override;

    void OnRendererEvent(int code) override;

    // The loads not settled yet (with the set's failure flag).
    FilePollableSet& GetPendingLoads() noexcept { return m_PendingLoads; }
    // Adds each of the four loads that has not settled to the scene's set.
    void AddPendingLoads(FilePollableSet& loads) const;
    FileContentsRef MakeStageBuiltRef() const { return m_StageBuilt.MakeRef(); }
    // 1 queued, 3 loaded, 4 failed.
    int GetStageBuiltState() const;

private:
    // Whether any of the four loads has failed (the set only flags loads
    // that had failed when they were added).
    bool HasFailedLoad() const;
    void MarkFailed() noexcept;

    BgRootNode& m_Owner;
    FileContentsRef m_ConfigLoad;
    FileContentsRef m_SpriteLoad;
    halde::HdRefCountablePtr<AnimObjBank> m_StageObjectBank;
    halde::HdRefCountablePtr<AnimObjBank> m_CommonEffectBank;
    FilePollableSet m_PendingLoads;
    PseudoFileLoadState m_StageBuilt;
};

} // namespace application
