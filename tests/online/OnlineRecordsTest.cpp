// The records the menus read from the online layer: the room and member
// choice, and the offline answers of the program's match layer, leaderboard
// browser and device.
#include <chrono>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/services/OnlineRankingBrowseImpl.h"
#include "app/core/Renderer.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "tarn_test/FakeOnlineMatching.h"

namespace application {
namespace {

TEST(OnlineRecordsTest, TheOfflineLayerAnswersItsOwnRecords)
{
    const OnlineMatchingImpl& offline = OnlineMatchingImpl::GetInstance();
    EXPECT_EQ(FindRoomOption(offline, 0).m_MatchingType, RoomOption::kMatchingTypeNone);
    EXPECT_EQ(FindRoomOption(offline, 0).GetRoundTimeSeconds(), 60);
    EXPECT_EQ(FindMemberInfo(offline, 3).GetPlayerName(), "");
    EXPECT_FALSE(offline.IsHost());
    EXPECT_FALSE(offline.IsRoomMemberVoiceEnabled(1));
    EXPECT_EQ(offline.GetActivePartyMemberCount(), 0);

    const OnlineRankingBrowse& browse = OnlineRankingBrowse::GetInstance();
    EXPECT_EQ(browse.GetDetailState(), 0);
    EXPECT_EQ(browse.GetRow(0).m_Rank, 0);
    EXPECT_EQ(browse.GetRow(0).m_PlayerName, "");

    // The client is logged off offline: the account is idle from the first
    // frame start on, and its name reads "unknown".
    const OnlinePlayAccountImpl& account = OnlinePlayAccountImpl::GetInstance();
    Renderer::GetInstance().CallHooks(Renderer::kHookFrameStart);
    EXPECT_EQ(account.GetStatus(), OnlinePlayAccountImpl::kStatusIdle);
    EXPECT_EQ(account.GetLastError(), 0);
    EXPECT_EQ(account.GetPlayerNameOrUnknown(), "unknown");
}

// The menus read the program's browse, which takes finished reads after
// every drawn frame: offline, a read has no board to ask and fails.
TEST(OnlineRecordsTest, TheProgramsRankingBrowseTakesReadsAfterEveryDrawnFrame)
{
    OnlineRankingBrowseImpl& browse = OnlineRankingBrowseImpl::GetProgramInstance();
    EXPECT_EQ(&OnlineRankingBrowse::GetInstance(), &browse);
    browse.SelectViewTable(0);
    EXPECT_EQ(browse.GetPendingKind(), OnlineRankingBrowse::kPendingRange);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (browse.GetPendingKind() != OnlineRankingBrowse::kPendingNone &&
           std::chrono::steady_clock::now() < deadline) {
        Renderer::GetInstance().CallHooks(Renderer::kHookAfterDraw);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(browse.GetLastError(), OnlineRankingBrowse::kErrorIo);
    EXPECT_EQ(browse.GetSelectedView(), nullptr);
    browse.Release();
    EXPECT_EQ(browse.GetLastError(), 0);
}

// Index 0 is the current room while in one; outside, search result i, and
// the default record (matching type 3) for anything else or while a request
// runs.
TEST(OnlineRecordsTest, RoomIndexChoosesTheRoomTheSearchOrTheDefaultRecord)
{
    tarn_test::FakeOnlineMatching matching;
    matching.m_RoomOption.m_RoomName = "current";
    matching.m_RoomOption.m_MatchingType = 1;
    matching.m_SearchResults.resize(2);
    matching.m_SearchResults[1].m_RoomName = "second";
    EXPECT_EQ(FindRoomOption(matching, 1).m_RoomName, "second");
    EXPECT_EQ(FindRoomOption(matching, 2).m_MatchingType, RoomOption::kMatchingTypeNone);
    EXPECT_EQ(FindRoomOption(matching, -1).m_RoomName, "");
    matching.m_RoomMemberCount = 2;
    EXPECT_EQ(FindRoomOption(matching, 0).m_RoomName, "current");
    EXPECT_EQ(FindRoomOption(matching, 1).m_MatchingType, RoomOption::kMatchingTypeNone);
    matching.m_FlgBusy = true;
    EXPECT_EQ(FindRoomOption(matching, 0).m_MatchingType, RoomOption::kMatchingTypeNone);
}

TEST(OnlineRecordsTest, MemberSlotsInARoomAndTheOwnRecordOutside)
{
    tarn_test::FakeOnlineMatching matching;
    matching.m_OwnPlayerInfo.SetPlayerName("own");
    matching.m_LocalMemberIndex = 4;
    matching.SetMemberName(4, "local");
    matching.SetMemberName(8, "ninth");
    EXPECT_EQ(FindMemberInfo(matching, 8).GetPlayerName(), "own");
    matching.m_RoomMemberCount = 9;
    EXPECT_EQ(FindMemberInfo(matching, 8).GetPlayerName(), "ninth");
    EXPECT_EQ(FindMemberInfo(matching, 9).GetPlayerName(), "local");
    // A rank match room whose request still runs is no room yet.
    matching.m_FlgRankMatchRoom = true;
    matching.m_FlgBusy = true;
    EXPECT_EQ(FindMemberInfo(matching, 8).GetPlayerName(), "own");
}

} // namespace
} // namespace application
