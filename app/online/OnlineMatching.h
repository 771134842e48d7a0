#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace application {

// A room's option record: the room's name and the options it was created
// with. A record nobody filled in is of matching type kMatchingTypeNone,
// which the menus read as "no room".
struct OnlineRoomOption {
    static constexpr std::int32_t kMatchingTypeRank = 0;
    static constexpr std::int32_t kMatchingTypeNone = 3;
    // Option values meaning "any".
    static constexpr std::int32_t kPlayTimeAny = 4;
    static constexpr std::int32_t kNetLevelAny = 4;
    static constexpr std::int32_t kCapacityAny = 8;

    // The round-time (play-time) option of the room: 0, 2 and 3 choose 45,
    // 75 and 99 seconds, any other value (1, and 4 for "any") 60.
    std::int32_t m_RoundTime = 1;
    std::string m_RoomName;
    std::int32_t m_MatchingType = kMatchingTypeNone;
    std::int32_t m_PlayerLevel = 2;
    std::int32_t m_NetLevel = kNetLevelAny;
    std::int32_t m_VoiceChat = 2;
    std::int32_t m_VsMode = 2;
    std::int32_t m_CharacterMode = 2;
    // 0 to 7 for rooms of 2 to 9 players; 8 for "any".
    std::int32_t m_PeopleCapacity = 0;
    std::int32_t m_PeopleNumber = 0;

    static int GetRoundTimeSeconds(std::int32_t option) noexcept;
    int GetRoundTimeSeconds() const noexcept { return GetRoundTimeSeconds(m_RoundTime); }
    // The capacity option as players (2 to 9); 0 for "any" and any other
    // value.
    int GetCapacity() const noexcept;
};

// What a room search tells of a room beyond its options: its creator.
struct OnlineRoomSearchDetail {
    std::string m_CreatorName;
    std::int32_t m_DelayLevel = 0;
    std::uint16_t m_RankIcon = 0;
    std::uint16_t m_PlayerIcon = 0;
};

// A room member's online record as the members of the room exchange it.
// The player's name is 64 bytes, NUL-padded; a name without NUL fills all
// 64. The empty record has an empty name and zero everywhere.
struct OnlineMemberInfo {
    static constexpr int kNameSize = 64;
    static constexpr int kOwnerTeamSize = 3;

    std::uint32_t m_PlayerSkillPoint = 0;
    // Rank experience in the low 32 bits, the rank icon in the high 32.
    std::uint64_t m_RankPair = 0;
    // Best-character points in the low 32 bits, its icon in the high 32.
    std::uint64_t m_BestCharPair = 0;
    std::int32_t m_RankMatchWin = 0;
    std::int32_t m_RankMatchLose = 0;
    std::int32_t m_MostConsecutiveWins = 0;
    // Battles counted for the completion rate, and those played to the end.
    std::uint32_t m_BattleCount = 0;
    std::uint32_t m_BattleCompleteCount = 0;
    // The last ten results, two bits each, the latest in the lowest bits.
    std::uint32_t m_BattleRecordPastTen = 0;
    std::int32_t m_PlayerMatchWin = 0;
    std::int32_t m_PlayerMatchLose = 0;
    std::int64_t m_PlayerSkillPointTotal = 0;
    std::int64_t m_RankPointTotal = 0;
    std::int32_t m_RankUpValue = 0;
    std::uint8_t m_FlgLevelUp = 0;
    std::array<char, kNameSize> m_PlayerName{};
    std::int32_t m_RoomInWin = 0;
    std::int32_t m_RoomInLose = 0;
    std::uint32_t m_NetLevel = 0;
    std::uint16_t m_PlayerIcon = 0;
    std::uint8_t m_PlayerMessageId = 0;
    std::array<std::int8_t, kOwnerTeamSize> m_OwnerTeamIcons{};
    std::uint16_t m_MeasuredDelay = 0;

    // The name up to its first NUL.
    std::string GetPlayerName() const;
    // Sets the name, cut to 64 bytes.
    void SetPlayerName(const std::string& name);
};

// One entry of a registered online team; an empty entry has character -1.
struct OnlineTeamMember {
    std::int32_t m_AvatarID = -1;
    std::int32_t m_Color = 0;
    bool m_FlgAlternativeColor = false;

    bool operator==(const OnlineTeamMember&) const = default;
};

using OnlineTeamEntries = std::array<OnlineTeamMember, 3>;

// A custom colour set: 24 colour values (0 to 31) and the alternative-colour
// flag.
struct OnlineCustomColor {
    static constexpr int kValueCount = 24;
    static constexpr int kPackedSize = 16;

    std::array<std::uint32_t, kValueCount> m_Values{};
    bool m_FlgAlternative = false;

