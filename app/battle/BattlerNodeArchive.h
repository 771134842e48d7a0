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
// Loading first deletes every object some other object made (the bodies
// stay), then reads both sides into their existing lists, which makes the
// stored objects again through their makers, and finally moves every
// object into the list of its collision group. A stored count above 2 fails
// the load after the made objects were deleted.
template <class Archive>
void serialize(Archive& archive, BattlerNode& node, unsigned int version);
template <class Archive>
void serialize(Archive& archive, BattlerNode::Player& player, unsigned int version);

} // namespace application

HD_ARCHIVE_PLAIN(application::BattlerNode)
HD_ARCHIVE_PLAIN(application::BattlerNode::Player)
