#include <algorithm>
#include <string>

#include "app/online/OnlineMatching.h"
#include "app/online/transport/OnlinePlayAccount.h"
#include "app/save/OwnerSetting.h"

namespace application {

namespace {

// The play fields of a member record: everything the statistics give.
void CopyPlayRecord(OnlineMemberInfo& to, const OnlineMemberInfo& from)
{
    to.m_PlayerSkillPoint = from.m_PlayerSkillPoint;
    to.m_RankPair = from.m_RankPair;
    to.m_BestCharPair = from.m_BestCharPair;
    to.m_RankMatchWin = from.m_RankMatchWin;
    to.m_RankMatchLose = from.m_RankMatchLose;
    to.m_MostConsecutiveWins = from.m_MostConsecutiveWins;
    to.m_BattleCount = from.m_BattleCount;
    to.m_BattleCompleteCount = from.m_BattleCompleteCount;
    to.m_BattleRecordPastTen = from.m_BattleRecordPastTen;
    to.m_PlayerMatchWin = from.m_PlayerMatchWin;
    to.m_PlayerMatchLose = from.m_PlayerMatchLose;
    to.m_PlayerSkillPointTotal = from.m_PlayerSkillPointTotal;
    to.m_RankPointTotal = from.m_RankPointTotal;
    to.m_RankUpValue = from.m_RankUpValue;
    to.m_FlgLevelUp = from.m_FlgLevelUp;
}

} // namespace

void OnlineMemberInfo::SetLocalPlayer() { SetLocalPlayer(OnlinePlayAccount::GetInstance(), OwnerSetting::GetInstance()); }

void OnlineMemberInfo::SetLocalPlayer(OnlinePlayAccount& account, const OwnerSetting& settings)
{
    *this = OnlineMemberInfo{};
    // At most 63 bytes, so that the field always keeps a NUL.
    const std::string name = account.GetPlayerNameOrUnknown();
    name.copy(m_PlayerName.data(), m_PlayerName.size() - 1);
    if (account.GetStatus() == OnlinePlayAccount::kStatusOnline) {
        if (const OnlineMemberInfo* record = account.GetPlayRecord()) CopyPlayRecord(*this, *record);
    }
    m_Present = 1;
    m_NetLevel = kNetLevelNotMeasured;
    m_PlayerIcon = static_cast<std::uint16_t>(settings.GetOnlineIcon());
    m_PlayerMessageId = static_cast<std::uint8_t>(settings.GetOnlineMessage());
    const OwnerSetting::OnlineTeam& team = settings.GetOnlineTeam();
    for (std::size_t i = 0; i < m_OwnerTeamIcons.size(); ++i) {
        m_OwnerTeamIcons[i] = static_cast<std::int8_t>(team[i].m_AvatarID);
    }
    m_Flags &= static_cast<std::uint8_t>(~kFlagBit0);
}

} // namespace application
