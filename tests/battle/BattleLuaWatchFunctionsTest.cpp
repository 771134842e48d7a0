/*
 * Runs Lua text against the battle functions for watched games and debugging, and compares each
 * answer as a string. The functions and the tests work on the same BattleProfile singleton, so its
 * watch state is shared and must be cleared around every test. Teams and frame counters come from
 * the scripted match layer. A recorded word goes from the input double through a side's
 * InputReader into m_ThisFrameOp, which the tests read directly or through a debug call.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BattleLuaFamilyState.h"
#include "app/battle/lua/BattleLuaFamilies.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/input/InputRootConstants.h"
#include "app/input/OnlineInputState.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/FakeOnlineMatching.h"

namespace application {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using C = InputRootConstants;

// The recorded words of a watched game as the input readers ask for them:
// player p's word at frame f is p * 0x1000 + f, unless the test set one.
class FakeWatchInput final : public OnlineInputState {
public:
    // The object registers itself for exactly its own lifetime, so a test must keep it in scope
    // for as long as readers update. Copying is deleted because the destructor of a copy would
    // uninstall the original.
    FakeWatchInput() { Install(this); }
    ~FakeWatchInput() override { Install(nullptr); }
    FakeWatchInput(const FakeWatchInput&) = delete;
    FakeWatchInput& operator=(const FakeWatchInput&) = delete;

    bool IsInOnlineRoom() const override { return false; }
    bool IsGameSyncRunning() const override { return false; }
    bool IsSyncWaitFrame() const override { return false; }
    bool IsWatchInputBlocked() const override { return false; }
    std::uint32_t GetWatchGameInput(int player, int frame) override
    {
        // The request is noted before the word is chosen, so it counts even when m_Word replaces
        // the answer.
        m_Requests.emplace_back(player, frame);
        if (m_Word != 0) return m_Word;
        return static_cast<std::uint32_t>(player * 0x1000 + frame);
    }

    // Zero means that no word is set, so this member cannot be used to force a word of 0.
    std::uint32_t m_Word = 0;
    std::vector<std::pair<int, int>> m_Requests;
};

// The watch-game and debug functions on the program's battle profile with a
// scripted match layer; the profile's watch-game state starts cleared and is
// put back afterwards.
class BattleLuaWatchFunctionsTest : public ::testing::Test {
protected:
    BattleLuaWatchFunctionsTest()
    {
        ResetProfile();
        m_Online.m_WatchGameTeams[0][0] = {12, 3, true};
        m_Online.m_WatchGameTeams[0][1] = {7, 1, false};
        m_Online.m_WatchGameTeams[1][2] = {30, 9, true};
    }
    ~BattleLuaWatchFunctionsTest() override { ResetProfile(); }

    // Replacing the whole reader clears its input, watch flag, frame and words together. The
    // profile outlives the fixture, so whatever is left out here would reach the next test.
    static void ResetProfile()
    {
        BattleProfile& profile = BattleProfile::GetInstance();
        for (BattleProfile::PlayerState& state : profile.m_PlayerState) state.game_operation = InputReader{};
        profile.m_FlgWatchGameInputRecord = false;
        profile.m_WatchGameFrame = 0;
    }
    static InputReader& Operation(int side) { return BattleProfile::GetInstance().m_PlayerState[side].game_operation; }

    std::string Call(const std::string& call) { return m_Lua.Call(call); }

    // Declared before m_Lua, so the match layer exists before the Lua state is built and is
    // destroyed after it.
    tarn_test::FakeOnlineMatching m_Online;
    battle_test::BattleLuaFamilyState m_Lua{&AppendBattleWatchFunctions};
};

TEST_F(BattleLuaWatchFunctionsTest, WatchedTeamsAnswerTheirMembersAndEmptyRecords)
{
    struct Case {
        const char* m_Call;
        const char* m_Result;
    };
    // The side counts by its lowest bit: 2 reads team 0, while -1 and 3 read team 1.
    // GetTeamMemberAvatarID_WatchGame does not wrap the member index, but
    // GetRegisteredTeamMember_WatchGame takes the remainder by three: 4 gives member 1, 5 gives
    // member 2 and -3 gives member 0. Without arguments the latter answers for side 0, member 0.
    // Side 1 counts as having no registered team although its third slot is filled; its first two
    // are empty.
    const Case cases[] = {
        {"Battle.GetTeamMemberAvatarID_WatchGame(0, 0)", "12"},
        {"Battle.GetTeamMemberAvatarID_WatchGame(2, 1)", "7"},
        {"Battle.GetTeamMemberAvatarID_WatchGame(-1, 2)", "30"},
        // An empty record is -1, an index beyond the team 0.
        {"Battle.GetTeamMemberAvatarID_WatchGame(1, 0)", "-1"},
        {"Battle.GetTeamMemberAvatarID_WatchGame(0, 3)", "0"},
        {"Battle.GetTeamMemberAvatarID_WatchGame(0, -1)", "0"},
        {"Battle.GetTeamMemberAvatarID_WatchGame(0)", "error: battle:1: bad argument #2 to "
                                                      "'GetTeamMemberAvatarID_WatchGame' (number expected, got no "
                                                      "value)"},
        {"Battle.IsExistRegisteredTeam_WatchGame()", "true"},
        {"Battle.IsExistRegisteredTeam_WatchGame(1)", "false"},
        {"Battle.GetRegisteredTeamMember_WatchGame()", "12,3,true"},
        {"Battle.GetRegisteredTeamMember_WatchGame(0, 4)", "7,1,false"},
        {"Battle.GetRegisteredTeamMember_WatchGame(0, -3)", "12,3,true"},
        {"Battle.GetRegisteredTeamMember_WatchGame(3, 5)", "30,9,true"},
        // A negative remainder is no member.
        {"Battle.GetRegisteredTeamMember_WatchGame(0, -1)", "-1,0,false"},
    };
    for (const Case& c : cases) EXPECT_EQ(Call(c.m_Call), c.m_Result) << c.m_Call;
}

TEST_F(BattleLuaWatchFunctionsTest, AMemberIsAppendedOnlyWhenTheSideIsTheOnlyArgument)
{
    // A surplus argument makes the call do nothing, without raising an error.
    EXPECT_EQ(Call("Battle.TeamAppendMember_WatchGame(1, 2)"), "");
    EXPECT_THAT(m_Online.m_AppendedSides, IsEmpty());
    // Side 3 is reduced to 1, which is why the recorded list starts with 1.
    EXPECT_EQ(Call("Battle.TeamAppendMember_WatchGame(3)"), "");
    EXPECT_EQ(Call("Battle.TeamAppendMember_WatchGame(0)"), "");
    EXPECT_THAT(m_Online.m_AppendedSides, ElementsAre(1, 0));
    EXPECT_THAT(Call("Battle.TeamAppendMember_WatchGame('x')"), HasSubstr("number expected, got string"));
}

TEST_F(BattleLuaWatchFunctionsTest, TheRecordFlagIsSetOnlyByACallWithOneArgument)
{
    struct Case {
        const char* m_Call;
        const char* m_Result;
    };
    // The rows depend on their order, because the flag carries over from one call to the next.
    // With no argument or with two, the call only answers the current flag, so (false, false)
    // still gives true after the row before it. Lua treats 0 as true, and an explicit nil counts
    // as one argument and clears the flag.
    const Case cases[] = {
        {"Battle.WatchGame_InputRecordOn()", "false"},
        {"Battle.WatchGame_InputRecordOn(true, 1)", "false"},
        {"Battle.WatchGame_InputRecordOn(0)", "true"},
        {"Battle.WatchGame_InputRecordOn(false, false)", "true"},
        {"Battle.WatchGame_InputRecordOn()", "true"},
        {"Battle.WatchGame_InputRecordOn(nil)", "false"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(c.m_Call), c.m_Result) << c.m_Call;
        // The expected text also serves as the expected flag, since the call answers the value in
        // force after it has run.
        EXPECT_EQ(BattleProfile::GetInstance().m_FlgWatchGameInputRecord, std::string(c.m_Result) == "true")
            << c.m_Call;
    }
}

TEST_F(BattleLuaWatchFunctionsTest, TheFrameIsANumberOrZeroAndNeverAnError)
{
    struct Case {
        const char* m_Call;
        std::int32_t m_Frame;
    };
    // A numeric string is converted, 59.9 loses its fraction, and a table or a missing argument
    // becomes 0. Negative frames are kept.
    const Case cases[] = {
        {"Battle.WatchGame_SetFrame('120')", 120},
        {"Battle.WatchGame_SetFrame(59.9)", 59},
        {"Battle.WatchGame_SetFrame({})", 0},
        {"Battle.WatchGame_SetFrame(-3)", -3},
        {"Battle.WatchGame_SetFrame()", 0},
    };
    BattleProfile& profile = BattleProfile::GetInstance();
    for (const Case& c : cases) {
        // No row expects 77, so a call that left the frame untouched would fail even in the rows
        // that expect 0.
        profile.m_WatchGameFrame = 77;
        EXPECT_EQ(Call(c.m_Call), "") << c.m_Call;
        EXPECT_EQ(profile.m_WatchGameFrame, c.m_Frame) << c.m_Call;
        // The frame must reach both readers as well as the profile, because each reader asks for
        // its word with its own copy.
        EXPECT_EQ(Operation(0).m_WatchGameFrame, c.m_Frame) << c.m_Call;
        EXPECT_EQ(Operation(1).m_WatchGameFrame, c.m_Frame) << c.m_Call;
    }
}

TEST_F(BattleLuaWatchFunctionsTest, BothSidesReadTheWatchedGamesWordsOfTheFrameSideZeroFirst)
{
    FakeWatchInput watch;
    // The port set on each input selects the player whose words are requested, so side 0 needs the
    // port of player 0 and side 1 that of player 1.
    auto node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    Operation(0).m_Input = node->GetInput(0);
    Operation(0).m_Input->SetPort(C::kPortSyncPlayer0);
    Operation(1).m_Input = node->GetInput(1);
    Operation(1).m_Input->SetPort(C::kPortSyncPlayer1);

    EXPECT_EQ(Call("Battle.WatchGame_InputModeOn(1)"), "");
    EXPECT_TRUE(Operation(0).m_FlgWatchGameInput);
    EXPECT_TRUE(Operation(1).m_FlgWatchGameInput);
    // The update asks for the frame stored at that moment, so SetFrame has to come before
    // OperationUpdate.
    EXPECT_EQ(Call("Battle.WatchGame_SetFrame(120)"), "");
    EXPECT_EQ(Call("Battle.WatchGame_OperationUpdate()"), "");
    EXPECT_THAT(watch.m_Requests, ElementsAre(std::pair(0, 120), std::pair(1, 120)));
    EXPECT_EQ(Operation(0).m_ThisFrameOp, 120u);
    EXPECT_EQ(Operation(1).m_ThisFrameOp, 0x1000u + 120u);
    // The reader starts from a cleared word, so every bit set in the first word counts as a rising
    // edge.
    EXPECT_EQ(Operation(1).m_RisingEdgeOp, 0x1000u + 120u);

    // Out of watch mode the synchronised ports read nothing offline.
    EXPECT_EQ(Call("Battle.WatchGame_InputModeOn()"), "");
    EXPECT_FALSE(Operation(0).m_FlgWatchGameInput);
    EXPECT_EQ(Call("Battle.WatchGame_OperationUpdate()"), "");
    // Still the two requests from before: the last update did not ask the input state again.
    EXPECT_EQ(watch.m_Requests.size(), 2u);
}

TEST_F(BattleLuaWatchFunctionsTest, TheDebugWordGoesOutThroughFloat)
{
    FakeWatchInput watch;
    auto node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    Operation(1).m_Input = node->GetInput(1);
    Operation(1).m_Input->SetPort(C::kPortSyncPlayer1);
    Operation(1).m_FlgWatchGameInput = true;
    // Right and the first attack button.
    watch.m_Word = 0x11;
    // Only side 1 is updated, so side 0 keeps its cleared word and answers 0 below. Side 3 reads
    // side 1 again and gives the same 17, which is 0x11.
    Operation(1).Update();
    EXPECT_EQ(Call("Battle.DebugThisFrameOp(1)"), "17");
    EXPECT_EQ(Call("Battle.DebugThisFrameOp(3)"), "17");
    EXPECT_EQ(Call("Battle.DebugThisFrameOp(0)"), "0");

    // Above 2^24 the low bits are lost.
    Operation(0).m_ThisFrameOp = 0x01000001u;
    // 0x01000001 is 16777217, one more than 2^24. A float has 24 significant bits, so the nearest
    // even value, 16777216, comes out. Side 2 stands for side 0 here.
    EXPECT_EQ(Call("Battle.DebugThisFrameOp(2)"), "16777216");
    EXPECT_THAT(Call("Battle.DebugThisFrameOp()"), HasSubstr("number expected, got no value"));
}

TEST_F(BattleLuaWatchFunctionsTest, TheConfirmedFrameIsAnsweredOnlyInARoomWhoseGameSyncRuns)
{
    // The frame is set first and the conditions are added one at a time: no room gives 0, a room
    // without running sync still gives 0, and only both together give 41.
    m_Online.m_ConfirmedFrame = 41;
    EXPECT_EQ(Call("Battle.DebugGetConfirmedFrame()"), "0");
    m_Online.m_RoomMemberCount = 2;
    EXPECT_EQ(Call("Battle.DebugGetConfirmedFrame()"), "0");
    m_Online.EnterSyncedGame();
    EXPECT_EQ(Call("Battle.DebugGetConfirmedFrame()"), "41");
    // A negative frame passes through unchanged, so -1 is a real answer here and not the fallback.
    m_Online.m_ConfirmedFrame = -1;
    EXPECT_EQ(Call("Battle.DebugGetConfirmedFrame()"), "-1");
    // Emptying the room is enough to bring the fallback back, even though the synced game was
    // entered.
    m_Online.m_RoomMemberCount = 0;
    EXPECT_EQ(Call("Battle.DebugGetConfirmedFrame()"), "0");
}

TEST_F(BattleLuaWatchFunctionsTest, TheSyncFrameIsAnsweredOnlyInARoomWhoseGameSyncRuns)
{
    m_Online.m_SyncFrame = 300;
    // The fallback is -1 here, unlike the 0 of the confirmed frame, so the two calls cannot share
    // one check for a missing value.
    EXPECT_EQ(Call("Battle.DebugGetSyncFrame()"), "-1");
    m_Online.m_RoomMemberCount = 2;
    EXPECT_EQ(Call("Battle.DebugGetSyncFrame()"), "-1");
    m_Online.EnterSyncedGame();
    EXPECT_EQ(Call("Battle.DebugGetSyncFrame()"), "300");
    m_Online.m_RoomMemberCount = 0;
    EXPECT_EQ(Call("Battle.DebugGetSyncFrame()"), "-1");
}

} // namespace
} // namespace application
