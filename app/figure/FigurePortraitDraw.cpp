/*
 * Draws the texture of one named render target over the whole of another. The constructor resolves
 * the method and the texture and uploads the quad; Bind then sets up the device and DrawQuad
 * issues the strip. Bind has to return true before DrawQuad is called, because DrawQuad uses the
 * device implementation without testing it.
 */
#include "app/figure/FigurePortraitDraw.h"

#include <cstring>

#include "app/scene/DrawMethodFactory.h"
#include "app/scene/NamedRTFactory.h"
#include "halde/HdDevice.h"
#include "halde/HdDeviceTypes.h"
#include "halde/platform/DeviceBase.h"
#include "halde/platform/NullResourceFactory.h"

namespace application::figure_detail {

namespace {

// (-1, 1), (1, 1), (-1, -1), (1, -1): the whole target as a strip.
constexpr std::array<float, 2 * FigurePortraitDraw::kVertexCount> kQuadVertices = {-1.0f, 1.0f,  1.0f, 1.0f,
                                                                                   -1.0f, -1.0f, 1.0f, -1.0f};
// Four vertices of 8 bytes make 32; the build stops if the array, stride and count no longer
// agree.
static_assert(sizeof kQuadVertices == FigurePortraitDraw::kVertexStride * FigurePortraitDraw::kVertexCount);

NamedRenderTargetPtr FindSourceTarget(const std::string& source)
{
    NamedRTFactory& targets = NamedRTFactory::GetInstance();
    const std::int32_t index = targets.FindIndex(source);
    // Index 0 stands for a name that was not found, so it yields no target and, through TextureOf,
    // no texture.
    return index == 0 ? nullptr : targets.GetRenderTarget(index);
}

halde::platform::TexturePtr TextureOf(const NamedRenderTargetPtr& target)
{
    if (!target || !target->GetDeviceTarget()) return nullptr;
    return target->GetDeviceTarget()->GetTexture(0, FigurePortraitDraw::kSamplerWord);
}

} // namespace

// Members are initialised in the order they are declared, so m_SourceTarget has to stay declared
// before m_SourceTexture, which is read from it. m_Quad starts as the factory's null buffer and is
// replaced only once the vertices are uploaded; without a device, or when Lock gives no memory, it
// stays that way.
FigurePortraitDraw::FigurePortraitDraw(halde::HdDevice* device, const std::string& source, const std::string& target,
                                       const std::array<float, 2>& halfPixel)
    : SceneDraw(DrawMethodFactory::GetInstance().Find(kMethodName, NamedRTFactory::GetInstance().FindIndex(target))),
      m_SourceTarget(FindSourceTarget(source)),
      m_SourceTexture(TextureOf(m_SourceTarget)),
      m_Quad(halde::platform::NullResourceFactoryBase::GetInstance().NullVertexBuffer())
{
    if (!device || !device->HasImpl()) return;
    halde::platform::DeviceBase& impl = *device->GetImpl();
    std::uint8_t features = 0;
    impl.GetFeatureBits(features);
    // Without this bit the offsets keep their initial 0 and halfPixel is ignored.
    if ((features & halde::kFeatureHalfPixelOffset) != 0) {
        m_ScreenParam[2] = halfPixel[0];
        m_ScreenParam[3] = halfPixel[1];
    }
    halde::platform::VertexBufferPtr buffer = impl.CreateVertexBuffer(static_cast<int>(sizeof kQuadVertices));
    if (void* memory = buffer->Lock()) {
        std::memcpy(memory, kQuadVertices.data(), sizeof kQuadVertices);
        buffer->Unlock();
        m_Quad = std::move(buffer);
    }
}

bool FigurePortraitDraw::Bind(halde::HdDevice& device)
{
    halde::platform::DeviceBase* impl = device.GetImpl();
    // Only the device and the quad are tested; a missing source texture does not make Bind fail.
    if (!impl || !m_Quad || m_Quad->IsNull()) return false;
    impl->SetTexture(0, m_SourceTexture.Get());
    impl->SetVertexBuffer(m_Quad.Get(), kVertexStride);
    impl->SetVertexShaderConstants(kScreenRegister, m_ScreenParam.data(), 1);
    return true;
}

void FigurePortraitDraw::DrawQuad(halde::HdDevice& device)
{
    device.GetImpl()->DrawPrimitive(halde::kPrimitiveTriangleStrip, 0, kVertexCount);
}

} // namespace application::figure_detail
