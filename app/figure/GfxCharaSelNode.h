#pragma once

#include <cstdint>
#include <memory>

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

// One animated fighter figure of the character-select (scene 0) and
// order-select (scene 1) movies. The node draws the figure of team slot
// `member_index` of side `pid` into the render target "gfx_ui_dot" P "_" M
// "_src" (P and M counted from 1); its portrait pass tints that picture with
// the side's colour into "..._dst", which the movie shows as an image. The
// figure follows the select state of the battle profile through the select
// events ("NodeEventCharaSel..."), slides in and out and flashes when a
// choice is made.
//
//   SceneConfig.GfxCharaSelNode{ pid = 0, member_index = 0, scene = 0 }
//
// The figure's objects live outside the battle: they update only in drawn
// frames and draw no random numbers. Game thread only.
class GfxCharaSelNode final : public GFX_dispatcherHook, public SceneNode {
public:
    class GfxCharaSelNodeHook;
    class Draw;
    using HookProxy = figure_detail::FigureOwnerProxy<GfxCharaSelNode>;

    static constexpr const char* kTypeName = "GfxCharaSelNode";
    static constexpr const char* kParameterError = "GfxCharaSelNode: parameter error";
    static constexpr const char* kBankName = "fighter/char_sel";
    static constexpr float kHiddenY = -300.0f;
    static constexpr float kSlideSpeed = 12.0f;
    static constexpr float kFigureX = -32.0f;
    static constexpr std::int32_t kDecisionFrames = 20;
    static constexpr int kFullTeam = 3;

    enum Mode : std::int32_t { kModeRest = 0, kModeSlideIn = 1, kModeSlideOut = 2, kModeDecisionWait = 3 };

    GfxCharaSelNode(std::int32_t pid, std::int32_t memberIndex, std::int32_t scene);
    ~GfxCharaSelNode() override;

    // The Lua constructor: one table with "pid", "member_index" and
    // "scene" (integers, nil 0).
    static std::unique_ptr<SceneNode> Create(LuaStack& stack);
    static void RegisterNodeType();

    // Takes the bank "fighter/char_sel" and waits for it.
    void Load(FilePollableSet& loads) override;
    void Setup(halde::HdDevice* device) override;
    bool IsLoading() override { return false; }
    void SubmitDraws(DrawOrderTable& table) override;
    void Update() override {}

    // The shared steps of the select events.
    void SetCurrentAvatar(std::int32_t side, std::int32_t character);
    void DecideOrder(std::int32_t flag);

    std::int32_t GetPid() const noexcept { return m_Pid; }
    std::int32_t GetMemberIndex() const noexcept { return m_MemberIndex; }
    std::int32_t GetScene() const noexcept { return m_Scene; }
    std::int32_t GetMode() const noexcept { return m_Mode; }
    std::int32_t GetAvatarId() const noexcept { return m_AvatarId; }
    std::int32_t GetColorVariation() const noexcept { return m_ColorVariation; }
    bool IsAlternative() const noexcept { return m_FlgAlternative; }
    bool IsColorDirty() const noexcept { return m_FlgColorDirty; }
    const halde::HdVector3& GetPosition() const noexcept { return m_Position; }
    float GetShownY() const noexcept { return m_ShownY; }
    AnimObjList* GetFigure() const noexcept { return m_Figure.Get(); }
    Draw* GetDraw() const noexcept { return m_Draw.Get(); }
    const SceneShaderMatrixPtr& GetMatrix() const noexcept { return m_Matrix; }

protected:
    void OnEvent(const char* name, std::size_t length, const GFxValue* args, std::uint32_t count) override;

private:
    // The bank holds kActionsPerCharacter actions per character; offset 1
    // is the character's first (its action 2 x character + 1).
    static constexpr std::int32_t kActionsPerCharacter = 2;
    void SetFigureAction(std::int32_t offset);
    void UpdateColor();
    void StepMode();
    void TakeTeamEntry(std::uint32_t index);
    void TakeLastEntryColour(std::int32_t side);
    void StartFlash();
    void SetFixedLook();

    halde::HdRefCountablePtr<AnimObjList> m_Figure;
    halde::HdRefCountablePtr<AnimObjBank> m_Bank;
    float m_HiddenY = kHiddenY;
    float m_ShownY;
    float m_SlideSpeed = kSlideSpeed;
    std::int32_t m_Pid;
    std::int32_t m_MemberIndex;
    std::int32_t m_Scene;
    halde::HdVector3 m_Position{kFigureX, kHiddenY, 0.0f};
    std::int32_t m_Mode = kModeRest;
    std::int32_t m_AvatarId = 0;
    std::int32_t m_ColorVariation = 0;
    bool m_FlgAlternative = false;
    std::int32_t m_DecisionCount = 0;
    bool m_FlgColorDirty = true;
    SceneShaderMatrixPtr m_Matrix;
    halde::HdRefCountablePtr<Draw> m_Draw;
    halde::HdRefCountablePtr<HookProxy> m_HookProxy;
    ScriptFatalGuard m_ScriptGuard;
};

} // namespace application
