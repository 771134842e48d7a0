#include <algorithm>
#include <string>

#include "app/online/OnlineMatching.h"
#include "app/online/transport/OnlinePlayAccount.h"
#include "app/save/OwnerSetting.h"

namespace application {

namespace {

// The play fields of a member record from the account's play record.
void CopyPlayRecord(OnlineMemberInfo& to, const OnlinePlayRecord& from)
{
    to.m_PlayerSkillPoint = static_cast<std::uint32_t>(std::min<std::uint64_t>(from.m_Points, OnlinePlayRecord::kMaxPoint));
    to.m_RankPair = std::uint64_t{from.m_RankClass} << 32 | from.m_RankPoints;
    to.m_BestCharPair = std::uint64_t{from.m_BestCharacterId} << 32 | from.m_BestCharacterPoints;
    to.m_RankMatchWin = static_cast<std::int32_t>(from.m_RankWins);
    to.m_RankMatchLose = static_cast<std::int32_t>(from.m_RankLosses);
    to.m_MostConsecutiveWins = static_cast<std::int32_t>(from.m_RankLongestStreak);
    to.m_BattleCount = from.m_RankStartCount;
    to.m_BattleCompleteCount = from.m_RankEndCount;
    to.m_BattleRecordPastTen = from.m_RankHistory;
    to.m_PlayerMatchWin = static_cast<std::int32_t>(from.m_PlayWins);
    to.m_PlayerMatchLose = static_cast<std::int32_t>(from.m_PlayLosses);
    to.m_PlayerSkillPointTotal = from.m_LastPointGain;
    to.m_RankPointTotal = from.m_LastRankPointGain;
    to.m_RankUpValue = static_cast<std::int32_t>(from.m_LastRankChange);
    to.m_FlgLevelUp = from.m_FlgLevelChanged;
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
        if (const OnlineAccountData* data = account.GetPlayRecord()) CopyPlayRecord(*this, data->m_PlayRecord);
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
