#pragma once

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjSlowTickCounter.h"
#include "halde/HdArchivePlain.h"

namespace application {

class AnimObjList;

// The snapshot forms of an object list and of the shared slow-motion
// counter, instantiated for Boost's binary, text and XML archive pairs
// (AnimObjArchive.cpp).
//
// A list is archived as "m_ListBounds", the record of its head link:
// "count" (32-bit), then for each object in list order its "UUID",
// "ParentUUID", "CreateObjectInfo" and "AnimObj" records. Loading goes into
// the existing list in place. Each stored object is found by its identity in
// the load's index (AnimObjLoadIndex: the battle installs one over both
// sides, else the list indexes itself) and kept; in the battle's load only
// while it was made by the same maker in the same way, else it is left for
// the battle to delete. An object not kept is made again by its parent
// (found by identity, else, for an effect that does not follow it, by its
// bank's name) as the derived object or effect it was made as; a stored
// object that can be neither kept nor made is read into a temporary object
// and dropped, so the archive stays in step. The restored objects end up
// first in the list, in the stored order; each has its transition overrides
// rebuilt from its history. A list loaded on its own leaves the objects the
// archive does not name alone (behind the restored ones).
template <class Archive>
void serialize(Archive& archive, AnimObjList& list, unsigned int version);

// "m_FrameCount" (u32), "m_Clock" (i32, 16.16) and "m_Tick" (i32, 16.16):
// the frames left, the accumulator and the step.
template <class Archive>
void serialize(Archive& archive, AnimObj::AllInstanceSlowTickCounter& counter, unsigned int version);

} // namespace application

HD_ARCHIVE_PLAIN(application::AnimObjList)
HD_ARCHIVE_PLAIN(application::AnimObj::AllInstanceSlowTickCounter)
