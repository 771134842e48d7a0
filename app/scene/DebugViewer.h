#pragma once

#include <vector>

#include "app/core/FrameUpdater.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// The Renderer's debug frame updater: after the draw-order table has drawn
// the frame, it lets its children draw on top, in order. The program's viewer
// has two: the screen-text drawer (all script and debug text) and the
// rollback layer's latency display. Game thread only.
class DebugViewer final : public FrameUpdater {
public:
    explicit DebugViewer(std::vector<halde::HdRefCountablePtr<FrameUpdater>> children);

    // The program's viewer over the screen-text drawer and the latency
    // display, in that order.
    static halde::HdRefCountablePtr<DebugViewer> Create();

    // Updates each child in order.
    void Update(halde::HdDevice* device) override;

    const std::vector<halde::HdRefCountablePtr<FrameUpdater>>& GetChildren() const noexcept { return m_Children; }

private:
    std::vector<halde::HdRefCountablePtr<FrameUpdater>> m_Children;
};

} // namespace application
