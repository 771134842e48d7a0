/*
 * Fills a member record with the local player's data from the play account and the owner's
 * settings.
 */
#include <string>

#include "app/online/transport/OnlinePlayAccount.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/save/OwnerSetting.h"

namespace application {

void OnlineMemberInfo::SetLocalPlayer() { SetLocalPlayer(OnlinePlayAccount::GetInstance(), OwnerSetting::GetInstance()); }

void OnlineMemberInfo::SetLocalPlayer(OnlinePlayAccount& account, const OwnerSetting& settings)
{
    *this = OnlineMemberInfo{};
    // At most 63 bytes, so that the field always keeps a NUL.
    const std::string name = account.GetPlayerNameOrUnknown();
    // std::string::copy writes no terminator, so the NUL has to come from the reset record.
    name.copy(m_PlayerName.data(), m_PlayerName.size() - 1);
    // When offline, or when the record cannot be loaded, the play record stays as the reset left
    // it.
    if (account.GetStatus() == OnlinePlayAccount::kStatusOnline) {
        if (const OnlineAccountData* data = account.GetPlayRecord()) m_PlayRecord = data->m_PlayRecord;
    }
    m_Present = 1;
    m_NetLevel = kNetLevelNotMeasured;
    m_PlayerIcon = static_cast<std::uint16_t>(settings.GetOnlineIcon());
    m_PlayerMessageId = static_cast<std::uint8_t>(settings.GetOnlineMessage());
    const OwnerSetting::OnlineTeam& team = settings.GetOnlineTeam();
    // The icon array sets the bound, so the team needs at least as many entries.
    for (std::size_t i = 0; i < m_OwnerTeamIcons.size(); ++i) {
        m_OwnerTeamIcons[i] = static_cast<std::int8_t>(team[i].m_AvatarID);
    }
    m_Flags &= static_cast<std::uint8_t>(~(kFlagBit0 | kFlagBit1));
}

} // namespace application
