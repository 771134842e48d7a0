#pragma once

#include <array>
#include <cstdint>
#include "halde/HdArchivePlain.h"

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjHook.h"
#include "app/battle/fighter/FighterDrawMethodSet.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/collision/CollisionReactor.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/HdVector3.h"
#include "halde/platform/TextureBase.h"

namespace application {

// The hook of a fighter's body object and its collision reactor. Through it
// the body reports its frame steps, the events of its actions, its moves and
// its script options, and the controller's gauges, scores and HUD react. It
// reaches its controller only through its proxy and asks the proxy before
// every use: once the controller has died, only what needs none still acts
// (the body's own counters and events, the weak pause, the child hook and
// the move limits), and every question about the fighter answers 0.
class PlayerController::AvatarHook : public AnimObjHook, public CollisionReactor {
public:
    AvatarHook() : m_Proxy(halde::MakeRefCounted<HookProxy>()) {}

    const halde::HdRefCountablePtr<HookProxy>& GetProxy() const noexcept { return m_Proxy; }
    // Null once the controller was destroyed or made a newer hook.
    PlayerController* GetController() const noexcept { return m_Proxy->m_Controller; }

    // --- Frame steps, action events, moves, properties, script options ---
    // Binds the controller's body delegate, takes the side and the
    // character, places the body and adds the two guard-range detection
    // rects.
    void OnAttach(AnimObj& obj) override;
    // The turn towards the opponent, the counters and the lever mashing.
    void OnPreStep(AnimObj& obj) override;
    // Commands, gauges, scores, statistics, missions, trials and tutorials.
    void OnActionEvent(AnimObj& obj, int event) override;
    // Copies of the controller's mode and command-lid state, with timers.
    void OnFrameBegin(AnimObj& obj) override;
    // The attack refresh and the rigid-guard sense.
    void OnUpdateEnd(AnimObj& obj) override;
    // Landing, the recovery roll, and the screen and stage limits.
    void OnMove(AnimObj& obj) override;
    void OnActionChanged(AnimObj& obj) override;
    // A projectile hook of the controller; this hook without one.
    void GetChildHook(halde::HdRefCountablePtr<AnimObjHook>& hook, AnimObj& obj, int kind) override;
    int GetProperty(AnimObj& obj, int kind) override;
    void SetJoint(AnimObj& obj, int kind, float x, float y) override;
    void RaiseDelayCommandTime(AnimObj& obj, int frames) override;
    void ApplyDamage(AnimObj& obj, int value, int flag, int kind) override;
    void SetThrowInvincible(AnimObj& obj, int frames) override;
    void SetStrongThrowInvincible(AnimObj& obj, int frames) override;
    void StartWeakPause(AnimObj& obj, int frames) override;
    void ApplyActionOption(AnimObj& obj, int option) override;
    bool TestCondition(AnimObj& obj, int kind) override;
    void AddSkillPower(AnimObj& obj, int value) override;
    void AddCCPower(AnimObj& obj, int value) override;
    void ClearHitback(AnimObj& obj) override;
    bool IsLastDamageBacked(AnimObj& obj) override;
    void SetBreakThrowFrameCountC(AnimObj& obj, int frames) override;
    void SetBreakThrowFrameCountD(AnimObj& obj, int frames) override;
    void SetGetAttackHitFrameCount(AnimObj& obj, int frames) override;
    // The special-damage look of the option's attribute (Opt_30 .. Opt_35,
    // Opt_53).
    void OnOptPair(AnimObj& obj, int frames, int attribute) override;
    void SetNotLeverGrabFrameCount(AnimObj& obj, int frames) override;
    void RaiseAvatarDependModeLevel(AnimObj& obj, int frames) override;
    void SetOnlyNormalCommandFrameCount(AnimObj& obj, int frames) override;
    void SetLastDamagedCommandRank(AnimObj& obj, int rank) override;
    // The rival combo buffer.
    void OnTransition(AnimObj& obj) override;
    void ClearInputHistory(AnimObj& obj) override;
    void LowerAvatarDependModeLevel(AnimObj& obj) override;
    void SetOpponentHitBackClearTime(AnimObj& obj, int frames) override;

    // A round's start: the special-damage look, the mode and command-lid
    // copies with their timers, the special-command flash, the no-freeze
    // count and the attack refresh go back to a new hook's values.
    void ResetRoundTimers();

    // Starts the special-damage look for `frames` frames; attribute 0 ends
    // it. Script options and collision reactions both start it.
    void StartSpecialDamage(int frames, int attribute);

    // --- Collision reactions -----------------------------------------------
    // Registers one rect of the body for this frame with the register flags
    // and AI sense bits of the fighter's state; the guard rects of hint
    // codes 7 and 10 and the grab rects of hint code 5 only while the input
    // asks for them. Nothing without a controller.
    void RegisterRect(AnimObj& obj, const float (&rect)[4],
                      const CollisionEngine::RectParamSpecifier& param) override;
    // The frame's result: the special-damage look of a damaging hit, the
    // end of the attack refresh once an attack connected, then the
    // controller's hit handling.
    void OnCollision(const CollisionResult& result) override;
    // The body's position and facing; the origin and not flipped without a
    // controller.
    halde::HdVector3 GetPosition() override;
    bool IsFlipped() override;
    // The AI fighter guards either posture where the training dummy guards
    // every hit or the trial runs.
    bool IsAutoguardHack() override;
    // Tag 0: an opposing projectile is within guard range; tag 1: one is
    // near (the AI's missile sense).
    void OnDetect(int tag) override;

