/*
 * Draws the fade pane as a single quad whose vertices are written once, in the constructor, while
 * the fade's values are fetched from the controller at each Execute. The vertex buffer doubles as
 * the readiness flag: it starts as the placeholder and is replaced only once the real one is
 * filled. The draw keeps no fade state of its own, so a newly made one shows the fade where it
 * stands.
 */
#include "app/ui/FadePaneNodeDraw.h"

#include <cstring>

#include "halde/HdDevice.h"
#include "halde/HdDeviceTypes.h"
#include "halde/platform/DeviceBase.h"
#include "halde/platform/NullResourceFactory.h"

namespace application {

namespace {

// The strip over the whole target: (-1, -1), (-1, 1), (1, -1), (1, 1).
constexpr std::array<float, 2 * FadePaneNode::Draw::kVertexCount> kQuadVertices = {-1.0f, -1.0f, -1.0f, 1.0f,
                                                                                   1.0f,  -1.0f, 1.0f,  1.0f};
// The buffer is sized from the array but read by stride and count, so both must agree: 8 floats of
// 4 bytes make 32 bytes, as do 4 vertices of 8.
static_assert(sizeof kQuadVertices == FadePaneNode::Draw::kVertexStride * FadePaneNode::Draw::kVertexCount);

constexpr std::array<float, 4> kZero{};

} // namespace

FadePaneNode::Draw::Draw(DrawMethodPtr method, halde::platform::TexturePtr texture, halde::HdDevice* device)
    : SceneDraw(std::move(method)),
      m_Texture(std::move(texture)),
      m_VertexBuffer(halde::platform::NullResourceFactoryBase::GetInstance().NullVertexBuffer())
{
    if (!device || !device->HasImpl()) return;
    halde::platform::VertexBufferPtr buffer =
        device->GetImpl()->CreateVertexBuffer(static_cast<int>(sizeof kQuadVertices));
    if (void* memory = buffer->Lock()) {
        std::memcpy(memory, kQuadVertices.data(), sizeof kQuadVertices);
        buffer->Unlock();
        // Taken over only after the copy; if Lock gives null, the placeholder stays and Execute
        // skips the draw.
        m_VertexBuffer = std::move(buffer);
    }
}

void FadePaneNode::Draw::Execute(halde::HdDevice& device)
{
    if (!m_VertexBuffer || m_VertexBuffer->IsNull()) return;
    halde::platform::DeviceBase& impl = *device.GetImpl();
    const Controller& fade = Controller::GetInstance();
    std::uint8_t features = 0;
    impl.GetFeatureBits(features);
    const bool halfPixel = (features & halde::kFeatureHalfPixelOffset) != 0;
    // Clip space is 2 units wide, so one of 1280 pixels spans 2/1280 and half of it 1/1280. The
    // shift stays the same for a target of another size.
    const std::array<float, 4> pane = {fade.GetKind(), fade.GetOpacity(), halfPixel ? kHalfPixelX : 0.0f,
                                       halfPixel ? kHalfPixelY : 0.0f};
    const std::array<float, 4> colour = {fade.m_Colour[0], fade.m_Colour[1], fade.m_Colour[2], 0.0f};

    impl.SetVertexBuffer(m_VertexBuffer.Get(), kVertexStride);
    impl.SetTexture(0, m_Texture.Get());
    impl.SetVertexShaderConstants(0, pane.data(), 1);
    impl.SetVertexShaderConstants(1, colour.data(), 1);
    impl.SetPixelShaderConstants(0, kZero.data(), 1);
    impl.DrawPrimitive(halde::kPrimitiveTriangleStrip, 0, kVertexCount);
}

} // namespace application
