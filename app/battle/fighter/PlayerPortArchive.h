#pragma once

#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerGauges.h"
#include "app/battle/fighter/PlayerPort.h"
#include "halde/HdArchivePlain.h"

namespace application {

// The snapshot forms of the player port, its two controllers and the
// gauges they hold, instantiated for Boost's binary, text and XML archive
// pairs (PlayerPortArchive.cpp).
//
// The port writes "m_Player0" and "m_Player1", the controllers it owns, in
// place (the pointers are not written), then "m_LastAttackSide",
// "m_TrainingModeAIZenithGuardTimer" and "m_FlgAvatarInvincible". A
// controller writes its snapshot members in their archived order (not their
// declaration order), with "m_PausedKeyFrames" right after
// "m_KeyReplay_nowIndex"; its command table, hooks, key-operation queues,
// trial and tutorial lists and the values shown on the HUD are not archived
// and keep their values across a load. Loading recomputes nothing and tells
// no one.
template <class Archive>
void serialize(Archive& archive, PlayerPort& port, unsigned int version);
template <class Archive>
void serialize(Archive& archive, PlayerController& player, unsigned int version);
template <class Archive>
void serialize(Archive& archive, PlayerGuardHardiness& gauge, unsigned int version);
template <class Archive>
void serialize(Archive& archive, PlayerComboCount& gauge, unsigned int version);
template <class Archive>
void serialize(Archive& archive, PlayerCCPower& gauge, unsigned int version);
template <class Archive>
void serialize(Archive& archive, PlayerSkillPower& gauge, unsigned int version);

} // namespace application

HD_ARCHIVE_PLAIN(application::PlayerPort)
HD_ARCHIVE_PLAIN(application::PlayerController)
