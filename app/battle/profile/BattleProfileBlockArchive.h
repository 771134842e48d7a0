#pragma once

// The block archives' own form of the battle profile's snapshot record: the
// bytes Boost's binary archive writes for BattleProfile::serialize (the
// sides, the round clock, the special-hit counters, the watch-game frame
// count), written and read through one span without a call into the
// archive per member.

#include <map>

#include "app/battle/profile/TeamProfile.h"
#include "app/onlinebase/OnlinePlayAvatarPoint.h"

namespace halde {
class HdBinaryBlockOArchive;
class HdCheckedBinaryIArchive;
} // namespace halde

namespace application {

class BattleProfile;

namespace battle_profile_detail {

// The record's only classed members, whose class information Boost writes
// before the first of each in an archive: the sides' point maps and their
// entries. The record is written by hand only where the archive can write
// both by hand (CanWriteByHand), read by hand only where it can read both.
using PointMap = std::map<TeamProfile::AvatarID, OnlinePlayAvatarPoint>;
using PointEntry = PointMap::value_type;

void WriteBlockRecord(halde::HdBinaryBlockOArchive& archive, const BattleProfile& profile);

// Reads with the checked archive's refusals and the team load's range
// checks.
void ReadBlockRecord(halde::HdCheckedBinaryIArchive& archive, BattleProfile& profile);

} // namespace battle_profile_detail
} // namespace application
