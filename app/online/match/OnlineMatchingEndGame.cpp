// The booking of a finished online game: both players' records, the room's
// results, the progress record and the readiness for the next game.

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>

#include "app/battle/profile/BattleProfile.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/services/SteamLeaderboardDetails.h"
#include "app/online/services/SteamScoreUploader.h"
#include "app/online/services/SteamStats.h"
#include "app/online/transport/OnlinePlayAccount.h"
#include "app/onlinebase/GamePlayerData.h"
#include "app/onlinebase/LobbyDataKeys.h"
#include "app/onlinebase/OnlineGameBooking.h"
#include "app/progress/GameProgress.h"
#include "app/save/OwnerSetting.h"
#include "middleware/client/Client.h"

namespace application {

namespace {

using middleware::client::ClientCallbacks;

// The leaderboards a ranked game's scores go to.
constexpr int kBoardPlayerRank = SteamLeaderboardDetails::kBoardPlayerRank;
constexpr int kBoardTotalWins = SteamLeaderboardDetails::kBoardTotalWins;
constexpr int kBoardMonthlyWins = SteamLeaderboardDetails::kBoardMonthlyWins;

} // namespace

void OnlineMatchingImpl::DoEndGame(int /*gameResult*/)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    BattleProfile& profile = m_BattleProfile != nullptr ? *m_BattleProfile : BattleProfile::GetInstance();
    OnlineGameResults results;
    if (!BuildGameResults(profile, GetLocalPlayerSide(), GetGameRules(), results)) return;
    DoEndGame(results);
}

void OnlineMatchingImpl::DoEndGame(const OnlineGameResults& results)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    const OnlineGameResult& local = results[0];
    const OnlineGameResult& peer = results[1];
    // Without a signed-in account there is nothing of the own to book.
    OnlineAccountData* account = GetAccount().GetPlayRecord();
    const bool ranked = IsRankMatchRoom();

    Trace("endgame:characters");
    if (account != nullptr) OnlineGameBooking::BookLocalCharacters(*account, local);

    Trace("endgame:peer-best-character");
    BookPeerBestCharacter(peer);

    Trace("endgame:records");
    OnlinePlayRecord& peerRecord = GetPeerMemberInfo().m_PlayRecord;
    if (account != nullptr) {
        const OnlinePlayRecord::TeamCharacters team = OwnerSetting::GetInstance().GetOnlineTeamCharacters();
        OnlineGameBooking::BookResults(account->m_PlayRecord, peerRecord, results, ranked, team);
        if (ranked) {
            const OnlinePlayRecord& own = account->m_PlayRecord;
            UploadScore(kBoardPlayerRank, own.m_RankPoints, local);
            UploadScore(kBoardTotalWins, own.m_RankWins, local);
            // The monthly upload reports its rank into the permission
            // value, which the replay upload wait reads from now on.
            m_Room.m_ReplayUploadPermission = 0;
            UploadScore(kBoardMonthlyWins, own.m_MonthlyRankWins, local, &m_Room.m_ReplayUploadPermission);
            m_ReplayUploadWait = 1;
            // This game's replay is a new question: the scripts' answer for
            // the one before no longer holds.
            m_Room.m_ReplayUploadPermit = 0;
            m_Room.m_ReplayUploadPermitTime = 0;
        }
    }

    // The game ended: the stake stays taken and the quit counted at its
    // start is taken back.
    Trace("endgame:stake");
    m_EntryStake = 0;
    m_FlgEntryStakeOutstanding = false;
    if (account != nullptr) account->m_QuitCount = std::max(account->m_QuitCount - 1, 0);

    Trace("endgame:own-record");
    if (account != nullptr) LocalMember().m_PlayRecord = account->m_PlayRecord;

    Trace("endgame:room-results");
    BookRoomResults(results);
    // The opponent learns that this side booked the game.
    SendMatchPlayerEndGame();

    Trace("endgame:progress");
    BookProgress(account, local);

    Trace("endgame:statistics");
    StoreAllStatistics();
    GameProgress& progress = m_Progress != nullptr ? *m_Progress : GameProgress::GetInstance();
    progress.Save();

    Trace("endgame:rematch");
    m_FlgLocalBattleReady = false;
    m_FlgPeerBattleReady = false;
    m_RematchChoices = {-1, -1};
    RebuildRematchData();

    Trace("endgame:readiness");
    SetInGameLocked(false);
    // The agreement was this game's: a lobby match's next game (its
    // rematch) begins with a readiness handshake of its own.
    m_Members.m_StartAgreed = false;
    OnlineMemberInfo& own = LocalMember();
    if (own.m_ReadyState > OnlineMemberInfo::kReadyWait) {
        own.m_ReadyState = OnlineMemberInfo::kReadyWait;
        SetLobbyMemberData(MemberDataKeys::kGamePlay, MemberDataKeys::kGamePlayWait);
    }
    ResetPeerSessionState();
    OnlineMemberInfo& other = GetPeerMemberInfo();
    other.m_ReadyState = OnlineMemberInfo::kReadyWait;
    own.m_ReadyState = OnlineMemberInfo::kReadyWait;
    other.m_RematchState = OnlineMemberInfo::kRematchNone;
    own.m_RematchState = OnlineMemberInfo::kRematchNone;
}

