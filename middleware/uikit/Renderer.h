#pragma once

#include <cstdint>

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/State.h"
#include "middleware/uikit/Texture.h"

namespace middleware::uikit {

// Where a movie view is shown in the render target.
struct Viewport {
    static constexpr unsigned kFlagUseScissor = 4;

    int m_BufferWidth = 0;
    int m_BufferHeight = 0;
    int m_Left = 0;
    int m_Top = 0;
    int m_Width = 0;
    int m_Height = 0;
    int m_ScissorLeft = 0;
    int m_ScissorTop = 0;
    int m_ScissorWidth = 0;
    int m_ScissorHeight = 0;
    float m_Scale = 1.0f;
    float m_AspectRatio = 1.0f;
    unsigned m_Flags = 0;
};

// The program's renderer, which draws movies. The kit calls it only inside
// MovieView::Display, on the game thread.
class Renderer : public halde::HdRefCountable<Renderer, halde::HdAtomicInt> {
public:
    // A new empty texture, or null when the renderer cannot make one.
    virtual halde::HdRefCountablePtr<Texture> CreateTexture() = 0;
    // Colours are 0xAARRGGBB; x0..x1, y0..y1 the movie's stage in pixels.
    virtual void BeginDisplay(std::uint32_t backgroundColor, const Viewport& viewport, float x0, float x1, float y0,
                              float y1) = 0;
    virtual void EndDisplay() = 0;
};

// The renderer that views draw through (state kind 1), with its flags.
class RenderConfig final : public State {
public:
    static constexpr int kStateKind = kStateRenderConfig;
    // Anti-aliased edges.
    static constexpr unsigned kFlagEdgeAntiAliasing = 1;

    RenderConfig(halde::HdRefCountablePtr<Renderer> renderer, unsigned flags) noexcept
        : State(kStateKind), m_Renderer(std::move(renderer)), m_Flags(flags)
    {
    }

    Renderer* GetRenderer() const noexcept { return m_Renderer.Get(); }
    unsigned GetRenderFlags() const noexcept { return m_Flags; }

private:
    halde::HdRefCountablePtr<Renderer> m_Renderer;
    unsigned m_Flags;
};

} // namespace middleware::uikit
