#pragma once

#include "app/scene/SceneDraw.h"
#include "app/scene/SceneShaderMatrix.h"
#include "halde/HdMatrix4.h"
#include "halde/platform/TextureBase.h"
#include "halde/platform/VertexBufferBase.h"

namespace application {

// The live battle picture shown on a quad of the stage: the screen-capture
// rectangle of a scroll node or an audience object. The quad is the square
// -1..1 as a four-vertex strip, moved by the draw matrix (vertex registers
// 0-3) and the scroll matrix (4-7), sampling the "battle_capture" target.
class BgBattleCaptureScreenDraw final : public SceneDraw {
public:
    static constexpr const char* kMethodName = "bg_battle_screen";
    static constexpr const char* kCaptureTarget = "battle_capture";
    // Clamp on U, V and W, linear minification and magnification.
    static constexpr std::uint32_t kCaptureSampler = 0x22211u;
    static constexpr int kVertexStride = 16;
    static constexpr int kVertexCount = 4;

    // C maps the square -1..1 onto the capture rectangle. The quad and the
    // texture are made on the draw-method factory's device; without one the
    // draw keeps the placeholders and draws nothing.
    explicit BgBattleCaptureScreenDraw(const halde::HdMatrix4& captureMatrix);

    // Draw matrix = capture matrix x transform.
    void SetObjectTransform(const halde::HdMatrix4& transform) noexcept;
    void SetMatrixParameter(SceneShaderMatrixPtr parameter) noexcept { m_MatrixParameter = std::move(parameter); }

    // Nothing without a quad or a matrix parameter.
    void Execute(halde::HdDevice& device) override;

    const halde::HdMatrix4& GetCaptureMatrix() const noexcept { return m_CaptureMatrix; }
    const halde::HdMatrix4& GetDrawMatrix() const noexcept { return m_DrawMatrix; }
    const SceneShaderMatrixPtr& GetMatrixParameter() const noexcept { return m_MatrixParameter; }
    halde::platform::VertexBufferBase* GetVertexBuffer() const noexcept { return m_VertexBuffer.Get(); }
    halde::platform::TextureBase* GetTexture() const noexcept { return m_Texture.Get(); }

private:
    halde::HdMatrix4 m_CaptureMatrix;
    halde::HdMatrix4 m_DrawMatrix;
    SceneShaderMatrixPtr m_MatrixParameter;
    halde::platform::VertexBufferPtr m_VertexBuffer;
    halde::platform::TexturePtr m_Texture;
};

} // namespace application
