#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "halde/HdArchivePlain.h"

#include "app/anim/AnimObjLink.h"
#include "app/collision/CollisionEngine.h"
#include "app/io/PCSFileData.h"
#include "app/io/PCSImageDrawer.h"
#include "app/scene/SceneShaderMatrix.h"
#include "halde/HdMatrix4.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/HdVector3.h"
#include "halde/HdVector4.h"
#include "halde/platform/TextureBase.h"

struct lua_State;

namespace application {

class AnimObjBank;
class AnimObjHook;
class DrawMethod;
class DrawOrderTable;
class WwiseGameObject;

// One animated sprite figure whose behaviour is written in Lua: a fighter's
// body, a projectile, a hit spark, a stage prop, a menu figure. It plays
// actions (timed sequences of cells, each a pair of script functions), runs a
// state machine driven by numbered events, moves by script move functions,
// and reports to its owner through its AnimObjHook. Its bank owns the Lua
// state its script tables live in; its AnimObjList is walked by the owner's
// scene node every frame.
//
// Determinism: timing is 16.16 fixed point, events are visited in ascending
// order, script results are stored as float, and the identity comes from the
// game's own generator (AnimObjIdentity), never from a clock, an address or
// an unordered container. Game thread only.
class AnimObj final : public AnimObjLink, public AnimObjChildNotifyLink {
public:
    class AllInstanceSlowTickCounter;
    class Drawer;
    class WeakProxy;

    static constexpr int kVariableCount = 11;
    // Steps per frame in 16.16 fixed point: one step.
    static constexpr std::int32_t kDefaultStepMul = 65536;
    static constexpr int kNoSide = 2;

    // One of the eleven per-action variables. Archived as "value" and
    // "modifier_index".
    struct AnimVariable {
        float m_Value = 0.0f;
        // Bits 0-14: the entry of `variables` + 1 (0 none); bit 15: the init
        // function has run.
        std::uint16_t m_ModifierIndex = 0;

        template <class Archive>
        void serialize(Archive& archive, unsigned int version);
    };
    // 0 alpha %, 1 rotation in degrees, 2 and 3 x and y scale %, 4 and 5 a
    // deferred zoom's duration and hold frames, 6 hue in degrees, 7
    // saturation %, 8 value %, 9 and 10 the rotation pivot. Archived as one
    // "item" in Boost's fixed-array form: a stored count above 11 fails the
    // load, a smaller one loads that many and keeps the rest.
    struct AnimVariableSet : std::array<AnimVariable, kVariableCount> {
        template <class Archive>
        void serialize(Archive& archive, unsigned int version);
    };

    // One collision rectangle of the current cell. Archived as "rect" (a
    // collision::Rect) and "rparam".
    struct CollisionParam {
        float m_Rect[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // left, top, width, height
        CollisionEngine::RectParamSpecifier m_RParam;

        template <class Archive>
        void serialize(Archive& archive, unsigned int version);
    };

    // One transition override set since the last step, kept so that an
    // archived object can set it again. Archived as "override_table_index",
    // "override_func_name", "override_func_arg".
    struct OverrideTransitionInfo {
        std::int32_t m_OverrideTableIndex = 0;
        std::string m_OverrideFuncName;
        std::int32_t m_OverrideFuncArg = 0;

        template <class Archive>
        void serialize(Archive& archive, unsigned int version);
    };

    // How the object was made.
    struct CreateObjectInfo {
        std::int32_t m_CreateType = 0; // 0 by the owner, 1 derived object, 2 effect
        std::string m_CreateBankName;
        float m_CreateX = 0.0f;
        float m_CreateY = 0.0f;
        std::int32_t m_CreateAnimIndex = 0;
        bool m_CreateFlgParentFollow = false;
        bool m_CreateIgnoreWeakPause = false;
        std::int32_t m_CreateDerivedEffectScope = -1;
        std::int32_t m_CreateDerivedEffectOpt = 0;
        std::int32_t m_CreateDerivedEffectKilledBank = -1;
        std::int32_t m_CreateDerivedEffectKilledAnim = -1;
        std::string m_CreateDerivedObjectName;
        bool m_CreateDerivedObjectAutoAttackRefresh = false;

        template <class Archive>
        void serialize(Archive& archive, unsigned int version);
    };

    // The Lua registry references the object keeps, in this order.
    enum ScriptRef : int {
        kRefPropertyEnum,
        kRefActions,
        kRefMoves,
        kRefVariables,
        kRefSelf,
        kRefStates,
        kRefBehaviors,
        kRefStateCategories,
        kRefOverrideTable,
        kRefFieldSymbols,
        kScriptRefCount,
    };

