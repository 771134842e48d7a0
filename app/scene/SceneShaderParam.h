#pragma once

#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"

namespace halde::platform {
class DeviceBase;
}

namespace application {

// A named shader constant that the scene configuration script makes and
// that native code of several subsystems finds by name, writes and binds in
// its draws. Reference counted on the game thread only: the configuration
// table's userdata, and every native holder, keep one reference each.
class SceneShaderParam : public halde::SmallObject, public halde::HdRefCountable<SceneShaderParam, int> {
public:
    // Writes the value into constant registers from firstRegister on and
    // returns the first register after it.
    virtual int SetPixelShaderConstant(halde::platform::DeviceBase& device, int firstRegister) const = 0;
    virtual int SetVertexShaderConstant(halde::platform::DeviceBase& device, int firstRegister) const = 0;
};

using SceneShaderParamPtr = halde::HdRefCountablePtr<SceneShaderParam>;

} // namespace application
