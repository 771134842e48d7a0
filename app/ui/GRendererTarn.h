#pragma once

#include "halde/platform/DeviceBase.h"
#include "middleware/uikit/Renderer.h"

namespace application {

// The kit's renderer on the engine device.
class GRendererTarn : public middleware::uikit::Renderer {
public:
    // The engine device; null before the device is ready and after a release.
    virtual halde::platform::DeviceBase* GetDevice() const = 0;
};

} // namespace application
