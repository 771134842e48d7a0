#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjList.h"
#include "app/figure/FigureOwnerProxy.h"
#include "app/scene/SceneNode.h"
#include "app/scene/SceneShaderMatrix.h"
#include "app/script/LuaStack.h"
#include "app/script/ScriptFatalGuard.h"
#include "app/ui/GFX_dispatcherHook.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/HdVector3.h"

namespace application {

// The animated fighter figure of the colour-customize menu. It draws the
// figure into "gfx_ui_dot1_" n "_src" (n = scene + 1) and its portrait pass
// copies it, outlined, into "gfx_ui_dot1_" n "_dst", which the movie shows
// as "customize_dot" (n 1) or "customize_dot_f" (n 2). The figure follows
// the character and colour of the select events; while the menu edits a
// colour set (scene other than 0, customize mode on) its palette is built
// every frame from the colour values the movie sent, the part being edited
// blinking. With "anim_fix" set the node also takes the menu's events: the
// three animations, the colour list and the selected part.
//
//   SceneConfig.GfxCustomizeNode{ scene = 1, anim_fix = 1 }
//
// Game thread only.
class GfxCustomizeNode final : public GFX_dispatcherHook, public SceneNode {
public:
    class GfxCustomizeNodeHook;
    class Draw;
    using HookProxy = figure_detail::FigureOwnerProxy<GfxCustomizeNode>;

    static constexpr const char* kTypeName = "GfxCustomizeNode";
    static constexpr const char* kParameterError = "GfxCustomizeNode: parameter error";
    static constexpr const char* kBankName = "fighter/customize";
    static constexpr const char* kImagePatternEvent = "eventCustomizeMenuChangeImagePattern";
    static constexpr float kHiddenY = -300.0f;
    static constexpr std::int32_t kAnimCount = 3;
    // The blink clock: the first phase after a selection, then the cycle.
    static constexpr std::int32_t kSelectBlinkFrames = 45;
    static constexpr std::int32_t kBlinkCycleFrames = 30;
    static constexpr std::int32_t kDarkPhaseStart = 26;
    static constexpr std::int32_t kDarkPhaseShift = -20;
    static constexpr std::int32_t kGlowStep = 6;
    static constexpr std::int32_t kOtherShift = -65;

    GfxCustomizeNode(std::int32_t scene, bool animFix);
    ~GfxCustomizeNode() override;

    // The Lua constructor: one table with "scene" and "anim_fix" (integers,
    // nil 0).
    static std::unique_ptr<SceneNode> Create(LuaStack& stack);
    static void RegisterNodeType();

    void Load(FilePollableSet& loads) override;
    void Setup(halde::HdDevice* device) override;
    bool IsLoading() override { return false; }
    void SubmitDraws(DrawOrderTable& table) override;
    void Update() override {}

    // The highlight brightness and the brightness of the other entries for
    // the blink timer value t.
    std::int32_t GetHighlightShift(std::int32_t t) const noexcept;
    static std::int32_t GetOtherShift(std::int32_t t) noexcept { return t != 0 ? kOtherShift : 0; }

    std::int32_t GetScene() const noexcept { return m_Scene; }
    std::int32_t GetAvatarId() const noexcept { return m_AvatarId; }
    std::int32_t GetColorVariation() const noexcept { return m_ColorVariation; }
    bool IsAlternative() const noexcept { return m_FlgAlternative; }
    std::int32_t GetAnimIndex() const noexcept { return m_AnimIndex; }
    bool IsAnimFix() const noexcept { return m_FlgAnimFix; }
    const std::vector<std::int32_t>& GetCustomColors() const noexcept { return m_CustomColors; }
    std::int32_t GetBlinkTimer() const noexcept { return m_BlinkTimer; }
    std::int32_t GetSelectedColor() const noexcept { return m_SelectedColor; }
    bool IsColorDirty() const noexcept { return m_FlgColorDirty; }
    bool IsCustomizeMode() const noexcept { return m_FlgCustomizeMode; }
    AnimObjList* GetFigure() const noexcept { return m_Figure.Get(); }
    Draw* GetDraw() const noexcept { return m_Draw.Get(); }

protected:
    void OnEvent(const char* name, std::size_t length, const GFxValue* args, std::uint32_t count) override;

private:
    bool OnCustomizeEvent(const char* name, std::size_t length, const GFxValue* args, std::uint32_t count);
    void ShowCharacter(std::int32_t character);
    void TakeColour(std::int32_t colour);
    // The bank holds kActionsPerCharacter actions per character; offset 1
    // is the character's first (its action 3 x character + 1).
    static constexpr std::int32_t kActionsPerCharacter = 3;
    void SetFigureAction(std::int32_t offset);
    void SetAnimation(std::int32_t index);
    void SetPresetPalette();
    void SetPalette(halde::platform::TexturePtr texture);
    void StepBlinkClock();

    halde::HdRefCountablePtr<AnimObjList> m_Figure;
    halde::HdRefCountablePtr<AnimObjBank> m_Bank;
    float m_HiddenY = kHiddenY;
    std::int32_t m_Scene;
    halde::HdVector3 m_Position{-32.0f, 16.0f, 0.0f};
    std::int32_t m_AvatarId = 0;
    std::int32_t m_ColorVariation = 0;
    bool m_FlgAlternative = false;
    std::int32_t m_AnimIndex = 1;
    bool m_FlgAnimFix;
    std::vector<std::int32_t> m_CustomColors;
    std::int32_t m_BlinkTimer = 0;
    std::int32_t m_SelectedColor = 0;
    bool m_FlgSelectBlink = false;
    bool m_FlgColorDirty = true;
    bool m_FlgCustomizeMode = false;
    SceneShaderMatrixPtr m_Matrix;
    halde::HdRefCountablePtr<Draw> m_Draw;
    halde::HdRefCountablePtr<HookProxy> m_HookProxy;
    ScriptFatalGuard m_ScriptGuard;
};

} // namespace application
