// The scroll node's per-frame work and draws. Until they are built the node
// keeps its first matrix (the identity) and queues nothing.
#include "app/stage/BgScrollNode.h"

namespace application::bg_node_detail {

float WaveMotion::Evaluate() const { return 0.0f; }

void RotationMotion::Step() {}

BgScrollDraw::BgScrollDraw(SceneShaderMatrixPtr scrollMatrix)
    : m_LocalMatrix(halde::HdMatrix4::Identity()), m_ScrollMatrix(std::move(scrollMatrix))
{
}

void BgScrollDraw::Execute(halde::HdDevice&) {}

void BgScrollNode::Setup(halde::HdDevice*)
{
    if (const BgNodeBase* parent = GetParentBgNode()) SetLayer(parent->GetLayer());
}

void BgScrollNode::SubmitDraws(DrawOrderTable&) {}

void BgScrollNode::Update() {}

void BgScrollNode::OnAudienceEvent(std::int32_t kind)
{
    if (kind != BattleAudienceDispatcher::kRoundStart) return;
    m_XWave.m_FrameCount = 0;
    m_YWave.m_FrameCount = 0;
}

} // namespace application::bg_node_detail