    // --- State (archived with battle snapshots) ------------------------------
    // Frames left of the special-damage look, frames since it started, and
    // its attribute (0..8).
    std::uint32_t m_SpecialDamageFrameCount = 0;
    std::uint32_t m_SpecialDamageBlinking = 0;
    std::uint32_t m_SpecialDamageAttribute = 0;
    // The controller's mode level as last seen, and frames since it changed.
    std::uint32_t m_AvatarDependModeTrack = 0;
    std::uint32_t m_AvatarDependModeTimer = 0;
    std::uint32_t m_AvatarDependModeCountDownTimer = 0;
    // The controller's only-normal-command count as last seen, and frames
    // since it became non-zero.
    std::uint32_t m_OnlyNormalCommandFrameCountTrack = 0;
    std::uint32_t m_OnlyNormalCommandTimer = 0;
    // Frames left of the special-command flash, and its colour.
    std::uint32_t m_SpecialCommandStartCountDownTimer = 0;
    std::uint32_t m_NoFreezeFrameCounter = 0;
    halde::HdVector3 m_SpecialCommandStartColor{0.0f, 0.0f, 0.0f};
    std::int32_t m_AvatarID = kCharacterNone;
    std::int32_t m_CollisionGroup = AnimObj::kNoSide;
    // Every new action's attacks may strike again while set: the owner stamp
    // is renewed at the end of each update.
    bool m_FlgRefreshCollision = false;

    // The archive form: the reactor part as "CollisionReactor" (its proxy),
    // then the fourteen members above in order. The proxy back pointer, the
    // draw methods and the textures are not archived: a load keeps them.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);

    // --- Drawing -------------------------------------------------------------
    // The draw methods of one image, pass by pass: a paletted body image
    // (kind 0, type 1) gets its main pass (battle look, CC base, fire damage
    // or red skin), an overlay pass while the CC power is consumed, and the
    // smoke pass of the two boss characters; every other image one pass.
    void GetDrawMethod(DrawMethodPtr& method, AnimObj& obj, int drawKind, int imageType, int textureAttribute,
                       int& pass) override;
    // The single-pass choice (also the missile hook's): the dark look of
    // effects near the boss 26, the cover of kinds 6 and 7, else the set's
    // entry for the kind; none for any pass but 0.
    DrawMethodPtr SelectBaseDrawMethod(const AnimObj& obj, int kind, int type, int pass) const;
    // Pass 0 sets the main pass's constants and the boss-drawn flag; pass 2
    // the smoke's pattern and counter.
    void OnDraw(AnimObj& obj, halde::HdDevice& device, DrawMethodPtr& method, int pass) override;
    // Textures on stages 4 to 6 and pixel constants 16-19 (light, boss
    // flag), 24-27 (B: mode effects), 32-33 (A: flash, CC tint, lids),
    // 40-43 (grey matrix) and 44-47 (P: special-damage tints).
    void SetMainPassConstants(halde::HdDevice& device, const DrawMethod* method) const;

    // The hook's own draw methods, looked up by name when it is built.
    struct DrawMethods {
        DrawMethods();
        DrawMethodPtr m_CCModeBase;     // "fighter_ccmode_base"
        DrawMethodPtr m_CCModeAlter;    // "fighter_ccmode_alter"
        DrawMethodPtr m_FireDamage;     // "fighter_fire_damage"
        DrawMethodPtr m_RedSkin;        // "fighter_redskin"
        DrawMethodPtr m_MorvaneCover;   // "fighter_morvane_cover"
        DrawMethodPtr m_DarkSmokeClut;  // "fighter_darksmoke_clut"
        DrawMethodPtr m_DarkSmokeMorvane; // "fighter_darksmoke_morvane"
        DrawMethodPtr m_LightDark;      // "fx_light0_dark" (dark kinds 1 and 2)
        DrawMethodPtr m_SolidDark;      // "fx_solid0_dark"
        DrawMethodPtr m_SolidDarkIntoSfx; // "fx_solid0_dark" into "battle_sfx1"
    };
    // The pattern textures T0 to T4 of the palette store, taken when built.
    using PatternTextures = std::array<halde::platform::TexturePtr, 5>;
    static PatternTextures TakePatternTextures();

    const FighterDrawMethodSet& GetDrawMethodSet() const noexcept { return m_DrawMethodSet; }
    const DrawMethods& GetDrawMethods() const noexcept { return m_DrawMethods; }

private:
    halde::HdRefCountablePtr<HookProxy> m_Proxy;
    FighterDrawMethodSet m_DrawMethodSet;
    DrawMethods m_DrawMethods;
    PatternTextures m_PatternTextures = TakePatternTextures();
};

} // namespace application

HD_ARCHIVE_PLAIN(application::PlayerController::AvatarHook)
