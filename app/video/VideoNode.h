#pragma once

#include <array>
#include <memory>

#include "app/scene/DrawMethod.h"
#include "app/scene/SceneDraw.h"
#include "app/scene/SceneNode.h"
#include "app/script/LuaStack.h"
#include "app/video/VideoPlayer.h"
#include "halde/platform/TextureBase.h"
#include "halde/platform/VertexBufferBase.h"

namespace application {

// Shows a movie over the whole frame: the node holds the movie's player
// (from the video factory, none while another good movie is current), lets
// it fill three plane textures each frame and draws them through the
// declared draw method "video_demo_composite", whose shaders turn the planes
// into colour.
//
//   SceneConfig.VideoNode{}
class VideoNode final : public SceneNode {
public:
    class Drawer;

    static constexpr const char* kTypeName = "VideoNode";
    static constexpr const char* kDrawMethodName = "video_demo_composite";

    explicit VideoNode(VideoPlayerPtr player);
    // Gives the drawer placeholders again, so that a draw still queued in
    // the draw-order table draws nothing.
    ~VideoNode() override;

    // Takes one table (its keys are not used) and asks the factory for the
    // player; anything else makes no node.
    static std::unique_ptr<SceneNode> CreateFromLua(LuaStack& stack);
    // Registers the node type "VideoNode".
    static void RegisterNodeType();

    void Load(FilePollableSet& loads) override;
    // Makes the drawer with the quad on the device.
    void Setup(halde::HdDevice* device) override;
    bool IsLoading() override { return false; }
    // With a player: its update into the drawer's textures, then the drawer
    // at priority 0.
    void SubmitDraws(DrawOrderTable& table) override;
    void Update() override {}

    VideoPlayer* GetPlayer() const noexcept { return m_Player.Get(); }
    Drawer* GetDrawer() const noexcept { return m_Drawer.Get(); }

private:
    VideoPlayerPtr m_Player;
    halde::HdRefCountablePtr<Drawer> m_Drawer;
};

// The full-screen quad of the planes: positions of two floats (stride 8)
// drawn as a strip, Y, U and V at stages 1 to 3, vertex register 0 the
// quad's scale and half-pixel shift, register 1 ones.
class VideoNode::Drawer final : public SceneDraw {
public:
    static constexpr int kVertexStride = 8;
    static constexpr int kVertexCount = 4;
    static constexpr int kVertexBufferSize = kVertexStride * kVertexCount;
    static constexpr int kPlaneCount = 3;
    static constexpr int kFirstPlaneStage = 1;

    // Null method when "video_demo_composite" is not declared.
    explicit Drawer(DrawMethodPtr method);

    // Makes and fills the quad's buffer and reads the device's half-pixel
    // feature.
    void Setup(halde::platform::DeviceBase& device);
    // Nothing while the Y plane is a placeholder.
    void Execute(halde::HdDevice& device) override;
    // Back to placeholders: draws nothing from then on.
    void Clear();

    using Planes = std::array<halde::platform::TexturePtr, kPlaneCount>;
    Planes& GetPlanes() noexcept { return m_Planes; }
    halde::platform::VertexBufferBase* GetVertexBuffer() const noexcept { return m_VertexBuffer.Get(); }
    const std::array<float, 4>& GetVertexConstant() const noexcept { return m_VertexConstant; }

private:
    halde::platform::VertexBufferPtr m_VertexBuffer;
    Planes m_Planes;
    std::array<float, 4> m_VertexConstant{1.0f, 1.0f, 0.0f, 0.0f};
};

} // namespace application
