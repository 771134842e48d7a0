// The movies' library `game` over the program's match layer: offline it
// answers every room and member question as a program without a layer
// does, and in a room of the hub it reads the room's members.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MovieGameState.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/onlinebase/OnlineMatching.h"
#include "tarn_test/HubFixtureRoom.h"

namespace application {
namespace {

// Needs no set-up of its own: the movie state and its helpers come from MovieGameState, and each
// test installs the match layer it wants.
class GfxNodeGameLibraryRoomsLayerTest : public ::testing::Test, protected tarn_test::MovieGameState {};

// Every room and member question of the library.
const char* const kQuestions[] = {
    "return game.OnlineRoomFeature_RoomName(0)",
    "return game.OnlineRoomFeature_Time(0)",
    "return game.OnlineRoomFeature_People(0)",
    "return game.OnlineRoomFeature_NetLevel(0)",
    "return game.OnlineRoomSearchResultDetail_PlayerName(0)",
    "return game.OnlineRoomSearchResultDetail_Delay(0)",
    "return game.OnlineRoomHostMemberInfo_PlayerName()",
    "return game.OnlineRoomHostMemberInfo_RankIcon()",
    "return game.OnlineRoomMemberPlayerName(0)",
    "return game.OnlineRoomMemberPlayerName(5)",
    "return game.OnlineRoomMemberPlayerName_Match(1)",
    "return game.OnlineRoomMemberPlayerIcon(1)",
    "return game.OnlineRoomMemberOwnerTeamIcon(0, 0)",
    "return game.OnlineRoomMemberRankIcon(0)",
    "return game.OnlineRoomMemberBestCharSkillLevel(0)",
    "return game.OnlineRoomMemberBattleCompleteRate(0)",
    "return game.OnlineRoomMemberPlayerSkillLevel(0)",
    "return game.OnlineRoomMemberPlayerSkillExp(0)",
    "return game.OnlineRoomMemberGetPlayerSkillPoint(0)",
    "return game.OnlineRoomMemberRoomInWin(0)",
    "return game.OnlineRoomMemberMeasuredNetLevel(0)",
    "return game.OnlineRoomMemberVoiceChat(0)",
    "return game.RoomMemberCount()",
    "return game.ActiveXPartyMemberCount()",
};


// Compares two runs of the same questions instead of listing every expected answer, so a question
// added to kQuestions is covered without further work.
TEST_F(GfxNodeGameLibraryRoomsLayerTest, OfflineTheProgramsLayerAnswersAsNoLayerDoes)
{
    // These answers have to be collected before the layer is installed, as they are the measure
    // for the second run.
    std::vector<std::string> withoutLayer;
    for (const char* question : kQuestions) withoutLayer.push_back(RunMovie(question));
    // As start-up installs it.
    InstallOnlineMatching(&OnlineMatchingImpl::GetInstance());
    // Stops the test if the layer is not in place. Without this the loop would compare the
    // layerless answers with themselves and pass.
    ASSERT_EQ(&GetOnlineMatching(), &OnlineMatchingImpl::GetInstance());
    // The index pairs each question with its own earlier answer, so both loops must walk
    // kQuestions in the same order.
    for (std::size_t i = 0; i < std::size(kQuestions); ++i) {
        EXPECT_EQ(RunMovie(kQuestions[i]), withoutLayer[i]) << kQuestions[i];
    }
    // Fixed values for three of the questions, since equal answers alone would not show what they
    // are: five blanks for a name, level 1, and nil for a room.
    EXPECT_EQ(RunMovie("return game.OnlineRoomMemberPlayerName(0)"), "     ");
    EXPECT_EQ(RunMovie("return game.OnlineRoomMemberPlayerSkillLevel(0)"), "1");
    EXPECT_EQ(RunMovie("return game.OnlineRoomFeature_RoomName(0)"), "nil");
    // The installed layer is global, so it is removed again for the tests that follow.
    InstallOnlineMatching(nullptr);
}

// Builds a room of three members whose records differ, so that an answer taken from the wrong
// member shows up.
TEST_F(GfxNodeGameLibraryRoomsLayerTest, InARoomOfTheHubTheMembersNamesAndLevelsAnswer)
{
    tarn_test::HubFixtureRoom::Options options;
    options.m_MemberCount = 3;
    // The last check relies on this: member -1 falls back to the local member and so answers the
    // second name.
    options.m_LocalIndex = 1;
    options.m_Names = {"Host Rin", "Kai", "Mio"};
    tarn_test::HubFixtureRoom room(options);
    // The points sit at the edges of levels. 30000 gives level 3, 9999 is one short of level 2,
    // which member 2's best character reaches with 10000, and 48510000 gives 99. All these figures
    // fit a level n starting at 5000 * n * (n - 1).
    room.Record(0).m_Points = 30'000;
    room.Record(1).m_Points = 9'999;
    room.Record(2).m_Points = 48'510'000;
    room.Record(2).m_RankClass = 7;
    room.Record(2).m_BestCharacterId = 12;
    room.Record(2).m_BestCharacterPoints = 10'000;
    // The records are complete and the layer is in the room before the library gets to see it.
    room.EnterLayer();
    // Declared after the room and therefore destroyed before it, while the layer it refers to
    // still exists.
    ScopedOnlineMatching inRoom(room.Layer());
    // Index 3 is the first one past the three members and reads as five blanks, just as it does
    // offline.
    ExpectResults({
        {"return game.RoomMemberCount()", "3"},
        {"return game.OnlineRoomFeature_RoomName(0)", "fixture"},
        {"return game.OnlineRoomFeature_People(0)", "0/9"},
        {"return game.OnlineRoomHostMemberInfo_PlayerName()", "Host Rin"},
        {"return game.OnlineRoomMemberPlayerName(0)", "Host Rin"},
        {"return game.OnlineRoomMemberPlayerName(1)", "Kai"},
        {"return game.OnlineRoomMemberPlayerName(2)", "Mio"},
        {"return game.OnlineRoomMemberPlayerName(3)", "     "},
        {"return game.OnlineRoomMemberPlayerSkillLevel(0)", "3"},
        {"return game.OnlineRoomMemberPlayerSkillLevel(1)", "1"},
        {"return game.OnlineRoomMemberPlayerSkillLevel(2)", "99"},
        {"return game.OnlineRoomMemberPlayerSkillExp(2)", "48510000"},
        {"return game.OnlineRoomMemberRankIcon(2)", "7"},
        {"return game.OnlineRoomMemberBestCharIcon(2)", "12"},
        {"return game.OnlineRoomMemberBestCharSkillLevel(2)", "2"},
        {"return game.OnlineRoomMemberMeasuredNetLevel(1)", "4"},
        // The ranked match's players are members 1 and 2 only in a ranked
        // room; here both are member 1.
        {"return game.OnlineRoomMemberPlayerName_Match(1)", "Host Rin"},
    });
    // A member out of the room's slots reads the local member's record.
    EXPECT_EQ(RunMovie("return game.OnlineRoomMemberPlayerName(-1)"), "Kai");
}

} // namespace
} // namespace application
