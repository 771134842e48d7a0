#pragma once

#include "app/anim/AnimObjHook.h"
#include "app/anim/AnimObjList.h"
#include "app/collision/HitEffectGenerator.h"
#include "app/script/GameRandom.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class AnimObjBank;
class AnimObjIdentity;
class BattleEnvironment;
class DrawOrderTable;

// The hit sparks and guard flashes that the judgement pass asks for: objects
// of the shared bank "fighter/common_fx", kept in a list of their own and
// advanced once per battle frame by the battle node, after the fighters.
// At most kMaxEffects survive a frame's update; one more than that pushes
// the oldest out, one per frame, which bounds the cost however many hits
// land.
//
// The effects are not part of the simulation: they are neither gated by the
// online synchroniser's wait nor archived in battle snapshots. That is safe
// because nothing in them reaches the fighters or the archived state:
// - they register no collision rects (their hook keeps the default), and
//   the common_fx bank uses no camera quake options;
// - their scripts draw nothing from MainRandom (math.random) nor from the
//   objects' identity generator (AnimObjIdentity), and they make no child
//   objects (every new object draws an identity). Both generators travel in
//   the snapshot; a draw made by an effect would shift them by an amount
//   that depends on effects a restored battle does not have, and the battle
//   would not repeat. The hook watches both generators around every effect
//   frame and logs one line when an effect drew.
// An effect that moved the camera or drew from the generators would have to
// be archived and gated like the fighters. Game thread only.
class CommonEffectGenerator final : public HitEffectGenerator {
public:
    class CommonEffectHook;

    static constexpr int kMaxEffects = 8;

    // bank may be null: then no effect is ever made.
    CommonEffectGenerator(halde::HdRefCountablePtr<AnimObjBank> bank, halde::HdRefCountablePtr<CommonEffectHook> hook,
                          halde::HdRefCountablePtr<AnimObjList> effects);
    // Releases the list (deleting the effects), the hook and the bank; the
    // base then clears its weak proxy.
    ~CommonEffectGenerator() override;

    // One effect: action `effect` of the shared bank at (x, y), facing left
    // when mirrored; `flag` keeps it running through every weak pause.
    // Nothing while the bank is missing or still loading.
    void Generate(int& effect, float x, float y, bool mirror, bool flag) override;

    // A drawn frame: update (deleting finished effects), move, queue the
    // draws, then the cap.
    void UpdateSceneContents(DrawOrderTable& table);
    // A catch-up pass: the same without draws.
    void AdvanceFrameSceneContents();

    AnimObjBank* GetBank() const noexcept { return m_Bank.Get(); }
    AnimObjList& GetEffects() const noexcept { return *m_Effects; }

private:
    void MoveEffects();
    // Deletes the oldest effect when more than kMaxEffects remain.
    void CapEffects();

    halde::HdRefCountablePtr<AnimObjBank> m_Bank;
    halde::HdRefCountablePtr<CommonEffectHook> m_Hook;
    halde::HdRefCountablePtr<AnimObjList> m_Effects;
};

// The hook of every common effect and of whatever an effect makes. It draws
// through the battle's fighter draw methods and otherwise keeps the base's
// defaults: no collision rects, property 0, condition true.
class CommonEffectGenerator::CommonEffectHook final : public AnimObjHook {
public:
    explicit CommonEffectHook(BattleEnvironment& environment) : m_Environment(&environment) {}

    // Bracket one frame of the effects (update, move, draws): the hook notes
    // the state of MainRandom and of the current identity generator, and at
    // the end logs one line, once per hook, when either has drawn since.
    void BeginEffectFrame() noexcept;
    void EndEffectFrame();

    void OnAttach(AnimObj&) override {}
    void GetDrawMethod(halde::HdRefCountablePtr<DrawMethod>& method, AnimObj& obj, int drawKind, int imageKind,
                       int textureAttribute, int& pass) override;
    // Effects of an effect share this hook.
    void GetChildHook(halde::HdRefCountablePtr<AnimObjHook>& hook, AnimObj& obj, int kind) override;

private:
    BattleEnvironment* m_Environment;
    GameRandom m_MainRandomAtBegin{0u};
    GameRandom m_IdentityRandomAtBegin{0u};
    const AnimObjIdentity* m_IdentityAtBegin = nullptr;
    bool m_FlgDrawReported = false;
};

// Counts the objects of a list.
class EffectCounter final : public AnimObjList::Traverser {
public:
    void Visit(AnimObj&) override { ++m_Count; }
    int GetCount() const noexcept { return m_Count; }

private:
    int m_Count = 0;
};

} // namespace application
