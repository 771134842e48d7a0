/*
 * Runs short Lua scripts through a NamedEvent and checks its lookups in both directions, name to
 * number and number to name, along with the numbers of the builtin events. The fixture builds a
 * new Lua state for each test and hands it to the NamedEvent, so a test can also look into the
 * state and see that the stack is empty again. A failed lookup by name gives -1, one by number an
 * empty string. The last test loads the real data file in place of a literal.
 */
#include "app/battle/common/NamedEvent.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"

namespace application {
namespace {

class NamedEventTest : public ::testing::Test {
protected:
    void Load(const std::string& text) { m_Events.Load(text); }

    int StackTop() const { return lua_gettop(m_State->GetState()); }

    tarn_test::CapturingLog m_Log;
    // Must stay declared before m_Events, whose initialiser reads it: members are initialised in
    // declaration order.
    halde::HdRefCountablePtr<LuaState> m_State = LuaState::Create();
    NamedEvent m_Events{m_State};
};

TEST_F(NamedEventTest, EveryLookupFailsBeforeLoading)
{
    EXPECT_FALSE(m_Events.IsLoaded());
    EXPECT_EQ(m_Events.GetEventId(u"ヒット"), -1);
    EXPECT_EQ(m_Events.GetEventName(1), "");
    for (std::size_t i = 0; i < NamedEvent::kBuiltinEventCount; ++i) {
        EXPECT_EQ(m_Events.GetBuiltinEventId(static_cast<BuiltinEvent>(i)), -1) << i;
    }
}

TEST_F(NamedEventTest, NamesAreNumberedByTheirPositionBothWays)
{
    Load("event_table = { 'ヒット', '着地' }");
    ASSERT_TRUE(m_Events.IsLoaded());
    EXPECT_EQ(m_Events.GetBuiltinEventId(BuiltinEvent::kHit), 1);
    EXPECT_EQ(m_Events.GetBuiltinEventId(BuiltinEvent::kLanding), 2);
    EXPECT_EQ(m_Events.GetBuiltinEventId(BuiltinEvent::kIdle), -1);
    EXPECT_EQ(m_Events.GetEventId(u"着地"), 2);
    EXPECT_EQ(m_Events.GetEventName(2), "着地");
    EXPECT_EQ(m_Events.GetEventName(3), "");
    // Positions count from 1 as in Lua, so 0 and negative numbers miss just as 3 does in a list of
    // two.
    EXPECT_EQ(m_Events.GetEventName(0), "");
    EXPECT_EQ(m_Events.GetEventName(-1), "");
    EXPECT_EQ(StackTop(), 0);
}

TEST_F(NamedEventTest, ADuplicateNameMapsToItsLastPosition)
{
    Load("event_table = { 'ヒット', '着地', 'ヒット' }");
    // The two directions are not inverses here: position 1 still reads back as the name, but the
    // name leads only to 3.
    EXPECT_EQ(m_Events.GetEventId(u"ヒット"), 3);
    EXPECT_EQ(m_Events.GetBuiltinEventId(BuiltinEvent::kHit), 3);
    EXPECT_EQ(m_Events.GetEventName(1), "ヒット");
}

TEST_F(NamedEventTest, LookupMatchesWholeNamesCodeUnitByCodeUnit)
{
    Load("event_table = { 'あ', 'ヒット', 5, {}, 'hit' }");
    EXPECT_EQ(m_Events.GetEventId(u"あ"), 1);
    // U+4230 has the bytes of U+3042 swapped.
    EXPECT_EQ(m_Events.GetEventId(u"\u4230"), -1);
    EXPECT_EQ(m_Events.GetEventId(u"ヒ"), -1);
    EXPECT_EQ(m_Events.GetEventId(u"hit"), 5);
    EXPECT_EQ(m_Events.GetEventId(u"HIT"), -1);
    EXPECT_EQ(m_Events.GetEventId(nullptr), -1);
    // Only string entries are looked up by name, but a number still reads
    // back as its string value; a table has none.
    EXPECT_EQ(m_Events.GetEventId(u"5"), -1);
    EXPECT_EQ(m_Events.GetEventName(3), "5");
    EXPECT_EQ(m_Events.GetEventName(4), "");
    // Reading the name leaves the number in the list a number.
    lua_State* state = m_State->GetState();
    lua_getglobal(state, "event_table");
    lua_rawgeti(state, -1, 3);
    EXPECT_EQ(lua_type(state, -1), LUA_TNUMBER);
    lua_settop(state, 0);
    EXPECT_EQ(StackTop(), 0);
}

TEST_F(NamedEventTest, AFileWithoutAnEventTableLeavesTheTableUnloaded)
{
    Load("event_table = 'ヒット'");
    EXPECT_FALSE(m_Events.IsLoaded());
    EXPECT_THAT(m_Log.m_Lines, testing::Contains("> NamedEvent: fighter/Game_event.lua defines no table event_table\n"));
    // The first script runs but makes a string; this one does not even parse. Both must end in the
    // same unloaded state.
    Load("event_table = {");
    EXPECT_FALSE(m_Events.IsLoaded());
    EXPECT_EQ(m_Events.GetEventId(u"ヒット"), -1);
    EXPECT_EQ(StackTop(), 0);
}

TEST_F(NamedEventTest, TheDemoDataNamesEveryBuiltinEventOnce)
{
    std::ifstream file(std::string(TARN_DATA_DIR) + "/fighter/Game_event.lua", std::ios::binary);
    ASSERT_TRUE(file);
    std::stringstream text;
    text << file.rdbuf();
    Load(text.str());
    ASSERT_TRUE(m_Events.IsLoaded());
    std::set<int> numbers;
    for (std::size_t i = 0; i < NamedEvent::kBuiltinEventCount; ++i) {
        const int id = m_Events.GetBuiltinEventId(static_cast<BuiltinEvent>(i));
        EXPECT_GT(id, 0) << i;
        numbers.insert(id);
    }
    // A shared number would make the set smaller than the count, and the check above rules out the
    // -1 of a missing name.
    EXPECT_EQ(numbers.size(), NamedEvent::kBuiltinEventCount);
    EXPECT_EQ(m_Events.GetEventName(m_Events.GetBuiltinEventId(BuiltinEvent::kActionEnd)), "アクション終了");
}

} // namespace
} // namespace application
