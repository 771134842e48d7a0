/*
 * Connects the animation code to the running battle. One adapter answers its questions about
 * pauses, camera, background, fighters and battle objects, and a second one translates action
 * event names and numbers. Both forward to the battle's singletons and keep nothing themselves.
 * InstallBattleAnimEnvironment hands them over together with two hook classes, and has to run
 * before animation objects can reach the battle through them.
 */
#include "app/battle/common/BattleAnimEnvironment.h"

#include "app/anim/AnimEnvironment.h"
#include "app/anim/AnimObjEventTable.h"
#include "app/anim/AnimObjHookClassOf.h"
#include "app/battle/BattleBGColorManager.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/common/BattleAudienceDispatcher.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/fighter/PlayerControllerAvatarHook.h"
#include "app/battle/fighter/PlayerControllerMissileHook.h"
#include "app/battle/fighter/PlayerPort.h"

namespace application {

namespace {

// Looks up its singleton inside each call, so installing it touches neither the camera nor the
// pause state.
class BattleAnimEnvironment final : public AnimEnvironment {
public:
    bool IsTrainingPaused() override { return GamePause::GetInstance().m_FlgTrainingPause; }
    bool IsWeakPauseReplied() override { return GamePause::GetInstance().m_FlgWeakPauseReply; }
    bool IsPauseReplied() override { return GamePause::GetInstance().m_FlgPauseReply; }

    SceneShaderMatrixPtr GetFighterDrawProjection() override
    {
        return BattleCamera::GetInstance().GetFighterDrawProjection();
    }
    void StartHorizontalQuake(std::int32_t frames, float amplitude, float frequencyOffset, float decayRate) override
    {
        BattleCamera::GetHorizontalQuake().StartQuake(frames, amplitude, frequencyOffset, decayRate);
    }
    void StartVerticalQuake(std::int32_t frames, float amplitude, float frequencyOffset, float decayRate) override
    {
        BattleCamera::GetVerticalQuake().StartQuake(frames, amplitude, frequencyOffset, decayRate);
    }
    // Returns the camera's own counter by reference, so a caller's write changes the camera
    // directly.
    std::uint32_t& GetCameraTrackFixFrameCount() override { return BattleCamera::GetInstance().m_TrackFixFrameCount; }
    void RequestCameraZoom(std::uint32_t bits, std::uint32_t frames, std::int32_t approach, std::int32_t out,
                           float scale) override
    {
        BattleCamera::GetInstance().RequestZoom(bits, frames, approach, out, scale);
    }
    void StartBackgroundEffect(BackgroundEffect effect, std::uint32_t frames) override
    {
        BattleBGColorManager& colours = BattleBGColorManager::GetInstance();
        // There is no default case: an effect value outside these four starts nothing. The frame
        // count is passed on unchanged, and the colour manager raises a 0 to 1.
        switch (effect) {
        case BackgroundEffect::kBlackOut: colours.StartBlackOut(frames); break;
        case BackgroundEffect::kGrey: colours.StartOpt16(frames); break;
        case BackgroundEffect::kRedFromRedAndGreen: colours.StartOpt65(frames); break;
        case BackgroundEffect::kFullRed: colours.StartOpt66(frames); break;
        }
    }
    void NotifyAudienceOfCameraQuake() override
    {
        BattleAudienceDispatcher::Notify(BattleAudienceDispatcher::kCameraQuake);
    }

    AnimDelegateBase* GetBodyDelegate(int side) override { return PlayerPort::GetInstance().GetBodyDelegate(side); }
    float GetFighterXOnNewFrame(int side) override
    {
        // Gives only the x part of the position the port holds for the new frame, which need not
        // be the body's present position.
        return PlayerPort::GetInstance().GetPositionOnNewFrame(side).GetX();
    }
    int GetColorVariation(int side) override { return PlayerPort::GetInstance().GetColorVariation(side); }

    AnimObj* FindBattleObjectByUuid(const std::array<std::uint8_t, 16>& uuid) override
    {
        const BattlerNode* battle = BattlerNode::GetCurrent();
        // Between battles there is no current node, so a lookup can give null and callers must
        // check for it.
        return battle ? battle->FindObjectByUuid(uuid) : nullptr;
    }
    AnimObj* FindBattleObjectByName(const std::string& bankName, bool& isEffectBank) override
    {
        const BattlerNode* battle = BattlerNode::GetCurrent();
        // Without a battle isEffectBank is not written here, so the caller should set it before
        // the call.
        return battle ? battle->FindObjectByName(bankName, isEffectBank) : nullptr;
    }
};

// The named action events of the battle scripts. Until their file is loaded
// every lookup fails: -1 matches no real event number.
class NamedEventTable final : public AnimObjEventTable {
public:
    // Asked anew on each call, so names from a script file loaded after the installation are found
    // without installing again.
    int GetEventId(const char16_t* name) const override { return NamedEvent::GetInstance().GetEventId(name); }
    std::string GetEventName(int event) const override { return NamedEvent::GetInstance().GetEventName(event); }
    int GetIdleEvent() const override { return NamedEvent::GetInstance().GetBuiltinEventId(BuiltinEvent::kIdle); }
    int GetActionEndEvent() const override
    {
        return NamedEvent::GetInstance().GetBuiltinEventId(BuiltinEvent::kActionEnd);
    }
};

} // namespace

bool InstallBattleAnimEnvironment()
{
    // These are function statics because their addresses and references are handed out below and
    // must stay valid after the return. It also means they are built during the call itself, which
    // matters when the call comes from another file's static initialiser.
    static BattleAnimEnvironment s_Environment;
    static const NamedEventTable s_EventTable;
    static const AnimObjHookClassOf<PlayerController::AvatarHook> s_AvatarHook("AvatarHook");
    static const AnimObjHookClassOf<PlayerController::MissileHook> s_MissileHook("MissileHook");
    AnimEnvironment::Install(&s_Environment);
    AnimObjEventTable::InstallSystem(&s_EventTable);
    // A second call would reuse the same static objects but register both hook classes again.
    AnimObjHookClass::Register(s_AvatarHook);
    AnimObjHookClass::Register(s_MissileHook);
    // The result carries no status. It lets a namespace-scope constant be initialised by this
    // call, so the installation runs at program start.
    return true;
}

} // namespace application
