/*
 * Plays the online match layer from public fields: getters read them, while most orders only
 * append their arguments to a vector or raise a count. A test sets the answers, runs the code
 * under test, then checks the records. An order seldom changes a later answer; the play speed and
 * the select scene pause are exceptions, since their setters write what their getters read. Lobby
 * entries and the peer's game player data are held as packed bytes or encoded into them, so
 * callers decode them as they would real ones. The object installs itself through its last member
 * and stays reachable for as long as it lives.
 */
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/onlinebase/OnlineMatching.h"

namespace tarn_test {

// A scripted match layer: every query answers what the test set, and while
// it lives it stands in for the program's (GetOnlineMatching, IsInOnlineRoom,
// IsOnlineSyncWaitFrame). Operations it does not script keep the
// interface's answers. StepSyncFrame advances the synchroniser one frame,
// the confirmed frame trailing by m_ConfirmLag. The watch-game operations are
// recorded.
class FakeOnlineMatching final : public application::OnlineMatching {
public:
    using RoomOption = application::RoomOption;
    using RoomSearchDetail = application::RoomSearchDetail;
    using RoomSearchResult = application::RoomSearchResult;
    using CustomizeColor = application::CustomizeColor;
    using GamePlayerData = application::GamePlayerData;
    using OnlineTeamEntries = application::OnlineTeamEntries;
    using OnlineTeamEntry = application::OnlineTeamEntry;

    // Puts the fake in a two-member room whose synchronised game runs.
    void EnterSyncedGame()
    {
        // The frame counters, host flag and member index keep their values, so a test that needs
        // others sets them itself.
        m_RoomMemberCount = 2;
        m_FlgInGame = true;
        m_FlgGameSyncRunning = true;
    }

    // The confirmed frame is m_SyncFrame less m_ConfirmLag, held at -1 or above, its value before
    // any step. With a lag of 3, the first step gives frame 1 and 1 - 3 = -2, raised to -1; the
    // fourth gives frame 4 and confirmed frame 1. A changed lag shows only after the next step,
    // and a larger one can move the confirmed frame back.
    void StepSyncFrame()
    {
        ++m_SyncFrame;
        m_ConfirmedFrame = m_SyncFrame - m_ConfirmLag < -1 ? -1 : m_SyncFrame - m_ConfirmLag;
    }

    bool IsFrameSkipAllowed() const override { return false; }

    bool IsBusy() const override { return m_FlgBusy; }
    int GetRoomMemberCount() const override { return m_RoomMemberCount; }
    int GetLocalMemberIndex() const override { return m_LocalMemberIndex; }
    bool IsInGame() const override { return m_FlgInGame; }
    bool IsGameSyncRunning() const override { return m_FlgGameSyncRunning; }
    bool IsSyncWaitFrame() const override { return m_FlgSyncWaitFrame; }
    bool IsRollingBack() const override { return m_FlgRollingBack; }
    std::int32_t GetSyncFrameCount() const override { return m_SyncFrame; }
    std::int32_t GetSyncConfirmedFrame() const override { return m_ConfirmedFrame; }
    bool IsRankMatchRoom() const override { return m_FlgRankMatchRoom; }
    bool IsWatchGameStart() const override { return m_FlgWatchGameStart; }
    std::uint64_t GetReplayUploadPermitTime() const override { return m_ReplayUploadPermitTime; }
    // Neither this nor DoLeaveRoom touches m_FlgInGame or m_RoomMemberCount: the fake stays in its
    // game and room until the test changes those fields.
    void DoEndGame(int gameResult) override { m_EndGameResults.push_back(gameResult); }
    void DoLeaveRoom() override { ++m_LeaveRoomCount; }
    // Records the option with the leaves made before it.
    void DoCreateRoom(const RoomOption& option) override { m_CreatedRooms.push_back({option, m_LeaveRoomCount}); }
    bool IsGamePlayerDataExchanged() const override { return m_FlgGamePlayerDataExchanged; }
    void DoSendGamePlayerData(std::span<const std::uint8_t> ownData, std::span<std::uint8_t> reply) override
    {
        // The own bytes are copied, since the span may not outlast the call. Of the reply buffer
        // just the address and size are kept; nothing is written to it, so a test that wants a
        // reply fills it itself.
        m_SentGamePlayerData.push_back({{ownData.begin(), ownData.end()}, reply.data(), reply.size()});
    }

