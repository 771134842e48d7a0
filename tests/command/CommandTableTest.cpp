/*
 * Builds command tables from short Lua texts and checks how script entries become slots. Install
 * runs the text, then Build takes the common list followed by the character's own, converts the
 * fields, parses the strokes and applies the build conditions. Slot order matters throughout,
 * because FindSlotIndex answers with a position in that order. Each test has its own Lua state,
 * and Install has to come before Build for the table to have slots.
 */
#include "app/command/CommandTable.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandTableTestSupport.h"

namespace application {
namespace {

class CommandTableTest : public ::testing::Test, protected tarn_test::CommandTableFixture {
protected:
    // Names in slot order, so comparing the result checks the order of the entries as well as
    // their presence.
    std::vector<std::string> Names(const CommandTable& table) const
    {
        std::vector<std::string> names;
        for (const CommandTable::Slot& slot : table.GetSlots()) names.push_back(slot.m_Entry.m_Name);
        return names;
    }

    // The reference points into the table, so the caller has to keep the built table alive while
    // using it. The size check records a failure without stopping, so at least one slot is
    // required for front().
    const CommandTable::Entry& OnlyEntry(const CommandTable& table) const
    {
        EXPECT_EQ(table.GetSlots().size(), 1u);
        return table.GetSlots().front().m_Entry;
    }
};

TEST_F(CommandTableTest, TableNamesUseTwoHexDigitsAtLeastAndNegativeIdsTheirUnsignedValue)
{
    EXPECT_EQ(CommandTable::GetTableName(10), "command_table_0a");
    // 37 is 2 * 16 + 5, hence 25; smaller values such as 10 are padded to two digits.
    EXPECT_EQ(CommandTable::GetTableName(37), "command_table_25");
    EXPECT_EQ(CommandTable::GetTableName(0), "command_table_00");
    EXPECT_EQ(CommandTable::GetTableName(-1), "command_table_ffffffff");
}

TEST_F(CommandTableTest, BuildLoadsTheCommonEntriesThenTheCharacters)
{
    // Ids 10, 37 and -1 select the suffixes 0a, 25 and ffffffff. The common entry comes first in
    // each result.
    Install("command_table_common = { { NAME = 'dash', stroke = '6|6', event = 1 } }\n"
            "command_table_0a = { { NAME = 'fireball', stroke = '2,3,6,p', event = 2 },"
            "                     { NAME = 'kick', stroke = 'k', event = 3 } }\n"
            "command_table_25 = { { NAME = 'other', stroke = 'p', event = 4 } }\n"
            "command_table_ffffffff = { { NAME = 'none chosen', stroke = 'p', event = 5 } }");
    EXPECT_EQ(Names(*Build(10)), (std::vector<std::string>{"dash", "fireball", "kick"}));
    EXPECT_EQ(Names(*Build(37)), (std::vector<std::string>{"dash", "other"}));
    EXPECT_EQ(Names(*Build(-1)), (std::vector<std::string>{"dash", "none chosen"}));
    // A character without a table has the common entries only.
    EXPECT_EQ(Names(*Build(3)), (std::vector<std::string>{"dash"}));
}

TEST_F(CommandTableTest, ATableBuiltBeforeTheFileRanIsEmpty)
{
    EXPECT_TRUE(Build(10)->GetSlots().empty());
    // A factory that was given no Lua state also yields an empty table, and a name lookup on it
    // still answers -1.
    CommandTableFactory stateless;
    const auto table = CommandTable::Build(stateless, 10, {});
    EXPECT_TRUE(table->GetSlots().empty());
    EXPECT_EQ(table->FindSlotIndex("dash"), -1);
}

TEST_F(CommandTableTest, AbsentKeysReadAsZeroFalseOrEmptyAndNumbersAreTruncated)
{
    // The event has to convert to a positive number or the entry would be dropped; the string '7'
    // does. The other values cover fractions, a number beyond int, NaN, a number used as a name
    // and text that is no number.
    Install("command_table_common = { { event = '7', CommandRank = 3.9, HitCommandRank = -2.5, "
            "  PrecedeInput = '4', JudgeTime = 1e300, SkillGroup = 0/0, NotDelayInput = 0, "
            "  ObjectNAME = 12, use_power = 'lots', LimitHoldExpand = false } }");
    const auto table = Build(0);
    const CommandTable::Entry& entry = OnlyEntry(*table);
    EXPECT_EQ(entry.m_Event, 7);
    EXPECT_EQ(entry.m_CommandRank, 3);
    // Truncation goes towards zero: -2.5 gives -2, not -3.
    EXPECT_EQ(entry.m_HitCommandRank, -2);
    EXPECT_EQ(entry.m_PrecedeInput, 4);
    // 1e300 is held at the largest int, while the NaN from 0/0 below becomes 0.
    EXPECT_EQ(entry.m_JudgeTime, 2147483647);
    EXPECT_EQ(entry.m_SkillGroup, 0);
    EXPECT_TRUE(entry.m_FlgNotDelayInput); // Lua truth: 0 is true
    EXPECT_FALSE(entry.m_FlgLimitHoldExpand);
    EXPECT_EQ(entry.m_ObjectName, "12");
    EXPECT_EQ(entry.m_UsePower, 0);
    EXPECT_EQ(entry.m_Name, "");
    EXPECT_EQ(entry.m_NeedPower, 0);
    EXPECT_EQ(entry.m_NeedCounterPower, 0);
    EXPECT_EQ(entry.m_UseCounterPower, 0);
    EXPECT_EQ(entry.m_Condition, 0);
    EXPECT_EQ(entry.m_ConditionParam1, 0);
    // No stroke: an entry of no steps.
    EXPECT_EQ(table->GetSlots().front().m_Stroke->GetStepCount(), 0u);
}

TEST_F(CommandTableTest, EveryKeyReachesItsField)
{
    // The numbers 1 to 13 are all different, so a key stored in the wrong field shows up as a
    // wrong value.
    Install("command_table_common = { { NAME = 'n', stroke = '6p', event = 1, use_power = 2, need_power = 3, "
            "  need_counter_power = 4, use_counter_power = 5, ObjectNAME = 'obj', CommandRank = 6, "
            "  HitCommandRank = 7, Condition = 8, PrecedeInput = 9, JudgeTime = 10, SkillGroup = 11, "
            "  NotDelayInput = true, ConditionParam1 = 12, LimitHoldExpand = true, ToVewlix = 13 } }");
    const auto table = Build(0);
    const CommandTable::Entry& entry = OnlyEntry(*table);
    EXPECT_EQ(entry.m_Name, "n");
    EXPECT_EQ(entry.m_UsePower, 2);
    EXPECT_EQ(entry.m_NeedPower, 3);
    EXPECT_EQ(entry.m_NeedCounterPower, 4);
    EXPECT_EQ(entry.m_UseCounterPower, 5);
    EXPECT_EQ(entry.m_ObjectName, "obj");
    EXPECT_EQ(entry.m_CommandRank, 6);
    EXPECT_EQ(entry.m_HitCommandRank, 7);
    EXPECT_EQ(entry.m_Condition, 8);
    EXPECT_EQ(entry.m_PrecedeInput, 9); // no input delay: ToVewlix unused
    EXPECT_EQ(entry.m_JudgeTime, 10);
    EXPECT_EQ(entry.m_SkillGroup, 11);
    EXPECT_EQ(entry.m_ConditionParam1, 12);
    EXPECT_TRUE(entry.m_FlgNotDelayInput);
    EXPECT_TRUE(entry.m_FlgLimitHoldExpand);
    // The stroke carries the two flags for the search.
    const CommandStroke& stroke = *table->GetSlots().front().m_Stroke;
    EXPECT_EQ(stroke.GetStepCount(), 1u);
    EXPECT_TRUE(stroke.IsNotDelayInput());
    EXPECT_TRUE(stroke.IsLimitHoldExpand());
}

TEST_F(CommandTableTest, EntriesWithoutAPositiveEventAreDropped)
{
    // A missing event reads as 0 and is dropped like an explicit 0. The string among the tables is
    // skipped without ending the walk, since the entry after it is kept.
    Install("command_table_common = { { NAME = 'none', stroke = '6' }, { NAME = 'zero', event = 0 },"
            "  { NAME = 'negative', event = -3 }, 'not a table', { NAME = 'kept', event = 1 } }");
    EXPECT_EQ(Names(*Build(0)), (std::vector<std::string>{"kept"}));
}

TEST_F(CommandTableTest, ConditionAbove12IsStoredAs12)
{
    Install("command_table_common = { { event = 1, Condition = 20 }, { event = 1, Condition = 12 } }");
    const auto table = Build(0);
    EXPECT_EQ(table->GetSlots()[0].m_Entry.m_Condition, 12);
    EXPECT_EQ(table->GetSlots()[1].m_Entry.m_Condition, 12);
}

TEST_F(CommandTableTest, ThePassiveEventAlwaysGetsWindow6AndCondition1)
{
    // Both entries carry the same window and condition, so any difference in the result comes from
    // the event number alone: 9 is the passive one, 8 keeps 30 and 5.
    Install("command_table_common = { { event = 9, JudgeTime = 30, Condition = 5 },"
            "  { event = 8, JudgeTime = 30, Condition = 5 } }");
    CommandTable::BuildConditions conditions;
    conditions.m_PassiveEventId = 9;
    const auto table = Build(0, conditions);
    EXPECT_EQ(table->GetSlots()[0].m_Entry.m_JudgeTime, 6);
    EXPECT_EQ(table->GetSlots()[0].m_Entry.m_Condition, 1);
    EXPECT_EQ(table->GetSlots()[1].m_Entry.m_JudgeTime, 30);
    EXPECT_EQ(table->GetSlots()[1].m_Entry.m_Condition, 5);
}

// One ToVewlix value, pasted into the script as Lua source, with the PrecedeInput expected from
// it.
struct ToVewlixCase {
    const char* m_ToVewlix; // Lua expression
    bool m_FlgInputDelay;
    int m_PrecedeInput;
};

TEST_F(CommandTableTest, UnderInputDelayToVewlixOf0OrMoreReplacesPrecedeInput)
{
    // The script's PrecedeInput is 2, so an expected 2 means it was left alone. Here nil and 'x'
    // do not count as 0, which would have replaced it; '4' converts, and 7.9 is cut to 7.
    const ToVewlixCase cases[] = {
        {"5", true, 5}, {"0", true, 0}, {"-1", true, 2}, {"'4'", true, 4}, {"nil", true, 2},
        {"'x'", true, 2}, {"7.9", true, 7}, {"5", false, 2},
    };
    for (const ToVewlixCase& c : cases) {
        CommandTableFixture fixture;
        fixture.Install(std::string("command_table_common = { { event = 1, PrecedeInput = 2, ToVewlix = ") +
                        c.m_ToVewlix + " } }");
        CommandTable::BuildConditions conditions;
        conditions.m_FlgInputDelay = c.m_FlgInputDelay;
        const auto table = fixture.Build(0, conditions);
        EXPECT_EQ(table->GetSlots().front().m_Entry.m_PrecedeInput, c.m_PrecedeInput)
            << c.m_ToVewlix << (c.m_FlgInputDelay ? " with input delay" : "");
    }
}

TEST_F(CommandTableTest, ANameMapsToItsEntryWithTheFewestStepsTheEarlierOnATie)
{
    // Slots count from 0 across the list. For 'fewer later', slot 0 has three steps and slot 1
    // two, so 1 wins; 'tie' has two steps in both slots 2 and 3, so 2 stays; 'more later' keeps
    // slot 4 with its single step.
    Install("command_table_common = {"
            "  { NAME = 'fewer later', stroke = '2,3,6', event = 1 }, { NAME = 'fewer later', stroke = '3,6', event = 2 },"
            "  { NAME = 'tie', stroke = '3,6', event = 3 }, { NAME = 'tie', stroke = '2,6', event = 4 },"
            "  { NAME = 'more later', stroke = '6', event = 5 }, { NAME = 'more later', stroke = '2,6', event = 6 } }");
    const auto table = Build(0);
    EXPECT_EQ(table->FindSlotIndex("fewer later"), 1);
    EXPECT_EQ(table->FindSlotIndex("tie"), 2);
    EXPECT_EQ(table->FindSlotIndex("more later"), 4);
    EXPECT_EQ(table->FindSlotIndex("absent"), -1);
    EXPECT_EQ(table->FindSlotIndex(nullptr), -1);
}

TEST_F(CommandTableTest, AStrokeWithSyntaxErrorsStillGivesAnEntry)
{
    // The stroke has an unknown letter and an unclosed group. The errors are logged, yet three
    // steps result, as many as there are comma-separated parts.
    Install("command_table_common = { { NAME = 'odd', stroke = '2,x,(6p', event = 1 } }");
    const auto table = Build(0);
    ASSERT_EQ(table->GetSlots().size(), 1u);
    EXPECT_EQ(table->GetSlots().front().m_Stroke->GetStepCount(), 3u);
    EXPECT_TRUE(m_Log.Contains("> CommandStroke: Parse"));
}

TEST_F(CommandTableTest, DestroyingATableReleasesItsNameTable)
{
    Install("command_table_common = { { NAME = 'a', event = 1 } }");
    lua_State* L = m_State->GetState();
    // A full collection first, so that garbage left by Install does not count in the starting
    // figure.
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Lua reports its memory in two parts, whole kilobytes and the remaining bytes; together they
    // give the total in bytes.
    const int before = lua_gc(L, LUA_GCCOUNTB, 0) + lua_gc(L, LUA_GCCOUNT, 0) * 1024;
    // The returned pointer is dropped at once, so each table is destroyed before the next is
    // built.
    for (int i = 0; i < 200; ++i) Build(0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    const int after = lua_gc(L, LUA_GCCOUNTB, 0) + lua_gc(L, LUA_GCCOUNT, 0) * 1024;
    // 4096 bytes over 200 builds is about 20 bytes each, less than a Lua table takes, so keeping
    // one per build would exceed the limit.
    EXPECT_LT(after - before, 4096);
}

} // namespace
} // namespace application
