#pragma once

#include <memory>

#include <epoxy/gl.h>

#include "halde/HdRefCountablePtr.h"
#include "halde/platform/AuxVertexBuffer.h"
#include "halde/platform/RenderTargetImpl.h"

namespace halde::platform {

// The off-screen frame every scene draws into, and what copies it onto the
// window's back buffer: a program that samples stage 0 and writes its colour
// with alpha 1, and a four-vertex quad (lost on reset and rebuilt) shaped to
// keep the frame's aspect.
class FrameTarget {
public:
    // Built on the thread that holds the context; null when the frame format
    // cannot be drawn to or the copy program does not build.
    static std::unique_ptr<FrameTarget> Create(int width, int height, int colourFormat, int depthFormat);
    ~FrameTarget();
    FrameTarget(const FrameTarget&) = delete;
    FrameTarget& operator=(const FrameTarget&) = delete;

    RenderTargetImpl& GetTarget() const { return *m_Target; }
    const HdRefCountablePtr<RenderTargetImpl>& GetTargetPtr() const { return m_Target; }

    // Shapes the quad for a back buffer of this size (when it changed or the
    // quad was rebuilt).
    void UpdateQuad(int backBufferWidth, int backBufferHeight);
    // Draws the quad with the copy program; the caller has bound the back
    // buffer and the frame's texture on stage 0.
    void DrawCopy();
    // The device was reset: shape the quad again at the next update.
    void ForgetQuad() { m_QuadWidth = -1; }

private:
    FrameTarget() = default;

    HdRefCountablePtr<RenderTargetImpl> m_Target;
    AuxVertexBufferPtr m_Quad;
    GLuint m_Program = 0;
    std::uint32_t m_Generation = 0;
    int m_QuadWidth = -1;
    int m_QuadHeight = -1;
    std::uint64_t m_QuadSerial = 0;
};

} // namespace halde::platform
