/*
 * Writes a battle profile's snapshot into a block archive and reads it back, member by member in
 * one fixed order. The writer first sums an upper bound for the record, opens its cursor with that
 * size, puts the members and commits. The reader takes the same members in the same order straight
 * into the profile and then finishes its cursor. The two halves mirror each other, so a member
 * added, moved or retyped in one must change in the other as well. Class information is claimed
 * from the archive, because it stands only before the first point map and the first map entry of
 * an archive.
 */
#include "app/battle/profile/BattleProfileBlockArchive.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include <boost/serialization/map.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/version.hpp>

#include "app/battle/profile/BattleProfile.h"
#include "halde/HdBinaryBlockOArchive.h"
#include "halde/HdBlockCursor.h"
#include "halde/HdCheckedBinaryIArchive.h"

namespace application::battle_profile_detail {

namespace {

using PointMap = BattleProfile::AvatarPointMap;
using PointEntry = PointMap::value_type;

// Boost's own version trait, which is 0 for a type without a BOOST_CLASS_VERSION, so that writer
// and reader name the same number Boost would store.
template <class T>
constexpr std::uint32_t kClassVersion = boost::serialization::version<T>::value;

// An entry: the id, the points, the counters' count and the counters.
constexpr std::size_t kEntryBytes = sizeof(std::int32_t) + sizeof(std::int64_t) + sizeof(std::size_t) +
                                    OnlinePlayAvatarPoint::kActionCountSize * sizeof(std::uint32_t);
// Above the record's bytes of fixed width (about 384, class information
// and counts included).
constexpr std::size_t kFixedBound = 512;

// The writer, through one span reserved for the whole record.
class Writer : private halde::HdBlockWriteCursor {
public:
    static void Write(halde::HdBinaryBlockOArchive& archive, const BattleProfile& profile)
    {
        // The bound is taken from the same profile that is written next, since the cursor gets its
        // size before the first put.
        Writer writer(archive, Bound(profile));
        writer.WriteProfile(profile);
        writer.Commit();
    }

private:
    // The base cursor handles the bytes; the archive is kept beside it only to claim class
    // information.
    Writer(halde::HdBinaryBlockOArchive& archive, std::size_t bound) : HdBlockWriteCursor(archive, bound), m_Archive(archive)
    {
    }

    // Adds the parts whose length varies to the fixed bound: four bytes per customised colour and
    // kEntryBytes per point entry. A side with 4 current customised colours and 2 register entries
    // adds 16 + 2 * kEntryBytes. A new member of variable length needs its own term here, and one
    // of fixed width must still fit in kFixedBound.
    static std::size_t Bound(const BattleProfile& profile) noexcept
    {
        std::size_t bound = kFixedBound;
        for (const BattleProfile::PlayerState& state : profile.m_PlayerState) {
            bound += state.ui_current_customize_colors.size() * sizeof(std::int32_t);
            // Counts every place of the member array, not only the first m_MemberCount, because
            // WriteTeam writes the unused places too.
            for (const TeamProfile::Entry& entry : state.team.m_Member) {
                bound += entry.customize_colors.size() * sizeof(std::int32_t);
            }
            bound += state.online_avatar_point_register.size() * kEntryBytes;
        }
        return bound;
    }

    void WriteProfile(const BattleProfile& profile)
    {
        // The count goes ahead of the sides, as for a serialised array; ReadProfile takes it
        // before its loop.
        PutCollectionCount(BattleProfile::kSideCount);
        for (const BattleProfile::PlayerState& state : profile.m_PlayerState) WriteSide(state);
        // Put without an explicit type stores the member's own type, so changing that type in the
        // class changes the record.
        Put(profile.m_RoundTimeCount);
        Put(profile.m_RoundTimeOverStepCount);
        WriteSkillHits(profile.m_BattleSkillHitData);
        Put(profile.m_watchgame_FrameCount);
    }

    // Only the listed members belong to the record. Others, such as game_state and win_count, are
    // not stored, and a read leaves them as they are.
    void WriteSide(const BattleProfile::PlayerState& state)
    {
        WriteReader(state.game_operation);
        Put(state.ui_current_avatar);
        Put(state.ui_current_color_variation);
        PutNumbers(state.ui_current_customize_colors);
        Put(state.battle_score);
        WriteTeam(state.team);
        WritePoints(state.online_avatar_point_register);
        PutCollectionCount(TeamProfile::kMaxMemberCount);
        for (const bool decided : state.flg_order_decided) PutBool(decided);
    }

    // Stores the operation bits and the repeat state but not m_Input, so the binding to an input
    // stays outside the record and survives a read.
    void WriteReader(const InputReader& reader)
    {
        Put(reader.m_ThisFrameOp);
        Put(reader.m_RisingEdgeOp);
        Put(reader.m_RepeatCounterUD);
        Put(reader.m_RepeatCounterLR);
        PutBool(reader.m_RepeatUD);
        PutBool(reader.m_RepeatLR);
    }

