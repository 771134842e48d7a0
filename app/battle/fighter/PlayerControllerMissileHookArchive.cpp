// The archive form of a projectile hook and the controller it owns, in
// battle snapshots: one serialize body per type for saving and loading,
// instantiated for Boost's binary, text and XML archive pairs. Every member
// is a name-value pair (names appear only in the XML form) at its own width;
// every class has version 0, is written in place and never tracked. A load
// writes every member back in place and allocates nothing. Nothing here
// catches: a malformed archive throws out of the load.
//
// Every projectile of a battle has such a record, so the block archives
// write and read the record by hand (the bytes of Boost's binary archive)
// once the block holds the class information of its one classed member,
// the pair of coefficients.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>

#include "app/battle/fighter/PlayerControllerMissileHook.h"
#include "app/collision/CollisionReactorProxy.h"
#include "app/collision/CollisionResult.h"
#include "halde/HdBinaryBlockOArchive.h"
#include "halde/HdBlockCursor.h"
#include "halde/HdCheckedBinaryIArchive.h"
#include "halde/HdMathArchive.h"

using boost::serialization::make_nvp;

namespace application {

namespace {

using CoefficientPair = std::pair<float, float>;

// The block archive's form of the hook's record: its members, the
// controller's reactor part (the proxy and its result) and the controller's
// members in the order of their serialize bodies, through one reserved span.
class MissileHookBlockWriter : private halde::HdBlockWriteCursor {
public:
    static bool CanWrite(const halde::HdBinaryBlockOArchive& archive) noexcept
    {
        return archive.IsWrittenUntracked<CoefficientPair>();
    }

    static void Write(halde::HdBinaryBlockOArchive& archive, const PlayerController::MissileHook& hook)
    {
        MissileHookBlockWriter writer(archive, kFixedBound + hook.GetController().m_EffectiveName.size());
        writer.WriteHook(hook);
        writer.Commit();
    }

private:
    // Above the bytes of the record's members of fixed width (192).
    static constexpr std::size_t kFixedBound = 256;

    MissileHookBlockWriter(halde::HdBinaryBlockOArchive& archive, std::size_t bound) : HdBlockWriteCursor(archive, bound)
    {
    }

    void WriteHook(const PlayerController::MissileHook& hook) noexcept
    {
        Put(hook.m_Category);
        WriteController(hook.GetController());
        Put(hook.m_JointParam.m_Category);
        PutVector(hook.m_JointParam.m_Offset);
        Put(hook.m_Rank);
        Put(hook.m_CollisionPowerCoef.first);
        Put(hook.m_CollisionPowerCoef.second);
        PutBool(hook.m_FlgStickyMissile);
        PutBool(hook.m_FlgAttackDisabled);
    }

    void WriteController(const PlayerController::MissileController& controller) noexcept
    {
        WriteProxy(controller.CollisionReactor::GetProxy());
        Put(controller.m_Category);
        Put(controller.m_CommandRank);
        Put(controller.m_HitCommandRank);
        PutString(controller.m_EffectiveName);
        PutBool(controller.m_FlgEnableMissileHitEventToParent);
        Put(controller.m_CreatedCommandEvent);
        PutBool(controller.m_IsHit);
    }

    void WriteProxy(const collision::CollisionReactorProxy& proxy) noexcept
    {
        WriteResult(proxy.m_Result);
        Put(proxy.m_RegisterFlags);
        Put(proxy.m_RegisterID);
        Put(proxy.m_OwnerFreshness.m_TickAge);
        Put(proxy.m_LastHitFreshness.m_TickAge);
        PutPoint(proxy.m_PreMovePoint);
        PutPoint(proxy.m_Point);
        PutPoint(proxy.m_EffectPosition);
        Put(proxy.m_EffectID);
        PutBool(proxy.m_FlgXFlip);
        PutBool(proxy.m_FlgAutoguardHack);
    }

    void WriteResult(const CollisionResult& result) noexcept
    {
        Put(result.flags);
        Put(result.damage);
        Put(result.freeze_time);
        Put(result.hitback_wait_time);
        Put(result.attack_pow);
        Put(result.slow_time);
        Put(result.stun);
        Put(result.guard_crash);
        Put(result.hitback_velocity);
        Put(result.push_reaction);
        Put(result.game_event);
        Put(result.attacked_judge);
        Put(result.attacked_attribute);
        Put(result.attacked_kind);
        Put(result.attacked_rank);
        Put(result.score);
        PutBool(result.hitback_reflect);
        PutBool(result.isbacked_damage);
        Put(result.combo_limit_rate_type);
        Put(result.combo_count);
    }
};

// The checked block reader's form of the same record, with the archive's
// refusals; like Boost's load it writes each member as it reads it.
class MissileHookBlockReader : private halde::HdBlockReadCursor {
public:
    static bool CanRead(const halde::HdCheckedBinaryIArchive& archive) noexcept
    {
        return archive.IsReadUntracked<CoefficientPair>();
    }

    static void Read(halde::HdCheckedBinaryIArchive& archive, PlayerController::MissileHook& hook)
    {
        MissileHookBlockReader reader(archive);
        reader.ReadHook(hook);
        reader.Finish();
    }

private:
    explicit MissileHookBlockReader(halde::HdCheckedBinaryIArchive& archive) noexcept : HdBlockReadCursor(archive) {}

