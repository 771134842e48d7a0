#pragma once

#include <array>
#include <cstdint>

#include "app/anim/AnimObjHook.h"
#include "app/battle/FighterDrawMethodSet.h"
#include "app/battle/PlayerController.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/HdVector3.h"
#include "halde/platform/TextureBase.h"

namespace application {

// The body hook of a fighter. It reaches its controller only through its
// proxy; its slots (damage, joints, throws, gauges, mode levels, collision
// reactions) come with the fighter's body hook.
class PlayerController::AvatarHook : public AnimObjHook {
public:
    AvatarHook() : m_Proxy(halde::MakeRefCounted<HookProxy>()) {}

    const halde::HdRefCountablePtr<HookProxy>& GetProxy() const noexcept { return m_Proxy; }
    // Null once the controller was destroyed or made a newer hook.
    PlayerController* GetController() const noexcept { return m_Proxy->m_Controller; }

    // --- Frame steps, action events, moves, properties, script options ---
    void OnAttach(AnimObj&) override {}
    void GetChildHook(halde::HdRefCountablePtr<AnimObjHook>&, AnimObj&, int) override {}

    // --- Collision reactions -----------------------------------------------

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

    // The draw state that the frame steps keep.
    std::uint32_t m_SpecialDamageFrameCount = 0;
    std::uint32_t m_SpecialDamageBlinking = 0;
    std::uint32_t m_SpecialDamageAttribute = 0;
    std::uint32_t m_AvatarDependModeTrack = 0;
    std::uint32_t m_AvatarDependModeTimer = 0;
    std::uint32_t m_AvatarDependModeCountDownTimer = 0;
    std::uint32_t m_OnlyNormalCommandFrameCountTrack = 0;
    std::uint32_t m_OnlyNormalCommandTimer = 0;
    std::uint32_t m_SpecialCommandStartCountDownTimer = 0;
    std::uint32_t m_NoFreezeFrameCounter = 0;
    halde::HdVector3 m_SpecialCommandStartColor{0.0f, 0.0f, 0.0f};
    std::int32_t m_AvatarID = -1;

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
