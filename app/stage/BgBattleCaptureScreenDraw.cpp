#include "app/stage/BgBattleCaptureScreenDraw.h"

namespace application {

BgBattleCaptureScreenDraw::BgBattleCaptureScreenDraw(const halde::HdMatrix4& captureMatrix)
    : m_CaptureMatrix(captureMatrix), m_DrawMatrix(captureMatrix)
{
}

void BgBattleCaptureScreenDraw::SetObjectTransform(const halde::HdMatrix4& transform) noexcept
{
    m_DrawMatrix = halde::HdMatrix4::Multiply(m_CaptureMatrix, transform);
}

void BgBattleCaptureScreenDraw::Execute(halde::HdDevice&) {}

} // namespace application
