#pragma once

#include <cstdint>

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/platform/TextureBase.h"

namespace halde::platform {

class DeviceBase;

// A set of one to four colour surfaces of one size with an optional depth
// surface, which render targets of equal size and depth format share. Its
// surfaces keep the orientation of the frame: row 0 is the top.
class RenderTargetBase : public HdRefCountable<RenderTargetBase, HdAtomicInt> {
public:
    // True when the set has no surfaces (its creation failed).
    virtual bool IsNull() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual int GetSurfaceCount() const = 0;
    virtual bool HasDepth() const = 0;
    // Contents are always kept; this does nothing.
    virtual void SetKeepContents(bool keep) = 0;
    // A texture sharing colour surface index, or the placeholder texture.
    virtual TexturePtr GetTexture(int index, std::uint32_t samplerWord) = 0;
    // Binds the colour surfaces as render targets 0 to 3 and the depth
    // surface; the viewport and scissor rectangle then cover the whole target.
    virtual void Bind(DeviceBase& device) = 0;
    // Surfaces are never multisampled: nothing to resolve, and no scaling.
    virtual void Resolve() = 0;
    virtual float GetScale() const = 0;
    virtual bool IsMultisampled() const = 0;
    virtual void SetScaleLimit(float limit) = 0;
};

using RenderTargetPtr = HdRefCountablePtr<RenderTargetBase>;

} // namespace halde::platform
