#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/anim/AnimObjHook.h"
#include "app/scene/DrawMethod.h"
#include "halde/platform/TextureBase.h"

namespace application::figure_detail {

// The hook of a menu figure: draws the fighter's images into the figure's
// render target ("..._src"), with a second, smoke pass into the side's smoke
// target for the two bosses, and feeds the smoke pass its frame-driven
// constants. The figure's character and alternative flag come from the node
// that shows it, read on every call; a hook whose node is gone draws
// nothing. Game thread only.
class FigureHook : public AnimObjHook {
public:
    static constexpr const char* kClutMethodName = "fighter_with_clut";
    static constexpr const char* kBlendAddMethodName = "fighter_charasele_blend_add";
    static constexpr const char* kSmokeMethodName = "fighter_darksmoke_clut";
    static constexpr const char* kSmokeMethod2Name = "fighter_darksmoke_morvane";
    static constexpr const char* kDarkLightMethodName = "fx_light0_dark";
    // The smoke pass's texture stage and pixel-shader register.
    static constexpr int kEffectStage = 4;
    static constexpr int kEffectRegister = 16;
    // The pattern texture of the player palettes that the smoke scrolls.
    static constexpr int kEffectPatternTexture = 4;

    // The methods drawing into the named targets (each looked up now).
    FigureHook(const std::string& sourceTarget, const std::string& smokeTarget);

    void OnAttach(AnimObj&) override {}
    void OnPreStep(AnimObj&) override { ++m_FrameCount; }
    void GetDrawMethod(DrawMethodPtr& method, AnimObj& obj, int drawKind, int imageKind, int textureAttribute,
                       int& pass) override;
    void GetChildHook(halde::HdRefCountablePtr<AnimObjHook>& hook, AnimObj& obj, int kind) override;
    void OnDraw(AnimObj& obj, halde::HdDevice& device, DrawMethodPtr& method, int pass) override;

    std::uint32_t GetFrameCount() const noexcept { return m_FrameCount; }
    // The smoke pass's constant at the current frame count.
    std::array<float, 4> GetEffectConstant() const noexcept;

protected:
    // The node's character and alternative flag; false when the figure has
    // no node any more.
    virtual bool ReadOwner(int& character, bool& alternative) const = 0;

private:
    DrawMethodPtr SelectSmokeRoute(int character, int imageKind, int& pass) const;
    DrawMethodPtr SelectBase(const AnimObj& obj, int character, int drawKind, int imageKind, int pass) const;

    DrawMethodPtr m_ClutMethod;
    DrawMethodPtr m_BlendAddMethod;
    DrawMethodPtr m_SmokeMethod;
    DrawMethodPtr m_SmokeMethod2;
    DrawMethodPtr m_DarkLightMethod;
    std::uint32_t m_FrameCount = 0;
    halde::platform::TexturePtr m_EffectTexture;
};

} // namespace application::figure_detail
