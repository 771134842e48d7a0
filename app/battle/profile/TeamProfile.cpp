/*
 * Keeps a team in three fixed slots: the member count tells how many are in use, and the retired
 * count splits those into retired and active. Append fills the next slot and SortBySelection
 * reorders slots by the selection number Append gave; both leave every member retired. The queries
 * and ResolveColorClash scan the used slots, and Disband resets the counts for a new team.
 */
#include "app/battle/profile/TeamProfile.h"

#include <utility>

#include "app/battle/profile/BattleProfileEnvironment.h"
#include "app/save/SceneMode.h"

namespace application {

namespace {

// Online and replay games keep a member's colour even when it cannot be
// told apart: both peers must show the same fighters.

} // namespace

int TeamProfile::BaseCharacter(int id) noexcept
{
    switch (id) {
    case 30:
        return 6;
    case 35:
        return 3;
    case 36:
        return 20;
    default:
        return id;
    }
}

int TeamProfile::Append(int id, int colour, bool undecided)
{
    // Set before the full check, so a refused fourth member still leaves the whole team retired.
    m_RetiredMemberCount = m_MemberCount;
    if (m_MemberCount >= kMaxMemberCount) return -1;
    const std::uint32_t index = m_MemberCount++;
    Entry& entry = m_Member[index];
    entry.random_selected = false;
    entry.color_undecided = undecided;
    // An undecided colour skips the modulo, because 90 % 15 would give 0 and lose the mark; a
    // decided 17 becomes 2.
    entry.color_variation = static_cast<std::uint32_t>(undecided ? colour : colour % kColorCount);
    entry.avatar_id = IsValidCharacter(id) ? id : 0;
    entry.selectedNo = index;
    m_RetiredMemberCount = m_MemberCount;
    return static_cast<int>(index);
}

bool TeamProfile::ContainsCharacter(int id) const
{
    const int base = BaseCharacter(id);
    // The count is a public field, so the second bound keeps the scan inside the array whatever it
    // holds.
    for (std::uint32_t i = 0; i < m_MemberCount && i < kMaxMemberCount; ++i) {
        if (BaseCharacter(m_Member[i].avatar_id) == base) return true;
    }
    return false;
}

bool TeamProfile::ContainsCharacterColor(int id, int colour, bool variants) const
{
    const int wanted = variants ? BaseCharacter(id) : id;
    for (std::uint32_t i = 0; i < m_MemberCount && i < kMaxMemberCount; ++i) {
        const Entry& entry = m_Member[i];
        const int own = variants ? BaseCharacter(entry.avatar_id) : entry.avatar_id;
        if (own == wanted && static_cast<int>(entry.color_variation) == colour) return true;
    }
    return false;
}

bool TeamProfile::ResolveColorClash(int id, int colour, bool alternative)
{
    bool changed = false;
    for (std::uint32_t i = 0; i < m_MemberCount && i < kMaxMemberCount; ++i) {
        Entry& entry = m_Member[i];
        if (entry.avatar_id != id) continue;
        entry.color_is_alternative = alternative;
        if (static_cast<int>(entry.color_variation) == colour) {
            // Wraps within the palette: 3 becomes 4, 9 becomes 0, and a customised 12 becomes 3.
            entry.color_variation = static_cast<std::uint32_t>((colour + 1) % kPaletteColorCount);
        } else if (colour < 10 || colour >= 20) {
            const int mode = BattleProfileEnvironment::GetCurrent().GetSceneMode();
            if (mode != kSceneModeOnline && mode != kSceneModeReplay) {
                entry.color_variation = 0;
                entry.color_is_alternative = false;
            }
        } else {
            // colour + 10 asks for any colour other than colour - 10.
            entry.color_variation = colour == 10 ? 1 : 0;
        }
        entry.color_undecided = false;
        changed = true;
    }
    return changed;
}

void TeamProfile::Disband()
{
    m_MemberCount = m_RetiredMemberCount = 0;
    m_FlgTeamRandom = false;
    for (Entry& entry : m_Member) {
        entry.selectedNo = 0;
        entry.random_selected = false;
        entry.color_undecided = false;
        entry.customize_colors.clear();
    }
}

void TeamProfile::SortBySelection()
{
    m_RetiredMemberCount = m_MemberCount;
    for (int i = 0; i < kMaxMemberCount; ++i) {
        for (int j = 0; j < kMaxMemberCount; ++j) {
            // Because j also starts at 0, the first pass brings the highest number to slot 0 and
            // later passes insert the rest in order: 2, 0, 1 becomes 0, 2, 1 and then 0, 1, 2.
            if (m_Member[i].selectedNo < m_Member[j].selectedNo) std::swap(m_Member[i], m_Member[j]);
        }
    }
}

} // namespace application