    // The creating form: only AnimObjBank::CreateObject makes objects this
    // way. A null name makes an object without a description. The state-1
    // behaviour runs here, unprotected: a script error in it throws
    // LuaUnprotectedError.
    AnimObj(AnimObjBank& bank, halde::HdRefCountablePtr<AnimObjHook> hook, const char* name, bool makeSoundObject);
    // The restoring form: defaults and identity only; the archive of object
    // lists fills in the rest.
    AnimObj();
    ~AnimObj() override;

    bool MatchesName(const char* name, std::size_t length) const override;

    void SetDrawParam(SceneShaderMatrixPtr projection) { m_Projection = std::move(projection); }

    // --- update and state machine -------------------------------------
    // One frame; true when the object has finished and its list deletes it.
    bool Update();
    // The motion step, after every object of the frame was updated.
    void UpdateMove();
    void SetAction(int action, bool keepTime);
    // Back at the first state as the object's maker leaves it, for a new
    // round: state and transition 1, no event pending or last applied, no
    // freeze, shake, motion, step-rate carry or deferred zoom, the default
    // step rate, then `action` set from its start. No behaviour runs; the
    // position, facing, colour and children stay.
    void RestartAtFirstState(int action);
    void PostEvent(int event);
    void SetSleeping(bool sleeping);
    halde::HdVector3 GetWorldPosition() const;
    bool IsLastCell() const;
    void ClearOverrides();
    // Adds an override as OverrideTransition does, without a history entry.
    void RestoreOverride(lua_State* state, int tableIndex, const std::string& functionName, int argument);
    // Appends stateCategories[index] to the override table (with the
    // condition function on the top of the stack, or none when nil) and
    // records it in the history. Pops the condition.
    void PushOverride(lua_State* state, int tableIndex, const std::string& functionName, int argument);
    // m_ActionStepMul = the integer part of rate x 65536 in double precision.
    void SetActionStepRate(float rate);
    // The "option" entries of the current transition's state, through the
    // hook, in order.
    void ApplyTransitionOptions();

    // --- drawing -------------------------------------------------------------
    // Lua SetImage: one drawer per draw method the hook gives for the image
    // (see CollectDrawPasses), appended to the pending draws. An image index
    // outside the sprite container's list makes no drawer.
    void SetImage(int image, float x, float y, float scaleX, float scaleY, int drawKind, int priority,
                  const halde::HdVector4& colour);
    // Composes shake, scale, rotation about the pivot and position into
    // m_Transform, the colour into m_HSVA, and queues every pending drawer at
    // its priority (negative passes at the front of their bucket). Only
    // drawn frames run it; nothing here feeds the simulation.
    void SubmitDraws(DrawOrderTable& table);

    // --- child objects and effects ------------------------------------------
    // An effect of this object's bank (scope <= 0) or its upper-scope bank.
    void CreateEffectObject(int scope, int action, float x, float y, int option, bool follow, bool ignoreWeakPause,
                            int killedScope, int killedAction);
    // An object described under `name` in this object's bank or, failing
    // that, its upper-scope bank.
    void CreateDerivedObject(const char* name, bool autoAttackRefresh, bool ignoreWeakPause, float x, float y);
    // Makes `child` this object's child: inherited side, palette, projection
    // and upper-scope bank, its placement, auto-kill, and its action.
    void AttachChild(AnimObj& child, int action, bool follow, bool ignoreWeakPause, float x, float y);

    // --- image passes ------------------------------------------------------
    struct DrawPass {
        halde::HdRefCountablePtr<DrawMethod> m_Method;
        int m_Pass = 0;
    };
    // Held in place for the usual few: SetImage asks for them on every step
    // of every object, catch-up steps included.
    using DrawPassList = boost::container::small_vector<DrawPass, 4>;
    // Asks the hook for the draw methods of one image: from pass value 0, as
    // long as each call changes the pass value; every non-null method is one
    // draw remembering the pass value it was made with.
    DrawPassList CollectDrawPasses(int drawKind, int imageKind, int textureAttribute);

    // --- script access -----------------------------------------------------
    // The bank's Lua state (null for a restored object without a bank).
    lua_State* GetLuaState() const noexcept;
    int GetScriptRef(ScriptRef which) const noexcept { return m_ScriptRefs[which]; }
    // Pushes the object's Lua handle.
    void PushHandle(lua_State* state) const;
    int GetGuardCategory() const noexcept { return m_GuardCategory; }
    int GetActionCount() const noexcept { return m_ActionCount; }
    int GetMoveCount() const noexcept { return m_MoveCount; }

