// The scroll node's per-frame work and draws: the waves, the turn and the
// scroll matrix that the nodes below it draw with. All of it is visual
// only; nothing here feeds the battle.
#include <cmath>
#include <numbers>

#include "app/battle/BattleCamera.h"
#include "app/battle/common/GamePause.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/stage/BgScrollNode.h"

namespace application::bg_node_detail {

namespace {

// The phase and the frame counter meet in 2^-24 turns; t runs modulo 2^24.
constexpr std::uint32_t kTurnMask = RotationMotion::kFullTurn - 1;
constexpr float kTurnUnits = static_cast<float>(RotationMotion::kFullTurn);
constexpr float kDegreesPerTurn = 360.0f;

// The scroll draw comes first in its layer (bucket 0), so that the panels
// and capture screens of the same frame (priority 0) read this frame's
// scroll matrix.
constexpr std::int32_t kScrollDrawPriority = -16;
constexpr std::int32_t kCaptureDrawPriority = 0;

constexpr const char* kBackgroundTarget = "battle_bg";
constexpr const char* kForegroundTarget = "battle_fg";

} // namespace

float WaveMotion::Evaluate() const
{
    const auto phaseUnits = static_cast<std::int32_t>((m_Phase / kDegreesPerTurn) * kTurnUnits);
    const std::uint32_t t =
        (static_cast<std::uint32_t>(m_FrameCount) + static_cast<std::uint32_t>(phaseUnits)) & kTurnMask;
    const float quotient = static_cast<float>(t) / m_WaveLength;
    const float f = quotient - std::floor(quotient);
    switch (m_Method) {
    case kMethodSin:
    // The triangle wave is drawn with the same cosine as "sin".
    case kMethodTriangle: return m_Amplitude * std::cos(2.0f * std::numbers::pi_v<float> * f);
    case kMethodSowtooth: return (1.0f - f) * m_Amplitude;
    default: return 0.0f;
    }
}

void RotationMotion::Step()
{
    const auto next = static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(m_Angle) + static_cast<std::uint32_t>(m_Rate)) & kTurnMask);
    if (next == m_Angle) return;
    m_Angle = next;
    // The upper half of the circle as negative angles keeps the float small.
    const std::int32_t signedAngle = next >= kFullTurn / 2 ? next - kFullTurn : next;
    const float theta = static_cast<float>(signedAngle) * std::numbers::pi_v<float> / static_cast<float>(kFullTurn / 2);
    m_Matrix = halde::HdMatrix4::Multiply(
        halde::HdMatrix4::Multiply(halde::HdMatrix4::Translation(-m_CenterX, -m_CenterY, -m_CenterZ),
                                   halde::HdMatrix4::RotationZ(theta)),
        halde::HdMatrix4::Translation(m_CenterX, m_CenterY, m_CenterZ));
}

BgScrollDraw::BgScrollDraw(SceneShaderMatrixPtr scrollMatrix)
    : m_LocalMatrix(halde::HdMatrix4::Identity()), m_ScrollMatrix(std::move(scrollMatrix))
{
}

void BgScrollDraw::Execute(halde::HdDevice&)
{
    const SceneShaderMatrixPtr& projection = BattleCamera::GetInstance().GetBgProjection();
    halde::HdMatrix4 view = projection ? projection->GetMatrix() : halde::HdMatrix4::Identity();
    view(3, 0) *= m_ScrollRateX;
    view(3, 1) *= m_ScrollRateY;
    if (m_ScrollMatrix) m_ScrollMatrix->SetMatrix(halde::HdMatrix4::Multiply(m_LocalMatrix, view));
}

void BgScrollNode::Setup(halde::HdDevice*)
{
    if (const BgNodeBase* parent = GetParentBgNode()) SetLayer(parent->GetLayer());
    const char* target = GetLayer() == kLayerBackground   ? kBackgroundTarget
                         : GetLayer() == kLayerForeground ? kForegroundTarget
                                                          : nullptr;
    if (!target) return;
    // An undeclared target leaves the draw without method: it is never
    // queued and the scroll matrix keeps the identity.
    const std::int32_t index = NamedRTFactory::GetInstance().FindIndex(target);
    if (index != 0) m_ScrollDraw->SetDrawMethod(DrawMethodFactory::CreateSelectOnlyMethod(index));
}

void BgScrollNode::StepMotion()
{
    const GamePause& pause = GamePause::GetInstance();
    if (pause.m_FlgWeakPauseReply || pause.m_FlgTrainingPause) return;
    m_XWave.m_FrameCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_XWave.m_FrameCount) + 1u);
    m_YWave.m_FrameCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_YWave.m_FrameCount) + 1u);
    m_Rotation.Step();
    const float y = std::floor(m_YWave.Evaluate() + 0.5f);
    const float x = std::floor(m_XWave.Evaluate() + 0.5f);
    m_ScrollDraw->m_LocalMatrix =
        halde::HdMatrix4::Multiply(m_Rotation.GetMatrix(), halde::HdMatrix4::Translation(x, y, 0.0f));
}

void BgScrollNode::SubmitDraws(DrawOrderTable& table)
{
    if (!IsSceneActive()) return;
    StepMotion();
    table.Add(SceneDrawPtr(m_ScrollDraw.Get()), kScrollDrawPriority, false);
    if (m_CaptureDraw) table.Add(SceneDrawPtr(m_CaptureDraw.Get()), kCaptureDrawPriority, false);
}

void BgScrollNode::Update() { StepMotion(); }

void BgScrollNode::OnAudienceEvent(std::int32_t kind)
{
    if (kind != BattleAudienceDispatcher::kRoundStart) return;
    m_XWave.m_FrameCount = 0;
    m_YWave.m_FrameCount = 0;
}

} // namespace application::bg_node_detail
