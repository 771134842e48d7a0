/*
 * Builds one quad at construction and draws it again for each shadow drop, so a further drop costs
 * only two constant uploads and a draw call. The constructor looks up the draw method, both target
 * textures and the camera matrix once and fills the vertex buffer; Execute binds these and changes
 * no member.
 */
#include <cstring>

#include "app/battle/BattlerNode.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/NamedRTFactory.h"
#include "app/scene/SceneManager.h"
#include "halde/HdDevice.h"
#include "halde/HdDeviceTypes.h"
#include "halde/platform/DeviceBase.h"
#include "halde/platform/NullResourceFactory.h"

namespace application {

std::array<float, 16> BattlerNode::ShadowDraw::MakeQuad(bool halfPixelOffset)
{
    const float k = halfPixelOffset ? kHalfPixelShift : 0.0f;
    const float h = kQuadHalfSize;
    // Strip order is top left, top right, bottom left, bottom right, with v growing as y falls.
    // With the shift, x runs from -1.12578125 to 1.12421875; y is never shifted.
    return {k - h, h, 0.0f, 0.0f, k + h, h, 1.0f, 0.0f, k - h, -h, 0.0f, 1.0f, k + h, -h, 1.0f, 1.0f};
}

namespace {

ShadowParams ReadShadowParams()
{
    ShadowParams params;
    SceneManager::GetInstance().GetShadowParams(params);
    return params;
}

} // namespace

BattlerNode::ShadowDraw::ShadowDraw(halde::HdDevice* device) : ShadowDraw(device, ReadShadowParams()) {}

BattlerNode::ShadowDraw::ShadowDraw(halde::HdDevice* device, ShadowParams params)
    : m_VertexBuffer(halde::platform::NullResourceFactoryBase::GetInstance().NullVertexBuffer()),
      m_Params(std::move(params))
{
    DrawMethodFactory& methods = DrawMethodFactory::GetInstance();
    if (const DrawMethodDeclaration* declaration = methods.FindDeclaration(kDrawMethodName)) {
        SetDrawMethod(methods.GetOrCreate(kDrawMethodName, *declaration));
    }
    const NamedRTFactory& targets = NamedRTFactory::GetInstance();
    m_ShadowTexture0 = targets.GetTexture(kShadowTarget0, kTextureOptions);
    m_ShadowTexture1 = targets.GetTexture(kShadowTarget1, kTextureOptions);
    m_CameraMatrix = SceneManager::GetInstance().FindShaderMatrix(kCameraMatrixName);
    // Without a device implementation, the null factory's buffer from the initialiser list stays
    // in place.
    if (device && device->HasImpl()) {
        halde::platform::DeviceBase& impl = *device->GetImpl();
        std::uint8_t bits = 0;
        impl.GetFeatureBits(bits);
        const std::array<float, 16> quad = MakeQuad((bits & halde::kFeatureHalfPixelOffset) != 0);
        m_VertexBuffer = impl.CreateVertexBuffer(static_cast<int>(sizeof quad));
        if (m_VertexBuffer) {
            if (void* memory = m_VertexBuffer->Lock()) {
                std::memcpy(memory, quad.data(), sizeof quad);
                m_VertexBuffer->Unlock();
            }
        }
    }
}

void BattlerNode::ShadowDraw::Execute(halde::HdDevice& device)
{
    halde::platform::DeviceBase& impl = *device.GetImpl();
    impl.SetTexture(0, m_ShadowTexture0.Get());
    impl.SetTexture(1, m_ShadowTexture1.Get());
    impl.SetVertexBuffer(m_VertexBuffer.Get(), kVertexStride);
    // The matrix is read on every call, so its current value is used; if the name was not found,
    // identity leaves the quad's coordinates unchanged.
    const halde::HdMatrix4 camera = m_CameraMatrix ? m_CameraMatrix->GetMatrix() : halde::HdMatrix4::Identity();
    impl.SetVertexShaderMatrices(0, camera.GetData(), 1);
    // The rate travels in the fourth component and is the same for every drop, so it is set once
    // before the loop.
    const float thin[4] = {0.0f, 0.0f, 0.0f, m_Params.m_ThinRate};
    impl.SetPixelShaderConstants(0, thin, 1);
    for (const ShadowDrop& drop : m_Params.m_Drops) {
        const float offset[4] = {drop.m_X, drop.m_Y, drop.m_Reserved0, drop.m_Reserved1};
        // Both constants must precede the draw, since each drop overwrites those of the one
        // before.
        impl.SetVertexShaderConstants(4, offset, 1);
        impl.SetVertexShaderConstants(5, drop.m_Colour.data(), 1);
        impl.DrawPrimitive(halde::kPrimitiveTriangleStrip, 0, kVertexCount);
    }
}

} // namespace application