    // --- relations ---------------------------------------------------------
    AnimObjBank* GetBank() const noexcept { return m_Bank.Get(); }
    AnimObjHook* GetHook() const noexcept { return m_Hook.Get(); }
    const halde::HdRefCountablePtr<WeakProxy>& GetProxy() const noexcept { return m_OwnProxy; }
    // The living parent, or null.
    AnimObj* GetParent() const noexcept;
    // Makes this object a child of `parent`: its proxy, its identity, and a
    // place at the end of its child list.
    void SetParent(AnimObj& parent);
    // Children in creation order.
    template <class Fn>
    void ForEachChild(Fn&& fn) const;
    WwiseGameObject* GetSoundObject() const noexcept { return m_SoundObject.get(); }
    const SceneShaderMatrixPtr& GetProjection() const noexcept { return m_Projection; }
    const halde::platform::TexturePtr& GetPaletteTexture() const noexcept { return m_PaletteTexture; }
    PCSFileData::ImageDrawer* GetImageDrawer() const noexcept { return m_ImageDrawer.Get(); }
    void SetPaletteTexture(halde::platform::TexturePtr texture);
    const std::vector<halde::HdRefCountablePtr<Drawer>>& GetPendingDraws() const noexcept { return m_PendingDraws; }
    void AddPendingDraw(halde::HdRefCountablePtr<Drawer> drawer);
    void SetUpperScopeBank(halde::HdRefCountablePtr<AnimObjBank> bank);
    AnimObjBank* GetUpperScopeBank() const noexcept { return m_UpperScopeBank.Get(); }

    // --- the archived record -----------------------------------------------
    // The snapshot form (AnimObjArchive.cpp): the members below in their
    // order, with the hook record right after the name. Loading writes into
    // this object in place; the identity and creation record come back too.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);
    // "m_HookType" ("AvatarHook", "MissileHook", "OtherType" or "Null", by
    // the exact class of the hook), then for the two fighter hooks "m_Hook",
    // the hook's own record. A stored fighter hook of another class than the
    // object's is read into a fresh hook and dropped: the object keeps its
    // hook and the stream stays in step.
    template <class Archive>
    void SerializeHook(Archive& archive);

    std::string m_ObjName;
    std::int32_t m_CurrentAction = 0;
    std::int32_t m_ActionCellIndex = 0;
    std::int32_t m_MaxCellIndex = 0;
    // Frames left in the current cell; 0: the cell is still to be entered.
    std::int32_t m_NextTime = 0;
    // Steps swallowed before the cell time runs.
    std::int32_t m_ActionStepExpandTime = 0;
    std::int32_t m_ActionTime = 0;
    // The state whose behaviour chose the action, and the state whose
    // transition table receives events.
    std::int32_t m_CurrentState = 1;
    std::int32_t m_CurrentTransition = 1;
    std::int32_t m_LastAppliedEvent1 = -1;
    std::int32_t m_LastAppliedEvent2 = -1;
    std::int32_t m_LastTopEvent = -1;
    bool m_IsChangedTransition1 = false;
    bool m_IsChangedTransition2 = false;
    AnimVariableSet m_AnimVariableSet = GetDefaultVariables();
    std::int32_t m_CurrentActionAttackResult = 0;
    std::int32_t m_ActionCategory = 0; // 0..7
    halde::HdVector3 m_Position{0.0f, 0.0f, 0.0f};
    halde::HdVector3 m_Velocity{0.0f, 0.0f, 0.0f};
    // x is the facing: -1 faces left.
    halde::HdVector3 m_Flip{1.0f, 1.0f, 1.0f};
    halde::HdVector4 m_HSVA{0.0f, 1.0f, 1.0f, 1.0f};
    halde::HdMatrix4 m_Transform = halde::HdMatrix4::Identity();
    halde::HdVector3 m_MarkPosition{0.0f, 0.0f, 0.0f};
    // Bits 0-13: move number + 1 (0 none); bit 14 mirrored; bit 15 started.
    std::uint16_t m_MoveVxIndex = 0;
    std::uint16_t m_MoveVyIndex = 0;
    std::vector<CollisionParam> m_CollisionStack;
    // Pending events, ascending, without duplicates.
    std::set<std::int32_t> m_EventPool;
    std::int32_t m_CollisionGroup = kNoSide; // the side: 0, 1, or 2 for none
    std::int32_t m_FreezeCount = 0;
    std::int32_t m_ShakeFrameCount = 0;
    std::int32_t m_FreezeUpdateMoveFuncCount = 0;
    float m_ShakeParametric = 0.0f;
    float m_UserAlpha = 1.0f;
    std::uint8_t m_DeferredCameraZoom = 0;      // level 1-4; 0 none
    std::uint8_t m_DeferredCameraZoomFocus = 0; // bit 0 side 0, bit 1 side 1
    std::int16_t m_DeferredCameraZoomTime = 0;
    // 1: face as the opponent faces, 2: face opposite; 0 none.
    std::int32_t m_OpponentDependFlip = 0;
    std::int32_t m_UserVariable = 0;
    std::int32_t m_AutoKillOption = 0;
    // The fraction of the step rate carried from frame to frame (low 16 bits).
    std::uint16_t m_ActionStepRate = 0;
    // Action steps per frame, 16.16 fixed point.
    std::int32_t m_ActionStepMul = kDefaultStepMul;

