/*
 * Checks the online room and sync-wait queries, and the answers of the match layer behind them.
 * The free functions ask whichever OnlineMatching is currently installed, and that one pointer is
 * shared by the whole process. A FakeOnlineMatching is the installed layer while it lives, so a
 * test sets its fields and then calls the free functions. OnlineMatchingImpl is a singleton that
 * outlives each test, so a test that installs it or changes its state puts that back before it
 * ends.
 */
#include "app/onlinebase/OnlineMatching.h"

#include <gtest/gtest.h>

#include "app/online/match/OnlineMatchingImpl.h"
#include "tarn_test/FakeOnlineMatching.h"

namespace application {
namespace {

// One row of the truth table: three inputs and the expected answer. The rows agree with: at least
// one member, and not both flags set.
struct RoomCase {
    bool m_FlgRankMatchRoom;
    bool m_FlgBusy;
    int m_MemberCount;
    bool m_FlgInRoom;
};

class OnlineRoomTest : public ::testing::TestWithParam<RoomCase> {};

TEST_P(OnlineRoomTest, RoomNeedsMembersAndNoPendingRankedRequest)
{
    const RoomCase& room = GetParam();
    tarn_test::FakeOnlineMatching matching;
    matching.m_FlgRankMatchRoom = room.m_FlgRankMatchRoom;
    matching.m_FlgBusy = room.m_FlgBusy;
    matching.m_RoomMemberCount = room.m_MemberCount;
    EXPECT_EQ(IsInOnlineRoom(), room.m_FlgInRoom);

    // The sync-wait frame needs the room, the running sync and the wait.
    matching.m_FlgGameSyncRunning = true;
    matching.m_FlgSyncWaitFrame = true;
    // With the sync running and the wait set, the room is the only condition left open, so the
    // room's expected answer serves here too.
    EXPECT_EQ(IsOnlineSyncWaitFrame(), room.m_FlgInRoom);
    // Each of the other two conditions is now cleared alone; in rows outside a room these checks
    // hold anyway.
    matching.m_FlgSyncWaitFrame = false;
    EXPECT_FALSE(IsOnlineSyncWaitFrame());
    matching.m_FlgSyncWaitFrame = true;
    matching.m_FlgGameSyncRunning = false;
    EXPECT_FALSE(IsOnlineSyncWaitFrame());
}

// With 2 members, either flag alone still gives true and only both together give false.
INSTANTIATE_TEST_SUITE_P(TruthTable, OnlineRoomTest,
                         ::testing::Values(RoomCase{false, false, 0, false}, RoomCase{false, false, 2, true},
                                           RoomCase{false, true, 2, true}, RoomCase{true, false, 2, true},
                                           RoomCase{true, true, 2, false}, RoomCase{true, true, 0, false},
                                           RoomCase{false, true, 0, false}, RoomCase{true, false, 9, true}));

TEST(OnlineMatchingTest, TheProgramAnswersOfflineOnceTheFakeIsGone)
{
    {
        // The inner scope ends the fake's life before the offline checks below.
        tarn_test::FakeOnlineMatching matching;
        matching.EnterSyncedGame();
        EXPECT_EQ(&GetOnlineMatching(), &matching);
        EXPECT_TRUE(IsInOnlineRoom());
    }
    // Nothing installed: the offline answers of a program without a match
    // layer; installed: the program's layer.
    EXPECT_FALSE(IsInOnlineRoom());
    InstallOnlineMatching(&OnlineMatchingImpl::GetInstance());
    OnlineMatching& offline = GetOnlineMatching();
    EXPECT_EQ(&offline, &OnlineMatchingImpl::GetInstance());
    EXPECT_FALSE(IsInOnlineRoom());
    EXPECT_FALSE(IsOnlineSyncWaitFrame());
    EXPECT_FALSE(offline.IsInGame());
    EXPECT_FALSE(offline.IsRollingBack());
    EXPECT_EQ(offline.GetSyncConfirmedFrame(), -1);
    EXPECT_EQ(offline.GetSearchResultCount(), 0);
    EXPECT_EQ(offline.GetWatchGameConfirmFrame(0), 0);
    EXPECT_EQ(offline.DoWatchGame_GetTeamMemberAvatarID(0, 0), -1);
    // No avatar is not always -1: (0, 0) gives -1, while (2, 0) and (0, 3) give 0.
    EXPECT_EQ(offline.DoWatchGame_GetTeamMemberAvatarID(2, 0), 0);
    EXPECT_EQ(offline.DoWatchGame_GetTeamMemberAvatarID(0, 3), 0);
    EXPECT_EQ(offline.GetWatchGameTeamEntry(0, 0), OnlineTeamEntry{});
    EXPECT_FALSE(offline.DoWatchGame_TeamAppendMember(0));
    EXPECT_EQ(offline.GetPeerTeamEntries()[2].m_AvatarID, -1);
    // Failed EXPECT checks do not leave the test, so this still runs after one and later tests do
    // not inherit the singleton.
    InstallOnlineMatching(nullptr);
}

TEST(OnlineMatchingTest, WatchGameStartIsTheWatchedGameFlag)
{
    OnlineMatchingImpl& online = OnlineMatchingImpl::GetInstance();
    online.SetWatchGameRunningForTesting(true);
    EXPECT_TRUE(online.IsWatchGameStart());
    online.SetWatchGameRunningForTesting(false);
    EXPECT_FALSE(online.IsWatchGameStart());
}

TEST(OnlineMatchingTest, ConfirmedFrameTrailsTheSyncFrame)
{
    tarn_test::FakeOnlineMatching matching;
    // The confirmed frame is the sync count less this lag: 1 - 2 = -1 after one step, 3 - 2 = 1
    // after three.
    matching.m_ConfirmLag = 2;
    matching.StepSyncFrame();
    EXPECT_EQ(matching.GetSyncFrameCount(), 1);
    EXPECT_EQ(matching.GetSyncConfirmedFrame(), -1);
    matching.StepSyncFrame();
    matching.StepSyncFrame();
    EXPECT_EQ(matching.GetSyncFrameCount(), 3);
    EXPECT_EQ(matching.GetSyncConfirmedFrame(), 1);
}

TEST(OnlineMatchingTest, RoundTimeOptionChoosesSeconds)
{
    // Options outside 0 to 3 get 60 seconds, the same as option 1.
    const std::pair<int, int> cases[] = {{0, 45}, {1, 60}, {2, 75}, {3, 99}, {4, 60}, {-1, 60}};
    for (const auto& [option, seconds] : cases) {
        RoomOption room;
        room.m_RoundTime = option;
        EXPECT_EQ(room.GetRoundTimeSeconds(), seconds) << option;
    }
    EXPECT_EQ(OnlineMatchingImpl::GetInstance().GetRoomOption().GetRoundTimeSeconds(), 60);
}

} // namespace
} // namespace application
