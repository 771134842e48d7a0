#pragma once

#include <cstdint>

#include "app/anim/AnimObjHook.h"
#include "app/stage/AudienceDrawMethodSelector.h"
#include "app/stage/AudienceDrawParameter.h"
#include "app/stage/BgBattleCaptureScreenDraw.h"

namespace application {

// The owner side of a stage audience object: gives it its round mask,
// warns it when it walks out of the stage box, picks its draw method from
// the stage's selector and draws its capture screen. Objects it creates get
// this hook too. Game thread only.
class AudienceHook final : public AnimObjHook {
public:
    // Bit 31 of the mask word: the object keeps its step rate when the
    // audience speeds up.
    static constexpr std::uint32_t kBlockRapidBit = 0x80000000u;
    // The stage box; an object moving out of it is told so every frame.
    static constexpr float kStageHalfWidth = 1330.0f;
    static constexpr float kStageBottom = -126.0f;
    static constexpr float kStageTop = 834.0f;
    static constexpr const char16_t* kOutOfStageEvent = u"BG-ステージ外";
    // Hue shifts up to this many degrees either way count as none.
    static constexpr float kHueShiftThreshold = 1.0f;
    // The animation variable the hue shift (degrees) is kept in.
    static constexpr int kHueVariable = 6;

    AudienceHook(halde::HdRefCountablePtr<AudienceDrawMethodSelector> selector,
                 halde::HdRefCountablePtr<AudienceDrawParameter> parameter) noexcept;

    // The object's m_UserVariable = the mask word.
    void OnAttach(AnimObj& obj) override;
    void OnMove(AnimObj& obj) override;
    void GetDrawMethod(halde::HdRefCountablePtr<DrawMethod>& method, AnimObj& obj, int drawKind, int imageKind,
                       int textureAttribute, int& pass) override;
    void GetChildHook(halde::HdRefCountablePtr<AnimObjHook>& hook, AnimObj& obj, int kind) override;
    // Queues the capture draw, when there is one, with the object's scroll
    // matrix and transform.
    void OnMotionApplied(AnimObj& obj, const halde::HdMatrix4& transform, DrawOrderTable& table) override;

    // Foreground for layer 1; else colour-shifted for a hue shift above the
    // threshold, else background.
    static int SelectGroup(const AudienceDrawParameter& parameter, float hueShiftDegrees) noexcept;

    void SetCaptureDraw(halde::HdRefCountablePtr<BgBattleCaptureScreenDraw> draw) noexcept
    {
        m_CaptureDraw = std::move(draw);
    }
    BgBattleCaptureScreenDraw* GetCaptureDraw() const noexcept { return m_CaptureDraw.Get(); }
    const AudienceDrawParameter& GetParameter() const noexcept { return *m_Parameter; }

    std::uint32_t m_MaskWord = 0;

private:
    halde::HdRefCountablePtr<AudienceDrawMethodSelector> m_Selector;
    halde::HdRefCountablePtr<AudienceDrawParameter> m_Parameter;
    halde::HdRefCountablePtr<BgBattleCaptureScreenDraw> m_CaptureDraw;
};

} // namespace application
