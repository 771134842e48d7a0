/*
 * Picks the draw method for a figure's images from the draw kind, image type, pass and the
 * character given at construction. The constructor resolves four methods against one render
 * target; GetDrawMethod then hands one of them out or leaves the caller's method as it was.
 * GetChildHook passes the same hook on, so objects made by the figure follow the same choice.
 */
#include "app/figure/CongratulationsNodeHook.h"

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/NamedRTFactory.h"

namespace application {

namespace {

bool IsAlternativeReplaced(int character) noexcept { return character == 0 || character == 3; }

bool BelongsToCommonEffects(const AnimObj& obj)
{
    const AnimObjBank* bank = obj.GetBank();
    return bank && bank->GetName() == AnimObjBank::kCommonEffectBankName;
}

} // namespace

CongratulationsNode::CongratulationsNodeHook::CongratulationsNodeHook(std::string_view renderTarget, int avatarId,
                                                                      bool alternative)
    : m_FlgAlternative(alternative), m_AvatarId(avatarId)
{
    const std::int32_t target = NamedRTFactory::GetInstance().FindIndex(renderTarget);
    DrawMethodFactory& methods = DrawMethodFactory::GetInstance();
    m_ClutMethod = methods.Find(kClutMethodName, target);
    m_BlendAddMethod = methods.Find(kBlendAddMethodName, target);
    m_CoverMethod = methods.Find(kCoverMethodName, target);
    m_DarkLightMethod = methods.Find(kDarkLightMethodName, target);
}

CongratulationsNode::CongratulationsNodeHook::~CongratulationsNodeHook() = default;

void CongratulationsNode::CongratulationsNodeHook::GetDrawMethod(DrawMethodPtr& method, AnimObj& obj, int drawKind,
                                                                 int imageType, int /*textureAttribute*/, int& pass)
{
    // Kept apart from drawKind so that kind 8 can go on as kind 0 when the flag is set. Kind 8
    // with image type 1 then gets m_ClutMethod; with the flag clear it stays 8 and ends in the
    // default case.
    int kind = drawKind;
    if (kind == kAlternativeKind) {
        // The alternative colours' own images take the palette in their
        // place; without an alternative colour they are another kind.
        if (m_FlgAlternative) kind = 0;
    } else if (kind != kCoverKind && IsAlternativeReplaced(m_AvatarId) && m_FlgAlternative &&
               imageType == kPalettedImageType) {
        // The alternative colour replaces these body parts with images of
        // its own (drawn as kind 8).
        return;
    }
    if (pass != 0) return;
    // Has to come before the switch, which would give kind 6 the cover method. An object without a
    // bank counts as outside the common effects and gets the dark light too.
    if (m_AvatarId == kDarkLightCharacter && kind == kCoverKind && !BelongsToCommonEffects(obj)) {
        method = m_DarkLightMethod;
        return;
    }
    switch (kind) {
    case 0:
    case 2:
        method = imageType == kPalettedImageType ? m_ClutMethod : m_BlendAddMethod;
        return;
    case kCoverKind:
        method = m_CoverMethod;
        return;
    default:
        return;
    }
}

void CongratulationsNode::CongratulationsNodeHook::GetChildHook(halde::HdRefCountablePtr<AnimObjHook>& hook,
                                                                AnimObj& /*obj*/, int /*kind*/)
{
    hook = halde::HdRefCountablePtr<AnimObjHook>(this);
}

} // namespace application