    // The sixteen flags, in their archived order.
    bool m_FlgSleeping : 1 = false;
    bool m_FlgIgnoreWeakPause : 1 = false;
    bool m_FlgFreezing : 1 = false;
    bool m_FlgFreezeFrame : 1 = false;
    bool m_FlgAutoKill : 1 = false;
    bool m_FlgAutoAttackRefresh : 1 = false;
    bool m_FlgParentNewAction : 1 = false;
    bool m_FlgParentFollow : 1 = false;
    bool m_FlgStealthAction : 1 = false;
    bool m_FlgFullTimeAttackRefreshAction : 1 = false;
    bool m_FlgDebug : 1 = false;
    bool m_FlgIgnoreWeakPause_Always : 1 = false;
    bool m_FlgFixAutoKill : 1 = false;
    bool m_FlgComboLimitRateFixAction : 1 = false;
    bool m_FlgUpScopeBankCreated : 1 = false;
    bool m_FlgGreenFireEffect : 1 = false;

    // The effect made when the object dies: bank selector and action; -1 none.
    std::int32_t m_CreateEffect_BankId_AfterKilled = -1;
    std::int32_t m_CreateEffect_AnimId_AfterKilled = -1;
    std::array<std::uint8_t, 16> m_UUID{};
    std::array<std::uint8_t, 16> m_ParentUUID{};
    CreateObjectInfo m_CreateObjectInfo;
    std::vector<OverrideTransitionInfo> m_SetOverrideTransitionHistory;

    static AnimVariableSet GetDefaultVariables() noexcept;

private:
    void BindScriptTables();
    void ReadObjectScript(const char* name);
    void FindGuardCategory(lua_State* state, int categoriesIndex);
    void ReleaseScriptRefs();

    bool StepAction();
    int FindOverrideTransition(int event);
    void AppendOverride(lua_State* state, int tableIndex);
    void PlaceAtActionTime(lua_State* state, int actionIndex);
    bool AdvanceCell(lua_State* state, int actionIndex);
    void UpdateVariables(lua_State* state);
    float EvaluateMove(float value, std::uint16_t& indexWord);
    void EndAction();
    void CreateAfterKilledEffect();
    void LinkBehind(AnimObj& child);
    void PlaceUnderFollowChain(AnimObj& child, float x, float y) const;
    void RegisterRects();
    void DrawDebugText();
    bool IsWeakPauseIgnored() const noexcept { return m_FlgIgnoreWeakPause || m_FlgIgnoreWeakPause_Always; }

    halde::HdRefCountablePtr<WeakProxy> m_OwnProxy;
    halde::HdRefCountablePtr<WeakProxy> m_ParentProxy;
    // Head of the children's list; children join in creation order.
    AnimObjChildNotifyLink m_Children;
    std::unique_ptr<WwiseGameObject> m_SoundObject;
    std::vector<halde::HdRefCountablePtr<Drawer>> m_PendingDraws;
    halde::HdRefCountablePtr<AnimObjBank> m_UpperScopeBank;
    halde::HdRefCountablePtr<AnimObjBank> m_Bank;
    halde::HdRefCountablePtr<PCSFileData::ImageDrawer> m_ImageDrawer;
    halde::HdRefCountablePtr<AnimObjHook> m_Hook;
    std::array<int, kScriptRefCount> m_ScriptRefs;
    // Index into stateCategories of the category all of whose events are the
    // eight guard events; 0 none.
    std::int32_t m_GuardCategory = 0;
    std::int32_t m_ActionCount = 0;
    std::int32_t m_MoveCount = 0;
    halde::platform::TexturePtr m_PaletteTexture;
    SceneShaderMatrixPtr m_Projection;
};

template <class Fn>
void AnimObj::ForEachChild(Fn&& fn) const
{
    const AnimObjChildNotifyLink* head = &m_Children;
    for (auto* link = m_Children.GetNext(); link != head;) {
        auto* next = link->GetNext();
        fn(*static_cast<AnimObj*>(static_cast<AnimObjChildNotifyLink*>(link)));
        link = next;
    }
}

} // namespace application

HD_ARCHIVE_PLAIN(application::AnimObj)
HD_ARCHIVE_PLAIN(application::AnimObj::AnimVariable)
HD_ARCHIVE_PLAIN(application::AnimObj::AnimVariableSet)
HD_ARCHIVE_PLAIN(application::AnimObj::CollisionParam)
HD_ARCHIVE_PLAIN(application::AnimObj::OverrideTransitionInfo)
HD_ARCHIVE_PLAIN(application::AnimObj::CreateObjectInfo)
