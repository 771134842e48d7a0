#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/scene/DrawMethod.h"
#include "app/scene/NamedRenderTarget.h"
#include "app/scene/SceneDraw.h"
#include "app/scene/SceneNode.h"
#include "app/scene/SceneShaderParam.h"
#include "app/script/LuaStack.h"
#include "halde/platform/TextureBase.h"
#include "halde/platform/VertexBufferBase.h"

namespace application {

// Copies one named render target, with up to three more as extra inputs,
// into the render target of a declared draw method: one full-screen quad
// drawn with that method's shaders (screen captures, scaled copies for blur
// passes, the battle layers composed onto the frame). A condition can tie
// the copy to the stages that are alive.
//
//   SceneConfig.RTCopyNode{ method = "copy_bg", src = "battle_bg",
//                           condition = "need_battle_fg", scale = 0.5,
//                           "battle_fg", { src = "glow", mrt = 1, filter = "point" } }
class RTCopyNode final : public SceneNode {
public:
    class Draw;

    static constexpr const char* kTypeName = "RTCopyNode";
    static constexpr const char* kParameterError = "RTCopyNode: parameter error";

    // When the copy runs; values above kConditionNever count as never.
    enum Condition : std::int32_t {
        kConditionAlways = 0,
        kConditionNeedBattleFg = 1,
        kConditionNeedBattleCapture = 2,
        kConditionBossStage = 3,
        kConditionNever = 4,
    };
    enum Filter : std::int32_t { kFilterPoint = 0, kFilterLinear = 1 };
    enum Wrap : std::int32_t { kWrapRepeat = 0, kWrapMirror = 1, kWrapClamp = 2, kWrapBorder = 3 };

    static constexpr int kInputCount = 4;
    // Filter in bits 0-3 and 4-7, wrap in bits 8-11, 12-15 and 16-19.
    static constexpr std::uint32_t MakeSamplerWord(std::int32_t filter, std::int32_t wrap) noexcept
    {
        return static_cast<std::uint32_t>(filter) * 0x11u + static_cast<std::uint32_t>(wrap) * 0x11100u;
    }
    // Linear filtering, clamped addressing.
    static constexpr std::uint32_t kDefaultSamplerWord = 0x22211u;

    // One input: a render target (may be empty), the sampler word its
    // texture is bound with, and which of its surfaces is read.
    struct Input {
        NamedRenderTargetPtr m_Target;
        std::uint32_t m_SamplerWord = kDefaultSamplerWord;
        std::int32_t m_Surface = 0;
    };
    using Inputs = std::array<Input, kInputCount>;

    // Shader parameters set into consecutive constant registers from the
    // start register on.
    struct ParamList {
        int m_StartRegister = 0;
        std::vector<SceneShaderParamPtr> m_Params;
    };
    static constexpr int kPixelParamRegister = 0;
    static constexpr int kVertexParamRegister = 1;

    struct Settings {
        float m_Scale = 1.0f;
        std::int32_t m_Priority = 0;
        std::int32_t m_Condition = kConditionAlways;
        DrawMethodPtr m_DrawMethod;
        NamedRenderTargetPtr m_Target;
        Inputs m_Inputs;
        ParamList m_PixelParams{kPixelParamRegister, {}};
        ParamList m_VertexParams{kVertexParamRegister, {}};
    };

    explicit RTCopyNode(Settings settings);
    // Gives the draw the placeholder vertex buffer again, so that a draw
    // still queued in the draw-order table draws nothing.
    ~RTCopyNode() override;

    // The node type's factory; the table's keys are described in
    // RTCopyNode.cpp. An unusable table raises "RTCopyNode: parameter error".
    static std::unique_ptr<SceneNode> CreateFromLua(LuaStack& stack);
    // Registers the node type "RTCopyNode".
    static void RegisterNodeType();

    // Nothing to load.
    void Load(FilePollableSet& loads) override;
    // Fits the quad's scale to whole pixels of the target, makes the quad's
    // vertex buffer and binds the inputs' textures.
    void Setup(halde::HdDevice* device) override;
    // Queues the draw when the condition holds.
    void SubmitDraws(DrawOrderTable& table) override;
    void Update() override;

    // Whether a copy of that condition runs this frame.
    static bool IsConditionMet(std::int32_t condition);

    float GetScaleX() const noexcept { return m_ScaleX; }
    float GetScaleY() const noexcept { return m_ScaleY; }
    std::int32_t GetPriority() const noexcept { return m_Priority; }
    std::int32_t GetCondition() const noexcept { return m_Condition; }
    DrawMethod* GetDrawMethod() const noexcept { return m_DrawMethod.Get(); }
    NamedRenderTarget* GetTarget() const noexcept { return m_Target.Get(); }
    const Inputs& GetInputs() const noexcept { return m_Inputs; }
    Draw& GetDraw() const noexcept { return *m_Draw; }

private:
    halde::HdRefCountablePtr<Draw> m_Draw;
    float m_ScaleX;
    float m_ScaleY;
    std::int32_t m_Priority;
    std::int32_t m_Condition;
    DrawMethodPtr m_DrawMethod;
    NamedRenderTargetPtr m_Target;
    Inputs m_Inputs;
};

// The quad of one copy: vertices of two floats (stride 8) drawn as a strip,
// vertex-shader register 0 = (scale x, scale y, offset x, offset y), the
// vertex parameters from register 1 on, the pixel parameters from register
// 0 on, the inputs on sampler stages 0 to 3.
class RTCopyNode::Draw final : public SceneDraw {
public:
    static constexpr int kVertexStride = 8;
    static constexpr int kVertexCount = 4;

    Draw(ParamList pixelParams, ParamList vertexParams);

    // Draws nothing while the vertex buffer is the placeholder.
    void Execute(halde::HdDevice& device) override;

    using VertexConstant = std::array<float, 4>;
    const VertexConstant& GetVertexConstant() const noexcept { return m_VertexConstant; }
    void SetVertexConstant(const VertexConstant& constant) noexcept { m_VertexConstant = constant; }
    halde::platform::VertexBufferBase* GetVertexBuffer() const noexcept { return m_VertexBuffer.Get(); }
    void SetVertexBuffer(halde::platform::VertexBufferPtr buffer) { m_VertexBuffer = std::move(buffer); }
    // Null leaves the stage, and every later one, unbound.
    void SetTexture(int stage, halde::platform::TexturePtr texture);
    halde::platform::TextureBase* GetTexture(int stage) const noexcept;

private:
    halde::platform::VertexBufferPtr m_VertexBuffer;
    VertexConstant m_VertexConstant{1.0f, 1.0f, 0.0f, 0.0f};
    std::array<halde::platform::TexturePtr, kInputCount> m_Textures;
    ParamList m_PixelParams;
    ParamList m_VertexParams;
};

} // namespace application