    bool operator==(const OnlineCustomColor&) const = default;
};

// Unpacks a 16-byte custom colour set: 24 values of 5 bits, least
// significant bits first, then the alternative flag in bit 7 of byte 15.
OnlineCustomColor UnpackCustomizeColorBytes(const std::array<std::uint8_t, OnlineCustomColor::kPackedSize>& packed);

// The online match layer as the frame loop, start-up, shutdown, the battle
// and the menus use it. Queries are answered on the game thread; the battle takes
// IsSyncWaiting, IsRollingBack, GetSyncFrame and GetConfirmedFrame as inputs
// of its simulation, so they come from here and from nowhere else.
class OnlineMatching {
public:
    static constexpr int kWatchGameRoundCount = 5;
    static constexpr int kMemberSlotCount = 9;

    virtual ~OnlineMatching() = default;

    // True while a watched (spectated) game runs; only then does the frame
    // loop run catch-up passes.
    virtual bool IsWatchGameRunning() const = 0;

    // True when the match layer lets frames be skipped even though the owner
    // settings ask for a fixed frame rate.
    virtual bool IsFrameSkipAllowed() const = 0;

    // Called once by the main thread after the window has closed.
    virtual void OnMainLoopEnd() = 0;

    // Shutdown operations, called in this order.
    virtual void StopNetworkThread() = 0;
    virtual void LeaveLobbyIfJoined() = 0;
    virtual void ResetPeerTable() = 0;
    virtual void Disconnect(std::uint64_t steamId, int flag) = 0;

    // --- Room and game state -------------------------------------------------
    // An asynchronous lobby request is under way.
    virtual bool IsBusy() const = 0;
    // Occupied member entries of the current room, 0 to 9.
    virtual int GetRoomMemberCount() const = 0;
    // The room's game has started.
    virtual bool IsInGame() const = 0;
    // The room's game is synchronised and the rollback synchroniser runs.
    virtual bool IsGameSyncRunning() const = 0;
    // The synchroniser waits for the peer.
    virtual bool IsSyncWaiting() const = 0;
    // The synchroniser is re-simulating frames.
    virtual bool IsRollingBack() const = 0;
    // The frame the synchroniser simulates.
    virtual std::int32_t GetSyncFrame() const = 0;
    // The last frame both peers confirmed; -1 when there is none.
    virtual std::int32_t GetConfirmedFrame() const = 0;
    // The room's matching type ("matching_type") is 0: a ranked match room,
    // whose two fighters are members 1 and 2.
    virtual bool IsRankMatchRoom() const = 0;
    // Spectating an online game has started.
    virtual bool IsWatchGameStart() const = 0;
    // The FILETIME that the scripts stored as permission to upload the
    // last match's replay ("MatchSetReplayUploadPermit"); 0 when none was
    // stored, as always offline.
    virtual std::uint64_t GetReplayUploadPermitTime() const { return 0; }

    // The pair of member numbers (counted from 1) of a lobby match: index 0
    // to 3 the match list's entries, 4 the match this program plays or
    // watches; false, the pair unchanged, for another index. Offline there
    // is no match: 0 and 0.
    virtual bool GetMatchId(int index, std::int32_t& first, std::int32_t& second) const;
    // The member record of room slot 0 to 8 (slot 0 is the host); offline,
    // and for another slot, the empty record.
    virtual OnlineMemberInfo GetMemberInfo(int /*slot*/) const { return {}; }
    // The local player's own record: the one the menus show outside a room
    // (GetOwnPlayerInfo), and the room's record of the local slot inside
    // one.
    virtual OnlineMemberInfo GetLocalMemberInfo() const { return GetOwnPlayerInfo(); }
    // The layer's own record of the local player, kept outside any room.
    virtual OnlineMemberInfo GetOwnPlayerInfo() const { return {}; }
    // The local player owns the current room; never offline.
    virtual bool IsHost() const { return false; }
    // Members of a platform party; this platform has none.
    virtual int GetActivePartyMemberCount() const { return 0; }
    // Whether the local player (or, with false, the others) talks on voice
    // chat; this platform has no voice chat.
    virtual bool GetVoiceChatState(bool /*local*/) const { return false; }

    // --- Room options ----------------------------------------------------------
    // The layer's own option record.
    virtual OnlineRoomOption GetRoomOption() const = 0;
    virtual OnlineRoomOption GetJoinedRoomOption() const = 0;
    virtual int GetSearchResultCount() const = 0;
    // The option record of search result index; the layer's own record for
    // an index it has no result for.
    virtual OnlineRoomOption GetSearchResult(int index) const = 0;
    // The detail of search result index; the layer's own detail record
    // (GetOwnSearchDetail) for an index it has no result for.
    virtual OnlineRoomSearchDetail GetSearchResultDetail(int /*index*/) const { return GetOwnSearchDetail(); }
    // The layer's own detail record, answered when no search result applies.
    virtual OnlineRoomSearchDetail GetOwnSearchDetail() const { return {}; }

