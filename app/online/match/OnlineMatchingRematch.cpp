// Rematches of a lobby or ranked match: the players' choices, the rematch
// data kept at the end of every game and the teams rebuilt from it, and the
// notice that tells the opponent the game was booked.

#include <array>
#include <mutex>

#include "app/battle/profile/BattleProfile.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/OnlineMessageTypeId.h"
#include "app/onlinebase/OnlineWireBytes.h"
#include "app/replay/ReplayFile.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

namespace {

using middleware::client::ClientCallbacks;

// The body of 38 and 41 after the header: the type again (16 bits), two
// reserved bytes, then 38's choice (signed 32 bits).
constexpr std::size_t kBodyTypeOffset = 0;
constexpr std::size_t kChoiceOffset = 4;
constexpr std::size_t kReMatchingOfferBody = 8;
constexpr std::size_t kEndGameBody = 4;

constexpr std::size_t kOwnChoice = 0;
constexpr std::size_t kOpponentChoice = 1;
constexpr std::int32_t kNoChoice = -1;
constexpr std::int32_t kHighestChoice = 2;

// Rematch types of DoReMatchDataSet.
constexpr int kRematchSameTeams = 0;
constexpr int kRematchOrderAgain = 1;

constexpr std::uint32_t kSelectedNoMask = 0x7FFF;

} // namespace

// ----- Choices ------------------------------------------------------------------------------------

bool OnlineMatchingImpl::DoReq_LobbyMember_ReMatchingOffer(int choice)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_RematchChoices[kOwnChoice] = choice;
    const std::int32_t opponent = m_Members.m_selectMemberLobbyID;
    if (opponent == 0) {
        m_RematchChoices[kOwnChoice] = kNoChoice;
        return false;
    }
    if (choice == kNoChoice) m_RematchChoices[kOpponentChoice] = kNoChoice;
    std::array<std::uint8_t, kReMatchingOfferBody> body{};
    online_wire::WriteU16(body, kBodyTypeOffset, k_EMsgLobbyReMatchingOffer);
    online_wire::WriteU32(body, kChoiceOffset, static_cast<std::uint32_t>(choice));
    const std::uint64_t target = opponent >= 1 && opponent <= OnlineMatchingMemberTable::kSlotCount
                                     ? m_Members.m_MemberIds[static_cast<std::size_t>(opponent - 1)]
                                     : 0;
    // A ranked room's players talk over their peer session; lobby members
    // through the lobby.
    if (IsRankMatchRoom()) {
        SendPeerMessage(k_EMsgLobbyReMatchingOffer, body, target);
    } else {
        SendLobbyChatMessage(k_EMsgLobbyReMatchingOffer, body, target);
    }
    return true;
}

int OnlineMatchingImpl::GetLobbyReMatchingSelect() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_RematchChoices[kOwnChoice];
}

int OnlineMatchingImpl::GetLobbyReMatchingOffer() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_RematchChoices[kOpponentChoice];
}

// A choice outside the four the scripts know is dropped: the scripts would
// combine it into a rematch type nobody chose.
void OnlineMatchingImpl::ApplyOpponentRematchChoice(std::int32_t choice)
{
    if (choice < kNoChoice || choice > kHighestChoice) {
        halde::DebugLogPrintf("OnMsgNtfReMatchingOffer: choice %d ignored\n", choice);
        return;
    }
    m_RematchChoices[kOpponentChoice] = choice;
    if (choice == kNoChoice) m_RematchChoices[kOwnChoice] = kNoChoice;
}

// ----- The opponent's end of game ---------------------------------------------------------------

void OnlineMatchingImpl::SendMatchPlayerEndGame()
{
    std::array<std::uint8_t, kEndGameBody> body{};
    online_wire::WriteU16(body, kBodyTypeOffset, k_EMsgLobbyEndGame);
    SendLobbyChatMessage(k_EMsgLobbyEndGame, body, GetPeerSteamId());
}

// ----- Rematch data ----------------------------------------------------------------------------------

// Kept from the replay record of the game (stage and both teams) and from
// the battle profile (each side's order and selection numbers).
void OnlineMatchingImpl::RebuildRematchData()
{
    Trace("RebuildRematchData");
    m_RematchData.Clear();
    m_Watch.m_Watcher.SetStartBattlePhase(OnlineWatchGameState::kPhaseNone);
    {
        ReplayFile& replay = ReplayFile::GetInstance();
        std::lock_guard recordLock(replay.GetRecordMutex());
        if (const ReplayRecord* record = replay.GetRecord()) {
            m_RematchData.m_StageId = record->GetStageId();
            for (int side = 0; side < OnlineRematchData::kSideCount; ++side) {
                m_RematchData.m_Teams[static_cast<std::size_t>(side)] = record->GetTeam(side);
            }
        }
    }
    const BattleProfile& profile = GetBattleProfile();
    for (std::size_t side = 0; side < OnlineRematchData::kSideCount; ++side) {
        const TeamProfile& team = profile.m_PlayerState[side].team;
        for (std::size_t i = 0; i < OnlineRematchData::kTeamSize; ++i) {
            if (i >= team.m_MemberCount) continue;
            m_RematchData.m_Orders[side][i] = team.m_Member[i].avatar_id;
            m_RematchData.m_SelectedNos[side][i] = static_cast<std::int32_t>(team.m_Member[i].selectedNo);
        }
    }
}

