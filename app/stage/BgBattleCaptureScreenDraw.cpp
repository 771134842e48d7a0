/*
 * Draws the captured battle picture on a fixed quad that two matrices move. The constructor looks
 * up the draw method, fills the vertex buffer once and fetches the capture texture. Before each
 * Execute the owner gives the scroll matrix and, for a moving object, its transform; Execute only
 * binds these and draws.
 */
#include "app/stage/BgBattleCaptureScreenDraw.h"

#include <array>
#include <cstring>

#include "app/scene/DrawMethodFactory.h"
#include "app/scene/NamedRTFactory.h"
#include "halde/HdDevice.h"
#include "halde/HdDeviceTypes.h"
#include "halde/platform/DeviceBase.h"
#include "halde/platform/NullResourceFactory.h"

namespace application {

namespace {

// x, y, u, v of the strip's corners: top left, top right, bottom left,
// bottom right.
constexpr std::array<float, 16> kQuadVertices = {
    -1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, -1.0f, -1.0f, 0.0f, 1.0f, 1.0f, -1.0f, 1.0f, 1.0f,
};
// Four corners of four floats: 4 x 16 bytes, which must agree with kVertexCount and kVertexStride.
static_assert(sizeof kQuadVertices == 64);

constexpr int kDrawMatrixRegister = 0;
constexpr int kScrollMatrixRegister = 4;

} // namespace

BgBattleCaptureScreenDraw::BgBattleCaptureScreenDraw(const halde::HdMatrix4& captureMatrix)
    : m_CaptureMatrix(captureMatrix), m_DrawMatrix(captureMatrix)
{
    DrawMethodFactory& methods = DrawMethodFactory::GetInstance();
    if (const DrawMethodDeclaration* declaration = methods.FindDeclaration(kMethodName)) {
        SetDrawMethod(methods.GetOrCreate(kMethodName, *declaration));
    }
    // The placeholders go in first, so each early return below leaves both pointers assigned and a
    // buffer whose IsNull Execute can test.
    halde::platform::NullResourceFactoryBase& placeholders = halde::platform::NullResourceFactoryBase::GetInstance();
    m_VertexBuffer = placeholders.NullVertexBuffer();
    m_Texture = placeholders.NullTexture();
    halde::HdDevice* device = methods.GetDevice();
    if (!device || !device->GetImpl()) return;
    halde::platform::VertexBufferPtr buffer =
        device->GetImpl()->CreateVertexBuffer(static_cast<int>(sizeof kQuadVertices));
    if (!buffer || buffer->IsNull()) return;
    m_VertexBuffer = std::move(buffer);
    if (void* memory = m_VertexBuffer->Lock()) {
        std::memcpy(memory, kQuadVertices.data(), sizeof kQuadVertices);
        // An undeclared capture target gives the placeholder texture.
        m_Texture = NamedRTFactory::GetInstance().GetTexture(kCaptureTarget, kCaptureSampler);
        m_VertexBuffer->Unlock();
    }
}

void BgBattleCaptureScreenDraw::SetObjectTransform(const halde::HdMatrix4& transform) noexcept
{
    // Starts from the unchanged capture matrix each time, so repeated calls replace the last
    // transform and do not pile up.
    m_DrawMatrix = halde::HdMatrix4::Multiply(m_CaptureMatrix, transform);
}

void BgBattleCaptureScreenDraw::Execute(halde::HdDevice& device)
{
    if (!m_VertexBuffer || m_VertexBuffer->IsNull() || !m_MatrixParameter) return;
    halde::platform::DeviceBase& impl = *device.GetImpl();
    impl.SetVertexBuffer(m_VertexBuffer.Get(), kVertexStride);
    impl.SetVertexShaderMatrices(kDrawMatrixRegister, m_DrawMatrix.GetData(), 1);
    impl.SetVertexShaderMatrices(kScrollMatrixRegister, m_MatrixParameter->GetMatrix().GetData(), 1);
    impl.SetTexture(0, m_Texture.Get());
    // As a strip the four vertices make two triangles sharing the diagonal.
    impl.DrawPrimitive(halde::kPrimitiveTriangleStrip, 0, kVertexCount);
}

} // namespace application
