#pragma once

#include <cstdint>
#include <memory>

#include "app/scene/SceneDraw.h"
#include "app/scene/SceneNode.h"
#include "app/script/LuaStack.h"
#include "halde/platform/VertexBufferBase.h"

namespace application {

// A monitor test pattern that the scene configuration can place in a scene:
// test kind 0 shows four labelled colour ramps (red, green, blue, white, each
// from black in 256 steps of 3 pixels inside a frame of its colour); kind 2
// (kBlankKind) only clears the frame to black, the backdrop that every other
// scene draws over; any other kind shows a white grid of 40-pixel cells with
// a filled 320 by 320 square in the centre. It draws with the draw method "disp_test_mode"
// (vertex layout "p2n4": x and y in clip space, then an 0xAARRGGBB colour);
// without that declaration nothing is drawn.
//
//   SceneConfig.TestModeNode{ test_kind = 1 }   -- the grid
class TestModeNode final : public SceneNode {
public:
    class Draw;

    static constexpr const char* kTypeName = "TestModeNode";
    static constexpr const char* kDrawMethodName = "disp_test_mode";
    static constexpr std::int32_t kRampsKind = 0;
    static constexpr std::int32_t kBlankKind = 2;

    explicit TestModeNode(std::int32_t testKind);
    ~TestModeNode() override;

    // The node type's factory: the parameter table's "test_kind" (0 when
    // absent; a number or numeric string, truncated). A call without a table
    // raises "TestModeNode: parameter error".
    static std::unique_ptr<SceneNode> Construct(LuaStack& stack);
    // Registers the node type "TestModeNode".
    static void RegisterNodeType();

    // Nothing to load.
    void Load(FilePollableSet& loads) override;
    // Makes the draw with its vertex buffer and draw method.
    void Setup(halde::HdDevice* device) override;
    // Queues the draw at priority 0.
    void SubmitDraws(DrawOrderTable& table) override;
    void Update() override;

    std::int32_t GetTestKind() const noexcept { return m_TestKind; }
    Draw* GetDraw() const noexcept;

private:
    std::int32_t m_TestKind;
    halde::HdRefCountablePtr<Draw> m_Draw;
};

// Draws the pattern, one primitive at a time from one small vertex buffer.
class TestModeNode::Draw final : public SceneDraw {
public:
    // Room for four vertices of 12 bytes.
    static constexpr int kVertexSize = 12;
    static constexpr int kBufferSize = 4 * kVertexSize;
    // The sampler word the named render target's texture is bound with.
    static constexpr std::uint32_t kTextureOptions = 0x22211;

    Draw(std::int32_t testKind, halde::platform::VertexBufferPtr vertexBuffer);

    // Clears the target to opaque black (colour and depth), binds the
    // texture of the named render target named like the draw method on stage
    // 0, and draws the ramps or the grid (nothing more for the blank kind).
    void Execute(halde::HdDevice& device) override;

    halde::platform::VertexBufferBase* GetVertexBuffer() const noexcept { return m_VertexBuffer.Get(); }
    void SetVertexBuffer(halde::platform::VertexBufferPtr buffer) { m_VertexBuffer = std::move(buffer); }

private:
    void DrawColourBars(halde::HdDevice& device);
    void DrawGrid(halde::HdDevice& device);

    halde::platform::VertexBufferPtr m_VertexBuffer;
    std::int32_t m_TestKind;
};

} // namespace application
