#pragma once

#include <cstdint>
#include <vector>
#include "halde/HdArchivePlain.h"

namespace application {

// One side's team of up to three characters. The first m_RetiredMemberCount
// entries are retired; the active members follow, and the front member (the
// one that fights) is the entry at index m_RetiredMemberCount, none when the
// two counts are equal.
class TeamProfile {
public:
    // Character ids 0..37. Three ids are variants of others in every test
    // for the same character: 30 counts as 6, 35 as 3 and 36 as 20.
    enum AvatarID : std::int32_t { kAvatarFirst = 0, kAvatarLast = 37 };
    static constexpr int kAvatarCount = 38;
    static constexpr int kMaxMemberCount = 3;
    // Colours 0..9 are the character's palette colours, 10..14 the owner's
    // five customised colours; 90 + side marks an undecided colour.
    static constexpr int kPaletteColorCount = 10;
    static constexpr int kColorCount = 15;
    static constexpr int kUndecidedColorBase = 90;

    // One team member. The widths of the first six fields are part of the
    // record: a snapshot load keeps only the low 16 (id) or 15 bits.
    struct Entry {
        std::int32_t avatar_id : 16 = 0;
        std::uint32_t color_variation : 15 = 0;
        std::uint32_t selectedNo : 15 = 0;
        bool random_selected : 1 = false;
        bool color_undecided : 1 = false;
        bool color_is_alternative : 1 = false;
        std::vector<std::int32_t> customize_colors;

        template <class Archive>
        void save(Archive& archive, unsigned int version) const;
        template <class Archive>
        void load(Archive& archive, unsigned int version);
        template <class Archive>
        void serialize(Archive& archive, unsigned int version);
    };

    // The id that the same-character tests compare: a variant's base id.
    static int BaseCharacter(int id) noexcept;
    static bool IsValidCharacter(int id) noexcept { return id >= kAvatarFirst && id <= kAvatarLast; }

    // Adds a member and retires every member (the order select restores
    // them). The new index, or -1 on a full team, where only the retired
    // count changes (to 3). An id outside 0..37 becomes 0; a decided colour
    // is taken mod 15. The entry keeps its alternative flag and colours.
    int Append(int id, int colour, bool undecided);
    // A member has the same character, variants counted as their base.
    bool ContainsCharacter(int id) const;
    // A member has the same id and colour; the variant mapping applies only
    // when asked for.
    bool ContainsCharacterColor(int id, int colour, bool variants) const;
    // Moves the colours of the members with exactly this id away from the
    // given colour; colour + 10 (10..19) asks for any colour other than
    // colour - 10. True when a member with the id was found.
    bool ResolveColorClash(int id, int colour, bool alternative);
    // Orders all three slots by ascending selectedNo and retires every
    // member.
    void SortBySelection();
    // Empties the team: no members, not random, and every slot's selection
    // marks and custom colours cleared (ids and colours stay as they were).
    void Disband();

    // The number of members that have not fought yet.
    int GetActiveMemberCount() const noexcept { return static_cast<int>(m_MemberCount - m_RetiredMemberCount); }
    bool HasFrontMember() const noexcept { return m_RetiredMemberCount < m_MemberCount; }
    // The member that fights; only while HasFrontMember.
    const Entry& GetFrontMember() const noexcept { return m_Member[m_RetiredMemberCount]; }
    // The front member's id, -1 when every member is retired.
    int GetFrontCharacter() const noexcept { return HasFrontMember() ? GetFrontMember().avatar_id : -1; }

    template <class Archive>
    void save(Archive& archive, unsigned int version) const;
    template <class Archive>
    void load(Archive& archive, unsigned int version);
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);

    Entry m_Member[kMaxMemberCount];
    std::uint32_t m_MemberCount = 0;
    // Always at most m_MemberCount.
    std::uint32_t m_RetiredMemberCount = 0;
    // The whole team was chosen at random.
    bool m_FlgTeamRandom = false;
};

} // namespace application

HD_ARCHIVE_PLAIN(application::TeamProfile)
HD_ARCHIVE_PLAIN(application::TeamProfile::Entry)