    // Answers indices 0 to 4; for others it returns false and leaves first and second untouched.
    // Each index gives the one m_MatchMembers pair unless m_FlgMatchIdPairs is set, which gives
    // each index its own pair.
    bool GetMatchId(int index, std::int32_t& first, std::int32_t& second) const override
    {
        if (index < 0 || index > 4) return false;
        if (m_FlgMatchIdPairs) return GetMatchIdPair(index, first, second);
        first = m_MatchMembers.first;
        second = m_MatchMembers.second;
        return true;
    }
    application::OnlineMemberInfo GetMemberInfo(int slot) const override
    {
        // A slot outside 0 to 8 gives a default record instead of failing.
        if (slot < 0 || slot >= static_cast<int>(m_MemberInfo.size())) return {};
        return m_MemberInfo[static_cast<std::size_t>(slot)];
    }
    // Gives the member of a slot a name (cut to 64 bytes).
    void SetMemberName(int slot, const std::string& name)
    {
        m_MemberInfo[static_cast<std::size_t>(slot)].SetPlayerName(name);
    }
    bool IsHost() const override { return m_FlgHost; }

    RoomOption GetRoomOption() const override { return m_RoomOption; }
    int GetSearchResultCount() const override { return static_cast<int>(m_SearchResults.size()); }
    // Joins two vectors by index, and the option vector alone sets the count. The details may be
    // fewer: with 3 options and 1 detail, result 2 has its own option and a default detail.
    RoomSearchResult GetSearchResult(int index) const override
    {
        if (index < 0 || index >= GetSearchResultCount()) return {};
        RoomSearchResult result;
        result.m_Option = m_SearchResults[static_cast<std::size_t>(index)];
        result.m_Detail = GetSearchResultDetail(index);
        return result;
    }
    RoomSearchDetail GetSearchResultDetail(int index) const override
    {
        if (index < 0 || index >= static_cast<int>(m_SearchDetails.size())) return {};
        return m_SearchDetails[static_cast<std::size_t>(index)];
    }

    // Empty until the peer has data. Otherwise the span views the fake's own array, so later edits
    // show through it and it must not outlive the fake.
    std::span<const std::uint8_t> GetPeerGamePlayerData() const override
    {
        if (!m_FlgPeerGamePlayerData) return {};
        return m_PeerGamePlayerData;
    }
    // Puts a colour set or a team entry into the peer's game player data,
    // packed as the peer sends them.
    void SetPeerCustomizeColor(int character, int set, const CustomizeColor& color)
    {
        // Character and set index the colour table directly, so both must lie within it.
        EditPeerGamePlayerData([&](GamePlayerData& data) {
            data.m_Colors[static_cast<std::size_t>(character)][static_cast<std::size_t>(set)] =
                application::PackCustomizeColor(color);
        });
    }
    void SetPeerTeamEntry(int index, const OnlineTeamEntry& entry)
    {
        EditPeerGamePlayerData([&](GamePlayerData& data) {
            // The team is stored packed as a whole, so changing one entry means unpacking all of
            // them, replacing one and packing again.
            OnlineTeamEntries team = application::UnpackTeamEntries(data.m_Team);
            team[static_cast<std::size_t>(index)] = entry;
            data.m_Team = application::PackTeamEntries(team);
        });
    }

