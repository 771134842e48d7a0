#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace application {

// A room's option record as the battle reads it.
struct OnlineRoomOption {
    // The round-time option of the room: 0, 2 and 3 choose 45, 75 and 99
    // seconds, any other value 60.
    std::int32_t m_RoundTime = 1;

    static int GetRoundTimeSeconds(std::int32_t option) noexcept;
    int GetRoundTimeSeconds() const noexcept { return GetRoundTimeSeconds(m_RoundTime); }
};

// A room member's record as the replay reads it: the player's name, 64
// bytes, NUL-padded; a name without NUL fills all 64. The empty record has
// an empty name.
struct OnlineMemberInfo {
    static constexpr int kNameSize = 64;

    std::array<char, kNameSize> m_PlayerName{};

    // The name up to its first NUL.
    std::string GetPlayerName() const;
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

// The online match layer as the frame loop, start-up, shutdown and the battle
// use it. Queries are answered on the game thread; the battle takes
// IsSyncWaiting, IsRollingBack, GetSyncFrame and GetConfirmedFrame as inputs
// of its simulation, so they come from here and from nowhere else.
class OnlineMatching {
public:
    static constexpr int kWatchGameRoundCount = 5;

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

    // --- Room options ----------------------------------------------------------
    // The layer's own option record.
    virtual OnlineRoomOption GetRoomOption() const = 0;
    virtual OnlineRoomOption GetJoinedRoomOption() const = 0;
    virtual int GetSearchResultCount() const = 0;
    // The option record of search result index; the layer's own record for
    // an index it has no result for.
    virtual OnlineRoomOption GetSearchResult(int index) const = 0;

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
