/*
 * Checks how a room is created from an option, against a fake matching layer that records the
 * leave calls and the rooms created. CreateRoomFromOption leaves the current room in every case,
 * then either creates one with an adjusted option or refuses. The first test follows the
 * adjustments, the second the refusals.
 */
#include "app/online/match/RoomCreation.h"

#include <gtest/gtest.h>

#include "tarn_test/FakeOnlineMatching.h"

namespace application {
namespace {

// An option with the defaults of Init, in which round time, versus mode, character mode and size
// all stand at "any".
RoomOption Option(std::int32_t matchingType)
{
    RoomOption option;
    option.Init(matchingType, "Dojo");
    return option;
}

// The first four values go into the option; the last two are what the created room must hold.
struct AdjustCase {
    const char* m_Name;
    std::int32_t m_RoundTime;
    std::int32_t m_VsMode;
    std::int32_t m_CharacterMode;
    std::int32_t m_People;
    std::int32_t m_CreatedRoundTime;
    std::int32_t m_CreatedVsMode;
};

TEST(RoomCreationTest, TheCreatedRoomTakesTheAdjustedOption)
{
    // Round time 4 becomes 1. Versus mode becomes 0 if it is 2 itself, or if character mode is 2
    // or the size is 8, even where versus mode 1 was set.
    const AdjustCase cases[] = {
        {"round time any plays 1", 4, 1, 0, 0, 1, 1},
        {"round times 0 to 3 stay", 3, 1, 0, 0, 3, 1},
        {"round time 0 stays", 0, 1, 1, 2, 0, 1},
        {"versus any becomes 0", 2, 2, 0, 0, 2, 0},
        {"any character mode makes versus 0", 2, 1, 2, 0, 2, 0},
        {"any size makes versus 0", 2, 1, 1, 8, 2, 0},
        {"a set versus mode with set modes stays", 1, 1, 1, 7, 1, 1},
    };
    for (const AdjustCase& c : cases) {
        tarn_test::FakeOnlineMatching matching;
        RoomOption option = Option(RoomOption::kMatchingTypePlayer);
        option.m_RoundTime = c.m_RoundTime;
        option.m_VsMode = c.m_VsMode;
        option.m_CharacterMode = c.m_CharacterMode;
        option.m_PeopleCapacity = c.m_People;
        option.m_Region = 6;
        option.m_NetLevel = 2;

        EXPECT_EQ(CreateRoomFromOption(matching, option), kRoomRequestAccepted) << c.m_Name;
        ASSERT_EQ(matching.m_CreatedRooms.size(), 1u) << c.m_Name;
        EXPECT_EQ(matching.m_CreatedRooms[0].m_LeavesBefore, 1) << c.m_Name << ": the old room is left first";
        // Starting from the given option shows that the other fields pass unchanged: net level
        // stays 2, and an "any" character mode or size is not resolved. Region 6 becomes 1.
        RoomOption expected = option;
        expected.m_RoundTime = c.m_CreatedRoundTime;
        expected.m_VsMode = c.m_CreatedVsMode;
        expected.m_Region = 1;
        EXPECT_EQ(matching.m_CreatedRooms[0].m_Option, expected) << c.m_Name;
    }
}

struct RefuseCase {
    const char* m_Name;
    std::int32_t m_MatchingType;
    bool m_FlgBusy;
    int m_Result;
    std::size_t m_Created;
};

// The leave is counted in the refused cases too: a refusal still costs the player the old room.
TEST(RoomCreationTest, ABusyLayerOrNoRoomOnlyLeavesTheRoom)
{
    const RefuseCase cases[] = {
        {"ranked", 0, false, kRoomRequestAccepted, 1},
        {"player match", 1, false, kRoomRequestAccepted, 1},
        {"invite only", 2, false, kRoomRequestAccepted, 1},
        {"type 3 is no room", 3, false, kRoomRequestRefused, 0},
        {"busy", 1, true, kRoomRequestRefused, 0},
    };
    for (const RefuseCase& c : cases) {
        tarn_test::FakeOnlineMatching matching;
        matching.m_FlgBusy = c.m_FlgBusy;
        EXPECT_EQ(CreateRoomFromOption(matching, Option(c.m_MatchingType)), c.m_Result) << c.m_Name;
        EXPECT_EQ(matching.m_LeaveRoomCount, 1) << c.m_Name;
        EXPECT_EQ(matching.m_CreatedRooms.size(), c.m_Created) << c.m_Name;
    }
}

} // namespace
} // namespace application
