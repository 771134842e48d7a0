#pragma once

#include <cstdint>

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/RenderTypes.h"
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
//
// Between BeginDisplay and EndDisplay the kit sets matrices, the colour
// transform, blend modes and styles, hands over its geometry and draws it.
// The drawing operations do nothing by default, so that a renderer which
// only brackets frames (a test's) implements the three required ones.
class Renderer : public halde::HdRefCountable<Renderer, halde::HdAtomicInt> {
public:
    // Told of the renderer's events: kEventFrame at every frame start,
    // kEventReleased when the renderer releases its resources.
    class EventHandler {
    public:
        enum Event : int { kEventFrame = 0, kEventReleased = 1 };
        virtual ~EventHandler() = default;
        virtual void OnEvent(Renderer* renderer, int event) = 0;
    };

    virtual bool GetRenderCaps(RenderCaps& /*caps*/) { return false; }
    // A new empty texture, or null when the renderer cannot make one.
    virtual halde::HdRefCountablePtr<Texture> CreateTexture() = 0;
    // Colours are 0xAARRGGBB; x0..x1, y0..y1 the movie's stage in twips (the
    // unit of the matrices set while the frame is drawn).
    virtual void BeginDisplay(std::uint32_t backgroundColor, const Viewport& viewport, float x0, float x1, float y0,
                              float y1) = 0;
    virtual void EndDisplay() = 0;

    // The matrix of the shapes drawn next (shape to stage).
    virtual void SetMatrix(const Matrix& /*matrix*/) {}
    // Applied before the stage-to-viewport mapping of the next BeginDisplay.
    virtual void SetUserMatrix(const Matrix& /*matrix*/) {}
    virtual void SetCxform(const Cxform& /*cxform*/) {}
    // Blend modes nest: normal and layer inside another mode keep the outer one.
    virtual void PushBlendMode(BlendType /*mode*/) {}
    virtual void PopBlendMode() {}

    // The geometry the draws read, kept by pointer until set again.
    virtual void SetVertexData(const void* /*vertices*/, int /*count*/, VertexFormat /*format*/) {}
    virtual void SetIndexData(const void* /*indices*/, int /*count*/, IndexFormat /*format*/) {}
    // Triangles of the index data with the fill style; lines of XY16i vertex
    // data with the line style.
    virtual void DrawIndexedTriList(int /*baseVertex*/, int /*minVertex*/, int /*vertexCount*/, int /*startIndex*/,
                                    int /*triangleCount*/)
    {
    }
    virtual void DrawLineStrip(int /*baseVertex*/, int /*lineCount*/) {}

    // Styles. Colours are 0xAARRGGBB, transformed by the colour transform in
    // force when the style is set.
    virtual void LineStyleDisable() {}
    virtual void LineStyleColor(std::uint32_t /*colour*/) {}
    virtual void FillStyleDisable() {}
    virtual void FillStyleColor(std::uint32_t /*colour*/) {}
    virtual void FillStyleBitmap(const FillTexture* /*fill*/) {}
    // Colours from the vertices, blended with up to two textures by the
    // vertices' factors (GouraudFillType).
    virtual void FillStyleGouraud(int /*gouraudType*/, const FillTexture* /*texture0*/,
                                  const FillTexture* /*texture1*/, const FillTexture* /*texture2*/)
    {
    }

    // Bitmaps start .. start + count - 1 of the list from the texture, placed
    // by the matrix, in the current colour transform.
    virtual void DrawBitmaps(const BitmapDesc* /*list*/, int /*listSize*/, int /*start*/, int /*count*/,
                             const Texture* /*texture*/, const Matrix& /*matrix*/)
    {
    }

    // Masks: shapes drawn between BeginSubmitMask and EndSubmitMask shape
    // the mask (SubmitMaskType), which then limits what is drawn until
    // DisableMask.
    virtual void BeginSubmitMask(SubmitMaskType /*mode*/) {}
    virtual void EndSubmitMask() {}
    virtual void DisableMask() {}

    // Lets go of device resources; textures stay but are emptied.
    virtual void ReleaseResources() {}
    virtual bool AddEventHandler(EventHandler* /*handler*/) { return false; }
    virtual void RemoveEventHandler(EventHandler* /*handler*/) {}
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
