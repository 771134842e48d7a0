#pragma once

#include "app/battle/BattlerNode.h"
#include "halde/HdArchivePlain.h"

namespace application {

// The snapshot form of the battle node (BattlerNodeArchive.cpp),
// instantiated for Boost's binary, text and XML archive pairs: "m_Player",
// the two sides in Boost's fixed-array form (a count, then each side's
// "anim_list", its object list's record; AnimObjArchive.h). Nothing else of
// the node is archived.
//
// Loading reads both sides into their existing lists through one index of
// both (AnimObjLoadIndex): the stored objects that still live as they were
// made are kept and read in place, the others are made again through their
// makers. Then every made object the block did not restore is deleted (the
// bodies stay), and every object moves into the list of its collision group.
// A stored count above 2 fails the load before any object is read.
template <class Archive>
void serialize(Archive& archive, BattlerNode& node, unsigned int version);
template <class Archive>
void serialize(Archive& archive, BattlerNode::Player& player, unsigned int version);

} // namespace application

HD_ARCHIVE_PLAIN(application::BattlerNode)
HD_ARCHIVE_PLAIN(application::BattlerNode::Player)
