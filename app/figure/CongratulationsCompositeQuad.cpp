/*
 * Prepares and binds the quad that two composite passes draw, and steps their fade. The
 * constructor resolves the source texture and uploads the vertices, with m_Quad holding a
 * placeholder until that upload succeeds. A pass must call Bind first and DrawStrip only if it
 * returned true, since DrawStrip uses the device's implementation unchecked.
 */
#include "app/figure/CongratulationsCompositeQuad.h"

#include <algorithm>
#include <cstring>

#include "app/scene/DrawMethodFactory.h"
#include "app/scene/NamedRTFactory.h"
#include "halde/HdDevice.h"
#include "halde/HdDeviceTypes.h"
#include "halde/platform/DeviceBase.h"
#include "halde/platform/NullResourceFactory.h"

namespace application::congratulations_detail {

namespace {

// Top left, top right, bottom left, bottom right.
constexpr std::array<float, 2 * CompositeQuad::kVertexCount> kVertices = {-1.0f, 1.0f,  1.0f, 1.0f,
                                                                          -1.0f, -1.0f, 1.0f, -1.0f};
static_assert(sizeof kVertices == CompositeQuad::kVertexStride * CompositeQuad::kVertexCount);

} // namespace

CompositeQuad::CompositeQuad(halde::HdDevice* device, std::string_view renderTarget)
    : m_Quad(halde::platform::NullResourceFactoryBase::GetInstance().NullVertexBuffer())
{
    NamedRTFactory& targets = NamedRTFactory::GetInstance();
    const std::int32_t index = targets.FindIndex(renderTarget);
    // An index of 0 or below leaves m_SourceTarget null, so the texture is then looked up by name.
    if (index > 0) m_SourceTarget = targets.GetRenderTarget(index);
    m_SourceTexture = m_SourceTarget && m_SourceTarget->GetDeviceTarget()
                          ? m_SourceTarget->GetDeviceTarget()->GetTexture(0, kSamplerWord)
                          : targets.GetTexture(renderTarget, kSamplerWord);
    // Without a device the screen offset stays zero and the placeholder quad remains.
    if (!device || !device->HasImpl()) return;
    halde::platform::DeviceBase& impl = *device->GetImpl();
    std::uint8_t features = 0;
    impl.GetFeatureBits(features);
    if ((features & halde::kFeatureHalfPixelOffset) != 0) {
        m_ScreenParam[2] = kHalfPixelX;
        m_ScreenParam[3] = kHalfPixelY;
    }
    halde::platform::VertexBufferPtr buffer = impl.CreateVertexBuffer(static_cast<int>(sizeof kVertices));
    if (void* memory = buffer->Lock()) {
        std::memcpy(memory, kVertices.data(), sizeof kVertices);
        buffer->Unlock();
        // Replaced only once filled, so a failed Lock never leaves an unwritten buffer to draw.
        m_Quad = std::move(buffer);
    }
}

void CompositeQuad::StepFade(float step)
{
    float f = m_Fade[0];
    if (m_FlgFading) {
        // From 17.72, the hold lasts about 440 calls (16.72 / 0.038) before `step` takes over; a
        // value of exactly 1 already uses `step`.
        f = std::max(f - (f > 1.0f ? kHoldStep : step), 0.0f);
        m_Fade[0] = f;
    }
    // Written even when not fading, so the fourth component leaves its initial 0 on the first
    // call.
    m_Fade[3] = std::min(f, 1.0f);
}

bool CompositeQuad::Bind(halde::HdDevice& device) const
{
    if (!m_Quad || m_Quad->IsNull() || !device.HasImpl()) return false;
    halde::platform::DeviceBase& impl = *device.GetImpl();
    impl.SetTexture(0, m_SourceTexture.Get());
    impl.SetVertexBuffer(m_Quad.Get(), kVertexStride);
    return true;
}

void CompositeQuad::DrawStrip(halde::HdDevice& device) const
{
    device.GetImpl()->DrawPrimitive(halde::kPrimitiveTriangleStrip, 0, kVertexCount);
}

DrawMethodPtr FindDeclaredMethod(const char* name)
{
    DrawMethodFactory& methods = DrawMethodFactory::GetInstance();
    const DrawMethodDeclaration* declaration = methods.FindDeclaration(name);
    // An undeclared name never reaches GetOrCreate, which needs the declaration by reference.
    return declaration ? methods.GetOrCreate(name, *declaration) : DrawMethodPtr();
}

} // namespace application::congratulations_detail
