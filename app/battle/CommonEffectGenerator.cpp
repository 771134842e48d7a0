/*
 * Spawns effect objects from a shared bank and runs them through a fixed frame sequence. Generate
 * adds an object to the list; UpdateSceneContents or AdvanceFrameSceneContents then updates, moves
 * and caps that same list. The hook supplies the objects' draw methods and passes itself on to
 * their children. Its begin and end calls must enclose the frame's work, since it detects random
 * draws by comparing generator states taken at both ends.
 */
#include "app/battle/CommonEffectGenerator.h"

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjIdentity.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/common/BattleEnvironment.h"
#include "halde/HdDebuggerLog.h"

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
    // Without a loaded bank the request is dropped, not queued for later.
    if (!m_Bank || !m_Bank->IsLoaded()) return;
    halde::HdRefCountablePtr<AnimObjList> made;
    m_Bank->CreateObject(made, halde::HdRefCountablePtr<AnimObjHook>(m_Hook.Get()), nullptr, true);
    // The temporary list may come back null or empty; only its first object is set up and passed
    // on to m_Effects.
    AnimObj* obj = made ? made->GetFirst() : nullptr;
    if (!obj) return;
    obj->m_FlgIgnoreWeakPause = true;
    obj->m_FlgAutoKill = true;
    obj->m_FlgIgnoreWeakPause_Always = flag;
    // Drawn in the fighters' projection, so a spark stays where the blow
    // landed when the camera moves.
    obj->SetDrawParam(BattleCamera::GetInstance().GetFighterDrawProjection());
    obj->m_Position = halde::HdVector3{x, y, 0.0f};
    // Mirroring negates x alone: mirror true gives (-1, 1, 1), false gives (1, 1, 1).
    obj->m_Flip = halde::HdVector3{mirror ? -1.0f : 1.0f, 1.0f, 1.0f};
    obj->SetAction(effect, false);
    m_Effects->PushBack(*obj);
}

void CommonEffectGenerator::UpdateSceneContents(DrawOrderTable& table)
{
    m_Hook->BeginEffectFrame();
    m_Effects->UpdateAll();
    MoveEffects();
    m_Effects->SubmitDrawsAll(table);
    // Capping after the draws are submitted means the oldest effect is still submitted in the
    // frame that deletes it.
    CapEffects();
    m_Hook->EndEffectFrame();
}

void CommonEffectGenerator::AdvanceFrameSceneContents()
{
    m_Hook->BeginEffectFrame();
    m_Effects->UpdateAll();
    MoveEffects();
    m_Effects->PreMoveAll();
    CapEffects();
    m_Hook->EndEffectFrame();
}

void CommonEffectGenerator::MoveEffects()
{
    // GetNext reads obj after its move, so UpdateMove must not delete the object it runs on.
    for (AnimObj* obj = m_Effects->GetFirst(); obj; obj = m_Effects->GetNext(*obj)) obj->UpdateMove();
}

void CommonEffectGenerator::CapEffects()
{
    EffectCounter counter;
    m_Effects->Traverse(counter);
    // One deletion per call: with 10 effects and none added or finished, this frame leaves 9 and
    // the next 8, where 8 > 8 fails and deletion stops.
    if (counter.GetCount() > kMaxEffects) delete m_Effects->GetFirst();
}

// ---------------------------------------------------------------------------

void CommonEffectGenerator::CommonEffectHook::GetDrawMethod(halde::HdRefCountablePtr<DrawMethod>& method, AnimObj& obj,
                                                            int drawKind, int imageKind, int textureAttribute, int&)
{
    method = m_Environment->SelectEffectDrawMethod(obj, drawKind, imageKind, textureAttribute);
}

void CommonEffectGenerator::CommonEffectHook::BeginEffectFrame() noexcept
{
    m_MainRandomAtBegin = MainRandom;
    m_IdentityAtBegin = &AnimObjIdentity::GetCurrent();
    m_IdentityRandomAtBegin = m_IdentityAtBegin->GetRandom();
}

void CommonEffectGenerator::CommonEffectHook::EndEffectFrame()
{
    if (m_FlgDrawReported || !m_IdentityAtBegin) return;
    const bool main = !(MainRandom == m_MainRandomAtBegin);
    const AnimObjIdentity& identity = AnimObjIdentity::GetCurrent();
    // States are comparable only within one generator; if the current identity object was replaced
    // during the frame, a difference says nothing about a draw and is ignored.
    const bool identities = &identity == m_IdentityAtBegin && !(identity.GetRandom() == m_IdentityRandomAtBegin);
    m_IdentityAtBegin = nullptr;
    if (!main && !identities) return;
    m_FlgDrawReported = true;
    const char* drawn = main && identities ? "MainRandom and the identity generator (it made an object)"
                        : main             ? "MainRandom"
                                           : "the identity generator (it made an object)";
    halde::DebugLogPrintf("> CommonEffectHook: a common effect drew from %s; effects stay out of battle snapshots, "
                          "so a restored battle will not repeat\n",
                          drawn);
}

void CommonEffectGenerator::CommonEffectHook::GetChildHook(halde::HdRefCountablePtr<AnimObjHook>& hook, AnimObj&, int)
{
    hook = halde::HdRefCountablePtr<AnimObjHook>(this);
}

} // namespace application
