#pragma once

#include <cstdint>

#include "app/io/PCSImageDrawer.h"
#include "app/scene/SceneDraw.h"
#include "app/scene/SceneShaderMatrix.h"
#include "halde/HdMatrix4.h"

namespace application::bg_node_detail {

// One still image of a panel: an image of the stage sprite container placed
// by its own matrix and moved by the scroll matrix of the node above.
class BgPanelImageDraw final : public SceneDraw {
public:
    explicit BgPanelImageDraw(std::int32_t imageIndex);

    // The draw method "bg_panel_blend_" + the blend mode's name for the layer.
    void SetDrawMethod(std::int32_t layer);
    void Execute(halde::HdDevice& device) override;

    // Scale about the image's origin, then the move to its place.
    halde::HdMatrix4 m_ImageMatrix;
    std::int32_t m_ImageIndex;
    std::uint32_t m_RoundMask = 0;
    // 5 takes the panel's.
    std::int32_t m_BlendMode = 5;
    halde::HdRefCountablePtr<PCSFileData::ImageDrawer> m_ImageDrawer;
    SceneShaderMatrixPtr m_ScrollMatrix;
};

} // namespace application::bg_node_detail
