/*
 * Checks the room option and the search result that contains one: the capacity derived from the
 * size option, the defaults Init restores, the choice of room name and the copying of values. The
 * tests fill objects with other values first, so that a field left untouched shows up.
 */
#include "app/onlinebase/RoomOption.h"

#include <utility>

#include <gtest/gtest.h>

#include "app/onlinebase/RoomSearchResult.h"

namespace application {
namespace {

TEST(RoomOptionTest, PeopleOptionsCountTwoToNinePlayersAndAnyIsZero)
{
    // Sizes 0 to 7 give two more players than their number, so 7 gives 9. Size 8 is "any" and,
    // like values out of range, gives 0.
    const std::pair<int, int> cases[] = {{0, 2}, {1, 3}, {2, 4}, {3, 5}, {4, 6}, {5, 7},
                                         {6, 8}, {7, 9}, {8, 0}, {9, 0}, {-1, 0}};
    for (const auto& [people, players] : cases) {
        RoomOption room;
        room.m_PeopleCapacity = people;
        EXPECT_EQ(room.GetCapacity(), players) << people;
    }
    EXPECT_EQ(RoomOption{}.GetCapacity(), 0) << "the default is any";
}

TEST(RoomOptionTest, InitGivesTheDefaultsWithTheMatchingTypeAndName)
{
    // Init must overwrite these leftovers, the friends-only flag and the version included.
    RoomOption room;
    room.m_RoomName = "old";
    room.m_RoundTime = 0;
    room.m_Region = 5;
    room.m_FlgFriendsOnly = true;
    room.m_Version = 100;
    room.m_PeopleNumber = 3;
    room.Init(RoomOption::kMatchingTypePlayer, "Dojo");
    EXPECT_EQ(room.m_RoomName, "Dojo");
    EXPECT_EQ(room.m_MatchingType, 1);
    EXPECT_EQ(room.m_RoundTime, 4);
    EXPECT_EQ(room.m_PlayerLevel, 2);
    EXPECT_EQ(room.m_NetLevel, 4);
    EXPECT_EQ(room.m_VoiceChat, 2);
    EXPECT_EQ(room.m_BattleComplete, 1);
    EXPECT_EQ(room.m_Region, 1);
    EXPECT_FALSE(room.m_FlgFriendsOnly);
    EXPECT_EQ(room.m_Version, 0);
    EXPECT_EQ(room.m_VsMode, 2);
    EXPECT_EQ(room.m_CharacterMode, 2);
    EXPECT_EQ(room.m_PeopleCapacity, 8);
    EXPECT_EQ(room.m_PeopleNumber, 0);
    // Round time 4, the "any" default, still reads as a usable length of 60 seconds.
    EXPECT_EQ(room.GetRoundTimeSeconds(), 60);

    // Without a name argument, Init clears the earlier name instead of keeping it.
    room.Init(RoomOption::kMatchingTypeRank);
    EXPECT_EQ(room.m_RoomName, "");
    EXPECT_EQ(room.m_MatchingType, 0);
}

TEST(RoomOptionTest, WithoutANameTheLocalPlayerNamesTheRoom)
{
    RoomOption room;
    // Counts the reader's calls: a given name must not trigger a read, and a missing one triggers
    // exactly one.
    int reads = 0;
    const RoomOption::LocalPlayerNameReader reader = [&reads] {
        ++reads;
        // The name ends in a three-byte UTF-8 character, which must reach the room name unchanged.
        return std::string("Player \xE2\x98\x85");
    };
    room.SetName("Arena", reader);
    EXPECT_EQ(room.m_RoomName, "Arena");
    EXPECT_EQ(reads, 0);
    room.SetName(std::nullopt, reader);
    EXPECT_EQ(room.m_RoomName, "Player \xE2\x98\x85");
    EXPECT_EQ(reads, 1);
}

TEST(RoomOptionTest, CopyFromTakesTheNameAndEveryValue)
{
    // The values set below differ from those Init gives, so a copy that merely restored defaults
    // would fail the comparison.
    RoomOption source;
    source.Init(RoomOption::kMatchingTypePrivate, "Club");
    source.m_RoundTime = 3;
    source.m_PlayerLevel = 1;
    source.m_NetLevel = 0;
    source.m_VoiceChat = 1;
    source.m_BattleComplete = 0;
    source.m_Region = 7;
    source.m_FlgFriendsOnly = true;
    source.m_Version = 100;
    source.m_VsMode = 1;
    source.m_CharacterMode = 0;
    source.m_PeopleCapacity = 6;
    source.m_PeopleNumber = 4;
    RoomOption copy;
    copy.CopyFrom(source);
    EXPECT_EQ(copy, source);
}

TEST(RoomOptionTest, AFreshSearchResultIsAnUnmeasuredRoomOfItsType)
{
    // A used result, with name, lobby and ping filled in, must come out of Init as if new.
    RoomSearchResult result;
    result.m_Option.m_RoomName = "old";
    result.m_Detail = {"Ann", 1, 2, 3};
    result.m_ReservedA = 7;
    result.m_LobbyId = 99;
    result.m_PingMs = 40;
    result.Init(RoomOption::kMatchingTypePlayer);

    RoomOption option;
    option.Init(RoomOption::kMatchingTypePlayer);
    EXPECT_EQ(result.m_Option, option);
    EXPECT_EQ(result.m_Detail, (RoomSearchDetail{"", 4, 0, 0}));
    EXPECT_EQ(result.m_ReservedA, 1);
    EXPECT_EQ(result.m_ReservedB, 1);
    EXPECT_EQ(result.m_LobbyId, 0u);
    // -1 marks a ping not yet measured, which keeps it apart from a measured 0.
    EXPECT_EQ(result.m_PingMs, -1);

    const RoomSearchResult copy = result;
    EXPECT_EQ(copy, result);
}

} // namespace
} // namespace application