    int GetWatchGameConfirmFrame(int round) const override { return WatchRound(m_WatchGameConfirmFrames, round); }
    int GetWatchGameLastFrame(int round) const override { return WatchRound(m_WatchGameLastFrames, round); }
    int GetWatchGameFinalRound() const override { return m_WatchGameFinalRound; }
    int GetWatchGameState() const override { return m_WatchGameState; }
    void DoPushWatchGameFrames(int side, std::uint32_t operation) override
    {
        m_PushedOperations.emplace_back(side, operation);
    }
    int DoPopWatchGameFrames(int side, int count) override
    {
        // Reports the full count as dropped, but m_PushedOperations is not shortened: it keeps
        // each operation pushed since the start.
        m_DroppedOperations.emplace_back(side, count);
        return count;
    }
    CustomizeColor GetWatchGameCustomizeColor(int /*side*/, int character, int set) const override
    {
        // The side is ignored, so both sides give the same colour for a character and set.
        return GetPeerCustomizeColor(character, set);
    }
    bool DoPushWatchGame_SelectMember(int side, int character, int color, bool /*colorUndecided*/,
                                      bool alternativeColor) override
    {
        // colorUndecided is left out of the record, so a test cannot see it here.
        m_PushedSelectMembers.push_back({side, {character, color, alternativeColor}});
        return true;
    }
    bool DoWatchGame_TeamAppendMember(int side) override
    {
        // m_WatchGameTeams does not grow with this call; the test fills the teams and picks the
        // answer itself.
        m_AppendedSides.push_back(side);
        return m_FlgWatchGameMemberPending;
    }
    // Sides 0 and 1 with places 0 to 2 are answered from the table GetWatchGameTeamEntry reads, so
    // the two agree; anything else gives 0.
    int DoWatchGame_GetTeamMemberAvatarID(int side, int index) const override
    {
        if (side < 0 || side > 1 || index < 0 || index > 2) return 0;
        return m_WatchGameTeams[static_cast<std::size_t>(side)][static_cast<std::size_t>(index)].m_AvatarID;
    }
    OnlineTeamEntry GetWatchGameTeamEntry(int side, int index) const override
    {
        if (side < 0 || side > 1 || index < 0 || index > 2) return {};
        return m_WatchGameTeams[static_cast<std::size_t>(side)][static_cast<std::size_t>(index)];
    }

    // Lobby screens: the header, the status entries (encoded as the layer
    // does), the two-person flag, a player having left and the notice.
    struct LobbyStatus {
        bool m_FlgOwner = false;
        std::int32_t m_LobbyState = 0;
        std::int32_t m_Opponent = 0;
        std::int32_t m_MatchNo = 0;
    };
    bool GetLobbyMatchInfo(application::OnlineLobbyMatchInfo& info) const override
    {
        info = m_LobbyMatchInfo;
        return true;
    }
    bool GetLobbyMatchEntry(int slot, application::OnlineLobbyMatchEntry& entry) const override
    {
        // Slots run from 0 to 8; for any other, the caller's entry is left as it was.
        if (slot < 0 || slot >= static_cast<int>(m_LobbyStatus.size())) return false;
        const LobbyStatus& status = m_LobbyStatus[static_cast<std::size_t>(slot)];
        // Cleared first, so that a caller reusing one entry for several slots finds no bytes from
        // the slot before.
        entry = {};
        entry.m_Bytes[1] = status.m_FlgOwner ? 1 : 0;
        // The three values go to bytes 4, 8 and 12, four bytes each, lowest byte first. An
        // m_Opponent of 258 is value k = 1, so bytes 8 to 11 become 2, 1, 0, 0; a value of -1
        // becomes four bytes of 255.
        const std::array<std::int32_t, 3> values{status.m_LobbyState, status.m_Opponent, status.m_MatchNo};
        for (std::size_t k = 0; k < values.size(); ++k) {
            for (std::size_t b = 0; b < 4; ++b) {
                entry.m_Bytes[4 + 4 * k + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(values[k]) >> (8 * b));
            }
        }
        return true;
    }
    bool IsLobbyTwoPeople() const override { return m_FlgLobbyTwoPeople; }
    bool IsLobbyMatchRoomMemberLeft() const override { return m_FlgLobbyMatchMemberLeft; }
    // The notice is not used up: each call returns it again until the test clears it.
    std::string DoUpdateInLobbyMatchUIContents() override { return m_LobbyNotice; }
    int GetWatchGameLiveDelay() const override { return m_WatchGameLiveDelay; }