    // --- The peer's data -------------------------------------------------------
    // The peer's custom colour set (0 to 4) of a character (0 to 37); an
    // empty set outside those ranges.
    virtual OnlineCustomColor UnpackCustomizeColor(int character, int set) const = 0;
    // The peer's registered team.
    virtual OnlineTeamEntries UnpackTeamEntries() const = 0;
    // The custom colour set (0 to 4) of a character that side `side` of a
    // spectated match shows, as the peers sent it; an empty set for a side
    // above 1, outside those ranges, and offline, where nothing is received.
    virtual OnlineCustomColor GetPeerCustomizeColor(int /*side*/, int /*character*/, int /*set*/) const { return {}; }

    // --- Watch game --------------------------------------------------------------
    // A watched game is being asked for: the socket layer then keeps its
    // expected sequence when a connection reply arrives. The layer reads the
    // online stack's flag, which the match layer keeps in step with this
    // answer; offline nothing is asked for.
    virtual bool IsWatchGameRequested() const { return false; }
    // Frames of a round (0 to 4) received from the watched game; 0 outside.
    virtual int GetWatchGameConfirmFrame(int round) const = 0;
    // The watched round's final frame count, 0 until it arrived or outside.
    virtual int GetWatchGameLastFrame(int round) const = 0;
    // The watched match's round count, 0 until it is known (always
    // offline).
    virtual int GetWatchGameFinalRound() const { return 0; }
    // 0 until watch-game data was first set up, 1 while it is set up, -1
    // after it was torn down; 0 offline.
    virtual int GetWatchGameState() const { return 0; }
    virtual void WatchGamePushOperation(int side, std::uint32_t operation) = 0;
    virtual void WatchGameDropOperations(int side, int count) = 0;
    virtual OnlineCustomColor WatchGameGetCustomColor(int side, int character, int set) const = 0;
    virtual void WatchGamePushSelectMember(int side, int character, int color, bool colorUndecided,
                                           bool alternativeColor) = 0;
    // Appends the side's first pending member to the watched team; false
    // when none is pending.
    virtual bool WatchGameTeamAppendMember(int side) = 0;
    // -1 for an empty record, 0 for a side other than 0 and 1 or an index
    // above 2.
    virtual int WatchGameGetTeamMemberAvatarID(int side, int index) const = 0;
    // {-1, 0, false} for a side above 1 or an index above 2.
    virtual OnlineTeamMember WatchGameGetRegisteredTeamMember(int side, int index) const = 0;
};

// The match layer the game asks: the program's OnlineMatchingImpl, or the one
// a test has put in its place.
OnlineMatching& GetOnlineMatching();

// Puts another match layer in place of the program's while it lives (tests);
// the one before it comes back afterwards. Game thread only.
class ScopedOnlineMatching {
public:
    explicit ScopedOnlineMatching(OnlineMatching& matching);
    ~ScopedOnlineMatching();
    ScopedOnlineMatching(const ScopedOnlineMatching&) = delete;
    ScopedOnlineMatching& operator=(const ScopedOnlineMatching&) = delete;

private:
    OnlineMatching* m_Previous;
};

// True while this program sits in an online room: the room has members and
// it is not a matching-type-0 room with a request still under way. With
// IsInGame it means an online game in play.
bool IsInOnlineRoom(const OnlineMatching& matching);
bool IsInOnlineRoom();

// The option record that room index stands for: the layer's own record
// (GetRoomOption) while a request is under way; in a room, the room's own
// record for index 0 and the layer's for any other; outside a room, search
// result index when there is one (a negative index never is), else the
// layer's record.
OnlineRoomOption FindRoomOption(const OnlineMatching& matching, int index);

// The record of room member slot (0 is the host) while in a room, the local
// player's record (GetLocalMemberInfo) for a slot outside 0 to 8; outside a
// room the local player's own record (GetOwnPlayerInfo), whatever the slot.
OnlineMemberInfo FindMemberInfo(const OnlineMatching& matching, int slot);

// True in a frame that the rollback synchroniser spends waiting for the
// peer's input (in a room, with the game sync running): battle routines that
// count frames leave such a frame out.
bool IsOnlineSyncWaitFrame(const OnlineMatching& matching);
bool IsOnlineSyncWaitFrame();

// True while the rollback synchroniser re-simulates frames, under the same
// conditions (in a room, with the game sync running): the replay's key
// recording then takes only the frames inside its window.
bool IsOnlineRollingBack(const OnlineMatching& matching);
bool IsOnlineRollingBack();

} // namespace application
