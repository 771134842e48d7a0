#pragma once

#include "app/scene/SceneDraw.h"
#include "app/scene/SceneShaderMatrix.h"
#include "halde/HdMatrix4.h"

namespace application {

// The live battle picture shown on a quad of the stage: the screen-capture
// rectangle of a scroll node or an audience object. This is its data; the
// quad's vertices, texture and drawing come with the audience objects.
class BgBattleCaptureScreenDraw final : public SceneDraw {
public:
    // C maps the square -1..1 onto the capture rectangle.
    explicit BgBattleCaptureScreenDraw(const halde::HdMatrix4& captureMatrix);

    // Draw matrix = capture matrix x transform.
    void SetObjectTransform(const halde::HdMatrix4& transform) noexcept;
    void SetMatrixParameter(SceneShaderMatrixPtr parameter) noexcept { m_MatrixParameter = std::move(parameter); }

    // Draws nothing yet.
    void Execute(halde::HdDevice& device) override;

    const halde::HdMatrix4& GetCaptureMatrix() const noexcept { return m_CaptureMatrix; }
    const halde::HdMatrix4& GetDrawMatrix() const noexcept { return m_DrawMatrix; }
    const SceneShaderMatrixPtr& GetMatrixParameter() const noexcept { return m_MatrixParameter; }

private:
    halde::HdMatrix4 m_CaptureMatrix;
    halde::HdMatrix4 m_DrawMatrix;
    SceneShaderMatrixPtr m_MatrixParameter;
};

} // namespace application
