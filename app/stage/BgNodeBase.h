#pragma once

#include <cstdint>
#include <string>

#include "app/scene/SceneNode.h"
#include "app/scene/SceneShaderMatrix.h"

namespace application::bg_node_detail {

// The base of every stage node below the stage root: the rounds it shows in,
// its layer, the blend mode it hands to its children and the shader matrix
// its draws use. The configuration script builds these nodes; each node
// takes what it inherits from its parent (layer, matrix, blend mode, rounds)
// in Setup, once the whole tree stands. Game thread only.
class BgNodeBase : public SceneNode {
public:
    // Every bit set: shown in every round.
    static constexpr std::uint32_t kAllRounds = 0xFFFFFFFFu;

    enum Layer : std::int32_t { kLayerBackground = 0, kLayerForeground = 1, kLayerNone = 2 };
    // The blend modes in the order of the configuration's option list;
    // kBlendUndefined takes the parent's mode.
    enum BlendMode : std::int32_t {
        kBlendNormal = 0,
        kBlendAdd = 1,
        kBlendSub = 2,
        kBlendMul = 3,
        kBlendLayer = 4,
        kBlendUndefined = 5,
    };

    explicit BgNodeBase(std::string name);
    ~BgNodeBase() override;

    // Stage nodes load nothing of their own: the root loads for them.
    void Load(FilePollableSet& loads) override;
    // Nothing by default; node types with work or draws override these.
    void SubmitDraws(DrawOrderTable& table) override;
    void Update() override;

    // False while the scene the node belongs to has ended or is suspended:
    // the node then queues nothing and changes nothing that frame.
    bool IsSceneActive() const noexcept;
    // The parent as a stage node, or null (the root and the scene are not).
    BgNodeBase* GetParentBgNode() const noexcept;

    std::uint32_t GetRoundMask() const noexcept { return m_RoundMask; }
    void SetRoundMask(std::uint32_t mask) noexcept { m_RoundMask = mask; }
    std::int32_t GetLayer() const noexcept { return m_Layer; }
    void SetLayer(std::int32_t layer) noexcept { m_Layer = layer; }
    std::int32_t GetBlendMode() const noexcept { return m_BlendMode; }
    void SetBlendMode(std::int32_t mode) noexcept { m_BlendMode = mode; }
    const SceneShaderMatrixPtr& GetScrollMatrix() const noexcept { return m_ScrollMatrix; }
    void SetScrollMatrix(SceneShaderMatrixPtr matrix) noexcept { m_ScrollMatrix = std::move(matrix); }

protected:
    // Layer, scroll matrix and blend mode (when the node's is
    // kBlendUndefined) from the parent, and the rounds ANDed with the
    // parent's; the children's Setup, in pre-order after the parent's.
    void InheritFromParent() noexcept;

private:
    std::uint32_t m_RoundMask = kAllRounds;
    std::int32_t m_Layer = kLayerNone;
    std::int32_t m_BlendMode = kBlendUndefined;
    SceneShaderMatrixPtr m_ScrollMatrix;
};

} // namespace application::bg_node_detail
