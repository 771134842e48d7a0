// The archive form of the player port, its controllers, their input
// histories and gauges in battle snapshots: one serialize body per type for
// saving and loading, instantiated for Boost's binary, text and XML archive
// pairs. Every member is a name-value pair named after the member (names
// appear only in the XML form) at the width the snapshot fixes; a member
// kept at another width or in another shape goes through a value of the
// archived type. Every class has version 0, Boost's default class traits and
// no export key; nothing here is archived through a pointer. Nothing here
// catches: a malformed archive throws out of the load, and the members read
// before the fault keep their new values.

#include "app/battle/fighter/PlayerPortArchive.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <string>
#include <utility>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/list.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/vector.hpp>

#include "app/command/AvatarOpHistory.h"
#include "halde/HdArchiveAs.h"
#include "halde/HdBinaryBlockOArchive.h"
#include "halde/HdCheckedBinaryIArchive.h"
#include "halde/HdMathArchive.h"
#include "halde/HdPoint3.h"

using boost::serialization::make_nvp;

namespace application {

namespace {

// The deferred events travel as (event, frames) pairs.
template <class Archive>
void ArchiveDeferredEvents(Archive& archive, std::list<PlayerController::DeferredAnimObjEvent>& events)
{
    // Filled from the live events in both directions. A save writes it out in list order. A load
    // overwrites it with the archive's content, so the pre-filled pairs do not end up in the
    // result.
    std::list<std::pair<std::int32_t, std::uint32_t>> pairs;
    for (const PlayerController::DeferredAnimObjEvent& event : events) pairs.emplace_back(event.m_Event, event.m_Frames);
    // Carries the member's name although a local list is archived, so the XML tag matches the
    // other members' tags.
    archive& make_nvp("m_DeferredAnimObjEventSet", pairs);
    if constexpr (Archive::is_loading::value) {
        // Runs only after the whole pair list has been read, so a fault inside the list throws
        // before the controller's own events are touched. A saving archive compiles this branch
        // away and leaves the events alone. Clearing first makes the load a replacement: events
        // (5, 2) live and (7, 0), (9, 4) archived end as the latter two, in that order.
        events.clear();
        for (const auto& [event, frames] : pairs) events.push_back({event, frames});
    }
}

} // namespace

// Through a plain array, so that the ring takes Boost's fixed-array form
// with its count check.
template <class Archive>
void AvatarOpHistory::serialize(Archive& archive, unsigned int /*version*/)
{
    // The length is part of the snapshot's form, because the element count is written in front of
    // the entries. Changing kLength therefore has to be a deliberate change of the format, and
    // this stops the build until it is.
    static_assert(kLength == 4096);
    // The ring itself in Boost's fixed-array form (count check included),
    // without a copy: std::array holds exactly a plain array of its elements.
    static_assert(sizeof(m_RingBuffer) == sizeof(std::uint32_t[kLength]));
    // The cast goes through void* because a pointer to the first element does not convert directly
    // to a pointer to the whole array. `ring` refers to the live buffer, so a load writes straight
    // into the history, and a fault midway leaves the entries read so far in place.
    auto& ring = *static_cast<std::uint32_t(*)[kLength]>(static_cast<void*>(m_RingBuffer.data()));
    archive& make_nvp("m_RingBuffer", ring);
    archive& make_nvp("m_RingBegin", m_RingBegin);
}

// A free function in the gauge's own namespace, so that Boost finds it by argument-dependent
// lookup when a controller's archive reaches a member of this type. The `&` operator writes to a
// saving archive and reads from a loading one, so the order of the lines is the format for both.
// The binary and text forms tell values apart by position alone: a line moved, added or removed
// here shifts everything behind it.
template <class Archive>
void serialize(Archive& archive, PlayerGuardHardiness& gauge, unsigned int /*version*/)
{
    archive& make_nvp("m_RecoveryTimer", gauge.m_RecoveryTimer);
    archive& make_nvp("m_RecoveryInterval", gauge.m_RecoveryInterval);
    archive& make_nvp("m_GrindBlockTimer", gauge.m_GrindBlockTimer);
    archive& make_nvp("m_GrindBlockInterval", gauge.m_GrindBlockInterval);
    archive& make_nvp("m_FullValue", gauge.m_FullValue);
    archive& make_nvp("m_Value", gauge.m_Value);
    archive& make_nvp("m_RecoverySpeed", gauge.m_RecoverySpeed);
    archive& make_nvp("m_ComboTotalValue", gauge.m_ComboTotalValue);
    archive& make_nvp("m_FullValueFilter", gauge.m_FullValueFilter);
    archive& make_nvp("m_CheatFullValue", gauge.m_CheatFullValue);
}

template <class Archive>
void serialize(Archive& archive, PlayerComboCount& gauge, unsigned int /*version*/)
{
    archive& make_nvp("m_VanishCountOnClear", gauge.m_VanishCountOnClear);
    archive& make_nvp("m_Value", gauge.m_Value);
    archive& make_nvp("m_LastIncrementValue", gauge.m_LastIncrementValue);
    archive& make_nvp("m_VanishCount", gauge.m_VanishCount);
}

// The gauge's limits travel with its value, so a load does not depend on the limits the live gauge
// had before.
template <class Archive>
void serialize(Archive& archive, PlayerCCPower& gauge, unsigned int /*version*/)
{
    archive& make_nvp("m_LimitValue", gauge.m_LimitValue);
    archive& make_nvp("m_NormalizeBaseValue", gauge.m_NormalizeBaseValue);
    // FillPowerGauges adds exactly this amount to fill the gauge, so a restored gauge has to bring
    // its own maximum.
    archive& make_nvp("m_MaxValue", gauge.m_MaxValue);
    archive& make_nvp("m_Value", gauge.m_Value);
    archive& make_nvp("m_ConsumeSpeed", gauge.m_ConsumeSpeed);
    archive& make_nvp("m_UpBlockFrameCount", gauge.m_UpBlockFrameCount);
    // While this is set, the round's handicaps add nothing to the gauge.
    archive& make_nvp("m_FlgConsumeMode", gauge.m_FlgConsumeMode);
}

template <class Archive>
void serialize(Archive& archive, PlayerSkillPower& gauge, unsigned int /*version*/)
{
    archive& make_nvp("m_Value", gauge.m_Value);
    archive& make_nvp("m_StockCount", gauge.m_StockCount);
    // FillPowerGauges derives its amount from this count: a maximum of 3 stocks adds (3 + 1) * 100
    // = 400.
    archive& make_nvp("m_MaxStockCount", gauge.m_MaxStockCount);
}

// Loads into a controller that already exists. The side, the HUD event names and the body delegate
// are not archived, so they stay as the port's constructor and the battle set them up. Nested
// gauges and the joint are archived in place as whole values, each through its own type's
// serialize.
template <class Archive>
void serialize(Archive& archive, PlayerController& p, unsigned int /*version*/)
{
    // Dereferenced, so the history is archived as a value. The controller must already own one on
    // a save and on a load, since a load fills the existing object and does not create another.
    archive& make_nvp("m_AvatarOpHistory", *p.m_AvatarOpHistory);
    archive& make_nvp("m_JointParam", p.m_JointParam);
    archive& make_nvp("m_health", p.m_health);
    archive& make_nvp("m_GuardHardiness", p.m_GuardHardiness);
    archive& make_nvp("m_StunHardiness", p.m_StunHardiness);
    archive& make_nvp("m_ComboCount", p.m_ComboCount);
    archive& make_nvp("m_trainingMaxComboCount", p.m_trainingMaxComboCount);
    archive& make_nvp("m_CCPower", p.m_CCPower);
    archive& make_nvp("m_SkillPower", p.m_SkillPower);
    // Taken by AdvanceFighters before the fighters move, as is m_FlipOnNewFrame further down. The
    // helper archives the vector in the shape of a point, so this line is not a plain name-value
    // pair like its neighbours.
    halde::ArchiveAsPoint(archive, "m_PositionOnNewFrame", p.m_PositionOnNewFrame);
    archive& make_nvp("m_HitbackVelocity", p.m_HitbackVelocity);
    archive& make_nvp("m_HitStopCounter", p.m_HitStopCounter);
    archive& make_nvp("m_HitStopDelay", p.m_HitStopDelay);
    archive& make_nvp("m_HitStopFrameCount", p.m_HitStopFrameCount);
    archive& make_nvp("m_HitBackWaitCounter", p.m_HitBackWaitCounter);
    archive& make_nvp("m_LastAttackedJudge", p.m_LastAttackedJudge);
    archive& make_nvp("m_LastAttackedAttribute", p.m_LastAttackedAttribute);
    archive& make_nvp("m_LastAttackedKind", p.m_LastAttackedKind);
    archive& make_nvp("m_DelayCommandTime", p.m_DelayCommandTime);
    archive& make_nvp("m_ThrowInvincible", p.m_ThrowInvincible);
    archive& make_nvp("m_StrongThrowInvincible", p.m_StrongThrowInvincible);
    archive& make_nvp("m_ComboCountClearPending", p.m_ComboCountClearPending);
    archive& make_nvp("m_Damage", p.m_Damage);
    archive& make_nvp("m_ComboDamage", p.m_ComboDamage);
    // PostCollisionStep turns the holder's rank into a mission key when a hold begins (rank 0
    // gives "attack"), so a hold that begins right after a load is counted under the same key.
    archive& make_nvp("m_LastAcceptedCommandRank", p.m_LastAcceptedCommandRank);
    archive& make_nvp("m_LastAcceptedHitCommandRank", p.m_LastAcceptedHitCommandRank);
    archive& make_nvp("m_LastAcceptedCommandGroup", p.m_LastAcceptedCommandGroup);
    archive& make_nvp("m_LastAcceptedCommandEvent", p.m_LastAcceptedCommandEvent);
    archive& make_nvp("m_BreakThrowFrameCount_C", p.m_BreakThrowFrameCount_C);
    archive& make_nvp("m_BreakThrowFrameCount_D", p.m_BreakThrowFrameCount_D);
    archive& make_nvp("m_CameraFrameEndOver", p.m_CameraFrameEndOver);
    archive& make_nvp("m_GetAttackHitFrameCount", p.m_GetAttackHitFrameCount);
    archive& make_nvp("m_NotLeverGrabFrameCount", p.m_NotLeverGrabFrameCount);
    // Keeps its place between its neighbours although it goes through a helper: the pair list is
    // written at this point of the stream.
    ArchiveDeferredEvents(archive, p.m_DeferredAnimObjEventSet);
    archive& make_nvp("m_AvatarDependModeLevel", p.m_AvatarDependModeLevel);
    archive& make_nvp("m_AvatarDependModeCountDownTimer", p.m_AvatarDependModeCountDownTimer);
    archive& make_nvp("m_AvatarDependModePowerCoefTable", p.m_AvatarDependModePowerCoefTable);
    archive& make_nvp("m_LastDamagedCommandRank", p.m_LastDamagedCommandRank);
    archive& make_nvp("m_OnlyNormalCommandFrameCount", p.m_OnlyNormalCommandFrameCount);
    archive& make_nvp("m_EffectiveName", p.m_EffectiveName);
    archive& make_nvp("m_RivalComboCountBuf", p.m_RivalComboCountBuf);
    archive& make_nvp("m_HitBackClearTime", p.m_HitBackClearTime);
    // These two come after the push-back clear time in the archive although
    // the class declares them earlier.
    archive& make_nvp("m_DistanceNearAttack", p.m_DistanceNearAttack);
    archive& make_nvp("m_DistanceNearAttack_D", p.m_DistanceNearAttack_D);
    archive& make_nvp("m_FlipOnNewFrame", p.m_FlipOnNewFrame);
    archive& make_nvp("m_FlgHitbackDelayReflect", p.m_FlgHitbackDelayReflect);
    archive& make_nvp("m_FlgGuardRangeAttackDetected", p.m_FlgGuardRangeAttackDetected);
    // PostCollisionStep compares this with the frame's new state to find where a hold begins and
    // ends. If it came back false in the middle of a hold, the next pass would see held &&
    // !wasHeld and count the same throw a second time. If it came back true without a hold, the
    // release event would be posted to both fighters.
    archive& make_nvp("m_FlgThrowGrabbedTrack", p.m_FlgThrowGrabbedTrack);
    archive& make_nvp("m_FlgLastDamageIsBacked", p.m_FlgLastDamageIsBacked);
    // CountAIGameMissionResult counts only for a side where this is false, facing a side where it
    // is true.
    archive& make_nvp("m_FlgAI", p.m_FlgAI);
    archive& make_nvp("m_FlgLastDamageIsGrinded", p.m_FlgLastDamageIsGrinded);
    archive& make_nvp("m_FlgStunRecoveryBlockFrame", p.m_FlgStunRecoveryBlockFrame);
    archive& make_nvp("m_isAlternativeColor", p.m_isAlternativeColor);
    archive& make_nvp("m_FlgStunFrame", p.m_FlgStunFrame);
    archive& make_nvp("m_FlgMaxSkillPower", p.m_FlgMaxSkillPower);
    archive& make_nvp("m_FlgMaxCCPower", p.m_FlgMaxCCPower);
    // The spelling is part of the XML form: Boost's XML loader compares tags by default, so
    // renaming the string makes XML archives saved under this name fail to load.
    archive& make_nvp("m_FlgMaxGuardGaude", p.m_FlgMaxGuardGaude);
    archive& make_nvp("m_TrainingSkillGauge", p.m_TrainingSkillGauge);
    archive& make_nvp("m_TrainingCCGauge", p.m_TrainingCCGauge);
    archive& make_nvp("m_FlgNoStun", p.m_FlgNoStun);
    archive& make_nvp("m_KeyReplay_nowIndex", p.m_KeyReplay_nowIndex);
    // The frames a weak pause held a recording back belong with the index
    // they offset: without them a rollback inside a played-back recording
    // would resume at another entry.
    archive& make_nvp("m_PausedKeyFrames", p.m_PausedKeyFrames);
    archive& make_nvp("m_TrialEventIndex", p.m_TrialEventIndex);
    archive& make_nvp("m_IsTrialCheckNewAction", p.m_IsTrialCheckNewAction);
    archive& make_nvp("m_IsTrialCheckNewActionEffect", p.m_IsTrialCheckNewActionEffect);
    archive& make_nvp("m_TrialCheckActionEffectEvent", p.m_TrialCheckActionEffectEvent);
    archive& make_nvp("m_IsTrialResetWait", p.m_IsTrialResetWait);
    archive& make_nvp("m_IsTrialLeverGrab", p.m_IsTrialLeverGrab);
    archive& make_nvp("m_TutorialMissionIndex", p.m_TutorialMissionIndex);
    archive& make_nvp("m_TutorialEventTime", p.m_TutorialEventTime);
    archive& make_nvp("m_TutorialCancelId", p.m_TutorialCancelId);
    archive& make_nvp("m_IsSkillHitCheckNewAction", p.m_IsSkillHitCheckNewAction);
    // Read at the set-up of round 1 in versus mode: level 1 adds 50 to the CC gauge and 100 to the
    // skill gauge, level 2 fills both, and other values add nothing.
    archive& make_nvp("m_VersusHandicapLevel", p.m_VersusHandicapLevel);
    archive& make_nvp("m_SkillHitActionEffectEvent", p.m_SkillHitActionEffectEvent);
    halde::ArchiveAs<std::uint32_t>(archive, "m_FirstDeadFrame", p.m_FirstDeadFrame);
    archive& make_nvp("m_DeadFrameCount", p.m_DeadFrameCount);
}

// Archives only part of the port. The operation lock, the projectile counts, the last hit scores
// and the input readers are not included, so a load leaves them as they were.
template <class Archive>
void serialize(Archive& archive, PlayerPort& port, unsigned int /*version*/)
{
    for (int side = 0; side < PlayerPort::kSideCount; ++side) {
        // A named string, not a temporary, because the name-value pair keeps only the pointer and
        // the text has to live until the archive is done with it. The results, m_Player0 and
        // m_Player1, are valid XML tags, which an index in brackets would not be.
        const std::string name = "m_Player" + std::to_string(side);
        archive& make_nvp(name.c_str(), port.GetPlayer(side));
    }
    archive& make_nvp("m_LastAttackSide", port.m_LastAttackSide);
    // Signed in the port and unsigned in the archive. AdvanceFighters sets it to 25 or counts it
    // down to 0, and values in that range are the same in both types.
    halde::ArchiveAs<std::uint32_t>(archive, "m_TrainingModeAIZenithGuardTimer", port.m_TrainingModeAIZenithGuardTimer);
    archive& make_nvp("m_FlgAvatarInvincible", port.m_FlgAvatarInvincible);
}

// The template bodies are visible only in this source file, so other files can link only against
// what is instantiated here. A new archived type defined here needs its line in this list, and the
// uses below must stay behind all the definitions.
#define TARN_PLAYER_PORT_ARCHIVE(Archive)                                                                \
    template void AvatarOpHistory::serialize(Archive&, unsigned int);                  \
    template void serialize(Archive&, PlayerGuardHardiness&, unsigned int);            \
    template void serialize(Archive&, PlayerComboCount&, unsigned int);                \
    template void serialize(Archive&, PlayerCCPower&, unsigned int);                   \
    template void serialize(Archive&, PlayerSkillPower&, unsigned int);                \
    template void serialize(Archive&, PlayerController&, unsigned int);                \
    template void serialize(Archive&, PlayerPort&, unsigned int);

// One use per archive class, each giving seven instantiations. Saving or loading through another
// archive class needs its own line here, otherwise the program does not link.
TARN_PLAYER_PORT_ARCHIVE(boost::archive::binary_oarchive)
TARN_PLAYER_PORT_ARCHIVE(halde::HdBinaryBlockOArchive)
TARN_PLAYER_PORT_ARCHIVE(boost::archive::binary_iarchive)
TARN_PLAYER_PORT_ARCHIVE(halde::HdCheckedBinaryIArchive)
TARN_PLAYER_PORT_ARCHIVE(boost::archive::text_oarchive)
TARN_PLAYER_PORT_ARCHIVE(boost::archive::text_iarchive)
TARN_PLAYER_PORT_ARCHIVE(boost::archive::xml_oarchive)
TARN_PLAYER_PORT_ARCHIVE(boost::archive::xml_iarchive)

#undef TARN_PLAYER_PORT_ARCHIVE

} // namespace application
