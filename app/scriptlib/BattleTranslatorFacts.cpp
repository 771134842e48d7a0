/*
 * Answers questions about a battle by reading a BattleProfile at the moment of each call. No
 * result is kept between calls, so an answer follows the profile as the battle changes it.
 */
#include "app/scriptlib/BattleTranslatorFacts.h"

#include "app/battle/profile/BattleProfile.h"

namespace application {

BattleTranslatorFacts& BattleTranslatorFacts::GetInstance()
{
    static BattleTranslatorFacts instance;
    return instance;
}

BattleProfile& BattleTranslatorFacts::GetProfile() const
{
    return m_Profile ? *m_Profile : BattleProfile::GetInstance();
}

std::uint32_t BattleTranslatorFacts::GetPlayingSideWinCount()
{
    const BattleProfile& profile = GetProfile();
    for (const BattleProfile::PlayerState& side : profile.m_PlayerState) {
        if (side.game_state == BattleProfile::kGameStatePlaying && side.team.HasFrontMember()) {
            return static_cast<std::uint32_t>(side.win_count);
        }
    }
    return 0;
}

std::int32_t BattleTranslatorFacts::GetWinnerCharacter()
{
    const BattleProfile& profile = GetProfile();
    const TeamProfile& team = profile.m_PlayerState[profile.GetWinnerSide() & 1].team;
    const std::uint32_t count = team.m_MemberCount;
    const std::uint32_t retired = team.m_RetiredMemberCount;
    // Retired members are skipped: with 1 of 3 retired index 1 is taken, and with 3 of 3 the last
    // one, index 2. An empty team gives 0 - 1, which wraps to the largest unsigned value and is
    // turned into -1 by the range check below.
    const std::uint32_t index = retired == count ? count - 1 : retired;
    return index < count && index < TeamProfile::kMaxMemberCount ? team.m_Member[index].avatar_id : -1;
}

std::int32_t BattleTranslatorFacts::GetLoserCharacter()
{
    const BattleProfile& profile = GetProfile();
    const TeamProfile& team = profile.m_PlayerState[(profile.GetWinnerSide() & 1) ^ 1].team;
    const std::uint32_t count = team.m_MemberCount;
    return count > 0 && count <= TeamProfile::kMaxMemberCount ? team.m_Member[count - 1].avatar_id : -1;
}

} // namespace application
