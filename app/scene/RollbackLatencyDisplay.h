#pragma once

#include "app/core/FrameUpdater.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// The rollback layer's network-delay display (round-trip time, input delay
// and rollback frames) as the debug viewer sees it: a frame updater that the
// rollback layer makes on first request and keeps. The online subsystem
// installs the real display; until then the installed one draws nothing.
// Game thread only.
class RollbackLatencyDisplay {
public:
    virtual ~RollbackLatencyDisplay() = default;

    // The display's updater, made on the first call and the same afterwards.
    virtual halde::HdRefCountablePtr<FrameUpdater> GetFrameUpdater() = 0;

    // The installed display, or one that draws nothing.
    static RollbackLatencyDisplay& GetInstance();
    // Installs a display (the caller keeps it alive); null restores the one
    // that draws nothing.
    static void Install(RollbackLatencyDisplay* display) noexcept;
};

} // namespace application