    // The stored widths are the full ones (the id as the enum's int).
    void WriteTeam(const TeamProfile& team)
    {
        // Writes the full array, including places beyond m_MemberCount; the real count follows
        // after the entries.
        PutCollectionCount(TeamProfile::kMaxMemberCount);
        for (const TeamProfile::Entry& entry : team.m_Member) {
            // The explicit types fix the stored width whatever the width of the entry's fields;
            // ReadTeam cuts the values down again.
            Put<std::int32_t>(entry.avatar_id);
            Put<std::uint32_t>(entry.color_variation);
            Put<std::uint32_t>(entry.selectedNo);
            PutBool(entry.random_selected);
            PutBool(entry.color_undecided);
            PutBool(entry.color_is_alternative);
            PutNumbers(entry.customize_colors);
        }
        // The member count goes before the retired count because the reader checks the second
        // against the first.
        Put(static_cast<std::int32_t>(team.m_MemberCount));
        Put(static_cast<std::int32_t>(team.m_RetiredMemberCount));
        PutBool(team.m_FlgTeamRandom);
    }

    void WritePoints(const PointMap& points)
    {
        // True for the first point map of the archive only: with both sides in a fresh archive,
        // side 0's map gets the class information and side 1's does not.
        if (m_Archive.ClaimClassInfo<PointMap>()) PutClassInfo(kClassVersion<PointMap>);
        PutCollectionHead(points.size());
        // The map yields its ids in ascending order, so equal registers give equal bytes and the
        // reader can insert at the end.
        for (const auto& [id, point] : points) {
            // Claimed inside the loop so that an empty map writes no entry information. If side
            // 0's register is empty, it comes before side 1's first entry instead.
            if (m_Archive.ClaimClassInfo<PointEntry>()) PutClassInfo(kClassVersion<PointEntry>);
            Put<std::int32_t>(id);
            Put(point.m_Point);
            PutCollectionCount(point.m_ActionCount.size());
            // The counters are contiguous 32-bit values, so one copy gives the same bytes as a put
            // per counter.
            PutBytes(point.m_ActionCount.data(), point.m_ActionCount.size() * sizeof(std::uint32_t));
        }
    }

    void WriteSkillHits(const BattleProfile::BattleSkillHitData& hits)
    {
        // The order of this list is the stored order of the thirteen counters, and ReadSkillHits
        // must list them alike. A swap in one list alone would still read without an error but mix
        // up the counters.
        for (const std::int32_t counter :
             {hits.skill_hit, hits.ex_skill_hit, hits.super_skill_hit, hits.ex_super_skill_hit, hits.hyper_skill_hit,
              hits.drive_cancel, hits.super_cancel, hits.hd_cancel, hits.max_cancel, hits.perfect_win,
              hits.straight_win, hits.super_skill_finish, hits.zenith_finish}) {
            Put(counter);
        }
    }

    // A fixed array's count (no item version).
    void PutCollectionCount(std::size_t count) noexcept { Put<std::size_t>(count); }

    halde::HdBinaryBlockOArchive& m_Archive;
};

// The reader: like Boost's load it writes each member as it reads it, and
// the fixed arrays keep the elements a shorter stored array leaves out.
class Reader : private halde::HdBlockReadCursor {
public:
    // Members are overwritten while the record is being read, so a refusal part way finds the
    // earlier ones already changed. Finish comes after the last member.
    static void Read(halde::HdCheckedBinaryIArchive& archive, BattleProfile& profile)
    {
        Reader reader(archive);
        reader.ReadProfile(profile);
        reader.Finish();
    }

private:
    explicit Reader(halde::HdCheckedBinaryIArchive& archive) noexcept : HdBlockReadCursor(archive), m_Archive(archive) {}

    void ReadProfile(BattleProfile& profile)
    {
        // The stored count, not kSideCount, drives the loop: with a stored count of 1, side 1
        // keeps what it had. The indexing relies on the count staying within the size passed in.
        const std::size_t sides = TakeArrayCount(BattleProfile::kSideCount);
        for (std::size_t side = 0; side < sides; ++side) ReadSide(profile.m_PlayerState[side]);
        TakeInto(profile.m_RoundTimeCount);
        TakeInto(profile.m_RoundTimeOverStepCount);
        ReadSkillHits(profile.m_BattleSkillHitData);
        TakeInto(profile.m_watchgame_FrameCount);
    }

    void ReadSide(BattleProfile::PlayerState& state)
    {
        ReadReader(state.game_operation);
        TakeInto(state.ui_current_avatar);
        TakeInto(state.ui_current_color_variation);
        TakeNumbers(state.ui_current_customize_colors);
        TakeInto(state.battle_score);
        ReadTeam(state.team);
        ReadPoints(state.online_avatar_point_register);
        const std::size_t decided = TakeArrayCount(TeamProfile::kMaxMemberCount);
        // Flags beyond the stored count keep their present values.
        for (std::size_t i = 0; i < decided; ++i) state.flg_order_decided[i] = TakeBool();
    }

