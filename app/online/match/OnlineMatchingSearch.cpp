// The room search of the match layer: the search procedure sends the
// search option as lobby filters, and the list's call result turns the
// listed lobbies into at most ten search results with their ping classes.

#include <algorithm>
#include <limits>
#include <optional>

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/RoomPingClass.h"
#include "app/online/transport/OnlinePlayAccount.h"
#include "app/onlinebase/LobbyDataKeys.h"
#include "app/onlinebase/OnlineAccountData.h"
#include "middleware/client/Client.h"
#include "middleware/client/lobby/LobbyRecords.h"

namespace application {

namespace {

using middleware::client::ClientMatchmaking;
using middleware::client::lobby::LobbyComparison;

constexpr std::int32_t Compare(LobbyComparison comparison) { return static_cast<std::int32_t>(comparison); }

// Rooms of friends: immediate friends and friends on a game server.
constexpr std::int32_t kFriendFlagsOfRooms = 0x14;

// The searcher's completion flag for a ranked search: 1 when its record's
// completion rate is too low, 0 otherwise; none while the account is not
// online with its record.
std::optional<std::int32_t> CompletionFlagOf(OnlinePlayAccount& account)
{
    if (account.GetStatus() != OnlinePlayAccount::kStatusOnline) return std::nullopt;
    const OnlineAccountData* record = account.GetPlayRecord();
    if (record == nullptr) return std::nullopt;
    return record->m_PlayRecord.BattleCompleteRate() ? 1 : 0;
}

// The option's filters, in the order the lobby service is asked; "any"
// values add none.
void AddSearchFilters(ClientMatchmaking& matchmaking, const RoomOption& option,
                      std::optional<std::int32_t> completionFlag)
{
    const auto filter = [&matchmaking](const char* key, std::int32_t value, LobbyComparison comparison) {
        matchmaking.AddRequestLobbyListNumericalFilter(key, value, Compare(comparison));
    };
    filter(LobbyDataKeys::kMatchingType, option.m_MatchingType, LobbyComparison::Equal);
    filter(LobbyDataKeys::kBetaVersion, LobbyDataKeys::kListedVersion, LobbyComparison::Equal);
    if (option.m_RoundTime != RoomOption::kRoundTimeAny) {
        filter(LobbyDataKeys::kPlayTime, option.m_RoundTime, LobbyComparison::Equal);
    }
    constexpr std::int32_t kVoiceAny = 2;
    if (option.m_VoiceChat != kVoiceAny) filter(LobbyDataKeys::kVoiceChat, option.m_VoiceChat, LobbyComparison::Equal);
    if (option.m_PlayerLevel != RoomOption::kPlayerLevelAny) {
        filter(LobbyDataKeys::kPlayerLevel, option.m_PlayerLevel, LobbyComparison::Equal);
    }
    if (option.m_NetLevel != RoomOption::kNetLevelAny) {
        filter(LobbyDataKeys::kNetLevel, option.m_NetLevel, LobbyComparison::EqualToOrLessThan);
    }
    if (option.m_MatchingType != RoomOption::kMatchingTypeRank) {
        matchmaking.AddRequestLobbyListDistanceFilter(ClientMatchmaking::kDistanceWorldwide);
    } else {
        constexpr std::int32_t kRegionWorldwide = 1;
        matchmaking.AddRequestLobbyListDistanceFilter(option.m_Region == kRegionWorldwide
                                                          ? ClientMatchmaking::kDistanceWorldwide
                                                          : ClientMatchmaking::kDistanceDefault);
        // Rooms whose creator wants players at least as reliable as this
        // one, and whose creator is as reliable as this one wants.
        if (completionFlag) {
            filter(LobbyDataKeys::kBattleCompletePreference, *completionFlag, LobbyComparison::EqualToOrGreaterThan);
        }
        filter(LobbyDataKeys::kBattleCompleteLevel, option.m_BattleComplete, LobbyComparison::EqualToOrLessThan);
    }
    if (option.m_VsMode != RoomOption::kVsModeAny) {
        filter(LobbyDataKeys::kVsMode, option.m_VsMode, LobbyComparison::Equal);
    }
    if (option.m_PeopleCapacity != RoomOption::kPeopleAny) {
        filter(LobbyDataKeys::kPeopleCapacity, option.m_PeopleCapacity, LobbyComparison::Equal);
    }
    if (option.m_RoundTime != RoomOption::kRoundTimeAny) {
        filter(LobbyDataKeys::kRoundTime, option.m_RoundTime, LobbyComparison::Equal);
    }
}

// Whether a room of this ping class passes the search's net level: "any"
// keeps every room, a level keeps the classes up to it, and a room
// without an estimate always passes.
bool PassesNetLevel(std::int32_t netLevel, const RoomSearchResult& result)
{
    if (netLevel == RoomOption::kNetLevelAny || result.m_PingMs == RoomSearchResult::kNoPing) return true;
    return result.m_Detail.m_DelayLevel <= netLevel;
}

// Turns a listed lobby into a search result.
struct ListedRoomReader {
    const LobbyDataReader& m_Reader;
    middleware::client::Client& m_Client;
    bool m_FlgFriendsOnlySearch = false;
    // The own ping location; none when the client has none yet.
    std::optional<middleware::client::PingLocation> m_Local;

