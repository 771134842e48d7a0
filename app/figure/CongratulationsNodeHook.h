#pragma once

#include <string_view>

#include "app/anim/AnimObjHook.h"
#include "app/figure/CongratulationsNode.h"
#include "app/scene/DrawMethod.h"

namespace application {

// The hook of every figure of the congratulations screen. It only chooses
// draw methods, all of them drawing into the render target of the figure's
// line: the palette method for the paletted body images, the additive
// method for the others, the cover method for draw kind 6 and the dark light
// of the second boss. Objects a figure makes share its hook. The four
// methods are looked up once; a name the scene configuration never declared
// leaves its method empty and its images undrawn.
class CongratulationsNode::CongratulationsNodeHook final : public AnimObjHook {
public:
    static constexpr const char* kClutMethodName = "fighter_with_clut";
    static constexpr const char* kBlendAddMethodName = "fighter_charasele_blend_add";
    static constexpr const char* kCoverMethodName = "fighter_morvane_cover";
    static constexpr const char* kDarkLightMethodName = "fx_light0_dark";
    // The draw kind of cover images and the one the alternative colours
    // draw with the palette.
    static constexpr int kCoverKind = 6;
    static constexpr int kAlternativeKind = 8;
    // The paletted body images.
    static constexpr int kPalettedImageType = 1;
    // The second boss, whose light effects darken instead.
    static constexpr int kDarkLightCharacter = 26;

    CongratulationsNodeHook(std::string_view renderTarget, int avatarId, bool alternative);
    ~CongratulationsNodeHook() override;

    void OnAttach(AnimObj&) override {}
    void GetDrawMethod(DrawMethodPtr& method, AnimObj& obj, int drawKind, int imageType, int textureAttribute,
                       int& pass) override;
    // Whatever a figure makes is drawn as the figure is.
    void GetChildHook(halde::HdRefCountablePtr<AnimObjHook>& hook, AnimObj& obj, int kind) override;

    int GetAvatarId() const noexcept { return m_AvatarId; }
    bool IsAlternative() const noexcept { return m_FlgAlternative; }
    DrawMethod* GetClutMethod() const noexcept { return m_ClutMethod.Get(); }
    DrawMethod* GetBlendAddMethod() const noexcept { return m_BlendAddMethod.Get(); }
    DrawMethod* GetCoverMethod() const noexcept { return m_CoverMethod.Get(); }
    DrawMethod* GetDarkLightMethod() const noexcept { return m_DarkLightMethod.Get(); }

private:
    DrawMethodPtr m_ClutMethod;
    DrawMethodPtr m_BlendAddMethod;
    DrawMethodPtr m_CoverMethod;
    DrawMethodPtr m_DarkLightMethod;
    bool m_FlgAlternative;
    int m_AvatarId;
};

} // namespace application
