#pragma once

#include "app/scene/SceneDraw.h"
#include "app/scene/SceneShaderMatrix.h"
#include "halde/HdMatrix4.h"

namespace application::bg_node_detail {

// A scroll node's draw: at draw time it writes the node's scroll matrix from
// the camera's background projection, scaled by the scroll rates, and the
// node's local motion. Its draw method only selects the layer's render target.
class BgScrollDraw final : public SceneDraw {
public:
    explicit BgScrollDraw(SceneShaderMatrixPtr scrollMatrix);

    void Execute(halde::HdDevice& device) override;

    const SceneShaderMatrixPtr& GetScrollMatrix() const noexcept { return m_ScrollMatrix; }

    // Factors on the camera's horizontal and vertical translation.
    float m_ScrollRateX = 1.0f;
    float m_ScrollRateY = 1.0f;
    // The node's rotation and wave offset.
    halde::HdMatrix4 m_LocalMatrix;

private:
    SceneShaderMatrixPtr m_ScrollMatrix;
};

} // namespace application::bg_node_detail
