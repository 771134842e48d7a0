// The archive form of the collision state that travels in battle snapshots:
// one serialize body per type for saving and loading, instantiated for
// Boost's binary, text and XML archive pairs. Every member is a name-value
// pair named after the member (names appear only in the XML form), each at
// its own width; every class has version 0, Boost's default class traits
// (none is archived through a pointer, so none is tracked) and no export
// key. Nothing here catches: a malformed archive throws out of the load.

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>

#include "app/collision/CollisionEngine.h"
#include "app/collision/CollisionFreshness.h"
#include "app/collision/CollisionReactor.h"
#include "app/collision/CollisionReactorProxy.h"
#include "app/collision/CollisionResult.h"
#include "app/collision/Rect.h"
#include "halde/HdMathArchive.h"
#include "halde/HdBinaryBlockOArchive.h"
#include "halde/HdCheckedBinaryIArchive.h"

using boost::serialization::make_nvp;

namespace application {

template <class Archive>
void CollisionResult::serialize(Archive& archive, unsigned int /*version*/)
{
    archive& make_nvp("flags", flags);
    archive& make_nvp("damage", damage);
    archive& make_nvp("freeze_time", freeze_time);
    archive& make_nvp("hitback_wait_time", hitback_wait_time);
    archive& make_nvp("attack_pow", attack_pow);
    archive& make_nvp("slow_time", slow_time);
    archive& make_nvp("stun", stun);
    archive& make_nvp("guard_crash", guard_crash);
    archive& make_nvp("hitback_velocity", hitback_velocity);
    archive& make_nvp("push_reaction", push_reaction);
    archive& make_nvp("game_event", game_event);
    archive& make_nvp("attacked_judge", attacked_judge);
    archive& make_nvp("attacked_attribute", attacked_attribute);
    archive& make_nvp("attacked_kind", attacked_kind);
    archive& make_nvp("attacked_rank", attacked_rank);
    archive& make_nvp("score", score);
    archive& make_nvp("hitback_reflect", hitback_reflect);
    archive& make_nvp("isbacked_damage", isbacked_damage);
    archive& make_nvp("combo_limit_rate_type", combo_limit_rate_type);
    archive& make_nvp("combo_count", combo_count);
}

template <class Archive>
void CollisionEngine::RectParamSpecifier::serialize(Archive& archive, unsigned int /*version*/)
{
    archive& make_nvp("m_BankID", m_BankID);
    archive& make_nvp("m_ParamIndex", m_ParamIndex);
}

// The proxy the reactor already owns: followed on save, written into on load.
template <class Archive>
void CollisionReactor::serialize(Archive& archive, unsigned int /*version*/)
{
    archive& make_nvp("m_Proxy", *m_Proxy);
}

namespace collision {

template <class Archive>
void CollisionFreshness::serialize(Archive& archive, unsigned int /*version*/)
{
    archive& make_nvp("m_TickAge", m_TickAge);
}

template <class Archive>
void Rect::serialize(Archive& archive, unsigned int /*version*/)
{
    archive& make_nvp("x", x);
    archive& make_nvp("y", y);
    archive& make_nvp("w", w);
    archive& make_nvp("h", h);
}

template <class Archive>
void CollisionReactorProxy::serialize(Archive& archive, unsigned int /*version*/)
{
    archive& make_nvp("m_Result", m_Result);
    archive& make_nvp("m_RegisterFlags", m_RegisterFlags);
    archive& make_nvp("m_RegisterID", m_RegisterID);
    archive& make_nvp("m_OwnerFreshness", m_OwnerFreshness);
    archive& make_nvp("m_LastHitFreshness", m_LastHitFreshness);
    archive& make_nvp("m_PreMovePoint", m_PreMovePoint);
    archive& make_nvp("m_Point", m_Point);
    archive& make_nvp("m_EffectPosition", m_EffectPosition);
    archive& make_nvp("m_EffectID", m_EffectID);
    archive& make_nvp("m_FlgXFlip", m_FlgXFlip);
    archive& make_nvp("m_FlgAutoguardHack", m_FlgAutoguardHack);
}

} // namespace collision

#define TARN_COLLISION_ARCHIVE(Archive)                                                                      \
    template void CollisionResult::serialize(Archive&, unsigned int);                       \
    template void CollisionEngine::RectParamSpecifier::serialize(Archive&, unsigned int);   \
    template void CollisionReactor::serialize(Archive&, unsigned int);                      \
    template void collision::CollisionFreshness::serialize(Archive&, unsigned int);         \
    template void collision::Rect::serialize(Archive&, unsigned int);                       \
    template void collision::CollisionReactorProxy::serialize(Archive&, unsigned int);

TARN_COLLISION_ARCHIVE(boost::archive::binary_oarchive)
TARN_COLLISION_ARCHIVE(halde::HdBinaryBlockOArchive)
TARN_COLLISION_ARCHIVE(boost::archive::binary_iarchive)
TARN_COLLISION_ARCHIVE(halde::HdCheckedBinaryIArchive)
TARN_COLLISION_ARCHIVE(boost::archive::text_oarchive)
TARN_COLLISION_ARCHIVE(boost::archive::text_iarchive)
TARN_COLLISION_ARCHIVE(boost::archive::xml_oarchive)
TARN_COLLISION_ARCHIVE(boost::archive::xml_iarchive)

#undef TARN_COLLISION_ARCHIVE

} // namespace application
