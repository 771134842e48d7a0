#pragma once

#include "halde/HdRefCountable.h"

namespace halde {
class HdDevice;
}

namespace application {

// Work the Renderer calls once a frame: the script host (main), the
// draw-order table (draw) and the debug viewer (debug).
class FrameUpdater : public halde::HdRefCountable<FrameUpdater, halde::HdAtomicInt> {
public:
    virtual void Update(halde::HdDevice* device) = 0;
    // Nothing calls this; kept for updaters that show an I/O error screen.
    virtual void EnterIoError() {}
    // One extra simulation pass without drawing.
    virtual void CatchUpStep() {}
};

class NullFrameUpdater final : public FrameUpdater {
public:
    void Update(halde::HdDevice*) override {}
};

} // namespace application
