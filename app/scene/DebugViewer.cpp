/*
 * Draws debug overlays by passing the device to a fixed list of child updaters, which the viewer
 * keeps alive through counted references.
 */
#include "app/scene/DebugViewer.h"

#include "app/scene/RollbackLatencyDisplay.h"
#include "app/scene/ScreenTextDrawer.h"

namespace application {

DebugViewer::DebugViewer(std::vector<halde::HdRefCountablePtr<FrameUpdater>> children)
    : m_Children(std::move(children))
{
}

halde::HdRefCountablePtr<DebugViewer> DebugViewer::Create()
{
    std::vector<halde::HdRefCountablePtr<FrameUpdater>> children;
    // Order is drawing order: the latency display comes second and so lands on top of the text
    // where they overlap.
    children.push_back(ScreenTextDrawer::GetInstance().GetFrameUpdater());
    children.push_back(RollbackLatencyDisplay::GetInstance().GetFrameUpdater());
    return halde::MakeRefCounted<DebugViewer>(std::move(children));
}

void DebugViewer::Update(halde::HdDevice* device)
{
    for (const auto& child : m_Children) {
        // Null children are allowed and skipped.
        if (child) child->Update(device);
    }
}

} // namespace application