    // Lobby matches, rematches and the watched match's controls: scripted
    // answers and recorded calls.
    bool GetMatchIdPair(int index, std::int32_t& first, std::int32_t& second) const
    {
        // The index must be 0 to 4; GetMatchId checks that before it calls here.
        first = m_MatchIdPairs[static_cast<std::size_t>(index)].first;
        second = m_MatchIdPairs[static_cast<std::size_t>(index)].second;
        return true;
    }
    bool DoMatchLobbyStart(int a, int b) override
    {
        // Lobby orders of different kinds share one list of texts, so a test can check their
        // order: DoMatchLobbyStart(1, 2) followed by DoLobbyMatchEnd leaves "start 1 2" and then
        // "end".
        m_LobbyCalls.push_back("start " + std::to_string(a) + " " + std::to_string(b));
        return true;
    }
    bool DoLobbyMatch(std::int32_t a, std::int32_t b) override
    {
        m_LobbyCalls.push_back("match " + std::to_string(a) + " " + std::to_string(b));
        return true;
    }
    bool DoLobbyMatchEnd() override
    {
        m_LobbyCalls.emplace_back("end");
        return true;
    }
    // Worded differently from DoLobbyMatchEnd's "end", so a test can tell a request from the
    // immediate order.
    void RequestLobbyMatchEnd() override { m_LobbyCalls.emplace_back("end later"); }
    void DoSetExpulsionPlayerId(int memberNo) override { m_LobbyCalls.push_back("expel " + std::to_string(memberNo)); }
    int GetLobbyReMatchingOffer() const override { return m_RematchOffer; }
    int GetLobbyReMatchingSelect() const override { return m_RematchSelect; }
    bool DoReMatchDataSet(int type) override
    {
        m_RematchTypes.push_back(type);
        return true;
    }
    application::OnlineStageId DoGetReMatch_StageId() const override { return m_RematchStageId; }
    void SetWatchGamePhase(int phase) override { m_WatchGamePhases.push_back(phase); }
    bool DoWatchGameFrameCheck(int frame, int speed) override
    {
        // The answer does not depend on frame or speed: it is the test's flag, the same for each
        // call until changed.
        m_FrameChecks.emplace_back(frame, speed);
        return m_FlgFrameCheckStops;
    }
    bool IsWatchGamePauseOfSelectScene() const override { return m_FlgSelectScenePause; }
    void SetWatchGamePauseOfSelectScene(bool flag) override { m_FlgSelectScenePause = flag; }
    int GetWatchGamePlaySpeed() const override { return m_WatchGamePlaySpeed; }
    void SetWatchGamePlaySpeed(int speed) override { m_WatchGamePlaySpeed = speed; }

    bool m_FlgMatchIdPairs = false;
    std::array<std::pair<std::int32_t, std::int32_t>, 5> m_MatchIdPairs{};
    std::vector<std::string> m_LobbyCalls;
    int m_RematchOffer = -1;
    int m_RematchSelect = -1;
    std::vector<int> m_RematchTypes;
    application::OnlineStageId m_RematchStageId{};
    std::vector<int> m_WatchGamePhases;
    std::vector<std::pair<int, int>> m_FrameChecks;
    bool m_FlgFrameCheckStops = false;
    bool m_FlgSelectScenePause = false;
    int m_WatchGamePlaySpeed = 1;

    application::OnlineLobbyMatchInfo m_LobbyMatchInfo;
    std::array<LobbyStatus, 9> m_LobbyStatus{};
    bool m_FlgLobbyTwoPeople = false;
    bool m_FlgLobbyMatchMemberLeft = false;
    std::string m_LobbyNotice;
    int m_WatchGameLiveDelay = 0;

    // The interface's own records, set directly by tests.
    using OnlineMatching::m_OwnPlayerInfo;
    using OnlineMatching::m_FlgLocalBattleReady;
    using OnlineMatching::m_FlgPeerBattleReady;

