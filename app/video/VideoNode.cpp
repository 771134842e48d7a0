/*
 * Draws a movie as a quad over the whole frame from three plane textures. Setup makes the drawer
 * and its vertex buffer; after that SubmitDraws lets the player write into the drawer's planes and
 * queues the drawer, whose Execute later binds and draws them. The node and the queued draw share
 * the drawer by reference count, so it can outlive the node. Null resources stand in wherever
 * nothing real exists yet, and Execute skips the draw when it finds them.
 */
#include "app/video/VideoNode.h"

#include <cstring>

#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/SceneNodeRegistry.h"
#include "app/video/VideoPlayerFactory.h"
#include "halde/HdDevice.h"
#include "halde/HdDeviceTypes.h"
#include "halde/platform/DeviceBase.h"
#include "halde/platform/NullResourceFactory.h"

namespace application {

namespace {

// Top-left, top-right, bottom-left, bottom-right.
constexpr std::array<float, 2 * VideoNode::Drawer::kVertexCount> kQuadVertices = {-1.0f, 1.0f,  1.0f, 1.0f,
                                                                                   -1.0f, -1.0f, 1.0f, -1.0f};
// Eight floats of 4 bytes make the 32 bytes that Setup both allocates and copies.
static_assert(sizeof kQuadVertices == VideoNode::Drawer::kVertexBufferSize);

constexpr float kFrameWidth = 1280.0f;
constexpr float kFrameHeight = 720.0f;

DrawMethodPtr FindDrawMethod()
{
    DrawMethodFactory& methods = DrawMethodFactory::GetInstance();
    const DrawMethodDeclaration* declaration = methods.FindDeclaration(VideoNode::kDrawMethodName);
    return declaration ? methods.GetOrCreate(VideoNode::kDrawMethodName, *declaration) : nullptr;
}

halde::platform::TexturePtr Placeholder() { return halde::platform::NullResourceFactoryBase::GetInstance().NullTexture(); }

} // namespace

VideoNode::VideoNode(VideoPlayerPtr player) : m_Player(std::move(player)) {}

VideoNode::~VideoNode()
{
    // The draw-order table may still hold the drawer, so emptying it here keeps a later Execute
    // from drawing.
    if (m_Drawer) m_Drawer->Clear();
}

std::unique_ptr<SceneNode> VideoNode::CreateFromLua(LuaStack& stack)
{
    if (!lua_istable(stack.GetState(), 1)) return nullptr;
    // The player may be null; the node is still made, and SubmitDraws then queues nothing.
    return std::make_unique<VideoNode>(VideoPlayerFactory::GetInstance().CreatePlayer());
}

void VideoNode::RegisterNodeType() { registerSceneNodeType(kTypeName, &VideoNode::CreateFromLua); }

void VideoNode::Load(FilePollableSet& /*loads*/) {}

void VideoNode::Setup(halde::HdDevice* device)
{
    m_Drawer = halde::MakeRefCounted<Drawer>(FindDrawMethod());
    // Without a device the drawer keeps its null vertex buffer, so Execute returns early.
    if (device && device->HasImpl()) m_Drawer->Setup(*device->GetImpl());
}

void VideoNode::SubmitDraws(DrawOrderTable& table)
{
    if (!m_Player || !m_Drawer) return;
    Drawer::Planes& planes = m_Drawer->GetPlanes();
    // The planes are passed by reference, so the player's textures are in place before the drawer
    // is queued.
    m_Player->Update(planes[0], planes[1], planes[2]);
    table.Add(SceneDrawPtr(m_Drawer.Get()), 0, false);
}

// ---------------------------------------------------------------------------

VideoNode::Drawer::Drawer(DrawMethodPtr method)
    : SceneDraw(std::move(method)),
      m_VertexBuffer(halde::platform::NullResourceFactoryBase::GetInstance().NullVertexBuffer()),
      m_Planes{Placeholder(), Placeholder(), Placeholder()}
{
}

void VideoNode::Drawer::Setup(halde::platform::DeviceBase& device)
{
    halde::platform::VertexBufferPtr buffer = device.CreateVertexBuffer(kVertexBufferSize);
    if (void* memory = buffer->Lock()) {
        std::memcpy(memory, kQuadVertices.data(), sizeof kQuadVertices);
        buffer->Unlock();
        // Taken over only once filled; if Lock fails, the null buffer stays and nothing is drawn.
        m_VertexBuffer = std::move(buffer);
    }
    // Direct3D's half-pixel shift, only on a device that needs it.
    std::uint8_t bits = 0;
    device.GetFeatureBits(bits);
    if ((bits & halde::kFeatureHalfPixelOffset) != 0) {
        // Clip space is 2 units wide and high, so a pixel is 2/1280 by 2/720 and these offsets
        // move the quad half a pixel left and up.
        m_VertexConstant = {1.0f, 1.0f, -1.0f / kFrameWidth, 1.0f / kFrameHeight};
    }
}

void VideoNode::Drawer::Clear()
{
    m_VertexBuffer = halde::platform::NullResourceFactoryBase::GetInstance().NullVertexBuffer();
    m_Planes = {Placeholder(), Placeholder(), Placeholder()};
}

void VideoNode::Drawer::Execute(halde::HdDevice& device)
{
    // Of the planes only the first is tested; the other two are bound as they are.
    if (!m_Planes[0] || m_Planes[0]->IsNull() || !m_VertexBuffer || m_VertexBuffer->IsNull()) return;
    halde::platform::DeviceBase& impl = *device.GetImpl();
    impl.SetVertexBuffer(m_VertexBuffer.Get(), kVertexStride);
    for (int i = 0; i < kPlaneCount; ++i) impl.SetTexture(kFirstPlaneStage + i, m_Planes[static_cast<std::size_t>(i)].Get());
    static constexpr std::array<float, 4> kOnes = {1.0f, 1.0f, 1.0f, 1.0f};
    impl.SetVertexShaderConstants(0, m_VertexConstant.data(), 1);
    impl.SetVertexShaderConstants(1, kOnes.data(), 1);
    // Four strip vertices give two triangles that share the top-right to bottom-left diagonal.
    impl.DrawPrimitive(halde::kPrimitiveTriangleStrip, 0, kVertexCount);
}

} // namespace application
