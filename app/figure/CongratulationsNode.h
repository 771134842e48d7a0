#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/anim/AnimObjList.h"
#include "app/scene/SceneNode.h"
#include "app/scene/SceneShaderMatrix.h"
#include "app/script/LuaStack.h"
#include "app/script/ScriptFatalGuard.h"
#include "app/ui/GFX_dispatcherHook.h"
#include "halde/HdMatrix4.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/HdVector3.h"

namespace application {

class AnimObj;
class AnimObjBank;

// One line of the congratulations screen that ends a run: line 0 the
// player's team falls into view, line 1 the opponents beaten on the run walk
// in, line 2 every other character walks in under the two bosses. The scene
// holds one node per line; the lines above the run's rank stay inert. The
// nodes run the sequence among themselves and with the ending movie purely
// through UI events: each line reports its arrival, its bosses' appearance
// and its victory pose, and the node of the rank's line counts the reports
// and sends the next step. The figures of the bank
// "fighter/congratulations" draw into the line's render target, which two
// composite passes lay onto the frame and finally fade out.
//
//   SceneConfig.CongratulationsNode{ line = 1 }
//
// Everything here is drawn state: the figures live in their own bank, draw
// nothing at random, and only drawn frames advance them. Game thread only.
class CongratulationsNode final : public GFX_dispatcherHook, public SceneNode {
public:
    class CongratulationsNodeHook;
    class ShadowDraw;
    class BrightnessDraw;

    static constexpr const char* kTypeName = "CongratulationsNode";
    static constexpr const char* kParameterError = "CongratulationsNode: parameter error";
    static constexpr const char* kBankName = "fighter/congratulations";

    // Every character owns six consecutive actions of the bank.
    enum Action : int {
        kActionIdle = 1,
        kActionVictory = 2,
        kActionFall = 3,
        kActionLanding = 4,
        kActionWalk = 5,
        kActionArrive = 6,
    };
    static constexpr int kActionsPerCharacter = 6;

    enum FigureState : int {
        kFigureIdle = 0,
        kFigureVictoryPose = 1,
        kFigureFalling = 2,
        kFigureLanding = 3,
        kFigureWalking = 4,
        kFigureArriving = 5,
        kFigureVictoryDone = 6,
    };

    enum NodeState : int {
        kStateWalkIn = 0,
        kStateBossAppear = 1,
        kStateVictory = 2,
        kStateDone = 4,
    };

    struct FigureEntry {
        halde::HdRefCountablePtr<AnimObjList> m_Object;
        int m_AvatarId = -1;
        int m_State = kFigureIdle;
        halde::HdVector3 m_Target{0.0f, 0.0f, 0.0f};

        // The figure's object; null when the bank made none.
        AnimObj* GetObject() const noexcept { return m_Object ? m_Object->GetFirst() : nullptr; }
    };
    using FigureList = std::vector<FigureEntry>;

    explicit CongratulationsNode(int line);
    ~CongratulationsNode() override;

    // The node type's factory: a table with the integer "line" (absent or
    // nil: 0); anything but a table raises "CongratulationsNode: parameter
    // error".
    static std::unique_ptr<SceneNode> CreateFromLua(LuaStack& stack);
    static void RegisterNodeType();

    // Takes the bank (its textures made when first drawn, as the fighters'
    // are) and waits for it through the scene's load set.
    void Load(FilePollableSet& loads) override;
    // Builds the projection, reads the run's rank, lays out the line and its
    // passes, and joins the UI event list.
    void Setup(halde::HdDevice* device) override;
    bool IsLoading() override { return false; }
    // The frame's work of a started line: the figures' steps and draws, the
    // state checks and the two passes.
    void SubmitDraws(DrawOrderTable& table) override;
    void Update() override {}

    // The projection of the 960 by 540 figure space, y up.
    static halde::HdMatrix4 MakeProjection();

    int GetLine() const noexcept { return m_Line; }
    int GetRank() const noexcept { return m_Rank; }
    int GetState() const noexcept { return m_State; }
    bool IsStarted() const noexcept { return m_FlgStarted; }
    const FigureList& GetFigures() const noexcept { return m_Figures; }
    const FigureList& GetBossFigures() const noexcept { return m_BossFigures; }
    ShadowDraw* GetShadowDraw() const noexcept { return m_ShadowDraw.Get(); }
    BrightnessDraw* GetBrightnessDraw() const noexcept { return m_BrightnessDraw.Get(); }
    const halde::HdMatrix4& GetProjection() const noexcept { return m_Projection; }

protected:
    void OnEvent(const char* name, std::size_t length, const GFxValue* args, std::uint32_t count) override;

private:
    struct LineStyle;

    void BuildLine0(halde::HdDevice* device);
    void BuildLine1(halde::HdDevice* device);
    void BuildLine2(halde::HdDevice* device);
    void BuildBosses(const char* renderTarget);
    // A new figure of the line: its hook, object, shader matrix and palette;
    // the caller sets its facing, action, place and state.
    FigureEntry MakeFigure(const char* renderTarget, const SceneShaderMatrixPtr& matrix, int character,
                           bool alternative, const halde::platform::TexturePtr& palette);
    void BuildPasses(halde::HdDevice* device, const LineStyle& style, const SceneShaderMatrixPtr& matrix);
    SceneShaderMatrixPtr MakeLineMatrix(float scale) const;

    void StepBosses(DrawOrderTable& table);
    void StepFigures(DrawOrderTable& table);
    static void StepFigure(FigureEntry& entry);
    static void UpdateObjects(FigureEntry& entry, DrawOrderTable& table);
    void CheckState();
    bool HaveFiguresArrived() const;
    bool HaveFiguresFinishedVictory() const;
    bool AreBossesIdle() const;

    void OnCounted(int& counter, const char* next);
    void StartVictory();
    void StartFades(bool skip);

    FigureList m_Figures;
    FigureList m_BossFigures;
    halde::HdRefCountablePtr<AnimObjBank> m_Bank;
    halde::HdRefCountablePtr<ShadowDraw> m_ShadowDraw;
    halde::HdRefCountablePtr<BrightnessDraw> m_BrightnessDraw;
    bool m_FlgStarted = false;
    int m_Line;
    int m_Rank = 0;
    int m_State = kStateWalkIn;
    int m_InActionEndCount = 0;
    int m_BossAppearEndCount = 0;
    int m_VictoryEndCount = 0;
    halde::HdMatrix4 m_Projection;
    // A script error of a figure stops the program in order.
    ScriptFatalGuard m_ScriptGuard;
};

} // namespace application
