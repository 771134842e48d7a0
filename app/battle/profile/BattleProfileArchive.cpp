// The archive forms of the battle profile, its sides, teams and the select
// screens' records: one serialize body per type (split where a load does
// more than read), instantiated for Boost's binary, text and XML archive
// pairs. Every member is a name-value pair named after the member (names
// appear only in the XML form); every class has version 0, Boost's default
// class traits and no export key. Fixed arrays, vectors and maps take
// Boost's forms (a count, then the elements): a stored count larger than a
// fixed array fails the load with Boost's array-size error, and a map is
// replaced whole. Nothing here catches: a malformed archive throws out of
// the load.

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/vector.hpp>

#include <algorithm>
#include <type_traits>

#include "app/battle/profile/BattleProfile.h"
#include "app/battle/profile/BattleProfileBlockArchive.h"
#include "halde/HdArchivePlain.h"
#include "halde/HdArchiveRefusal.h"
#include "halde/HdBinaryBlockOArchive.h"
#include "halde/HdCheckedBinaryIArchive.h"

// Written in place only, like every snapshot record.
HD_ARCHIVE_PLAIN(application::InputReader)
HD_ARCHIVE_PLAIN(application::OnlinePlayAvatarPoint)

using boost::serialization::make_nvp;

namespace application {

// A side's reader keeps only this frame's operation, its edges and its
// repeat state in a snapshot; its Input and watch-game state stay.
template <class Archive>
void serialize(Archive& archive, InputReader& reader, const unsigned int /*version*/)
{
    // The binary and text forms carry no names, so the order and the types of these six lines are
    // the format. Saving and loading both run this one list, which keeps the two directions in
    // step.
    archive& make_nvp("m_ThisFrameOp", reader.m_ThisFrameOp);
    archive& make_nvp("m_RisingEdgeOp", reader.m_RisingEdgeOp);
    archive& make_nvp("m_RepeatCounterUD", reader.m_RepeatCounterUD);
    archive& make_nvp("m_RepeatCounterLR", reader.m_RepeatCounterLR);
    archive& make_nvp("m_RepeatUD", reader.m_RepeatUD);
    archive& make_nvp("m_RepeatLR", reader.m_RepeatLR);
}

// The counters go through a plain array so that they take the fixed-array
// form with its count check.
template <class Archive>
void serialize(Archive& archive, OnlinePlayAvatarPoint& point, const unsigned int /*version*/)
{
    // m_Point is loaded straight into the object. If the counts after it fail to load, the point
    // is already the new one while m_ActionCount still holds its former values.
    archive& make_nvp("m_Point", point.m_Point);
    std::uint32_t counts[OnlinePlayAvatarPoint::kActionCountSize];
    // Needed in both directions. On a save it supplies the values to write; on a load it gives
    // every slot a defined value first, because Boost accepts a stored count smaller than the
    // array and then leaves the remaining slots as they were.
    std::copy(point.m_ActionCount.begin(), point.m_ActionCount.end(), counts);
    archive& make_nvp("m_ActionCount", counts);
    // On a load this carries the counts back into the point; on a save it only writes the same
    // values back.
    std::copy(std::begin(counts), std::end(counts), point.m_ActionCount.begin());
}

// --- Team -------------------------------------------------------------------

template <class Archive>
void TeamProfile::Entry::save(Archive& archive, unsigned int /*version*/) const
{
    // A bit field cannot bind to the reference that make_nvp takes, so the values pass through
    // full-width locals. The stored form therefore does not depend on how the compiler packs the
    // entry.
    const AvatarID id = static_cast<AvatarID>(avatar_id);
    const std::uint32_t colour = color_variation;
    const std::uint32_t selected = selectedNo;
    const bool random = random_selected;
    const bool undecided = color_undecided;
    const bool alternative = color_is_alternative;
    archive << make_nvp("avatar_id", id);
    archive << make_nvp("color_variation", colour);
    archive << make_nvp("selectedNo", selected);
    archive << make_nvp("random_selected", random);
    archive << make_nvp("color_undecided", undecided);
    archive << make_nvp("color_is_alternative", alternative);
    archive << make_nvp("customize_colors", customize_colors);
}

// Each bit field takes the low bits of its full-width stored value.
template <class Archive>
void TeamProfile::Entry::load(Archive& archive, unsigned int /*version*/)
{
    // These locals must have the same types, in the same order, as those in save, since the binary
    // form is the raw bytes of each. The packed fields are assigned only after the last read has
    // succeeded; customize_colors alone is loaded in place, so a load that throws there may
    // already have changed it.
    AvatarID id = kAvatarFirst;
    std::uint32_t colour = 0;
    std::uint32_t selected = 0;
    bool random = false;
    bool undecided = false;
    bool alternative = false;
    archive >> make_nvp("avatar_id", id);
    archive >> make_nvp("color_variation", colour);
    archive >> make_nvp("selectedNo", selected);
    archive >> make_nvp("random_selected", random);
    archive >> make_nvp("color_undecided", undecided);
    archive >> make_nvp("color_is_alternative", alternative);
    archive >> make_nvp("customize_colors", customize_colors);
    // The low 16 bits are taken and read as signed: a stored -1 becomes 0xFFFF and is -1 again,
    // while 65541 becomes 5.
    avatar_id = static_cast<std::int16_t>(static_cast<std::uint32_t>(id) & 0xFFFFu);
    // The mask keeps 15 bits, so 32771 (0x8003) becomes 3. It makes the narrowing explicit instead
    // of leaving it to the assignment.
    color_variation = colour & 0x7FFFu;
    selectedNo = selected & 0x7FFFu;
    random_selected = random;
    color_undecided = undecided;
    color_is_alternative = alternative;
}

template <class Archive>
void TeamProfile::Entry::serialize(Archive& archive, unsigned int version)
{
    // split_member calls save for a saving archive and load for a loading one, so callers and the
    // instantiations below need to name only serialize.
    boost::serialization::split_member(archive, *this, version);
}

template <class Archive>
void TeamProfile::save(Archive& archive, unsigned int /*version*/) const
{
    // The counts are written as signed 32-bit values, and load must read that same type; there a
    // negative number can be told apart and refused.
    const std::int32_t members = static_cast<std::int32_t>(m_MemberCount);
    const std::int32_t retired = static_cast<std::int32_t>(m_RetiredMemberCount);
    // The whole of m_Member is written whatever the count says, so a change of the member count
    // alone does not change how this part is laid out.
    archive << make_nvp("m_Member", m_Member);
    archive << make_nvp("m_MemberCount", members);
    archive << make_nvp("m_RetiredMemberCount", retired);
    archive << make_nvp("m_FlgTeamRandom", m_FlgTeamRandom);
}

// Counts that no team can hold are refused: the front member is read by
// index.
template <class Archive>
void TeamProfile::load(Archive& archive, unsigned int /*version*/)
{
    std::int32_t members = 0;
    std::int32_t retired = 0;
    // m_Member is replaced before either count has been checked. A refusal below leaves the new
    // members beside the old counts, so a team whose load threw is not the team from before the
    // load.
    archive >> make_nvp("m_Member", m_Member);
    archive >> make_nvp("m_MemberCount", members);
    // Zero is accepted, as an empty team is valid, and so is kMaxMemberCount itself. The check
    // must come before the retired count is tested, because that test uses this number as its
    // upper limit.
    if (members < 0 || members > kMaxMemberCount) {
        throw halde::HdArchiveRefusal(boost::archive::archive_exception::other_exception,
                                      "team member count out of range");
    }
    archive >> make_nvp("m_RetiredMemberCount", retired);
    // A team may be retired in full: with two members, 2 retired passes and 3 is refused. As
    // members is already within its limit, retired is too.
    if (retired < 0 || retired > members) {
        throw halde::HdArchiveRefusal(boost::archive::archive_exception::other_exception,
                                      "retired member count out of range");
    }
    archive >> make_nvp("m_FlgTeamRandom", m_FlgTeamRandom);
    // Both counts are stored only after both checks and the last read, so they change together or
    // not at all and retired never exceeds members.
    m_MemberCount = static_cast<std::uint32_t>(members);
    m_RetiredMemberCount = static_cast<std::uint32_t>(retired);
}

template <class Archive>
void TeamProfile::serialize(Archive& archive, unsigned int version)
{
    boost::serialization::split_member(archive, *this, version);
}

// --- Battle profile -------------------------------------------------------------

template <class Archive>
void BattleProfile::PlayerState::serialize(Archive& archive, unsigned int /*version*/)
{
    // Only these eight members travel with a side. Its game state, stage and total scores, win
    // count, bonuses and lists of lost opponents keep their present values across a load. A member
    // added here must also go into the hand-written block record, or the two forms no longer have
    // the same bytes.
    archive& make_nvp("game_operation", game_operation);
    archive& make_nvp("ui_current_avatar", ui_current_avatar);
    archive& make_nvp("ui_current_color_variation", ui_current_color_variation);
    archive& make_nvp("ui_current_customize_colors", ui_current_customize_colors);
    archive& make_nvp("battle_score", battle_score);
    // The team's load may refuse its counts. By then the reader, the cursor fields and
    // battle_score above have already been overwritten.
    archive& make_nvp("team", team);
    // The map is written in ascending order of its keys, so two registers with equal contents give
    // equal bytes however they were filled.
    archive& make_nvp("online_avatar_point_register", online_avatar_point_register);
    archive& make_nvp("flg_order_decided", flg_order_decided);
}

template <class Archive>
void BattleProfile::BattleSkillHitData::serialize(Archive& archive, unsigned int /*version*/)
{
    // The list covers all the counters that operator== compares, so a record compares equal to
    // itself after a save and a load. A new counter has to be added here as well, or that no
    // longer holds.
    archive& make_nvp("skill_hit", skill_hit);
    archive& make_nvp("ex_skill_hit", ex_skill_hit);
    archive& make_nvp("super_skill_hit", super_skill_hit);
    archive& make_nvp("ex_super_skill_hit", ex_super_skill_hit);
    archive& make_nvp("hyper_skill_hit", hyper_skill_hit);
    archive& make_nvp("drive_cancel", drive_cancel);
    archive& make_nvp("super_cancel", super_cancel);
    archive& make_nvp("hd_cancel", hd_cancel);
    archive& make_nvp("max_cancel", max_cancel);
    archive& make_nvp("perfect_win", perfect_win);
    archive& make_nvp("straight_win", straight_win);
    archive& make_nvp("super_skill_finish", super_skill_finish);
    archive& make_nvp("zenith_finish", zenith_finish);
}

// One member list serves both directions, so save and load cannot drift apart. The two flags are
// left out on purpose: they tell what happened to this object, not what the script stored.
template <class Archive, class Self>
void BattleProfile::CharselSceneTeamOrganizerData::Members(Archive& archive, Self& self)
{
    archive& make_nvp("pid", self.pid);
    archive& make_nvp("cursor_x", self.cursor_x);
    archive& make_nvp("cursor_y", self.cursor_y);
    archive& make_nvp("cursor_z", self.cursor_z);
    archive& make_nvp("random_char_iterator", self.random_char_iterator);
    archive& make_nvp("random_color_iterator", self.random_color_iterator);
    archive& make_nvp("random_team_iterator", self.random_team_iterator);
    archive& make_nvp("main_state", self.main_state);
    archive& make_nvp("main_wait_frame", self.main_wait_frame);
    archive& make_nvp("main_wait_next", self.main_wait_next);
    archive& make_nvp("registered_team_state", self.registered_team_state);
    archive& make_nvp("registered_team_wait_frame", self.registered_team_wait_frame);
    archive& make_nvp("registered_team_wait_next", self.registered_team_wait_next);
    archive& make_nvp("registered_team_dialog_cursor", self.registered_team_dialog_cursor);
    archive& make_nvp("avatar_select_state", self.avatar_select_state);
    archive& make_nvp("avatar_select_wait_frame", self.avatar_select_wait_frame);
    archive& make_nvp("avatar_select_wait_next", self.avatar_select_wait_next);
    archive& make_nvp("color_select_state", self.color_select_state);
    archive& make_nvp("color_select_wait_frame", self.color_select_wait_frame);
    archive& make_nvp("color_select_wait_next", self.color_select_wait_next);
    archive& make_nvp("color_select_cursor", self.color_select_cursor);
    // The one bool among doubles. Its place matters in the binary form, where moving it on one
    // side only would shift the values that follow.
    archive& make_nvp("color_select_flg_alternative_color", self.color_select_flg_alternative_color);
    archive& make_nvp("color_select_ui_time", self.color_select_ui_time);
    archive& make_nvp("color_select_time_count", self.color_select_time_count);
    archive& make_nvp("handicap_select_state", self.handicap_select_state);
    archive& make_nvp("handicap_select_wait_frame", self.handicap_select_wait_frame);
    archive& make_nvp("handicap_select_wait_next", self.handicap_select_wait_next);
    archive& make_nvp("handicap_select_cursor", self.handicap_select_cursor);
}

// Saving touches neither flag; a load marks the record restored, so that
// the select script takes it back once.
template <class Archive>
void BattleProfile::CharselSceneTeamOrganizerData::save(Archive& archive, unsigned int /*version*/) const
{
    // The cast lets Members run with the same Self type as in load. A saving archive only reads
    // through the reference, so the const object stays unchanged.
    Members(archive, const_cast<CharselSceneTeamOrganizerData&>(*this));
}

template <class Archive>
void BattleProfile::CharselSceneTeamOrganizerData::load(Archive& archive, unsigned int /*version*/)
{
    // The flag is set after the members, so a load that throws midway does not announce a
    // half-read record as restored. m_FlgStored is left as it was.
    Members(archive, *this);
    m_FlgRestored = true;
}

template <class Archive>
void BattleProfile::CharselSceneTeamOrganizerData::serialize(Archive& archive, unsigned int version)
{
    boost::serialization::split_member(archive, *this, version);
}

template <class Archive>
void BattleProfile::ArcadeSelectUITimeCounterData::save(Archive& archive, unsigned int /*version*/) const
{
    // Here the list is written out twice, so the order in save and in load has to be kept equal by
    // hand.
    archive << make_nvp("max_time", max_time);
    archive << make_nvp("time", time);
    archive << make_nvp("count", count);
}

template <class Archive>
void BattleProfile::ArcadeSelectUITimeCounterData::load(Archive& archive, unsigned int /*version*/)
{
    archive >> make_nvp("max_time", max_time);
    archive >> make_nvp("time", time);
    archive >> make_nvp("count", count);
    // Set last for the same reason as in the organizer's load: a failed read leaves the flag as it
    // was.
    m_FlgRestored = true;
}

template <class Archive>
void BattleProfile::ArcadeSelectUITimeCounterData::serialize(Archive& archive, unsigned int version)
{
    boost::serialization::split_member(archive, *this, version);
}

// The block archives write and read the record by hand, with the same
// bytes (BattleProfileBlockArchive.cpp).
template <class Archive>
void BattleProfile::serialize(Archive& archive, unsigned int /*version*/)
{
    using battle_profile_detail::PointEntry;
    using battle_profile_detail::PointMap;
    // The hand-written code asks the archive about PointMap, and the answer is of use only if that
    // is the map the sides really hold. A change to AvatarPointMap alone stops the build here.
    static_assert(std::is_same_v<PointMap, AvatarPointMap>);
    // For any other archive type this branch is discarded at compile time, so those archives need
    // no CanWriteByHand. Both the map and its entry type must get a yes; a single no falls through
    // to the member list. The return keeps the record from being written twice.
    if constexpr (std::is_same_v<Archive, halde::HdBinaryBlockOArchive>) {
        if (archive.template CanWriteByHand<PointMap>() && archive.template CanWriteByHand<PointEntry>()) {
            battle_profile_detail::WriteBlockRecord(archive, *this);
            return;
        }
    }
    // The reader decides for itself, whatever path the writer took. That works only while both
    // paths agree on the bytes, so a change to the member list below must be made in
    // WriteBlockRecord and ReadBlockRecord too.
    if constexpr (std::is_same_v<Archive, halde::HdCheckedBinaryIArchive>) {
        if (archive.template CanReadByHand<PointMap>() && archive.template CanReadByHand<PointEntry>()) {
            battle_profile_detail::ReadBlockRecord(archive, *this);
            return;
        }
    }
    archive& make_nvp("m_PlayerState", m_PlayerState);
    // Stored as 16.16 seconds: 30 seconds left is 1966080 (30 * 65536). The step and the running
    // flag are not stored, so a load moves the clock but neither changes its speed nor starts or
    // stops it.
    archive& make_nvp("m_RoundTimeCount", m_RoundTimeCount);
    // Belongs to the clock value above. If it were left out, a snapshot loaded after the clock ran
    // out would go on with the count of the abandoned timeline, and a synchronised battle could
    // report time over on a different frame.
    archive& make_nvp("m_RoundTimeOverStepCount", m_RoundTimeOverStepCount);
    archive& make_nvp("m_BattleSkillHitData", m_BattleSkillHitData);
    archive& make_nvp("m_watchgame_FrameCount", m_watchgame_FrameCount);
}

template <class Archive>
void BattleProfile::SerializeSelectRecords(Archive& archive)
{
    // The names, spelling included, are the tags of the XML form. Boost's XML reader checks them
    // by default, so renaming one makes files already written fail to load. Each record sets its
    // own restored flag, so a failure in a later one leaves the earlier ones marked.
    archive& make_nvp("p1_selecter", m_CharselSceneTeamOrganizer[0]);
    archive& make_nvp("p2_selecter", m_CharselSceneTeamOrganizer[1]);
    archive& make_nvp("timeCounter", m_ArcadeSelectUITimeCounter);
}

// The template bodies live only in this source file, so other sources link against the
// instantiations made here; an archive type without its own line below ends in a link error. The
// split save and load bodies, and the free serialize functions for the reader and the points, are
// instantiated through these.
#define TARN_BATTLE_PROFILE_ARCHIVE(Archive)                                                                        \
    template void TeamProfile::Entry::serialize(Archive&, unsigned int);                           \
    template void TeamProfile::serialize(Archive&, unsigned int);                                  \
    template void BattleProfile::PlayerState::serialize(Archive&, unsigned int);                   \
    template void BattleProfile::BattleSkillHitData::serialize(Archive&, unsigned int);            \
    template void BattleProfile::CharselSceneTeamOrganizerData::serialize(Archive&, unsigned int); \
    template void BattleProfile::ArcadeSelectUITimeCounterData::serialize(Archive&, unsigned int); \
    template void BattleProfile::serialize(Archive&, unsigned int);                                \
    template void BattleProfile::SerializeSelectRecords(Archive&);

// Each type is matched exactly in BattleProfile::serialize: Boost's own binary pair always takes
// the member list, and only the two halde archives can take the hand-written path. These lines
// must stay below all the definitions above, whose bodies they need.
TARN_BATTLE_PROFILE_ARCHIVE(boost::archive::binary_oarchive)
TARN_BATTLE_PROFILE_ARCHIVE(halde::HdBinaryBlockOArchive)
TARN_BATTLE_PROFILE_ARCHIVE(boost::archive::binary_iarchive)
TARN_BATTLE_PROFILE_ARCHIVE(halde::HdCheckedBinaryIArchive)
TARN_BATTLE_PROFILE_ARCHIVE(boost::archive::text_oarchive)
TARN_BATTLE_PROFILE_ARCHIVE(boost::archive::text_iarchive)
TARN_BATTLE_PROFILE_ARCHIVE(boost::archive::xml_oarchive)
TARN_BATTLE_PROFILE_ARCHIVE(boost::archive::xml_iarchive)

#undef TARN_BATTLE_PROFILE_ARCHIVE

} // namespace application