void OnlineMatchingImpl::ClearRematchData()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    Trace("ClearRematchData");
    m_RematchData.Clear();
    m_Watch.m_Watcher.SetStartBattlePhase(OnlineWatchGameState::kPhaseNone);
}

bool OnlineMatchingImpl::DoReMatchDataSet(int rematchType)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    BattleProfile& profile = GetBattleProfile();
    if (rematchType == kRematchSameTeams) {
        RebuildTeamsForRematch(profile);
    } else if (rematchType == kRematchOrderAgain) {
        for (int side = 0; side < OnlineRematchData::kSideCount; ++side) profile.TeamDisband(side);
        // A watcher's order is the one the watched game's order select
        // sent it.
        if (m_Watch.m_Watcher.m_FlgWatching) {
            AppendWatchedOrders(profile);
            return true;
        }
        RebuildOrdersForRematch(profile);
    }
    m_Watch.m_Watcher.SetStartBattlePhase(rematchType == kNoChoice ? OnlineWatchGameState::kPhaseCharaSelect
                                                                   : rematchType);
    if (IsRankMatchRoom() && GetRoomMemberCount() != 0 && !IsBusy()) m_RematchChoices = {kNoChoice, kNoChoice};
    return true;
}

// The same teams in the order they were chosen, their members back in play
// and their selection numbers as they were.
void OnlineMatchingImpl::RebuildTeamsForRematch(BattleProfile& profile)
{
    for (int side = 0; side < OnlineRematchData::kSideCount; ++side) profile.TeamDisband(side);
    for (int side = 0; side < OnlineRematchData::kSideCount; ++side) {
        const auto s = static_cast<std::size_t>(side);
        for (const ReplayRecord::TeamEntry& entry : m_RematchData.m_Teams[s]) {
            if (entry.m_AvatarID == OnlineRematchData::kNone) continue;
            profile.TeamAppendMember(side, entry.m_AvatarID, entry.m_ColorVariation, false,
                                     entry.m_FlgAlternativeColor != 0);
        }
        TeamProfile& team = profile.m_PlayerState[s].team;
        team.SortBySelection();
        profile.TeamRestoreRetiredMembers(side);
        for (std::size_t i = 0; i < OnlineRematchData::kTeamSize; ++i) {
            const std::int32_t selectedNo = m_RematchData.m_SelectedNos[s][i];
            if (selectedNo == OnlineRematchData::kNone) continue;
            team.m_Member[i].selectedNo = static_cast<std::uint32_t>(selectedNo) & kSelectedNoMask;
        }
    }
}

// The six members of the received order-select data, side 0 first; an
// empty position is left out.
void OnlineMatchingImpl::AppendWatchedOrders(BattleProfile& profile)
{
    const WatchOrderSelectAdvanceData& order = m_Watch.m_Watcher.m_OrderSelectAdvance;
    for (int side = 0; side < OnlineRematchData::kSideCount; ++side) {
        for (int position = 0; position < OnlineRematchData::kTeamSize; ++position) {
            const auto entry = static_cast<std::size_t>(side * OnlineRematchData::kTeamSize + position);
            const std::int32_t avatar = order.m_AvatarIds[entry];
            const bool alternative = order.m_Alternative[entry] != 0;
            halde::DebugLogPrintf("order[%d,%d]  aid(%d), cv(%d), is_alt(%s)\n", side, position, avatar,
                                  order.m_ColorVariations[entry], alternative ? "true" : "false");
            if (avatar < 0) continue;
            profile.TeamAppendMember(side, avatar, order.m_ColorVariations[entry], false, alternative);
        }
    }
}

// Each side's members in the order they played, for the order select; the
// watchers learn each one.
void OnlineMatchingImpl::RebuildOrdersForRematch(BattleProfile& profile)
{
    for (int side = 0; side < OnlineRematchData::kSideCount; ++side) {
        const auto s = static_cast<std::size_t>(side);
        for (const std::int32_t id : m_RematchData.m_Orders[s]) {
            if (id == OnlineRematchData::kNone) continue;
            for (const ReplayRecord::TeamEntry& entry : m_RematchData.m_Teams[s]) {
                if (entry.m_AvatarID != id) continue;
                const bool alternative = entry.m_FlgAlternativeColor != 0;
                profile.TeamAppendMember(side, id, entry.m_ColorVariation, false, alternative);
                DoPushWatchGame_SelectMember(side, id, entry.m_ColorVariation, false, alternative);
                break;
            }
        }
    }
}

bool OnlineMatchingImpl::DoReMatchCountDown()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    if (m_RematchCountdown == 0) return false;
    --m_RematchCountdown;
    return true;
}

OnlineStageId OnlineMatchingImpl::DoGetReMatch_StageId() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_RematchData.m_StageId;
}

BattleProfile& OnlineMatchingImpl::GetBattleProfile() const
{
    return m_BattleProfile != nullptr ? *m_BattleProfile : BattleProfile::GetInstance();
}

} // namespace application
