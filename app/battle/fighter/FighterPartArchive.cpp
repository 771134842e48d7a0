// The archive forms of a fighter's parts outside its animation objects: the
// body hook, the joint parameters and the health (the projectile hooks have
// a file of their own). One serialize body per
// type for saving and loading, instantiated for Boost's binary, text and XML
// archive pairs. Every member is a name-value pair (names appear only in the
// XML form) at its own width, enumerations as 32-bit signed integers; every
// class has version 0, Boost's default class traits and no export key, so
// only the hooks, which the animation object's record archives through
// pointers, are tracked. A load writes every member back in place and
// allocates nothing. Nothing here catches: a malformed archive throws out of
// the load.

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

#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerControllerAvatarHook.h"
#include "app/battle/fighter/PlayerGauges.h"
#include "halde/HdBinaryBlockOArchive.h"
#include "halde/HdCheckedBinaryIArchive.h"
#include "halde/HdMathArchive.h"

using boost::serialization::make_nvp;

namespace application {

template <class Archive>
void PlayerController::JointParam::serialize(Archive& archive, unsigned int /*version*/)
{
    archive& make_nvp("category", m_Category);
    archive& make_nvp("offset", m_Offset);
}

template <class Archive>
void PlayerHealth::serialize(Archive& archive, unsigned int /*version*/)
{
    archive& make_nvp("m_health", m_health);
}

// base_object registers the hook-to-reactor relation with the library
// before the reactor part, which carries the reactor's proxy.
template <class Archive>
void PlayerController::AvatarHook::serialize(Archive& archive, unsigned int /*version*/)
{
    archive& make_nvp("CollisionReactor", boost::serialization::base_object<CollisionReactor>(*this));
    archive& make_nvp("m_SpecialDamageFrameCount", m_SpecialDamageFrameCount);
    archive& make_nvp("m_SpecialDamageBlinking", m_SpecialDamageBlinking);
    archive& make_nvp("m_SpecialDamageAttribute", m_SpecialDamageAttribute);
    archive& make_nvp("m_AvatarDependModeTrack", m_AvatarDependModeTrack);
    archive& make_nvp("m_AvatarDependModeTimer", m_AvatarDependModeTimer);
    archive& make_nvp("m_AvatarDependModeCountDownTimer", m_AvatarDependModeCountDownTimer);
    archive& make_nvp("m_OnlyNormalCommandFrameCountTrack", m_OnlyNormalCommandFrameCountTrack);
    archive& make_nvp("m_OnlyNormalCommandTimer", m_OnlyNormalCommandTimer);
    archive& make_nvp("m_SpecialCommandStartCountDownTimer", m_SpecialCommandStartCountDownTimer);
    archive& make_nvp("m_NoFreezeFrameCounter", m_NoFreezeFrameCounter);
    archive& make_nvp("m_SpecialCommandStartColor", m_SpecialCommandStartColor);
    archive& make_nvp("m_AvatarID", m_AvatarID);
    archive& make_nvp("m_CollisionGroup", m_CollisionGroup);
    archive& make_nvp("m_FlgRefreshCollision", m_FlgRefreshCollision);
}

#define TARN_FIGHTER_PART_ARCHIVE(Archive)                                                          \
    template void PlayerController::JointParam::serialize(Archive&, unsigned int); \
    template void PlayerHealth::serialize(Archive&, unsigned int);                 \
    template void PlayerController::AvatarHook::serialize(Archive&, unsigned int);

TARN_FIGHTER_PART_ARCHIVE(boost::archive::binary_oarchive)
TARN_FIGHTER_PART_ARCHIVE(halde::HdBinaryBlockOArchive)
TARN_FIGHTER_PART_ARCHIVE(boost::archive::binary_iarchive)
TARN_FIGHTER_PART_ARCHIVE(halde::HdCheckedBinaryIArchive)
TARN_FIGHTER_PART_ARCHIVE(boost::archive::text_oarchive)
TARN_FIGHTER_PART_ARCHIVE(boost::archive::text_iarchive)
TARN_FIGHTER_PART_ARCHIVE(boost::archive::xml_oarchive)
TARN_FIGHTER_PART_ARCHIVE(boost::archive::xml_iarchive)

#undef TARN_FIGHTER_PART_ARCHIVE

} // namespace application