    // None for a lobby without an owner, of another version, or of a
    // stranger when the room or the search is for friends only.
    std::optional<RoomSearchResult> Read(std::uint64_t lobbyId) const
    {
        const std::optional<std::uint64_t> owner = m_Reader.ReadUserId(lobbyId, LobbyDataKeys::kOwnerId);
        if (!owner || !m_Reader.IsListedVersion(lobbyId)) return std::nullopt;
        const bool friendsOnly = m_FlgFriendsOnlySearch || m_Reader.IsFriendsOnly(lobbyId);
        if (friendsOnly && !m_Client.Friends().HasFriend(*owner, kFriendFlagsOfRooms)) return std::nullopt;
        RoomSearchResult entry;
        entry.Init(RoomOption::kMatchingTypeNone);
        entry.m_Option = m_Reader.ReadListedOption(lobbyId);
        entry.m_LobbyId = lobbyId;
        entry.m_PingMs = RoomSearchResult::kNoPing;
        entry.m_Detail.m_DelayLevel = RoomPingClass::kNoEstimate;
        const std::int32_t ping = EstimatePing(lobbyId);
        if (ping > 0) {
            entry.m_PingMs = ping;
            entry.m_Detail.m_DelayLevel = RoomPingClass::FromPing(ping);
        }
        return entry;
    }

    // The estimate between the lobby's location and the own; 0 or less
    // when there is none.
    std::int32_t EstimatePing(std::uint64_t lobbyId) const
    {
        const std::string location = m_Reader.ReadLocation(lobbyId);
        middleware::client::ClientNetworkingUtils& utils = m_Client.NetworkingUtils();
        middleware::client::PingLocation remote;
        if (location.empty() || !m_Local || !utils.ParsePingLocationString(location.c_str(), remote)) return -1;
        return utils.EstimatePingTimeBetweenTwoLocations(remote, *m_Local);
    }
};

} // namespace

// ----- The search procedure ------------------------------------------------------------------------

OnlineMatchingImpl::Procedure OnlineMatchingImpl::ProcSearchRoom()
{
    switch (m_Room.m_AsyncState) {
    case OnlineMatchingRoomState::kAsyncRequested: break;
    // The list's call result ends the search.
    case OnlineMatchingRoomState::kAsyncWaiting: return Procedure::SearchRoom;
    default:
        m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
        m_Room.m_LastError = kErrorInvalid;
        return Procedure::Idle;
    }
    ClientMatchmaking& matchmaking = m_Client.Matchmaking();
    const RoomOption& option = m_Room.m_SearchOption;
    const bool ranked = option.m_MatchingType == RoomOption::kMatchingTypeRank;
    AddSearchFilters(matchmaking, option, ranked ? CompletionFlagOf(GetAccount()) : std::nullopt);
    // Setting the list's call result drops one still pending.
    m_LobbyMatchListResult->Set(matchmaking.RequestLobbyList(),
                                [this](const middleware::client::LobbyMatchList_t& result, bool ioFailure) {
                                    OnLobbyMatchList(result, ioFailure);
                                });
    m_Room.m_SearchResults.clear();
    m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncWaiting;
    return Procedure::SearchRoom;
}

// ----- The list's call result ----------------------------------------------------------------------

void OnlineMatchingImpl::OnLobbyMatchList(const middleware::client::LobbyMatchList_t& result, bool ioFailure)
{
    // Nobody waits for it any more, or a newer search was asked for and
    // its procedure has not run yet (it drops this list when it does).
    if (m_Room.m_AsyncState != OnlineMatchingRoomState::kAsyncWaiting) return;
    if (m_Procedure == Procedure::SearchRoom) m_Procedure = Procedure::Idle;
    if (ioFailure || result.m_nLobbiesMatching == 0) {
        m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
        m_Room.m_LastError = ioFailure ? kErrorInvalid : kErrorNoSuchRoom;
        return;
    }
    // The probes of the listed rooms are timed from here.
    Trace("RestartDelayMeasure");
    RestartRoundTripTimer();
    m_Room.m_LastError = kErrorNone;
    m_Room.m_SearchResults.clear();

    middleware::client::PingLocation local;
    const bool hasLocal = m_Client.NetworkingUtils().GetLocalPingLocation(local) >= 0.0f;
    const ListedRoomReader reader{m_LobbyData, m_Client, m_Room.m_SearchFriendsOnly,
                                  hasLocal ? std::optional(local) : std::nullopt};
    const auto count = static_cast<std::int32_t>(
        std::min<std::uint32_t>(result.m_nLobbiesMatching, std::numeric_limits<std::int32_t>::max()));
    for (std::int32_t i = 0; i < count && m_Room.m_SearchResults.size() < OnlineMatchingRoomState::kSearchResultLimit;
         ++i) {
        Trace("ReadListedLobby");
        std::optional<RoomSearchResult> listed = reader.Read(m_Client.Matchmaking().GetLobbyByIndex(i));
        if (!listed) continue;
        RoomSearchResult& entry = *listed;
        if (!PassesNetLevel(m_Room.m_SearchOption.m_NetLevel, entry)) continue;
        if (entry.m_PingMs != RoomSearchResult::kNoPing) {
            m_Room.m_SearchDelays[m_Room.m_SearchResults.size()] = entry.m_PingMs;
        }
        m_Room.m_SearchResults.push_back(std::move(entry));
    }
    m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
}

} // namespace application
