// The panel node's draws: each image of the stage sprite container at its
// own place, moved by the scroll matrix of the node above, with the draw
// method of its blend mode.
#include <string>

#include "app/io/PCSTexResource.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/stage/BgPanelNode.h"
#include "app/stage/BgRoundMask.h"
#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"

namespace application::bg_node_detail {

namespace {

constexpr const char* kPanelMethodPrefix = "bg_panel_blend_";
constexpr const char* kForegroundTarget = "battle_fg";
constexpr std::int32_t kImageDrawPriority = 0;
// The image matrix goes to c0-c3, the scroll matrix to c4-c7.
constexpr int kImageMatrixRegister = 0;
constexpr int kScrollMatrixRegister = 4;

// Normal, layer and a mode still undefined all lay the image over the layer.
const char* GetBlendSuffix(std::int32_t blendMode) noexcept
{
    switch (blendMode) {
    case BgNodeBase::kBlendAdd: return "add";
    case BgNodeBase::kBlendSub: return "sub";
    case BgNodeBase::kBlendMul: return "mul";
    default: return "layer";
    }
}

} // namespace

BgPanelImageDraw::BgPanelImageDraw(std::int32_t imageIndex)
    : m_ImageMatrix(halde::HdMatrix4::Identity()), m_ImageIndex(imageIndex)
{
}

void BgPanelImageDraw::SetDrawMethod(std::int32_t layer)
{
    const std::string name = std::string(kPanelMethodPrefix) + GetBlendSuffix(m_BlendMode);
    DrawMethodFactory& methods = DrawMethodFactory::GetInstance();
    // A foreground image always goes to the foreground target, whatever
    // target the method was declared for (the frame when that target is not
    // declared). A name never declared leaves the draw without method, and
    // the draw-order table never queues it.
    if (layer == BgNodeBase::kLayerForeground) {
        SceneDraw::SetDrawMethod(methods.Find(name, NamedRTFactory::GetInstance().FindIndex(kForegroundTarget)));
        return;
    }
    const DrawMethodDeclaration* declaration = methods.FindDeclaration(name);
    SceneDraw::SetDrawMethod(declaration ? methods.GetOrCreate(name, *declaration) : nullptr);
}

void BgPanelImageDraw::Execute(halde::HdDevice& device)
{
    halde::platform::DeviceBase& impl = *device.GetImpl();
    const halde::HdMatrix4 scroll = m_ScrollMatrix ? m_ScrollMatrix->GetMatrix() : halde::HdMatrix4::Identity();
    impl.SetVertexShaderMatrices(kImageMatrixRegister, m_ImageMatrix.GetData(), 1);
    impl.SetVertexShaderMatrices(kScrollMatrixRegister, scroll.GetData(), 1);
    // The drawer skips an image index outside the container.
    if (m_ImageDrawer) {
        m_ImageDrawer->DrawImage(device, m_ImageIndex, halde::HdMatrix4::Multiply(m_ImageMatrix, scroll));
    }
}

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

bool BgPanelNode::IsLoading()
{
    if (!m_Sprites) return true;
    // The panel holds the container's live drawer from Setup on; its fill
    // state is published atomically by the fill's tasks.
    const PCSFileData::ImageDrawer* drawer = m_ImageList->GetImageDrawer();
    return !drawer || drawer->GetTexResource().GetFillState() != pcsdata_detail::PCSTexResource::kFilled;
}

void BgPanelNode::SubmitDraws(DrawOrderTable& table)
{
    if (!IsSceneActive() || !IsRoundVisible(GetRoundMask())) return;
    for (const auto& draw : m_ImageList->GetDraws()) {
        if (IsRoundVisible(draw->m_RoundMask)) table.Add(SceneDrawPtr(draw.Get()), kImageDrawPriority, false);
    }
}

} // namespace application::bg_node_detail
