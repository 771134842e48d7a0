// Child objects and effects: a running object makes sparks, projectiles and
// bursts through its bank (or its upper-scope bank). A child inherits side,
// palette, projection and the upper-scope bank, ends itself, may follow its
// creator, and is linked right behind its creator in the creator's list, so
// it is updated, moved and drawn with it from the same frame on.
#include <string>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjHook.h"
#include "app/anim/AnimObjList.h"
#include "app/anim/AnimObjWeakProxy.h"

namespace application {

namespace {

constexpr int kEffectHook = 0;
constexpr int kDerivedObjectHook = 1;

float FacingSign(const halde::HdVector3& flip) { return flip.m_Impl.x < 0.0f ? -1.0f : 1.0f; }

} // namespace

void AnimObj::CreateEffectObject(int scope, int action, float x, float y, int option, bool follow,
                                 bool ignoreWeakPause, int killedScope, int killedAction)
{
    AnimObjBank* bank = scope <= 0 ? m_Bank.Get() : m_UpperScopeBank.Get();
    if (!bank || !m_Hook) return;
    halde::HdRefCountablePtr<AnimObjHook> hook;
    m_Hook->GetChildHook(hook, *this, kEffectHook);
    if (!hook) return;
    halde::HdRefCountablePtr<AnimObjList> list;
    bank->CreateObject(list, std::move(hook), nullptr, true);
    AnimObj* child = list->GetFirst();
    if (!child) return;
    AttachChild(*child, action, follow, ignoreWeakPause, x, y);
    CreateObjectInfo& info = child->m_CreateObjectInfo;
    info.m_CreateType = 2;
    info.m_CreateBankName = bank->GetName();
    info.m_CreateDerivedEffectScope = scope;
    info.m_CreateDerivedEffectOpt = option;
    info.m_CreateDerivedEffectKilledBank = killedScope;
    info.m_CreateDerivedEffectKilledAnim = killedAction;
    child->m_AutoKillOption = option;
    child->m_CreateEffect_BankId_AfterKilled = killedScope;
    child->m_CreateEffect_AnimId_AfterKilled = killedAction;
    LinkBehind(*child);
}

void AnimObj::CreateDerivedObject(const char* name, bool autoAttackRefresh, bool ignoreWeakPause, float x, float y)
{
    AnimObjBank* bank = nullptr;
    if (m_Bank && m_Bank->HasObject(name)) {
        bank = m_Bank.Get();
    } else if (m_UpperScopeBank && m_UpperScopeBank->HasObject(name)) {
        bank = m_UpperScopeBank.Get();
    }
    if (!bank || !m_Hook) return;
    halde::HdRefCountablePtr<AnimObjHook> hook;
    m_Hook->GetChildHook(hook, *this, kDerivedObjectHook);
    if (!hook) return;
    halde::HdRefCountablePtr<AnimObjList> list;
    bank->CreateObject(list, std::move(hook), name, true);
    AnimObj* child = list->GetFirst();
    if (!child) return;
    AttachChild(*child, 0, false, ignoreWeakPause, x, y);
    CreateObjectInfo& info = child->m_CreateObjectInfo;
    info.m_CreateType = 1;
    info.m_CreateBankName = bank->GetName();
    info.m_CreateDerivedObjectName = name;
    info.m_CreateDerivedObjectAutoAttackRefresh = autoAttackRefresh;
    child->m_FlgAutoAttackRefresh = autoAttackRefresh;
    LinkBehind(*child);
}

void AnimObj::LinkBehind(AnimObj& child)
{
    // A creator outside any list has no place to give; its child goes with
    // the temporary list that made it.
    if (!AnimObjLink::IsLinked()) return;
    child.AnimObjLink::Unlink();
    AnimObjLink::InsertAfter(child);
}

void AnimObj::AttachChild(AnimObj& child, int action, bool follow, bool ignoreWeakPause, float x, float y)
{
    if (m_UpperScopeBank && child.m_Bank == m_UpperScopeBank) child.m_FlgUpScopeBankCreated = true;
    child.m_FlgAutoKill = true;
    child.m_UpperScopeBank = m_UpperScopeBank;
    child.m_Projection = m_Projection;
    child.m_FlgParentFollow = follow;
    if (follow) {
        child.m_Position = halde::HdVector3{x, y, 0.0f};
    } else {
        PlaceUnderFollowChain(child, x, y);
    }
    child.m_CollisionGroup = m_CollisionGroup;
    child.m_PaletteTexture = m_PaletteTexture;
    CreateObjectInfo& info = child.m_CreateObjectInfo;
    info.m_CreateAnimIndex = action;
    info.m_CreateFlgParentFollow = follow;
    info.m_CreateIgnoreWeakPause = ignoreWeakPause;
    info.m_CreateX = x;
    info.m_CreateY = y;
    child.m_FlgIgnoreWeakPause = ignoreWeakPause || IsWeakPauseIgnored();
    // The parent proxy, the parent's identity and the end of its child list.
    child.SetParent(*this);
    if (action != 0) child.SetAction(action, false);
}

// The parent's world position plus the offset mirrored by the child's
// facing, which is that of the top of the follow chain.
void AnimObj::PlaceUnderFollowChain(AnimObj& child, float x, float y) const
{
    child.m_Flip.m_Impl.x = FacingSign(m_Flip);
    const float offsetX = child.m_Flip.m_Impl.x < 0.0f ? -x : x;
    child.m_Position = halde::HdVector3{m_Position.m_Impl.x + offsetX, m_Position.m_Impl.y + y, m_Position.m_Impl.z};
    const AnimObj* ancestor = this;
    while (ancestor->m_FlgParentFollow) {
        const AnimObj* parent = ancestor->GetParent();
        if (!parent) break;
        child.m_Position.m_Impl.x += parent->m_Position.m_Impl.x;
        child.m_Position.m_Impl.y += parent->m_Position.m_Impl.y;
        child.m_Position.m_Impl.z += parent->m_Position.m_Impl.z;
        child.m_Flip.m_Impl.x = FacingSign(parent->m_Flip);
        ancestor = parent;
    }
}

void AnimObj::CreateAfterKilledEffect()
{
    // Takes the dying object's place: linked right behind it, the effect
    // stays when the list deletes the object.
    if (m_CreateEffect_BankId_AfterKilled == -1 || m_CreateEffect_AnimId_AfterKilled == -1) return;
    CreateEffectObject(m_CreateEffect_BankId_AfterKilled, m_CreateEffect_AnimId_AfterKilled, 0.0f, 0.0f, 0, false,
                       m_FlgIgnoreWeakPause, -1, -1);
}

} // namespace application
