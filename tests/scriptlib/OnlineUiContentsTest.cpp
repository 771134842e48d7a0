/*
 * Checks which screen events and sounds the online UI builders send for a room, a lobby, a lobby
 * match and the live delay of a watched game. A test sets fields of a fake match layer, calls
 * Update on a builder and compares what the recording receiver and sound engine collected.
 * Builders remember what they last showed, so a test of a single change updates once and drains
 * the events before making it. Taking events or sounds empties their record, which makes the order
 * of updates and takes part of what is tested.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/scriptlib/OnlineLobbyMatchUiContents.h"
#include "app/scriptlib/OnlineLobbyUiContents.h"
#include "app/scriptlib/OnlineRoomUiContents.h"
#include "app/scriptlib/OnlineWatchLiveDelayUi.h"
#include "app/online/transport/OnlineLuaLibraryState.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/RecordingSoundEngine.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

using tarn_test::FakeOnlineMatching;
using tarn_test::RecordingUiReceiver;
using Strings = std::vector<std::string>;

// Builders over a scripted match layer, with the events and sounds they
// produce written as "name(arg,arg)" and sound names.
class OnlineUiContentsTest : public testing::Test {
protected:
    // Writes out the events received since the last call, in order, and empties the receiver so
    // that the next call sees later ones alone.
    Strings TakeEvents()
    {
        Strings events;
        for (const RecordingUiReceiver::Event& event : m_Receiver.m_Events) {
            std::string text = event.m_Name + "(";
            for (std::size_t i = 0; i < event.m_Args.size(); ++i) {
                const RecordingUiReceiver::Value& value = event.m_Args[i];
                if (i > 0) text += ",";
                // Values that are not strings are cut to whole numbers, so 2.7 would read as 2 and
                // a difference in the fraction alone would go unnoticed.
                text += value.m_Type == GFxValue::kString ? value.m_String
                                                          : std::to_string(static_cast<long long>(value.m_Number));
            }
            events.push_back(text + ")");
        }
        m_Receiver.m_Events.clear();
        return events;
    }
    // Names the sounds posted since the last call, and checks along the way that each was posted
    // on the fixture's own sound object.
    Strings TakeSounds()
    {
        Strings sounds;
        for (const auto& posted : m_Engine.TakeEvents()) {
            EXPECT_EQ(posted.m_Object, m_Sound.GetID());
            sounds.push_back(posted.m_Name);
        }
        return sounds;
    }
    // Marks the first slots present but never clears a slot, so calling it again with a smaller
    // count lowers the count and leaves the old slots marked.
    void SetMembers(int count)
    {
        m_Matching.m_RoomMemberCount = count;
        for (int slot = 0; slot < count; ++slot) m_Matching.m_MemberInfo[static_cast<std::size_t>(slot)].m_Present = 1;
    }
    void SetReady(int slot, std::uint32_t ready) { m_Matching.m_MemberInfo[static_cast<std::size_t>(slot)].m_ReadyState = ready; }

    // Members are built in this order and destroyed in reverse, so the engine is there before the
    // sound object and outlives it.
    tarn_test::RecordingSoundEngine m_Engine;
    tarn_test::RecordingSoundObject m_Sound{77};
    RecordingUiReceiver m_Receiver;
    FakeOnlineMatching m_Matching;
};

// ----- Room ------------------------------------------------------------------------------------------------

TEST_F(OnlineUiContentsTest, AnEmptyRoomShowsNothingUntilAFullRefreshHidesEverySlot)
{
    // The second argument of Update asks for a full refresh; the third says whether net level
    // changes are to be shown.
    OnlineRoomUiContents room(&m_Sound);
    room.Update(m_Matching, false, false);
    EXPECT_TRUE(TakeEvents().empty());

    room.Update(m_Matching, true, false);
    Strings expected{"eventSetRoomData()"};
    // The room's events number its nine slots from 0, while the lobby's events number members from
    // 1.
    for (int i = 0; i < 9; ++i) expected.push_back("eventSetPlayerDataVisible(" + std::to_string(i) + ")");
    EXPECT_EQ(TakeEvents(), expected);
    EXPECT_TRUE(TakeSounds().empty());
}

TEST_F(OnlineUiContentsTest, ASecondMemberInTheOwnRoomIsAChallengerAndRefreshesTheRoom)
{
    OnlineRoomUiContents room(&m_Sound);
    m_Matching.m_FlgHost = true;
    SetMembers(1);
    room.Update(m_Matching, false, false);
    // The update with one member set only the starting point; what it sent must not mix with the
    // events and sounds of the second arrival.
    TakeEvents();
    TakeSounds();

    SetMembers(2);
    room.Update(m_Matching, false, false);
    const Strings events = TakeEvents();
    // The two entries read below must exist, or the indexing would run past the end; events after
    // them are left unchecked.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "eventSetDetailDataWindow()");
    EXPECT_EQ(events[1], "eventSetRoomData()");
    EXPECT_EQ(TakeSounds(), Strings{"se_online_challenger"});

    // The same arrival seen by a guest, or on a full refresh, makes no sound.
    OnlineRoomUiContents guestRoom(&m_Sound);
    // A new builder remembers no members, so its first update sees both arrive at once. Here the
    // host flag is off, and for the next builder it is on but the refresh is full.
    m_Matching.m_FlgHost = false;
    guestRoom.Update(m_Matching, false, false);
    EXPECT_TRUE(TakeSounds().empty());
    m_Matching.m_FlgHost = true;
    OnlineRoomUiContents refreshed(&m_Sound);
    refreshed.Update(m_Matching, true, false);
    EXPECT_TRUE(TakeSounds().empty());
}

TEST_F(OnlineUiContentsTest, ANetLevelChangeShowsOnlyWhenWatchedButIsRememberedEitherWay)
{
    OnlineRoomUiContents room(&m_Sound);
    SetMembers(2);
    room.Update(m_Matching, true, false);
    TakeEvents();

    m_Matching.m_MemberInfo[1].m_NetLevel = 2;
    room.Update(m_Matching, false, false);
    EXPECT_TRUE(TakeEvents().empty());
    // Already remembered: watching now sees no change.
    room.Update(m_Matching, false, true);
    EXPECT_TRUE(TakeEvents().empty());

    // Differs from the remembered 2, so the change is shown, as one event for slot 1 and not as a
    // refresh of the room.
    m_Matching.m_MemberInfo[1].m_NetLevel = 3;
    room.Update(m_Matching, false, true);
    EXPECT_EQ(TakeEvents(), Strings{"eventSetPlayerData(1)"});
}

TEST_F(OnlineUiContentsTest, AMemberGettingReadyPlaysDecideOncePerSlotStillWaiting)
{
    OnlineRoomUiContents room(&m_Sound);
    SetMembers(3);
    room.Update(m_Matching, true, false);
    TakeEvents();

    SetReady(1, 1);
    m_Matching.m_MemberInfo[2].m_PlayerMessageId = 4;
    room.Update(m_Matching, false, false);
    EXPECT_EQ(TakeEvents(), (Strings{"eventSetPreparation(1,1)", "eventSetOnlineMessage(2,4)"}));
    // Slots 0 and 2 wait, and so do the six empty slots.
    EXPECT_EQ(TakeSounds(), Strings(8, "se_decide"));

    // Taking readiness back is still an event, but no slot became ready, so the sound stays away.
    SetReady(1, 0);
    room.Update(m_Matching, false, false);
    EXPECT_EQ(TakeEvents(), Strings{"eventSetPreparation(1,0)"});
    EXPECT_TRUE(TakeSounds().empty());
}

// ----- Lobby -----------------------------------------------------------------------------------------------

class OnlineLobbyUiContentsTest : public OnlineUiContentsTest {
protected:
    // Sets up a lobby of three members with room for four: member 1 owns it, members 2 and 3 are
    // opponents in match 1.
    OnlineLobbyUiContentsTest()
    {
        m_Matching.m_LobbyMatchInfo = {1, 1, 4};
        SetMembers(2);
        // The status events follow from these entries: {false, 2, 3, 1} of member 2 becomes
        // (2,2,3,RED), with opponent 3 and match 1 as RED, while state 3 of member 1 is shown as 0
        // with NONE.
        m_Matching.m_LobbyStatus[0] = {true, 3, 0, 0};
        m_Matching.m_LobbyStatus[1] = {false, 2, 3, 1};
        m_Matching.m_LobbyStatus[2] = {false, 2, 2, 1};
        // Raises the count without marking slot 2 present in the member records; the lobby still
        // shows member 3, who has a status entry.
        m_Matching.m_RoomMemberCount = 3;
        m_Matching.SetMemberName(0, "Ana");
        m_Matching.SetMemberName(1, "Bo");
        m_Matching.SetMemberName(2, "Cy");
        m_Matching.m_MemberInfo[1].m_RoomInWin = 2;
        m_Matching.m_MemberInfo[1].m_RoomInLose = 1;
        SetAllStamps(50);
    }
    // Gives all nine members the same nonzero offer time, so that a cleared stamp stands out as 0.
    void SetAllStamps(std::uint64_t seconds)
    {
        for (int memberNo = 1; memberNo <= 9; ++memberNo) m_Offers.SetMatchingOfferTime(memberNo, seconds);
    }
    // Index 0 holds member 1, so Stamps()[1] is the stamp of member 2.
    std::array<std::uint64_t, 9> Stamps() const
    {
        std::array<std::uint64_t, 9> stamps{};
        for (int memberNo = 1; memberNo <= 9; ++memberNo) stamps[memberNo - 1] = m_Offers.GetMatchingOfferTime(memberNo);
        return stamps;
    }

    OnlineLuaLibraryState m_Offers;
    // The base fixture is built first, so the sound object already exists when its address is
    // taken here.
    OnlineLobbyUiContents m_Lobby{&m_Sound};
};

TEST_F(OnlineLobbyUiContentsTest, AFullRefreshSendsTheWholeLobbyInOrderAndClearsTheOfferStamps)
{
    // Update returns true when it announces an owner, as this first refresh does.
    EXPECT_TRUE(m_Lobby.Update(m_Matching, true, m_Offers));
    // Each present member gets its player data event twice, and both belong to the expected list.
    // Slot 4 is free but within the limit, so it is sent as hidden; slots 5 to 9 send nothing.
    const Strings expected{
        "eventSetRoomData()",
        "eventHostAssign(1)",
        "eventSetOnlineStatus(1,0,0,NONE)",
        "eventSetPlayerDataVisible(1,1)",
        "eventSetWinLoseCount(1,0,0)",
        "eventSetPlayerData(1)",
        "eventSetPlayerData(1)",
        "eventSetOnlineStatus(2,2,3,RED)",
        "eventSetPlayerDataVisible(2,1)",
        "eventSetWinLoseCount(2,2,1)",
        "eventSetPlayerData(2)",
        "eventSetPlayerData(2)",
        "eventSetOnlineStatus(3,2,2,RED)",
        "eventSetPlayerDataVisible(3,1)",
        "eventSetWinLoseCount(3,0,0)",
        "eventSetPlayerData(3)",
        "eventSetPlayerData(3)",
        "eventSetOnlineStatus(4,0,0,NONE)",
        "eventSetPlayerDataVisible(4,0)",
    };
    EXPECT_EQ(TakeEvents(), expected);
    // Member numbers 1 to the limit of 4; the others keep theirs.
    EXPECT_EQ(Stamps(), (std::array<std::uint64_t, 9>{0, 0, 0, 0, 50, 50, 50, 50, 50}));
    // The third member's arrival, seen on this first call, is no challenger
    // during a full refresh.
    EXPECT_TRUE(TakeSounds().empty());
}

TEST_F(OnlineLobbyUiContentsTest, MatchNumbersOutsideOneToFourShowNoColour)
{
    struct Case {
        std::int32_t m_MatchNo;
        const char* m_Colour;
    };
    for (const Case& c : {Case{0, "NONE"}, Case{5, "NONE"}, Case{-1, "NONE"}, Case{2, "GREEN"}, Case{4, "YELLOW"}}) {
        EXPECT_STREQ(OnlineLobbyUiContents::GetMatchColourName(c.m_MatchNo), c.m_Colour) << c.m_MatchNo;
    }
    m_Lobby.Update(m_Matching, true, m_Offers);
    TakeEvents();
    // The same rule through the builder: state 2 and opponent 3 stay, so a single status event
    // with the new colour is sent.
    m_Matching.m_LobbyStatus[1].m_MatchNo = -1;
    m_Lobby.Update(m_Matching, false, m_Offers);
    EXPECT_EQ(TakeEvents(), Strings{"eventSetOnlineStatus(2,2,3,NONE)"});
}

TEST_F(OnlineLobbyUiContentsTest, TheOwnerChangeIsReportedOnce)
{
    m_Lobby.Update(m_Matching, true, m_Offers);
    TakeEvents();
    EXPECT_FALSE(m_Lobby.Update(m_Matching, false, m_Offers));

    // Both flags change before the update, so the builder never sees a lobby with two owners or
    // with none.
    m_Matching.m_LobbyStatus[0].m_FlgOwner = false;
    m_Matching.m_LobbyStatus[2].m_FlgOwner = true;
    EXPECT_TRUE(m_Lobby.Update(m_Matching, false, m_Offers));
    EXPECT_EQ(TakeEvents(), Strings{"eventHostAssign(3)"});
    EXPECT_FALSE(m_Lobby.Update(m_Matching, false, m_Offers));
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(OnlineLobbyUiContentsTest, ANewMemberIsAChallengerAndAnEmptiedSlotClearsItsStamp)
{
    m_Lobby.Update(m_Matching, true, m_Offers);
    TakeEvents();
    // The full refresh has just cleared the stamps of members 1 to 4; without new ones the checks
    // below could not tell a kept stamp from a cleared one.
    SetAllStamps(50);

    m_Matching.m_RoomMemberCount = 4;
    m_Matching.m_LobbyStatus[3] = {false, 3, 0, 0};
    m_Matching.SetMemberName(3, "Di");
    m_Lobby.Update(m_Matching, false, m_Offers);
    EXPECT_EQ(TakeSounds(), Strings{"se_online_challenger"});
    // An arrival sends the whole lobby again even without a full refresh, including the unchanged
    // owner.
    EXPECT_EQ(TakeEvents(), (Strings{"eventSetRoomData()", "eventHostAssign(1)", "eventSetOnlineStatus(1,0,0,NONE)",
                                     "eventSetPlayerDataVisible(1,1)", "eventSetWinLoseCount(1,0,0)",
                                     "eventSetPlayerData(1)", "eventSetPlayerData(1)", "eventSetOnlineStatus(2,2,3,RED)",
                                     "eventSetPlayerDataVisible(2,1)", "eventSetWinLoseCount(2,2,1)",
                                     "eventSetPlayerData(2)", "eventSetPlayerData(2)", "eventSetOnlineStatus(3,2,2,RED)",
                                     "eventSetPlayerDataVisible(3,1)", "eventSetWinLoseCount(3,0,0)",
                                     "eventSetPlayerData(3)", "eventSetPlayerData(3)", "eventSetOnlineStatus(4,0,0,NONE)",
                                     "eventSetPlayerDataVisible(4,1)", "eventSetWinLoseCount(4,0,0)",
                                     "eventSetPlayerData(4)", "eventSetPlayerData(4)"}));
    EXPECT_EQ(Stamps()[1], 50u) << "only a full refresh clears every stamp";

    m_Matching.m_RoomMemberCount = 3;
    // Empties a slot in the middle: members 3 and 4 keep their numbers and stamps, and member 2's
    // stamp alone goes to 0.
    m_Matching.m_LobbyStatus[1] = {};
    m_Lobby.Update(m_Matching, false, m_Offers);
    EXPECT_EQ(Stamps(), (std::array<std::uint64_t, 9>{50, 0, 50, 50, 50, 50, 50, 50, 50}));
    EXPECT_TRUE(TakeSounds().empty());
}

// ----- Lobby match -----------------------------------------------------------------------------------------

TEST_F(OnlineUiContentsTest, TheLobbyMatchShowsBothPlayersAndTheirReadiness)
{
    // Update takes the member numbers of the two players, here 2 and 3, which are slots 1 and 2.
    // The events name them as sides 1 and 2.
    OnlineLobbyMatchUiContents match(&m_Sound);
    SetMembers(4);
    m_Matching.m_FlgLobbyTwoPeople = true;
    m_Matching.m_LobbyNotice = "Bo joined";
    m_Matching.m_MemberInfo[2].m_NetLevel = 2;
    m_Matching.m_MemberInfo[2].m_MeasuredDelay = 48;
    // The first argument counts sides from 0, not members: index 1 gives the message of side 2,
    // seen below as eventSetOnlineMessage(2,6).
    m_Matching.SetMessageChatID(1, 6);
    match.Update(m_Matching, true, 2, 3);
    EXPECT_EQ(TakeEvents(), (Strings{"eventRemotePlayerLeft(0)", "eventSetNotifMessage(Bo joined)", "eventSetRoomData()",
                                     "eventSetPlayerData(1)", "eventSetNetInfo(1,0,0)", "eventSetOnlineMessage(1,0)",
                                     "eventSetPreparation(1,0)", "eventSetPlayerData(2)", "eventSetNetInfo(2,2,48)",
                                     "eventSetOnlineMessage(2,6)", "eventSetPreparation(2,0)"}));

    // Side 2 (member 3) gets ready: slots 0 and 1 still wait.
    SetReady(2, 1);
    match.Update(m_Matching, false, 2, 3);
    EXPECT_EQ(TakeEvents(), Strings{"eventSetPreparation(2,1)"});
    // The sounds were not taken after the full refresh, so a sound posted by it would show up here
    // too.
    EXPECT_EQ(TakeSounds(), (Strings{"se_decide", "se_decide"}));

    // A player who left shows not ready, whatever the record says.
    m_Matching.m_FlgLobbyMatchMemberLeft = true;
    match.Update(m_Matching, false, 2, 3);
    EXPECT_EQ(TakeEvents(), (Strings{"eventRemotePlayerLeft(1)", "eventSetPreparation(2,0)"}));

    // A member number outside 1 to 9 is the empty member.
    match.Update(m_Matching, false, 2, 12);
    EXPECT_EQ(TakeEvents(), Strings{"eventSetPlayerDataVisible(2,0)"});
}

// ----- Live delay ------------------------------------------------------------------------------------------

TEST_F(OnlineUiContentsTest, TheLiveDelayCountsWholeSecondsLessOne)
{
    // Both arrays hold one frame count per round, with round 1 at index 0; the playback is the
    // round, counted from 1, and the frame reached in it.
    struct Case {
        const char* m_Name;
        std::array<int, 5> m_Confirmed;
        std::array<int, 5> m_Last;
        int m_SelectDelay;
        OnlineWatchLiveDelayUi::Playback m_Playback;
        std::int32_t m_Seconds;
    };
    // At 60 frames a second, 680 - 500 = 180 frames are 3 seconds, less one is 2. In round 1 the
    // select scene is added: 60 + 240 = 300 gives 4. In round 2 it is not: 660 - 300 = 360 gives
    // 5. With round 1 whole, 60 + 300 + 120 = 480 gives 7; the 60 frames after the empty round 4
    // are left out. Playback ahead of the confirmed frames gives 0, not a negative number.
    const Case cases[] = {
        {"119 frames", {619, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0, {1, 500}, 0},
        {"180 frames", {680, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0, {1, 500}, 2},
        {"select scene in round 1", {600, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 240, {1, 540}, 4},
        {"select scene not counted later", {0, 660, 0, 0, 0}, {0, 0, 0, 0, 0}, 240, {2, 300}, 5},
        {"whole round adds the next ones", {900, 300, 120, 0, 60}, {900, 0, 0, 0, 0}, 0, {1, 840}, 7},
        {"played ahead", {100, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0, {1, 400}, 0},
    };
    for (const Case& c : cases) {
        m_Matching.m_WatchGameConfirmFrames = c.m_Confirmed;
        m_Matching.m_WatchGameLastFrames = c.m_Last;
        m_Matching.m_WatchGameLiveDelay = c.m_SelectDelay;
        EXPECT_EQ(OnlineWatchLiveDelayUi::ComputeSeconds(m_Matching, c.m_Playback), c.m_Seconds) << c.m_Name;
    }
    OnlineWatchLiveDelayUi ui;
    // The loop leaves the values of its last case behind, so all three inputs are set again; 180
    // frames must reach the screen as 2.
    m_Matching.m_WatchGameConfirmFrames = {680, 0, 0, 0, 0};
    m_Matching.m_WatchGameLastFrames = {};
    m_Matching.m_WatchGameLiveDelay = 0;
    ui.Update(m_Matching, {1, 500});
    EXPECT_EQ(TakeEvents(), Strings{"eventSetLiveDelay(2)"});
}

} // namespace
} // namespace application
