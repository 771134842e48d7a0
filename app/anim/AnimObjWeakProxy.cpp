/*
 * Lets holders go on querying and steering an animation object after it has been destroyed. Each
 * method tests m_Object first, because SetObject can clear it between two calls. Queries then fall
 * into two groups: position, velocity, flip, category and a few flags come from a cached copy,
 * while the rest give a fixed answer such as 0 or false. The cache is refreshed only when a getter
 * or setter runs, and nothing copies the state over when the object goes away. Commands that have
 * no cache are simply dropped.
 */
#include "app/anim/AnimObjWeakProxy.h"

#include <cstring>

#include "app/anim/AnimObjBank.h"
#include "app/sound/WwiseGameObject.h"
#include "middleware/sound/SoundEngine.h"

namespace application {

int AnimObj::WeakProxy::GetActionCount() { return m_Object ? m_Object->GetActionCount() : 0; }

bool AnimObj::WeakProxy::IsFlipped()
{
    // Only a negative x counts as flipped, so a scale of 0 reads as not flipped.
    if (m_Object) m_FlgFlipped = m_Object->m_Flip.m_Impl.x < 0.0f;
    return m_FlgFlipped;
}

void AnimObj::WeakProxy::SetFlip(bool flipped)
{
    m_FlgFlipped = flipped;
    // Writes a full -1 or 1, so any other x scale the object had is replaced.
    if (m_Object) m_Object->m_Flip.m_Impl.x = flipped ? -1.0f : 1.0f;
}

void AnimObj::WeakProxy::SetAction(int action)
{
    if (m_Object) m_Object->SetAction(action, false);
}

halde::HdVector3 AnimObj::WeakProxy::GetPosition()
{
    if (m_Object) m_Position = m_Object->m_Position;
    return m_Position;
}

halde::HdVector3 AnimObj::WeakProxy::GetVelocity()
{
    if (m_Object) m_Velocity = m_Object->m_Velocity;
    return m_Velocity;
}

void AnimObj::WeakProxy::SetPosition(const halde::HdVector3& position)
{
    m_Position = position;
    if (m_Object) m_Object->m_Position = position;
}

void AnimObj::WeakProxy::SetVelocity(const halde::HdVector3& velocity)
{
    m_Velocity = velocity;
    if (m_Object) m_Object->m_Velocity = velocity;
}

void AnimObj::WeakProxy::SetPaletteTexture(halde::platform::TexturePtr texture)
{
    if (m_Object) m_Object->SetPaletteTexture(std::move(texture));
}

void AnimObj::WeakProxy::PostEvent(int event)
{
    // With no object the event is lost. It is not kept for later delivery.
    if (m_Object) m_Object->PostEvent(event);
}

bool AnimObj::WeakProxy::HasEvent(int event) { return m_Object && m_Object->m_EventPool.contains(event); }

void AnimObj::WeakProxy::FreezeOneFrame()
{
    // Asks for one frame without shortening a longer freeze: a count of 0 becomes 1, while a count
    // of 5 stays 5. SetFreezeCount, by contrast, overwrites whatever is there.
    if (m_Object && (m_Object->m_FreezeCount == 0 || m_Object->m_FreezeCount == 1)) m_Object->m_FreezeCount = 1;
}

void AnimObj::WeakProxy::SetFreezeCount(int frames)
{
    if (m_Object) m_Object->m_FreezeCount = frames;
}

// Reads the object's own freeze flag, not the count that FreezeOneFrame and SetFreezeCount write.
bool AnimObj::WeakProxy::IsFrozen() { return m_Object && m_Object->m_FlgFreezeFrame; }

void AnimObj::WeakProxy::RaiseAttackResult(int result)
{
    // The result only climbs: after a 2, raising 1 changes nothing and raising 3 stores 3.
    if (m_Object && result > m_Object->m_CurrentActionAttackResult) m_Object->m_CurrentActionAttackResult = result;
}

int AnimObj::WeakProxy::GetAttackResult() { return m_Object ? m_Object->m_CurrentActionAttackResult : 0; }

int AnimObj::WeakProxy::GetCategory()
{
    if (m_Object) m_Category = m_Object->m_ActionCategory;
    return m_Category;
}

bool AnimObj::WeakProxy::IsStealthAction()
{
    if (m_Object) m_FlgStealthAction = m_Object->m_FlgStealthAction;
    return m_FlgStealthAction;
}

void AnimObj::WeakProxy::SetIgnoreWeakPause(bool ignore)
{
    m_FlgIgnoreWeakPause = ignore;
    if (m_Object) m_Object->m_FlgIgnoreWeakPause = ignore;
}

bool AnimObj::WeakProxy::IsIgnoringWeakPause()
{
    // Two flags of the object are merged into one cached value. After SetIgnoreWeakPause(false)
    // this can therefore still answer true, if the object's lasting flag is set.
    if (m_Object) m_FlgIgnoreWeakPause = m_Object->m_FlgIgnoreWeakPause || m_Object->m_FlgIgnoreWeakPause_Always;
    return m_FlgIgnoreWeakPause;
}

bool AnimObj::WeakProxy::ExistsNamedObject(const std::string& name)
{
    if (!m_Object) return false;
    std::size_t length = name.size();
    // A trailing star is cut from the length only: "hit*" is passed on as the same text with
    // length 3. The test for length 0 keeps an empty name from being indexed at -1.
    if (length > 0 && name[length - 1] == '*') --length;
    // Backwards through the object's list from the object; the head, a
    // plain link, answers false, and the walk stops when it is back.
    for (AnimObjLink* link = m_Object->GetPrevLink(); link != m_Object; link = link->GetPrevLink()) {
        // The first match ends the walk. The object itself is never tested, since the loop starts
        // at its neighbour and stops on reaching it.
        if (link->MatchesName(name.data(), length)) return true;
    }
    return false;
}

bool AnimObj::WeakProxy::IsTransitionChanged()
{
    // Compares the two numbers as they are now, whereas WasTransitionChanged reads a flag stored
    // in the object.
    return m_Object && m_Object->m_CurrentState != m_Object->m_CurrentTransition;
}

void AnimObj::WeakProxy::SwapSide()
{
    if (!m_Object) return;
    // Only sides 0 and 1 trade places. An object in another collision group keeps it.
    if (m_Object->m_CollisionGroup == 0) {
        m_Object->m_CollisionGroup = 1;
    } else if (m_Object->m_CollisionGroup == 1) {
        m_Object->m_CollisionGroup = 0;
    }
}

int AnimObj::WeakProxy::GetSide() { return m_Object ? m_Object->m_CollisionGroup : AnimObj::kNoSide; }

int AnimObj::WeakProxy::GetLastAppliedEvent() { return m_Object ? m_Object->m_LastAppliedEvent1 : 0; }

int AnimObj::WeakProxy::GetPreviousAppliedEvent() { return m_Object ? m_Object->m_LastAppliedEvent2 : 0; }

bool AnimObj::WeakProxy::WasTransitionChanged() { return m_Object && m_Object->m_IsChangedTransition2; }

void AnimObj::WeakProxy::SetSoundSwitch(const std::string& group, const std::string& state)
{
    // The switch is set for one sound object by its ID, so without that object there is nothing to
    // address.
    if (!m_Object || !m_Object->GetSoundObject()) return;
    middleware::sound::SoundEngine::SetSwitch(group, state, m_Object->GetSoundObject()->GetID());
}

void AnimObj::WeakProxy::PostSound(const std::string& eventName)
{
    if (m_Object && m_Object->GetSoundObject()) m_Object->GetSoundObject()->PostEvent(eventName);
}

void AnimObj::WeakProxy::PostEventToParent(int event)
{
    if (!m_Object) return;
    if (AnimObj* parent = m_Object->GetParent()) parent->PostEvent(event);
}

halde::HdVector3 AnimObj::WeakProxy::GetWorldPosition()
{
    // A destroyed object answers the origin here, not the position cached by GetPosition, so
    // callers who care must check IsAlive first.
    return m_Object ? m_Object->GetWorldPosition() : halde::HdVector3{0.0f, 0.0f, 0.0f};
}

bool AnimObj::WeakProxy::IsWorldFlipped()
{
    if (!m_Object) return false;
    bool flipped = m_Object->m_Flip.m_Impl.x < 0.0f;
    // The parent's flip counts only while the object follows it, and only the direct parent is
    // looked at.
    if (m_Object->m_FlgParentFollow) {
        if (AnimObj* parent = m_Object->GetParent()) {
            // Two flips cancel out: a flipped child of a flipped parent faces the unflipped way,
            // so this toggles instead of setting true.
            if (parent->m_Flip.m_Impl.x < 0.0f) flipped = !flipped;
        }
    }
    return flipped;
}

void AnimObj::WeakProxy::ResetMoveDelay()
{
    if (m_Object) m_Object->m_FreezeUpdateMoveFuncCount = 0;
}

bool AnimObj::WeakProxy::IsComboLimitRateFixAction()
{
    if (m_Object) m_FlgComboLimitRateFixAction = m_Object->m_FlgComboLimitRateFixAction;
    return m_FlgComboLimitRateFixAction;
}

void AnimObj::WeakProxy::SetActionStepRate(float rate)
{
    if (m_Object) m_Object->SetActionStepRate(rate);
}

int AnimObj::WeakProxy::GetActionTime() { return m_Object ? m_Object->m_ActionTime : 0; }

void AnimObj::WeakProxy::OverrideWithGuardCategory()
{
    // A guard category of 0 means there is nothing to override with.
    if (!m_Object || m_Object->GetGuardCategory() == 0) return;
    lua_State* L = m_Object->GetLuaState();
    if (!L) return;
    // The nil must be on the Lua stack before PushOverride is called, so the order of these two
    // lines matters.
    lua_pushnil(L);
    m_Object->PushOverride(L, m_Object->GetGuardCategory(), std::string(), 0);
}

int AnimObj::WeakProxy::GetCurrentState() { return m_Object ? m_Object->m_CurrentState : 0; }

void AnimObj::WeakProxy::SetActionStepExpandTime(int steps)
{
    if (m_Object) m_Object->m_ActionStepExpandTime = steps;
}

int AnimObj::WeakProxy::GetCurrentTransition() { return m_Object ? m_Object->m_CurrentTransition : 0; }

} // namespace application
