// The Battle functions of the select screens, driven from Lua.

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BattleLuaFamilyFixture.h"
#include "app/onlinebase/SyncSettledFrames.h"
#include "app/save/OwnerSetting.h"

namespace application {
namespace {

using ::testing::ElementsAre;
using Receiver = tarn_test::RecordingUiReceiver;

// Calls the Battle functions from Lua chunks and checks three things: the text Run gives back, the
// profile records behind Profile, Team and State, and what the fixture's recorders m_Ui and
// m_Online captured. Run's text is the returned values joined by ", ", empty when nothing is
// returned, and starts with "error: " when the call raises. Lua globals and records survive from
// one Run to the next within a test, so several tests depend on the order of their calls. The
// organizer and countdown tests also pass the select records through RollBackSelectRecords, since
// those can only be restored after a load.
class BattleLuaTeamFunctionsTest : public battle_test::BattleLuaFamilyFixture {
protected:
    // A snapshot of the select records saved and loaded again, as a
    // rollback of the select scene does: the load sets the restored flags.
    static void RollBackSelectRecords()
    {
        std::stringstream bytes;
        {
            // The inner scope destroys the output archive before the stream is read. A boost
            // archive may complete its output only in its destructor, so reading earlier could
            // meet a truncated stream.
            boost::archive::binary_oarchive out(bytes);
            Profile().SerializeSelectRecords(out);
        }
        boost::archive::binary_iarchive in(bytes);
        // The load goes into the same profile that was just saved, so the stored values come back
        // as they were and the restored flags are what the tests can see change.
        Profile().SerializeSelectRecords(in);
    }