OnlineGameRules OnlineMatchingImpl::GetGameRules() const
{
    const RoomOption option = FindRoomOption(*this, 0);
    return {option.m_MatchingType == RoomOption::kMatchingTypeRank, option.m_VsMode};
}

OnlinePlayAccount& OnlineMatchingImpl::GetAccount() const
{
    return m_Account != nullptr ? *m_Account : OnlinePlayAccount::GetInstance();
}

// The peer's character points as its game player data carried them; none
// when no data arrived.
void OnlineMatchingImpl::BookPeerBestCharacter(const OnlineGameResult& peerResult)
{
    OnlineGameBooking::CharacterPoints sent{};
    const std::span<const std::uint8_t> block = GetPeerGamePlayerData();
    const std::optional<GamePlayerData> data = block.empty() ? std::nullopt : GamePlayerData::Read(block);
    if (data) {
        for (std::size_t i = 0; i < sent.size(); ++i) {
            sent[i] = static_cast<std::int64_t>(std::min<std::uint64_t>(data->m_CharacterPoints[i], OnlinePlayRecord::kMaxPoint));
        }
    }
    OnlineGameBooking::BookPeerBestCharacter(GetPeerMemberInfo().m_PlayRecord, sent, peerResult);
}

void OnlineMatchingImpl::BookRoomResults(const OnlineGameResults& results)
{
    const auto count = [](OnlineMemberInfo& member, std::int32_t result) {
        if (result == OnlineGameResult::kResultWin) ++member.m_RoomInWin;
        if (result == OnlineGameResult::kResultLoss) ++member.m_RoomInLose;
    };
    count(LocalMember(), results[0].m_Result);
    count(GetPeerMemberInfo(), results[1].m_Result);
    m_Room.m_LastGameResult = results[0].m_Result;
}

// The progress record copies the account's record, then takes the counters
// of the local team's characters, which the account gathers only until then.
void OnlineMatchingImpl::BookProgress(OnlineAccountData* account, const OnlineGameResult& local)
{
    GameProgress& progress = m_Progress != nullptr ? *m_Progress : GameProgress::GetInstance();
    progress.UpdateOnlineRecord();
    if (account == nullptr) return;
    for (const std::int32_t character : local.m_TeamCharacters) {
        OnlinePlayAvatarPoint* record = account->FindCharacter(character);
        if (record == nullptr) continue;
        progress.MergeCharacterOnlineCounts(character, *record);
        record->m_ActionCount.fill(0);
    }
}

void OnlineMatchingImpl::SetScoreUploaderForTesting(SteamScoreUploader* uploader)
{
    if (m_UsedScoreUploader != nullptr) m_UsedScoreUploader->ForgetRankDestination(&m_Room.m_ReplayUploadPermission);
    m_UsedScoreUploader = nullptr;
    m_ScoreUploader = uploader;
}

SteamScoreUploader& OnlineMatchingImpl::GetScoreUploader()
{
    if (m_UsedScoreUploader == nullptr) {
        m_UsedScoreUploader = m_ScoreUploader != nullptr ? m_ScoreUploader : &SteamScoreUploader::GetInstance();
    }
    return *m_UsedScoreUploader;
}

// Value: the owner's online icon; details: the local team's three members.
void OnlineMatchingImpl::UploadScore(int board, std::int64_t score, const OnlineGameResult& local, std::int32_t* rank)
{
    // The trace name is written into a buffer on the stack: scores are
    // uploaded whether or not a test traces, so the name costs no allocation.
    std::array<char, 32> name{};
    std::snprintf(name.data(), name.size(), "UploadScore %d", board);
    Trace(name.data());
    SteamScoreUploader& uploader = GetScoreUploader();
    const SteamScoreUploader::CallerDetails details = {local.m_TeamCharacters[0], local.m_TeamCharacters[1],
                                                       local.m_TeamCharacters[2]};
    const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        score, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    uploader.UploadScore(uploader.GetLeaderboards().GetHandle(board), clamped,
                         static_cast<std::int32_t>(OwnerSetting::GetInstance().GetOnlineIcon()), details,
                         SteamScoreUploader::kKindRanked, rank);
}

void OnlineMatchingImpl::StoreAllStatistics()
{
    Trace("StoreAll");
    SteamStats::GetInstance().StoreAll(GetAccount().GetPlayRecord());
}

} // namespace application