    void ReadHook(PlayerController::MissileHook& hook)
    {
        TakeInto(hook.m_Category);
        ReadController(hook.GetController());
        TakeInto(hook.m_JointParam.m_Category);
        TakeVector(hook.m_JointParam.m_Offset);
        TakeInto(hook.m_Rank);
        hook.m_CollisionPowerCoef.first = TakeFloat();
        hook.m_CollisionPowerCoef.second = TakeFloat();
        hook.m_FlgStickyMissile = TakeBool();
        hook.m_FlgAttackDisabled = TakeBool();
    }

    void ReadController(PlayerController::MissileController& controller)
    {
        ReadProxy(controller.CollisionReactor::GetProxy());
        TakeInto(controller.m_Category);
        TakeInto(controller.m_CommandRank);
        TakeInto(controller.m_HitCommandRank);
        TakeString(controller.m_EffectiveName);
        controller.m_FlgEnableMissileHitEventToParent = TakeBool();
        TakeInto(controller.m_CreatedCommandEvent);
        controller.m_IsHit = TakeBool();
    }

    void ReadProxy(collision::CollisionReactorProxy& proxy)
    {
        ReadResult(proxy.m_Result);
        TakeInto(proxy.m_RegisterFlags);
        TakeInto(proxy.m_RegisterID);
        TakeInto(proxy.m_OwnerFreshness.m_TickAge);
        TakeInto(proxy.m_LastHitFreshness.m_TickAge);
        TakePoint(proxy.m_PreMovePoint);
        TakePoint(proxy.m_Point);
        TakePoint(proxy.m_EffectPosition);
        TakeInto(proxy.m_EffectID);
        proxy.m_FlgXFlip = TakeBool();
        proxy.m_FlgAutoguardHack = TakeBool();
    }

    void ReadResult(CollisionResult& result)
    {
        TakeInto(result.flags);
        TakeInto(result.damage);
        TakeInto(result.freeze_time);
        TakeInto(result.hitback_wait_time);
        TakeInto(result.attack_pow);
        TakeInto(result.slow_time);
        TakeInto(result.stun);
        TakeInto(result.guard_crash);
        result.hitback_velocity = TakeFloat();
        result.push_reaction = TakeFloat();
        TakeInto(result.game_event);
        TakeInto(result.attacked_judge);
        TakeInto(result.attacked_attribute);
        TakeInto(result.attacked_kind);
        TakeInto(result.attacked_rank);
        TakeInto(result.score);
        result.hitback_reflect = TakeBool();
        result.isbacked_damage = TakeBool();
        TakeInto(result.combo_limit_rate_type);
        TakeInto(result.combo_count);
    }
};

} // namespace

// The controller the hook owns stands in the record as its contents, so a
// load writes into it and the controller and its proxies keep their
// identity.
template <class Archive>
void PlayerController::MissileHook::serialize(Archive& archive, unsigned int /*version*/)
{
    if constexpr (std::is_same_v<Archive, halde::HdBinaryBlockOArchive>) {
        if (MissileHookBlockWriter::CanWrite(archive)) {
            MissileHookBlockWriter::Write(archive, *this);
            return;
        }
    }
    if constexpr (std::is_same_v<Archive, halde::HdCheckedBinaryIArchive>) {
        if (MissileHookBlockReader::CanRead(archive)) {
            MissileHookBlockReader::Read(archive, *this);
            return;
        }
    }
    archive& make_nvp("m_Category", m_Category);
    archive& make_nvp("m_Controller", *m_Controller);
    archive& make_nvp("m_JointParam", m_JointParam);
    archive& make_nvp("m_Rank", m_Rank);
    archive& make_nvp("m_CollisionPowerCoef", m_CollisionPowerCoef);
    archive& make_nvp("m_FlgStickyMissile", m_FlgStickyMissile);
    archive& make_nvp("m_FlgAttackDisabled", m_FlgAttackDisabled);
}

template <class Archive>
void PlayerController::MissileController::serialize(Archive& archive, unsigned int /*version*/)
{
    archive& make_nvp("CollisionReactor", boost::serialization::base_object<CollisionReactor>(*this));
    archive& make_nvp("m_Category", m_Category);
    archive& make_nvp("m_CommandRank", m_CommandRank);
    archive& make_nvp("m_HitCommandRank", m_HitCommandRank);
    archive& make_nvp("m_EffectiveName", m_EffectiveName);
    archive& make_nvp("m_FlgEnableMissileHitEventToParent", m_FlgEnableMissileHitEventToParent);
    archive& make_nvp("m_CreatedCommandEvent", m_CreatedCommandEvent);
    archive& make_nvp("m_IsHit", m_IsHit);
}

#define TARN_MISSILE_HOOK_ARCHIVE(Archive)                                      \
    template void PlayerController::MissileHook::serialize(Archive&, unsigned int); \
    template void PlayerController::MissileController::serialize(Archive&, unsigned int);

TARN_MISSILE_HOOK_ARCHIVE(boost::archive::binary_oarchive)
TARN_MISSILE_HOOK_ARCHIVE(halde::HdBinaryBlockOArchive)
TARN_MISSILE_HOOK_ARCHIVE(boost::archive::binary_iarchive)
TARN_MISSILE_HOOK_ARCHIVE(halde::HdCheckedBinaryIArchive)
TARN_MISSILE_HOOK_ARCHIVE(boost::archive::text_oarchive)
TARN_MISSILE_HOOK_ARCHIVE(boost::archive::text_iarchive)
TARN_MISSILE_HOOK_ARCHIVE(boost::archive::xml_oarchive)
TARN_MISSILE_HOOK_ARCHIVE(boost::archive::xml_iarchive)

#undef TARN_MISSILE_HOOK_ARCHIVE

} // namespace application