    std::vector<std::string> Events() const { return m_Ui.GetNames(); }
};

TEST_F(BattleLuaTeamFunctionsTest, BothFamiliesRegisterEachOfTheirNamesOnce)
{
    struct Family {
        void (*m_Append)(LuaLibraryEntries&);
        std::size_t m_Count;
    };
    for (const Family& family : {Family{&AppendBattleTeamFunctions, 37}, Family{&AppendBattleArcadeFunctions, 35}}) {
        LuaLibraryEntries entries;
        family.m_Append(entries);
        std::set<std::string> names;
        for (const LuaFunctionEntry& entry : entries) {
            // The set drops repeated names while the entry list keeps them. If one of 37 entries
            // repeated another, entries.size() would still be 37 but names.size() would be 36.
            names.insert(entry.m_Name);
            // Looks the name up in the running Lua state, which proves that the entry is reachable
            // as a Battle function and not merely listed.
            EXPECT_EQ(Run(std::string("return type(Battle.") + entry.m_Name + ")"), "function") << entry.m_Name;
        }
        EXPECT_EQ(entries.size(), family.m_Count);
        EXPECT_EQ(names.size(), family.m_Count);
    }
}

// ---------------------------------------------------------------------------
// The random set

TEST_F(BattleLuaTeamFunctionsTest, TheRandomSetKeepsValidIdsOrFallsBackToEveryCharacter)
{
    std::vector<std::int32_t> all;
    for (int id = 0; id < TeamProfile::kAvatarCount; ++id) all.push_back(id);
    struct Case {
        const char* m_Table;
        std::vector<std::int32_t> m_List;
    };
    // Ids outside the character range and repeats are dropped, and each new id goes in front of
    // the earlier ones: from {40, 3, -1, 5} the 3 is kept first, then 5 is put before it, giving
    // {5, 3}. Numeric strings count and fractions are cut, so {'7', 2.9, 7} gives 7, then 2 in
    // front, and the last 7 is a repeat. When no valid id is left, the list becomes all
    // characters.
    const Case cases[] = {
        {"{40, 3, -1, 5}", {5, 3}},
        {"{}", all},
        {"{38, 99}", all},
        {"{'7', 2.9, 7}", {2, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Table);
        // None of the cases expects {9}, so a call that left the list alone would fail here.
        Profile().m_RandomSelectAvatarList = {9};
        EXPECT_EQ(Run(std::string("Battle.InstallRandomSelectAvatarSet(") + c.m_Table + ")"), "");
        EXPECT_EQ(Profile().m_RandomSelectAvatarList, c.m_List);
    }
}

TEST_F(BattleLuaTeamFunctionsTest, ARandomSetWithAnElementThatIsNoNumberChangesNothing)
{
    Profile().m_RandomSelectAvatarList = {9};
    // The valid 4 comes before the bad element, so the unchanged list checked below shows that
    // nothing is stored until the whole table has been read.
    EXPECT_THAT(Run("Battle.InstallRandomSelectAvatarSet({4, {}, 5})"), ::testing::HasSubstr("number expected"));
    // An argument that is no table at all is ignored without an error, unlike a bad element inside
    // a table.
    EXPECT_EQ(Run("Battle.InstallRandomSelectAvatarSet(4)"), "");
    EXPECT_EQ(Profile().m_RandomSelectAvatarList, std::vector<std::int32_t>{9});
}

// ---------------------------------------------------------------------------
// The cursor

TEST_F(BattleLuaTeamFunctionsTest, TheCursorTellsTheSelectScreenOnlyOfARealCharacter)
{
    EXPECT_EQ(Run("return Battle.UICurrentAvatar(1, 12)"), "12, 0");
    // Side 3 wraps to side 1: the read of side 1 two lines below finds this -1 together with the
    // colour -5.
    EXPECT_EQ(Run("return Battle.UICurrentAvatar(3, -1)"), "-1, 0");
    EXPECT_EQ(Run("return Battle.UICurrentColorVariation(1, -5)"), "-5");
    EXPECT_EQ(Run("return Battle.UICurrentAvatar(1)"), "-1, -5");
    // Four calls leave two events. Setting avatar -1 and reading without a second argument stay
    // silent, while colour -5 is announced although it is negative.
    ASSERT_EQ(m_Ui.m_Events.size(), 2u);
    EXPECT_EQ(m_Ui.m_Events[0].m_Name, "NodeEventCharaSelCurrentAvatar");
    EXPECT_THAT(m_Ui.m_Events[0].m_Args, ElementsAre(Receiver::Number(1)));
    EXPECT_EQ(m_Ui.m_Events[1].m_Name, "NodeEventCharaSelCurrentColor");
    EXPECT_THAT(m_Ui.m_Events[1].m_Args, ElementsAre(Receiver::Number(1)));
}

// ---------------------------------------------------------------------------
// Reading the team

TEST_F(BattleLuaTeamFunctionsTest, MemberReadsOutsideTheTeamGiveNoCharacter)
{
    MakeTeam(0, 4, 8, 15);
    Team(0).m_RetiredMemberCount = 1;
    struct Case {
        const char* m_Call;
        const char* m_Result;
    };
    // MakeTeam gives each member its slot number as colour, so the second value shows which slot
    // was read. An available index is counted after the retired members: with one retired, index 1
    // reads slot 1 + 1 = 2, hence "15, 2". Available index -1 would land on slot 0 by that sum,
    // but negatives are turned away first. Side 2 wraps to side 0.
    const Case cases[] = {
        {"Battle.TeamMember(0)", "4, 0"},
        {"Battle.TeamMember(0, 2)", "15, 2"},
        {"Battle.TeamMember(0, 3)", "-1, 0"},
        {"Battle.TeamMember(0, -1)", "-1, 0"},
        {"Battle.TeamMember(1, 0)", "-1, 0"},
        {"Battle.TeamAvailableMember(0, 0)", "8, 1"},
        {"Battle.TeamAvailableMember(0, 1)", "15, 2"},
        {"Battle.TeamAvailableMember(0, 2)", "-1, 0"},
        {"Battle.TeamAvailableMember(0, -1)", "-1, 0"},
        {"Battle.TeamMemberCount(2)", "3"},
        {"Battle.TeamRetiredMemberCount(0)", "1"},
        {"Battle.TeamAvailableMemberCount(0)", "2"},
        {"Battle.TeamIsContains(0, 8)", "true"},
        {"Battle.TeamIsContains(0, 8, 1)", "true"},
        {"Battle.TeamIsContains(0, 8, 2)", "false"},
        {"Battle.IsAlterColor(0, 5)", "false"},
        {"Battle.IsRandomSelected(0, -1)", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(std::string("return ") + c.m_Call), c.m_Result) << c.m_Call;
}

TEST_F(BattleLuaTeamFunctionsTest, VariantsCountAsTheirBaseCharacter)
{
    MakeTeam(1, 6, 35, 20);
    // Both sides of the comparison are reduced to the base character: 30 stands for 6 in slot 0,
    // and in the next call 3 matches the 35 in slot 1. A given index limits the search to that
    // slot, so 36, whose base 20 sits in slot 2, is not found in slot 0.
    EXPECT_EQ(Run("return Battle.TeamIsContains(1, 30)"), "true");
    EXPECT_EQ(Run("return Battle.TeamIsContains(1, 3, 1)"), "true");
    EXPECT_EQ(Run("return Battle.TeamIsContains(1, 36, 0)"), "false");
    struct Case {
        const char* m_Call;
        const char* m_Result;
    };
    // The id is the second argument; with it missing the result is 0, whatever the first one is.
    // An id that has no base comes back unchanged, even a negative one.
    const Case cases[] = {
        {"()", "0"},       {"(5)", "0"},      {"(0, 30)", "6"},  {"(0, 35)", "3"},
        {"(0, 36)", "20"}, {"(0, 31)", "31"}, {"(9, -4)", "-4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(std::string("return Battle.GetUnlockCharaIDToBaseCharaID") + c.m_Call), c.m_Result) << c.m_Call;
    }
}

// ---------------------------------------------------------------------------
// Retiring and restoring

TEST_F(BattleLuaTeamFunctionsTest, RemovingTheRetiredKeepsTheOthersInOrder)
{
    MakeTeam(0, 4, 8, 15);
    EXPECT_EQ(Run("Battle.TeamRetireFrontMember(0)"), "");
    // Retiring only raises the retired count; the member stays in slot 0, so the first available
    // one is still read from slot 1.
    EXPECT_EQ(Run("return Battle.TeamAvailableMember(0, 0)"), "8, 1");
    EXPECT_EQ(Run("return Battle.TeamAvailableMemberCount(0)"), "2");
    EXPECT_EQ(Run("Battle.TeamRemoveRetiredMember(0)"), "");
    EXPECT_EQ(Run("return Battle.TeamMemberCount(0), Battle.TeamRetiredMemberCount(0)"), "2, 0");
    // Removal shifts the remaining members down with their colours: 8 now sits in slot 0 but keeps
    // colour 1.
    EXPECT_EQ(Run("return Battle.TeamMember(0, 0)"), "8, 1");
    EXPECT_EQ(Run("return Battle.TeamMember(0, 1)"), "15, 2");
}

TEST_F(BattleLuaTeamFunctionsTest, RetiringStopsAtAnAllRetiredTeam)
{
    MakeTeam(1, 4, 8, 15);
    Team(1).m_RetiredMemberCount = 3;
    // The flag and the frame get values that a real retirement would overwrite, so the checks
    // below show that both calls left an all-retired team entirely alone.
    State(1).flg_member_changed = false;
    Profile().m_OrderConfirmedFrame = 40;
    EXPECT_EQ(Run("Battle.TeamRetireFrontMember(1) Battle.TeamRetireAllMember(1)"), "");
    EXPECT_EQ(Team(1).m_RetiredMemberCount, 3u);
    EXPECT_FALSE(State(1).flg_member_changed);
    EXPECT_EQ(Profile().m_OrderConfirmedFrame, 40);

    // With two members still active the same call does its work: it retires them, raises the
    // changed flag and resets the confirmed order frame to -1.
    Team(1).m_RetiredMemberCount = 1;
    EXPECT_EQ(Run("Battle.TeamRetireAllMember(1)"), "");
    EXPECT_EQ(Team(1).m_RetiredMemberCount, 3u);
    EXPECT_TRUE(State(1).flg_member_changed);
    EXPECT_EQ(Profile().m_OrderConfirmedFrame, -1);
}

TEST_F(BattleLuaTeamFunctionsTest, RestoringTakesTheIndexOrTheFirstRetiredMember)
{
    struct Case {
        const char* m_Call;
        std::int32_t m_Order[3];
        std::uint32_t m_Retired;
    };
    // Retired members fill the front slots, so a restored one has to move behind those still
    // retired. With all three retired, index 1 takes 8 out and puts it in slot 2, giving {4, 15,
    // 8} with 2 retired. An index outside the team, 7 or -1, takes the first retired member
    // instead. Without an index everybody returns and the order stays.
    const Case cases[] = {
        {"Battle.TeamRestoreRetiredMember(0, 1)", {4, 15, 8}, 2},
        {"Battle.TeamRestoreRetiredMember(0, 7)", {8, 15, 4}, 2},
        {"Battle.TeamRestoreRetiredMember(0, -1)", {8, 15, 4}, 2},
        {"Battle.TeamRestoreRetiredMember(0)", {4, 8, 15}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Call);
        // The case before has reordered the members, so each one starts from an empty team.
        Team(0) = TeamProfile();
        MakeTeam(0, 4, 8, 15);
        Team(0).m_RetiredMemberCount = 3;
        EXPECT_EQ(Run(c.m_Call), "");
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Team(0).m_Member[i].avatar_id, c.m_Order[i]);
        EXPECT_EQ(Team(0).m_RetiredMemberCount, c.m_Retired);
    }
    // With nobody retired an index restores nothing and marks no order.
    State(0).flg_order_decided[0] = false;
    // This relies on the last case above, which restored everybody and left the retired count at
    // 0.
    EXPECT_EQ(Run("Battle.TeamRestoreRetiredMember(0, 0)"), "");
    EXPECT_FALSE(State(0).flg_order_decided[0]);
}

// ---------------------------------------------------------------------------
// Building the team

TEST_F(BattleLuaTeamFunctionsTest, AppendingWithTheSideAloneTakesTheCursor)
{
    EXPECT_EQ(Run("Battle.UICurrentAvatar(1, 12) Battle.UICurrentColorVariation(1, 4)"), "");
    // Moving the cursor sends events of its own, which would otherwise mix with those of the
    // append.
    m_Ui.m_Events.clear();
    EXPECT_EQ(Run("Battle.TeamAppendMember(1)"), "");
    EXPECT_EQ(Run("return Battle.TeamMember(1, 0)"), "12, 4");
    EXPECT_THAT(Events(), ElementsAre("NodeEventCharaSelExcludeColor", "NodeEventCharaSelCurrentAvatarRandom"));
    EXPECT_THAT(m_Ui.m_Events.back().m_Args, ElementsAre(Receiver::Number(1)));
    EXPECT_TRUE(m_Online.m_PushedSelectMembers.empty());
}

TEST_F(BattleLuaTeamFunctionsTest, OnlyTheBooleanTrueAsksForTheAlternativePalette)
{
    struct Case {
        const char* m_Fifth;
        bool m_Alternative;
    };
    const Case cases[] = {{"true", true}, {"1", false}, {"'true'", false}, {"false", false}, {"nil", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Fifth);
        m_Online.m_PushedSelectMembers.clear();
        const std::string call = std::string("Battle.TeamAppendMember(0, 9, 3, nil, ") + c.m_Fifth + ")";
        // Disbanding first makes the new member land in slot 0 each time, where the read below
        // expects it.
        EXPECT_EQ(Run("Battle.TeamDisband(0) " + call), "");
        ASSERT_EQ(m_Online.m_PushedSelectMembers.size(), 1u);
        EXPECT_EQ(m_Online.m_PushedSelectMembers[0].m_Side, 0);
        // The flag must be a Lua boolean: the number 1 and the string 'true' would both pass a
        // plain truth test, yet they push a member without the alternative palette.
        EXPECT_EQ(m_Online.m_PushedSelectMembers[0].m_Member, (OnlineTeamEntry{9, 3, c.m_Alternative}));
        EXPECT_EQ(Run("return Battle.TeamMember(0, 0)"), "9, 3");
    }
}

TEST_F(BattleLuaTeamFunctionsTest, AnUndecidedColourWaitsForItsChoice)
{
    EXPECT_EQ(Run("Battle.TeamAppendMember(1, 7, 2, 1)"), "");
    // While the colour is undecided the member reads 91 and not the 2 that was passed. The fourth
    // argument accepts the number 1, unlike the fifth, which needs a boolean.
    EXPECT_EQ(Run("return Battle.TeamMember(1, 0)"), "7, 91");
    EXPECT_EQ(Run("return Battle.IsColorUndecided(1), Battle.IsColorUndecided(1, 1)"), "true, false");
    EXPECT_EQ(Run("Battle.TeamAppendMemberColor(1, 0, 5)"), "");
    EXPECT_EQ(Run("return Battle.IsColorUndecided(1, 0)"), "false");
}

TEST_F(BattleLuaTeamFunctionsTest, AFullTeamIsAnnouncedWithTheSideAsGiven)
{
    MakeTeam(1, 4, 8, 15);
    m_Ui.m_Events.clear();
    EXPECT_EQ(Run("Battle.TeamAppendMemberColor(-1, 2, 6)"), "");
    ASSERT_FALSE(m_Ui.m_Events.empty());
    EXPECT_EQ(m_Ui.m_Events.back().m_Name, "NodeEventCharaSelFixTeamMember");
    // Side -1 wraps to side 1 for finding the team, but the event carries the raw argument as an
    // unsigned 32-bit number: 2^32 - 1 = 4294967295.
    EXPECT_THAT(m_Ui.m_Events.back().m_Args, ElementsAre(Receiver::Number(4294967295.0)));

    Team(0) = TeamProfile();
    Profile().TeamAppendMember(0, 4, 0, false, false);
    m_Ui.m_Events.clear();
    EXPECT_EQ(Run("Battle.TeamAppendMemberColor(0, 0, 6)"), "");
    // A team of one member gets its colour without the fix event, which is sent only once the team
    // is full.
    EXPECT_THAT(Events(), ElementsAre("NodeEventCharaSelExcludeColor"));
}

TEST_F(BattleLuaTeamFunctionsTest, ARandomTeamDropsItsMembersMarks)
{
    MakeTeam(0, 4, 8, 15);
    for (TeamProfile::Entry& entry : Team(0).m_Member) {
        entry.random_selected = true;
        entry.color_is_alternative = true;
        entry.color_undecided = true;
    }
    m_Ui.m_Events.clear();
    EXPECT_EQ(Run("Battle.TeamRandomAppendMember(2)"), "");
    // The random mark moves from the members to the team: the random and alternative marks of the
    // members are cleared, while color_undecided, checked next, survives.
    EXPECT_EQ(Run("return Battle.IsTeamRandomSelected(0), Battle.IsRandomSelected(0, 1), Battle.IsAlterColor(0, 1)"),
              "true, false, false");
    EXPECT_TRUE(Team(0).m_Member[1].color_undecided);
    EXPECT_THAT(Events(), ElementsAre("NodeEventCharaSelCurrentAvatarRandom", "NodeEventCharaSelFixTeamMember"));
    // As with the full team above, the event gets the side as given, 2, although the records used
    // are those of side 0.
    EXPECT_THAT(m_Ui.m_Events[0].m_Args, ElementsAre(Receiver::Number(2)));

    // Slot 3 lies outside the team and is ignored without an error.
    EXPECT_EQ(Run("Battle.SetRandomSelected(0, 2) Battle.SetRandomSelected(0, 3)"), "");
    EXPECT_EQ(Run("return Battle.IsRandomSelected(0, 2), Battle.IsRandomSelected(0, 3)"), "true, false");
}

TEST_F(BattleLuaTeamFunctionsTest, SelectionNumbersKeepFifteenBitsAndSortTheTeam)
{
    MakeTeam(0, 4, 8, 15);
    struct Case {
        const char* m_Call;
        const char* m_Result;
    };
    // The cases run in order on one team and build on each other. A value of -1 leaves the stored
    // number alone, so the 2 set before is returned. Only the low 15 bits are kept: 32769 = 32768
    // + 1 becomes 1. At the end slots 0, 1 and 2 hold 2, 1 and 0, which the sort below uses.
    const Case cases[] = {
        {"Battle.TeamMemberSelectedNo(0, 0)", "0"},
        {"Battle.TeamMemberSelectedNo(0, 0, 2)", "2"},
        {"Battle.TeamMemberSelectedNo(0, 0, -1)", "2"},
        {"Battle.TeamMemberSelectedNo(0, 0, nil)", "0"},
        {"Battle.TeamMemberSelectedNo(0, 1, 32769)", "1"},
        {"Battle.TeamMemberSelectedNo(0, 0, 2)", "2"},
        {"Battle.TeamMemberSelectedNo(0, 2, 0)", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(std::string("return ") + c.m_Call), c.m_Result) << c.m_Call;
    EXPECT_EQ(Run("Battle.TeamCharacterSelectedSort(0)"), "");
    // Sorting by ascending number puts 15 (0) first and 4 (2) last. Lua cuts a call that is not
    // last in the list to one value, so the first member shows no colour and the text has three
    // values, not four.
    EXPECT_EQ(Run("return Battle.TeamMember(0, 0), Battle.TeamMember(0, 2)"), "15, 4, 0");
    // The sort also leaves all three members retired, the state from which
    // TeamRestoreRetiredMember brings them back.
    EXPECT_EQ(Run("return Battle.TeamRetiredMemberCount(0)"), "3");
}

TEST_F(BattleLuaTeamFunctionsTest, RememberedAvatarsFillTheMissingSlotsWithNone)
{
    Profile().TeamAppendMember(1, 4, 0, false, false);
    Profile().TeamAppendMember(1, 8, 0, false, false);
    // The call without an argument means side 0, whose team is empty, so all its slots become -1
    // instead of keeping their initial 0.
    EXPECT_EQ(Run("Battle.RememberHumanBattleAvatar(1) Battle.RememberHumanBattleAvatar()"), "");
    EXPECT_THAT(State(1).remembered_avatar, ElementsAre(4, 8, -1));
    EXPECT_THAT(State(0).remembered_avatar, ElementsAre(-1, -1, -1));
}

TEST_F(BattleLuaTeamFunctionsTest, ArgumentsOutsideTheirRecordsRaiseAndChangeNothing)
{
    MakeTeam(0, 4, 8, 15);
    Team(0).m_Member[0].selectedNo = 1;
    // Sides wrap in many of the other functions, but RememberHumanBattleAvatar raises for 2 and
    // -1. IsColorUndecided likewise raises for slots outside 0 to 2, whereas an empty slot inside
    // that range just reads false.
    const char* calls[] = {
        "Battle.TeamMemberSelectedNo(0, 3, 1)",  "Battle.TeamMemberSelectedNo(0, -1, 1)",
        "Battle.IsColorUndecided(0, 3)",         "Battle.IsColorUndecided(0, -1)",
        "Battle.RememberHumanBattleAvatar(2)",   "Battle.RememberHumanBattleAvatar(-1)",
        "Battle.TeamMemberSelectedNo(0, {}, 1)", "Battle.TeamIsContains(0)",
    };
    for (const char* call : calls) EXPECT_THAT(Run(call), ::testing::StartsWith("error: ")) << call;
    EXPECT_EQ(Team(0).m_Member[0].selectedNo, 1u);
    // Zeros are the untouched state: a write would have left 4, 8, 15 for side 0 and -1 in each
    // slot of the empty side 1.
    EXPECT_THAT(State(0).remembered_avatar, ElementsAre(0, 0, 0));
    EXPECT_THAT(State(1).remembered_avatar, ElementsAre(0, 0, 0));
}

// ---------------------------------------------------------------------------
// Order and registered team

TEST_F(BattleLuaTeamFunctionsTest, OrderSlotsWrapAndTheOrderNeedsEveryMemberBack)
{
    State(1).flg_order_decided[1] = true;
    // Slot 4 wraps to 4 % 3 = 1, the one marked above; without an index slot 0 is read.
    EXPECT_EQ(Run("return Battle.IsOrderDecided(1, 4), Battle.IsOrderDecided(1, 1), Battle.IsOrderDecided(1)"),
              "true, true, false");
    MakeTeam(0, 4, 8, 15);
    Team(0).m_RetiredMemberCount = 1;
    EXPECT_EQ(Run("return Battle.IsConfirmedOrderSelect()"), "false");
    Team(0).m_RetiredMemberCount = 0;
    EXPECT_EQ(Run("return Battle.IsConfirmedOrderSelect()"), "true");

    // Online from the settled window after the frame of the last order
    // (both peers have confirmed it by then); then both teams' members are
    // marked as selected.
    m_Online.EnterSyncedGame();
    Profile().m_OrderConfirmedFrame = 12;
    // One frame short of the window, so the order is not yet confirmed and no member may be
    // marked.
    m_Online.m_SyncFrame = 12 + kSyncSettledFrames - 1;
    EXPECT_EQ(Run("return Battle.IsConfirmedOrderSelect()"), "false");
    EXPECT_TRUE(State(0).online_avatar_point_register.empty());
    m_Online.m_SyncFrame = 12 + kSyncSettledFrames;
    EXPECT_EQ(Run("return Battle.IsConfirmedOrderSelect()"), "true");
    // The query itself does the marking: the register was empty until the call that returned true,
    // and then holds the three members of side 0.
    EXPECT_EQ(State(0).online_avatar_point_register.size(), 3u);
}

TEST_F(BattleLuaTeamFunctionsTest, RegisteredTeamIndexesWrapByThreeAndNegativesReadNone)
{
    OwnerSetting::OnlineTeamEntry own;
    own.m_AvatarID = 21;
    own.m_ColorVariation = 3;
    own.m_FlgAlternativeColor = true;
    OwnerSetting::GetInstance().SetOnlineTeamEntry(1, own);
    // Index 4 wraps to 4 % 3 = 1, the entry just set. A negative index is not wrapped but reads as
    // no member, and a missing index reads entry 0, still empty here.
    EXPECT_EQ(Run("return Battle.GetRegisteredTeamMember(0, 4)"), "21, 3, true");
    EXPECT_EQ(Run("return Battle.GetRegisteredTeamMember(0, 1)"), "21, 3, true");
    EXPECT_EQ(Run("return Battle.GetRegisteredTeamMember(0, -1)"), "-1, 0, false");
    EXPECT_EQ(Run("return Battle.GetRegisteredTeamMember()"), "-1, 0, false");
    // An entry in slot 1 alone does not make a registered team; filling slot 0 as well does.
    EXPECT_EQ(Run("return Battle.IsExistRegisteredTeam()"), "false");
    OwnerSetting::GetInstance().SetOnlineTeamEntry(0, own);
    EXPECT_EQ(Run("return Battle.IsExistRegisteredTeam(1)"), "true");
    // OwnerSetting is a single shared instance that outlives the test, so the entries are emptied
    // again to keep them from later tests in the same run.
    OwnerSetting::GetInstance().SetOnlineTeamEntry(0, OwnerSetting::OnlineTeamEntry{});
    OwnerSetting::GetInstance().SetOnlineTeamEntry(1, OwnerSetting::OnlineTeamEntry{});
}

// ---------------------------------------------------------------------------
// Select records across a rollback

TEST_F(BattleLuaTeamFunctionsTest, TheTeamOrganizerComesBackOnceAfterEachLoad)
{
    EXPECT_EQ(Run("state = {pid = 1, cursor_x = 2.5, main_state = '7', color_select_flg_alternative_color = 1,"
                  "           handicap_select_cursor = 3}"
                  "Battle.StoreCharselSceneTeamOrganizer(1, state)"),
              "");
    // Storing alone does not make the record restorable; only a load sets the flag, and the first
    // successful restore uses it up.
    EXPECT_EQ(Run("return Battle.RestoreCharselSceneTeamOrganizer(1, {})"), "false");
    RollBackSelectRecords();
    EXPECT_EQ(Run("out = {} return Battle.RestoreCharselSceneTeamOrganizer(1, out)"), "true");
    // Shows how fields are converted: the string '7' for main_state is not taken and reads 0, the
    // number 1 for the colour flag counts as true, and the missing cursor_y reads 0.
    EXPECT_EQ(Run("return out.pid, out.cursor_x, out.main_state, out.color_select_flg_alternative_color,"
                  "       out.handicap_select_cursor, out.cursor_y"),
              "1, 2.5, 0, true, 3, 0");
    EXPECT_EQ(Run("return Battle.RestoreCharselSceneTeamOrganizer(1, {})"), "false");

    // A later store keeps what the table leaves out.
    EXPECT_EQ(Run("Battle.StoreCharselSceneTeamOrganizer(1, {cursor_y = 4})"), "");
    RollBackSelectRecords();
    // Side 3 wraps to side 1. The number cursor_x keeps its 2.5 from the first store, but the
    // boolean does not: left out of the second table, it is stored as false.
    EXPECT_EQ(Run("out = {} Battle.RestoreCharselSceneTeamOrganizer(3, out) return out.cursor_x, out.cursor_y,"
                  "out.color_select_flg_alternative_color"),
              "2.5, 4, false");
}

TEST_F(BattleLuaTeamFunctionsTest, AnOrganizerComesBackOnlyToTheSideThatStoredIt)
{
    EXPECT_EQ(Run("Battle.StoreCharselSceneTeamOrganizer(0, {pid = 1, cursor_x = 5})"), "");
    RollBackSelectRecords();
    // The record sits on side 0 but names pid 1, so the restore refuses it and writes nothing into
    // out.
    EXPECT_EQ(Run("out = {} return Battle.RestoreCharselSceneTeamOrganizer(0, out), out.cursor_x"), "false, nil");
    // The refused restore still uses up the flag, so a second try would not succeed without
    // another load.
    EXPECT_FALSE(Profile().m_CharselSceneTeamOrganizer[0].m_FlgRestored);
    EXPECT_THAT(Run("Battle.StoreCharselSceneTeamOrganizer(0, 5)"), ::testing::StartsWith("error: "));
}

TEST_F(BattleLuaTeamFunctionsTest, TheCountDownComesBackOnlyWhileItRuns)
{
    struct Case {
        const char* m_Store;
        const char* m_Result;
    };
    // A countdown runs only with a max_time above 0. Storing updates just the numbers it is given,
    // so time = 'x' keeps 12 while count becomes 2. Initialising starts afresh: the second table
    // in the last case has no max_time, so the countdown stops even though the first had set 30.
    const Case cases[] = {
        {"Battle.InitArcadeSelectUITimeCounter({max_time = 30, time = 12, count = 4})", "true, 12, 4"},
        {"Battle.InitArcadeSelectUITimeCounter({max_time = 0, time = 12, count = 4})", "false, nil, nil"},
        {"Battle.InitArcadeSelectUITimeCounter({max_time = 30, time = 12, count = 4})"
         "Battle.StoreArcadeSelectUITimeCounter({time = 'x', count = 2})",
         "true, 12, 2"},
        {"Battle.InitArcadeSelectUITimeCounter({max_time = 30, time = 12, count = 4})"
         "Battle.InitArcadeSelectUITimeCounter({time = 9})",
         "false, nil, nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Store);
        EXPECT_EQ(Run(c.m_Store), "");
        RollBackSelectRecords();
        // A fresh out table makes a refused restore visible, since its fields then stay nil.
        EXPECT_EQ(Run("out = {} return Battle.RestoreArcadeSelectUITimeCounter(out), out.time, out.count"), c.m_Result);
        // Each load allows one restore, so the second call fails even for a running countdown.
        EXPECT_EQ(Run("return Battle.RestoreArcadeSelectUITimeCounter({})"), "false");
    }
}

} // namespace
} // namespace application
