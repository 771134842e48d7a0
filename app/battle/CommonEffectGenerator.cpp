#include "app/battle/CommonEffectGenerator.h"

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/BattleEnvironment.h"

namespace application {

CommonEffectGenerator::CommonEffectGenerator(halde::HdRefCountablePtr<AnimObjBank> bank,
                                             halde::HdRefCountablePtr<CommonEffectHook> hook,
                                             halde::HdRefCountablePtr<AnimObjList> effects)
    : m_Bank(std::move(bank)), m_Hook(std::move(hook)), m_Effects(std::move(effects))
{
}

CommonEffectGenerator::~CommonEffectGenerator()
{
    // Effects go before the hook they report to and the bank they live in.
    m_Effects.Reset();
    m_Hook.Reset();
    m_Bank.Reset();
}

void CommonEffectGenerator::Generate(int& effect, float x, float y, bool mirror, bool flag)
{
    if (!m_Bank || !m_Bank->IsLoaded()) return;
    halde::HdRefCountablePtr<AnimObjList> made;
    m_Bank->CreateObject(made, halde::HdRefCountablePtr<AnimObjHook>(m_Hook.Get()), nullptr, true);
    AnimObj* obj = made ? made->GetFirst() : nullptr;
    if (!obj) return;
    obj->m_FlgIgnoreWeakPause = true;
    obj->m_FlgAutoKill = true;
    obj->m_FlgIgnoreWeakPause_Always = flag;
    // Drawn in the fighters' projection, so a spark stays where the blow
    // landed when the camera moves.
    obj->SetDrawParam(BattleCamera::GetInstance().GetFighterProjection());
    obj->m_Position = halde::HdVector3{x, y, 0.0f};
    obj->m_Flip = halde::HdVector3{mirror ? -1.0f : 1.0f, 1.0f, 1.0f};
    obj->SetAction(effect, false);
    m_Effects->PushBack(*obj);
}

void CommonEffectGenerator::UpdateSceneContents(DrawOrderTable& table)
{
    m_Effects->UpdateAll();
    MoveEffects();
    m_Effects->SubmitDrawsAll(table);
    CapEffects();
}

void CommonEffectGenerator::AdvanceFrameSceneContents()
{
    m_Effects->UpdateAll();
    MoveEffects();
    m_Effects->PreMoveAll();
    CapEffects();
}

void CommonEffectGenerator::MoveEffects()
{
    for (AnimObj* obj = m_Effects->GetFirst(); obj; obj = m_Effects->GetNext(*obj)) obj->UpdateMove();
}

void CommonEffectGenerator::CapEffects()
{
    EffectCounter counter;
    m_Effects->Traverse(counter);
    if (counter.GetCount() > kMaxEffects) delete m_Effects->GetFirst();
}

// ---------------------------------------------------------------------------

void CommonEffectGenerator::CommonEffectHook::GetDrawMethod(halde::HdRefCountablePtr<DrawMethod>& method, AnimObj& obj,
                                                            int drawKind, int imageKind, int textureAttribute, int&)
{
    method = m_Environment->SelectEffectDrawMethod(obj, drawKind, imageKind, textureAttribute);
}

void CommonEffectGenerator::CommonEffectHook::GetChildHook(halde::HdRefCountablePtr<AnimObjHook>& hook, AnimObj&, int)
{
    hook = halde::HdRefCountablePtr<AnimObjHook>(this);
}

} // namespace application
