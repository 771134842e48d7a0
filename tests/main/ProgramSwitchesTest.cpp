/*
 * Checks how a list of program arguments turns into a ProgramSwitches value. The tests pass whole
 * lists to ParseProgramSwitches and compare the fields of the result, so nothing carries over from
 * one list to the next. The first test covers the dash switches, the other two the +connect_lobby
 * option, which takes the following argument as its identifier only when that is a valid number.
 */
#include "app/main/ProgramSwitches.h"

#include <gtest/gtest.h>

namespace application {
namespace {

TEST(ProgramSwitchesTest, ArgumentListsGiveModesAndFlags)
{
    struct Case {
        std::vector<std::string> m_Arguments;
        bool m_KeepComposition;
        bool m_SelfPacing;
        bool m_VideosAllowed;
        bool m_UseDisplayMode;
    };
    // The empty list gives the starting values: false, false, true, true. -a and -r turn on the
    // two that start false, while -v and -w turn off the two that start true. Repeating -v leaves
    // the value false, so a switch sets its value and does not toggle it.
    const Case cases[] = {
        {{}, false, false, true, true},
        {{"-w"}, false, false, true, false},
        {{"-a", "-r", "-v"}, true, true, false, true},
        {{"-window"}, false, false, true, false}, // only the second character counts
        {{"-"}, false, false, true, true},
        {{"-x", "w", "--w", "junk"}, false, false, true, true},
        {{"-W"}, false, false, true, true}, // case-sensitive
        {{"-v", "-v"}, false, false, false, true},
    };
    for (const Case& c : cases) {
        const ProgramSwitches switches = ParseProgramSwitches(c.m_Arguments);
        const std::string args = ::testing::PrintToString(c.m_Arguments);
        EXPECT_EQ(switches.m_FlgKeepComposition, c.m_KeepComposition) << args;
        EXPECT_EQ(switches.m_FlgSelfPacing, c.m_SelfPacing) << args;
        EXPECT_EQ(switches.m_FlgVideosAllowed, c.m_VideosAllowed) << args;
        EXPECT_EQ(switches.m_FlgUseDisplayMode, c.m_UseDisplayMode) << args;
        EXPECT_FALSE(switches.m_ConnectLobby) << args;
    }
}

TEST(ProgramSwitchesTest, ConnectLobbyTakesAValidDecimalIdentifier)
{
    const ProgramSwitches valid = ParseProgramSwitches({"+connect_lobby", "109775241021923456", "-w"});
    // The identifier is dereferenced next, so the test has to stop here if there is none.
    ASSERT_TRUE(valid.m_ConnectLobby);
    EXPECT_EQ(*valid.m_ConnectLobby, 109775241021923456u);
    EXPECT_FALSE(valid.m_FlgUseDisplayMode) << "the argument after the identifier is read normally";

    // 18446744073709551615 is 2^64 - 1, the top of the unsigned 64-bit range.
    const ProgramSwitches largest = ParseProgramSwitches({"+connect_lobby", "18446744073709551615"});
    ASSERT_TRUE(largest.m_ConnectLobby);
    EXPECT_EQ(*largest.m_ConnectLobby, 18446744073709551615u);
}

TEST(ProgramSwitchesTest, ConnectLobbyWithoutAValidIdentifierIsIgnored)
{
    const std::vector<std::vector<std::string>> cases = {
        {"+connect_lobby"},
        {"+connect_lobby", "-w"},
        {"+connect_lobby", "12x"},
        {"+connect_lobby", "-12"},
        {"+connect_lobby", ""},
        {"+connect_lobby", "18446744073709551616"}, // one above the largest
    };
    for (const auto& arguments : cases) {
        const ProgramSwitches switches = ParseProgramSwitches(arguments);
        EXPECT_FALSE(switches.m_ConnectLobby) << ::testing::PrintToString(arguments);
    }
    EXPECT_FALSE(ParseProgramSwitches({"+connect_lobby", "-w"}).m_FlgUseDisplayMode)
        << "a switch after an identifier-less +connect_lobby still counts";
}

} // namespace
} // namespace application
