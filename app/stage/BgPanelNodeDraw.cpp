// The panel node's draws. Until they are built a panel queues nothing.
#include "app/stage/BgPanelNode.h"

namespace application::bg_node_detail {

BgPanelImageDraw::BgPanelImageDraw(std::int32_t imageIndex)
    : m_ImageMatrix(halde::HdMatrix4::Identity()), m_ImageIndex(imageIndex)
{
}

void BgPanelImageDraw::SetDrawMethod(std::int32_t) {}

void BgPanelImageDraw::Execute(halde::HdDevice&) {}

void BgPanelImageList::SetResources(halde::HdRefCountablePtr<PCSFileData::ImageDrawer> drawer,
                                    SceneShaderMatrixPtr scrollMatrix, std::int32_t blendMode, std::int32_t layer)
{
    m_ImageDrawer = std::move(drawer);
    m_ScrollMatrix = std::move(scrollMatrix);
    m_BlendMode = blendMode;
    for (const auto& draw : m_Draws) {
        if (draw->m_BlendMode == BgNodeBase::kBlendUndefined) draw->m_BlendMode = m_BlendMode;
        draw->m_ImageDrawer = m_ImageDrawer;
        draw->m_ScrollMatrix = m_ScrollMatrix;
        draw->SetDrawMethod(layer);
    }
}

void BgPanelNode::Setup(halde::HdDevice*)
{
    InheritFromParent();
    halde::HdRefCountablePtr<PCSFileData::ImageDrawer> drawer;
    if (m_Sprites) drawer = m_Sprites->GetImageDrawer(0);
    m_ImageList->SetResources(std::move(drawer), GetScrollMatrix(), GetBlendMode(), GetLayer());
}

bool BgPanelNode::IsLoading() { return !m_Sprites; }

void BgPanelNode::SubmitDraws(DrawOrderTable&) {}

} // namespace application::bg_node_detail