    struct SelectMember {
        int m_Side;
        OnlineTeamEntry m_Member;
    };

    bool m_FlgBusy = false;
    int m_RoomMemberCount = 0;
    bool m_FlgInGame = false;
    bool m_FlgGameSyncRunning = false;
    bool m_FlgSyncWaitFrame = false;
    bool m_FlgRollingBack = false;
    std::int32_t m_SyncFrame = 0;
    std::int32_t m_ConfirmedFrame = -1;
    std::int32_t m_ConfirmLag = 0;
    bool m_FlgRankMatchRoom = false;
    bool m_FlgWatchGameStart = false;
    std::uint64_t m_ReplayUploadPermitTime = 0;

    bool m_FlgHost = false;

    std::pair<std::int32_t, std::int32_t> m_MatchMembers{0, 0};
    std::array<application::OnlineMemberInfo, 9> m_MemberInfo{};
    int m_LocalMemberIndex = 0;
    std::vector<int> m_EndGameResults;
    int m_LeaveRoomCount = 0;
    struct CreatedRoom {
        RoomOption m_Option;
        // The value of m_LeaveRoomCount when the room was created. Leaving and then creating
        // records 1; creating first records 0.
        int m_LeavesBefore;
    };
    std::vector<CreatedRoom> m_CreatedRooms;
    bool m_FlgGamePlayerDataExchanged = false;
    struct SentGamePlayerData {
        std::vector<std::uint8_t> m_Bytes;
        // The caller's buffer, not a copy: usable only while the caller keeps it alive.
        const std::uint8_t* m_Reply;
        std::size_t m_ReplySize;
    };
    std::vector<SentGamePlayerData> m_SentGamePlayerData;

    // The current room's option record.
    RoomOption m_RoomOption;
    std::vector<RoomOption> m_SearchResults;
    // Details of the search results (index as in m_SearchResults).
    std::vector<RoomSearchDetail> m_SearchDetails;

    // The peer's game player data: none until a test puts something in.
    bool m_FlgPeerGamePlayerData = false;
    // Hidden from GetPeerGamePlayerData until m_FlgPeerGamePlayerData is set, so a test that
    // writes these bytes directly must set the flag too.
    std::array<std::uint8_t, GamePlayerData::kSize> m_PeerGamePlayerData{};

    std::array<int, kWatchGameRoundCount> m_WatchGameConfirmFrames{};
    std::array<int, kWatchGameRoundCount> m_WatchGameLastFrames{};
    int m_WatchGameFinalRound = 0;
    int m_WatchGameState = 0;
    std::array<OnlineTeamEntries, 2> m_WatchGameTeams{};
    bool m_FlgWatchGameMemberPending = false;
    std::vector<std::pair<int, std::uint32_t>> m_PushedOperations;
    std::vector<std::pair<int, int>> m_DroppedOperations;
    std::vector<SelectMember> m_PushedSelectMembers;
    std::vector<int> m_AppendedSides;

private:
    // Reads the stored record, lets edit change it and writes it back, so edits add up: a colour
    // set first is still there after a team entry is set.
    template <class Edit>
    void EditPeerGamePlayerData(Edit edit)
    {
        GamePlayerData data;
        // Matters for the first edit only; after that the stored record replaces this one whole.
        data.m_Team = application::PackTeamEntries({});
        if (m_FlgPeerGamePlayerData) data = *GamePlayerData::Read(m_PeerGamePlayerData);
        edit(data);
        data.Write(m_PeerGamePlayerData);
        m_FlgPeerGamePlayerData = true;
    }

    // A round outside the table gives 0, the same as a round the test has not filled.
    static int WatchRound(const std::array<int, kWatchGameRoundCount>& frames, int round)
    {
        if (round < 0 || round >= kWatchGameRoundCount) return 0;
        return frames[static_cast<std::size_t>(round)];
    }

    // Kept as the last member: it is built after the fields and destroyed before them, so the fake
    // is installed only while the fields it answers from exist.
    application::ScopedOnlineMatching m_Install{*this};
};

} // namespace tarn_test
