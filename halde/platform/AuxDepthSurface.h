#pragma once

#include <cstdint>

#include <epoxy/gl.h>

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/platform/AuxDeviceLostTrackable.h"

namespace halde::platform {

// A depth (and stencil) surface, shared by every render target of its size
// and depth format through a program-wide map; always tracked for device
// loss. The map does not keep surfaces alive: it hands out counted
// references, never to a surface whose last reference has gone, and a
// surface leaves the map and the device-lost list before its destruction
// begins, whichever thread releases it.
class AuxDepthSurface final : public AuxDeviceLostTrackable,
                              public HdRefCountable<AuxDepthSurface, HdAtomicInt> {
public:
    // The shared surface of this size and depth format index, made when
    // there is none. Creation and the last release happen on the thread
    // that holds the graphics context.
    static HdRefCountablePtr<AuxDepthSurface> Acquire(int width, int height, int depthFormat);
    // The surface the map holds for the key, or null (tests).
    static HdRefCountablePtr<AuxDepthSurface> Find(int width, int height, int depthFormat);
    ~AuxDepthSurface() override;

    bool HasSurface() const { return m_Name != 0; }
    GLuint GetName() const { return m_Name; }
    // Changes whenever the OpenGL object is built again.
    std::uint64_t GetBuildSerial() const { return m_BuildSerial; }
    int GetDepthFormat() const { return m_DepthFormat; }
    bool HasStencil() const;
    int GetWidth() const { return static_cast<int>(m_PackedSize & 0xFFFF); }
    int GetHeight() const { return static_cast<int>(m_PackedSize >> 16); }

    void OnDeviceLost() override;
    void OnDeviceReset() override;

protected:
    // Leaves the map and the device-lost list, then deletes the whole
    // object, whichever base's pointer released it last. Inline, like the
    // other device resources', so optimisers that see a release see this
    // deletion and not the base's.
    void Dispose() override
    {
        LeaveMap();
        StopTrackingDeviceLoss();
        delete this;
    }

private:
    void LeaveMap();
    AuxDepthSurface(int depthFormat, std::uint32_t packedSize);
    bool Build();

    const int m_DepthFormat;
    const std::uint32_t m_PackedSize; // width in the low 16 bits, height in the high 16
    GLuint m_Name = 0;
    std::uint32_t m_Generation = 0;
    std::uint64_t m_BuildSerial = 0;
};

using AuxDepthSurfacePtr = HdRefCountablePtr<AuxDepthSurface>;

} // namespace halde::platform
