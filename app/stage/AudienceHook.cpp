/*
 * Answers an animation object's callbacks for the stage it stands on. Attaching copies the mask
 * word into the object, so a later change to the hook's word does not reach it. Each move is
 * tested against the stage box and may post an event. When a draw method is asked for, layer and
 * hue choose the group, the parameter's blend index chooses the entry, and the shared selector
 * gives the method.
 */
#include "app/stage/AudienceHook.h"

#include <cmath>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjEventTable.h"
#include "app/scene/DrawOrderTable.h"

namespace application {

namespace {

constexpr std::int32_t kCaptureDrawPriority = 0;

} // namespace

AudienceHook::AudienceHook(halde::HdRefCountablePtr<AudienceDrawMethodSelector> selector,
                           halde::HdRefCountablePtr<AudienceDrawParameter> parameter) noexcept
    : m_Selector(std::move(selector)), m_Parameter(std::move(parameter))
{
}

void AudienceHook::OnAttach(AnimObj& obj) { obj.m_UserVariable = static_cast<std::int32_t>(m_MaskWord); }

void AudienceHook::OnMove(AnimObj& obj)
{
    // The facing turns the object's own velocity into a world speed; the
    // hook moves nothing, the object's script reacts to the event.
    const float facing = obj.m_Flip.m_Impl.x >= 0.0f ? 1.0f : -1.0f;
    const float speedX = facing * obj.m_Velocity.m_Impl.x;
    const float speedY = obj.m_Velocity.m_Impl.y;
    const float x = obj.m_Position.m_Impl.x;
    const float y = obj.m_Position.m_Impl.y;
    // Both the place and the direction must point outward. At x = 1400 with velocity 5 and flip
    // -1, speedX is -5: the object is coming back and gets no event. A position exactly on the
    // edge still counts as inside.
    const bool leaving = (x < -kStageHalfWidth && speedX < 0.0f) || (x > kStageHalfWidth && speedX > 0.0f) ||
                         (y < kStageBottom && speedY < 0.0f) || (y > kStageTop && speedY > 0.0f);
    if (!leaving) return;
    const int event = AnimObjEventTable::GetInstance().GetEventId(kOutOfStageEvent);
    if (event >= 0) obj.PostEvent(event);
}

int AudienceHook::SelectGroup(const AudienceDrawParameter& parameter, float hueShiftDegrees) noexcept
{
    // The layer is tested first, so a foreground object ignores its hue shift. For the others a
    // shift of exactly 1 or -1 degree stays in the background group.
    if (parameter.m_Layer == 1) return AudienceDrawMethodSelector::kGroupForeground;
    return std::fabs(hueShiftDegrees) > kHueShiftThreshold ? AudienceDrawMethodSelector::kGroupColourShifted
                                                           : AudienceDrawMethodSelector::kGroupBackground;
}

void AudienceHook::GetDrawMethod(halde::HdRefCountablePtr<DrawMethod>& method, AnimObj& obj, int, int, int, int&)
{
    const float hue = obj.m_AnimVariableSet[static_cast<std::size_t>(kHueVariable)].m_Value;
    const int group = SelectGroup(*m_Parameter, hue);
    const std::int32_t blend = m_Parameter->m_BlendIndex;
    // Modes 4 and 5 fall back to 0 (normal), which keeps the index inside the selector's four
    // entries.
    const int index = blend >= 1 && blend <= 3 ? blend : 0;
    method = m_Selector ? m_Selector->GetMethod(group, index) : nullptr;
}

void AudienceHook::GetChildHook(halde::HdRefCountablePtr<AnimObjHook>& hook, AnimObj&, int)
{
    hook = halde::HdRefCountablePtr<AnimObjHook>(this);
}

void AudienceHook::OnMotionApplied(AnimObj& obj, const halde::HdMatrix4& transform, DrawOrderTable& table)
{
    // A sleeping object still passes here with its draws emptied; its
    // capture screen is not drawn either.
    if (!m_CaptureDraw || obj.m_FlgSleeping) return;
    // Execute reads both matrices later, so they must be current before the draw is queued;
    // without a matrix parameter it draws nothing.
    m_CaptureDraw->SetMatrixParameter(obj.GetProjection());
    m_CaptureDraw->SetObjectTransform(transform);
    table.Add(SceneDrawPtr(m_CaptureDraw.Get()), kCaptureDrawPriority, false);
}

} // namespace application
