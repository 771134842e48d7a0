// The objects node's objects: their creation from the Object records, their
// per-frame work and draws, and the audience events. All of it is visual:
// the objects live in the stage object bank's own Lua state with the stage
// random generator, so nothing here feeds the battle.
#include <string>

#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjEventTable.h"
#include "app/scene/SceneManager.h"
#include "app/stage/BgObjectsNode.h"
#include "app/stage/BgRootNode.h"
#include "app/stage/BgRoundMask.h"

namespace application::bg_node_detail {

namespace {

// The action index of an object that died.
constexpr std::int32_t kDeadAction = -2;

constexpr const char16_t* kRoundStartEvent = u"BG-ラウンドスタート";
constexpr const char16_t* kRoundCallEvent = u"BG-ラウンドコール";
constexpr const char16_t* kKOCallEvent = u"BG-Ｋ．Ｏコール";
constexpr const char16_t* kWinnerCallEvent = u"BG-勝利者コール";
constexpr const char16_t* kQuakeEvent = u"BG-観客用地震";

// Looked up afresh for each event; a negative result is dropped by SetAnimEvent.
int FindEvent(const char16_t* name) { return AnimObjEventTable::GetInstance().GetEventId(name); }

// Zero counts as positive, so a flip is never 0: -2.5 gives -1, while 0 and 3 give 1.
float SignOf(float zoom) noexcept { return zoom < 0.0f ? -1.0f : 1.0f; }

class SetProjection final : public AnimObjList::Traverser {
public:
    explicit SetProjection(SceneShaderMatrixPtr matrix) : m_Matrix(std::move(matrix)) {}
    void Visit(AnimObj& obj) override { obj.SetDrawParam(m_Matrix); }

private:
    SceneShaderMatrixPtr m_Matrix;
};

class RoundMaskSleeper final : public AnimObjList::Traverser {
public:
    explicit RoundMaskSleeper(std::uint32_t nodeMask) : m_NodeMask(nodeMask) {}
    void Visit(AnimObj& obj) override
    {
        // The round must be allowed by both masks: node bits 0110 and object bits 0011 leave only
        // 0010. The object's bits are the ones OnAttach stored.
        obj.SetSleeping(!IsRoundVisible(m_NodeMask & static_cast<std::uint32_t>(obj.m_UserVariable)));
    }

private:
    std::uint32_t m_NodeMask;
};

class EventSetter final : public AnimObjList::Traverser {
public:
    explicit EventSetter(int event) : m_Event(event) {}
    void Visit(AnimObj& obj) override
    {
        // Dead and sleeping objects are passed over, and the event is not kept for a sleeper that
        // wakes later.
        if (obj.m_CurrentAction != kDeadAction && !obj.m_FlgSleeping) obj.PostEvent(m_Event);
    }

private:
    int m_Event;
};

class ScaleSetter final : public AnimObjList::Traverser {
public:
    explicit ScaleSetter(std::int32_t stepMul) : m_StepMul(stepMul) {}
    void Visit(AnimObj& obj) override
    {
        // The flag is the sign bit of m_UserVariable, hence the unsigned cast. Unlike EventSetter,
        // this tests neither death nor sleep.
        if ((static_cast<std::uint32_t>(obj.m_UserVariable) & AudienceHook::kBlockRapidBit) == 0) {
            obj.m_ActionStepMul = m_StepMul;
        }
    }

private:
    std::int32_t m_StepMul;
};

} // namespace

halde::HdRefCountablePtr<AudienceHook>
BgObjectsNode::CreateHook(halde::HdRefCountablePtr<AudienceDrawParameter> parameter)
{
    return halde::MakeRefCounted<AudienceHook>(m_Selector, parameter ? std::move(parameter) : m_DefaultParameter);
}

// False does not mean that nothing was added: an object without a capture rectangle joins the node
// and still returns false.
bool BgObjectsNode::AddObject(const BgObjectRecord& record, BgRootNode& root)
{
    AnimObjBank* bank = root.GetStageObjectBank();
    // The bank would make an object without description for a name it
    // lacks; such a record adds nothing.
    if (!record.m_ID || !bank || !bank->HasObject(record.m_ID->c_str())) return false;
    halde::HdRefCountablePtr<AudienceDrawParameter> parameter;
    // Layer 0 is provisional; Setup writes the node's layer over it and leaves the blend index
    // alone.
    if (record.m_BlendMode) parameter = halde::MakeRefCounted<AudienceDrawParameter>(0, *record.m_BlendMode);
    halde::HdRefCountablePtr<AudienceHook> hook = CreateHook(parameter);
    // Set before the object is created, because OnAttach copies the word into it.
    hook->m_MaskWord = record.m_RoundMask | (record.m_FlgBlockRapid ? AudienceHook::kBlockRapidBit : 0u);
    halde::HdRefCountablePtr<AnimObjList> created;
    bank->CreateObject(created, hook, record.m_ID->c_str(), false);
    // The record stays while any object it made lives; releasing the list
    // deletes them when every one died at once.
    AnimObj* obj = created ? created->GetFirstAlive() : nullptr;
    if (!obj) return false;
    // Only the first living object is placed and mirrored by the record; the loop below moves the
    // others into the node as they are.
    obj->m_Position = halde::HdVector3{record.m_X, record.m_Y, 0.0f};
    obj->m_MarkPosition = obj->m_Position;
    obj->m_Flip = halde::HdVector3{SignOf(record.m_XZoom), SignOf(record.m_YZoom), obj->m_Flip.m_Impl.z};
    while (AnimObj* moved = created->GetFirst()) m_Objects->PushBack(*moved);
    // Kept only once an object exists, so that Setup can reach the parameter. The hook holds its
    // own reference to it.
    if (parameter) m_OwnParameters.push_back(std::move(parameter));
    halde::HdMatrix4 capture = halde::HdMatrix4::Identity();
    // An ID of "crowd" is looked up as "object.crowd".
    if (!SceneManager::GetInstance().GetScreenCaptureMatrix(capture, kCapturePrefix + *record.m_ID)) return false;
    hook->SetCaptureDraw(halde::MakeRefCounted<BgBattleCaptureScreenDraw>(capture));
    root.m_FlgUsesCaptureScreen = true;
    return true;
}

void BgObjectsNode::Setup(halde::HdDevice*)
{
    // Must come first: the layer, blend mode, scroll matrix and round mask used below are all
    // settled here, from a parent whose own Setup has run.
    InheritFromParent();
    m_DefaultParameter->m_Layer = GetLayer();
    m_DefaultParameter->m_BlendIndex = GetBlendMode();
    for (const auto& parameter : m_OwnParameters) parameter->m_Layer = GetLayer();
    SetProjection projection(GetScrollMatrix());
    m_Objects->Traverse(projection);
    // Objects that do not belong to the current round sleep from the start, without waiting for a
    // round start event.
    SetRoundSleeping();
}

void BgObjectsNode::StepObjects()
{
    // The timer falls before the objects are updated. With 2 left, this frame still runs fast; the
    // next one reaches 0, restores the normal rate and runs at it. At 0 nothing is counted or
    // reset.
    if (m_SpeedUpTimer > 0 && --m_SpeedUpTimer == 0) SetActionStepScale(1.0f);
    m_Objects->UpdateAll();
    for (AnimObj* obj = m_Objects->GetFirst(); obj; obj = m_Objects->GetNext(*obj)) obj->UpdateMove();
}

void BgObjectsNode::SubmitDraws(DrawOrderTable& table)
{
    // On a skipped frame StepObjects does not run either, so the speed-up timer stands still.
    if (!IsSceneActive() || !IsRoundVisible(GetRoundMask())) return;
    m_ScriptGuard.Run([&] {
        StepObjects();
        m_Objects->SubmitDrawsAll(table);
    });
}

void BgObjectsNode::Update()
{
    if (!IsRoundVisible(GetRoundMask())) return;
    m_ScriptGuard.Run([&] {
        StepObjects();
        // Takes the place of SubmitDrawsAll after the same shared step, so scripts and the
        // speed-up timer advance as in a drawn frame.
        m_Objects->PreMoveAll();
    });
}

void BgObjectsNode::OnAudienceEvent(std::int32_t kind)
{
    // A speed-up only ever lengthens the running one; the KO call's lasts
    // until the next round start.
    const auto speedUp = [this](std::int32_t frames) {
        // With the KO call's 65535 running, a combo's 120 changes nothing; with 50 left, a round
        // call raises the timer to 180.
        if (m_SpeedUpTimer >= frames) return;
        m_SpeedUpTimer = frames;
        SetActionStepScale(kSpeedUpScale);
    };
    switch (kind) {
    case BattleAudienceDispatcher::kRoundStart:
        // Sleeping is settled before the event is posted, since EventSetter skips sleepers:
        // objects waking for this round get the start event, and those leaving it do not.
        SetRoundSleeping();
        // Clearing the timer alone would leave the fast rate in place, because StepObjects
        // restores it only when counting down to 0.
        m_SpeedUpTimer = 0;
        SetActionStepScale(1.0f);
        SetAnimEvent(FindEvent(kRoundStartEvent));
        break;
    case BattleAudienceDispatcher::kRoundCall:
        SetAnimEvent(FindEvent(kRoundCallEvent));
        speedUp(kRoundCallSpeedUpFrames);
        break;
    case BattleAudienceDispatcher::kKOCall:
        SetAnimEvent(FindEvent(kKOCallEvent));
        speedUp(kKOCallSpeedUpFrames);
        break;
    case BattleAudienceDispatcher::kWinnerCall: SetAnimEvent(FindEvent(kWinnerCallEvent)); break;
    case BattleAudienceDispatcher::kCameraQuake: SetAnimEvent(FindEvent(kQuakeEvent)); break;
    // A combo posts no event; it only speeds the objects up.
    case BattleAudienceDispatcher::kComboExcitement: speedUp(kComboSpeedUpFrames); break;
    default: break;
    }
}

void BgObjectsNode::SetRoundSleeping()
{
    RoundMaskSleeper sleeper(GetRoundMask());
    m_Objects->Traverse(sleeper);
}

void BgObjectsNode::SetAnimEvent(int event)
{
    if (event < 0) return;
    EventSetter setter(event);
    m_Objects->Traverse(setter);
}

void BgObjectsNode::SetActionStepScale(float factor)
{
    // 16.16 fixed point, truncated: 3.0 gives 196608 exactly.
    ScaleSetter setter(static_cast<std::int32_t>(static_cast<double>(factor) * 65536.0));
    m_Objects->Traverse(setter);
}

} // namespace application::bg_node_detail