    void ReadReader(InputReader& reader)
    {
        TakeInto(reader.m_ThisFrameOp);
        TakeInto(reader.m_RisingEdgeOp);
        TakeInto(reader.m_RepeatCounterUD);
        TakeInto(reader.m_RepeatCounterLR);
        reader.m_RepeatUD = TakeBool();
        reader.m_RepeatLR = TakeBool();
    }

    // Each bit field takes the low bits of its stored value; counts that no
    // team can hold are refused, as the team's own load refuses them.
    void ReadTeam(TeamProfile& team)
    {
        const std::size_t members = TakeArrayCount(TeamProfile::kMaxMemberCount);
        for (std::size_t i = 0; i < members; ++i) {
            TeamProfile::Entry& entry = team.m_Member[i];
            // Keeps the low 16 bits and reads them as signed: -1 is stored as 0xFFFFFFFF, masked
            // to 0xFFFF and becomes -1 again.
            entry.avatar_id = static_cast<std::int16_t>(Take<std::uint32_t>() & 0xFFFFu);
            // Fifteen bits stay, so 0x8001 would come back as 1.
            entry.color_variation = Take<std::uint32_t>() & 0x7FFFu;
            entry.selectedNo = Take<std::uint32_t>() & 0x7FFFu;
            entry.random_selected = TakeBool();
            entry.color_undecided = TakeBool();
            entry.color_is_alternative = TakeBool();
            TakeNumbers(entry.customize_colors);
        }
        // Both counts wait in locals until they have been checked, so a refused count does not
        // reach the team, although the entries above are already written.
        const std::int32_t count = Take<std::int32_t>();
        if (count < 0 || count > TeamProfile::kMaxMemberCount) {
            halde::HdCheckedBinaryIArchive::Refuse("team member count out of range");
        }
        const std::int32_t retired = Take<std::int32_t>();
        // The limit is the count just read, not the team's present one: with a count of 2, a
        // retired count of 0, 1 or 2 passes and 3 is refused.
        if (retired < 0 || retired > count) halde::HdCheckedBinaryIArchive::Refuse("retired member count out of range");
        team.m_FlgTeamRandom = TakeBool();
        team.m_MemberCount = static_cast<std::uint32_t>(count);
        team.m_RetiredMemberCount = static_cast<std::uint32_t>(retired);
    }

    // The map is replaced whole; of two entries with one id the first stays.
    void ReadPoints(PointMap& points)
    {
        // Must come before the inserts: emplace_hint does not overwrite an existing id, so old
        // entries would otherwise win over the stored ones.
        points.clear();
        if (m_Archive.ClaimClassInfo<PointMap>()) TakeClassInfo(kClassVersion<PointMap>);
        const std::size_t count = TakeCollectionHead();
        for (std::size_t i = 0; i < count; ++i) {
            if (m_Archive.ClaimClassInfo<PointEntry>()) TakeClassInfo(kClassVersion<PointEntry>);
            const auto id = static_cast<TeamProfile::AvatarID>(Take<std::int32_t>());
            // A new point for each entry, so that counters missing from a shorter stored array do
            // not take over those of the entry before.
            OnlinePlayAvatarPoint point;
            TakeInto(point.m_Point);
            const std::size_t counters = TakeArrayCount(point.m_ActionCount.size());
            TakeBytes(point.m_ActionCount.data(), counters * sizeof(std::uint32_t));
            // The end is the right hint for ascending ids and saves the search; an id out of order
            // still lands in its proper place, only more slowly.
            points.emplace_hint(points.end(), id, point);
        }
    }

    void ReadSkillHits(BattleProfile::BattleSkillHitData& hits)
    {
        // Pointers, because a list of the counters themselves would hold copies and the values
        // read would be lost.
        for (std::int32_t* counter :
             {&hits.skill_hit, &hits.ex_skill_hit, &hits.super_skill_hit, &hits.ex_super_skill_hit,
              &hits.hyper_skill_hit, &hits.drive_cancel, &hits.super_cancel, &hits.hd_cancel, &hits.max_cancel,
              &hits.perfect_win, &hits.straight_win, &hits.super_skill_finish, &hits.zenith_finish}) {
            TakeInto(*counter);
        }
    }

    halde::HdCheckedBinaryIArchive& m_Archive;
};

} // namespace

void WriteBlockRecord(halde::HdBinaryBlockOArchive& archive, const BattleProfile& profile)
{
    Writer::Write(archive, profile);
}

void ReadBlockRecord(halde::HdCheckedBinaryIArchive& archive, BattleProfile& profile) { Reader::Read(archive, profile); }

} // namespace application::battle_profile_detail
