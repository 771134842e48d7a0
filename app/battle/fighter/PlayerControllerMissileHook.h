#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include "halde/HdArchivePlain.h"

#include "app/anim/AnimController.h"
#include "app/anim/AnimObjHook.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerControllerAvatarHook.h"
#include "app/collision/CollisionReactor.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// What drives one object a fighter's body made (a projectile, an effect or
// another child) and answers the collision engine for it: the object's
// delegate through its weak proxy, and the reactor whose result turns into
// the object's and its parent's events, reflection, scores, gauge gains and
// the name of the attack class that connected. The fighter it counts for is
// the controller of the object's side at the time of the result, so a
// reflected projectile counts for the side that reflected it.
class PlayerController::MissileController final : public AnimController, public CollisionReactor {
public:
    MissileController() = default;
    MissileController(std::int32_t category, std::int32_t commandRank, std::int32_t hitCommandRank,
                      std::int32_t createdCommandEvent)
        : m_Category(category),
          m_CommandRank(commandRank),
          m_HitCommandRank(hitCommandRank),
          m_CreatedCommandEvent(createdCommandEvent)
    {
    }

    // The frame's result: its game event, reflection, the hit and guard
    // events, trials and tutorials, the first counted skill hit, the score,
    // the attack class and the gauge gains.
    void OnCollision(const CollisionResult& result) override;
    // The object's world position and facing, through its proxy.
    halde::HdVector3 GetPosition() override;
    bool IsFlipped() override;
    bool IsAutoguardHack() override { return false; }

    // The archive form: the reactor part as "CollisionReactor" (its proxy),
    // then the seven members below in order. The object proxy is not
    // archived: a load keeps it.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);

    // The hook's category (1: a projectile that counts as active and
    // vanishes off screen).
    std::int32_t m_Category = 0;
    // The command ranks and the command event of the body when the object
    // was made.
    std::int32_t m_CommandRank = 0;
    std::int32_t m_HitCommandRank = 0;
    // "skill", "ex_skill", "super_attack" or "ex_super_attack" once an
    // attack of such a command hit or was guarded; empty before.
    std::string m_EffectiveName;
    bool m_FlgEnableMissileHitEventToParent = false;
    std::int32_t m_CreatedCommandEvent = 0;
    // The first hit on a fighter was counted as the command's skill hit.
    bool m_IsHit = false;

private:
    void PostHitEvents(AnimObj::WeakProxy& proxy, const CollisionResult& result, int side) const;
    void CountFirstHit(const CollisionResult& result, int side);
    void ApplyGaugeGains(const CollisionResult& result, int side) const;
};

// The hook of an object that a fighter's body makes through its script:
// projectiles, effects and other children. It owns the object's missile
// controller for the hook's whole life (a snapshot load writes into it in
// place), keeps the owner, the body's hook, which draws it and gives the
// hooks of its own children, and the joint that places it on the opponent
// for one frame at a time. Game thread only.
class PlayerController::MissileHook final : public AnimObjHook {
public:
    // The hook that only reads a snapshot record that is then discarded:
    // no owner, category 0, rank 0, no coefficients. It is never attached.
    MissileHook();
    MissileHook(halde::HdRefCountablePtr<AvatarHook> owner, std::int32_t category, const PlayerController& controller);

    // Binds the controller to the object's proxy.
    void OnAttach(AnimObj& obj) override;
    // Counts the attack class that connected as a mission action.
    void OnDetach(AnimObj& obj) override;
    // A projectile of category 1 far out of view gets event -1.
    void OnPreStep(AnimObj& obj) override;
    // The side's active projectile count; the end of a weak pause.
    void OnFrameBegin(AnimObj& obj) override;
    // A joint holds for one frame unless the script sets it again.
    void OnPostStep(AnimObj& obj) override;
    // The joint, the landing and the screen events.
    void OnMove(AnimObj& obj) override;
    // Each new action may hit again.
    void OnActionChanged(AnimObj& obj) override;
    // The owner's single-pass choice; nothing without an owner.
    void GetDrawMethod(DrawMethodPtr& method, AnimObj& obj, int drawKind, int imageKind, int textureAttribute,
                       int& pass) override;
    // The owner's child hook; none without an owner.
    void GetChildHook(halde::HdRefCountablePtr<AnimObjHook>& hook, AnimObj& obj, int kind) override;
    // Registers the rect with the controller as its reactor, unless attacks
    // are disabled; a fast attack from afar warns the opponent's AI.
    void RegisterRect(AnimObj& obj, const float (&rect)[4], const CollisionEngine::RectParamSpecifier& param) override;
    void SetJoint(AnimObj& obj, int kind, float x, float y) override;
    // The owner's battle light colours for the owner's battle look.
    void OnDraw(AnimObj& obj, halde::HdDevice& device, DrawMethodPtr& method, int pass) override;
    // Opt_69: hits are reported to the parent object as well.
    void OnOpt69(AnimObj& obj) override;
    // Opt_70 on an ancestor: the object's attack rects are not registered.
    void OnOpt70(AnimObj& obj) override;

    // The archive form: "m_Category", the controller's contents as
    // "m_Controller", "m_JointParam", "m_Rank", "m_CollisionPowerCoef" as
    // "first" and "second", then the two flags. The owner is not archived.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);

    // Null for the snapshot reader.
    AvatarHook* GetOwner() const noexcept { return m_Owner.Get(); }
    MissileController& GetController() const noexcept { return *m_Controller; }

    std::int32_t m_Category = 0;
    JointParam m_JointParam;
    // The command rank of the attack that made the object.
    std::int32_t m_Rank = 0;
    // The (attack, armour) coefficients given with every rect.
    std::pair<float, float> m_CollisionPowerCoef{0.0f, 0.0f};
    // Set once the object was joined with joint category 1; never cleared.
    bool m_FlgStickyMissile = false;
    bool m_FlgAttackDisabled = false;

private:
    halde::HdRefCountablePtr<AvatarHook> m_Owner;
    halde::HdRefCountablePtr<MissileController> m_Controller;
};

} // namespace application

HD_ARCHIVE_PLAIN(application::PlayerController::MissileController)
HD_ARCHIVE_PLAIN(application::PlayerController::MissileHook)
