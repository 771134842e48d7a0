/*
 * Checks how a broadcast event reaches its receivers while they join, leave, send events of their
 * own or break off the walk with a script error. Receivers normally join a process-wide list when
 * constructed and leave it when destroyed, so the lifetimes of the locals are the set-up of each
 * test. The recording receiver notes the event and its letter first and then runs m_OnEvent, where
 * the tests change the list in the middle of a walk.
 */
#include "app/ui/GFX_dispatcherHook.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/script/LuaState.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

using testing::ElementsAre;
using tarn_test::RecordingUiReceiver;

void Send(const char* name) { GFX_dispatcherHook::Broadcast(name, nullptr, 0); }

TEST(GFX_dispatcherHookTest, ReceiversAreServedInTheOrderTheyLastJoined)
{
    std::vector<std::string> order;
    RecordingUiReceiver a("A", &order);
    RecordingUiReceiver b("B", &order);
    Send("eventAdvanceTime");
    EXPECT_THAT(order, ElementsAre("A", "B"));

    order.clear();
    // Joining again moves a receiver to the end instead of listing it twice: the order turns into
    // B, A and the count stays 2.
    a.Join();
    Send("eventAdvanceTime");
    EXPECT_THAT(order, ElementsAre("B", "A"));
    EXPECT_EQ(GFX_dispatcherHook::CountReceivers(), 2);
}

TEST(GFX_dispatcherHookTest, AReceiverDestroyedMidWalkStopsNoOther)
{
    std::vector<std::string> order;
    RecordingUiReceiver a("A", &order);
    auto b = std::make_unique<RecordingUiReceiver>("B", &order);
    auto c = std::make_unique<RecordingUiReceiver>("C", &order);
    RecordingUiReceiver d("D", &order);
    // B destroys itself, and C, the receiver the walk would serve next.
    b->m_OnEvent = [&] {
        // C has to go first. Resetting b destroys the receiver that owns this very lambda, so its
        // captures must not be used afterwards.
        c.reset();
        b.reset();
    };
    // The walk loses both its current and its next receiver at once and must still find its way to
    // D.
    Send("NodeEventScenePause");
    EXPECT_THAT(order, ElementsAre("A", "B", "D"));
    EXPECT_EQ(GFX_dispatcherHook::CountReceivers(), 2);

    order.clear();
    Send("NodeEventScenePause");
    EXPECT_THAT(order, ElementsAre("A", "D"));
}

TEST(GFX_dispatcherHookTest, AReceiverJoiningMidWalkIsServedAtItsEnd)
{
    std::vector<std::string> order;
    RecordingUiReceiver a("A", &order);
    std::unique_ptr<RecordingUiReceiver> late;
    a.m_OnEvent = [&] {
        // The new receiver joins behind B while A is being served, so the same walk still reaches
        // it. The check keeps a further event to A from replacing it.
        if (!late) late = std::make_unique<RecordingUiReceiver>("late", &order);
    };
    RecordingUiReceiver b("B", &order);
    Send("eventFnishStop");
    EXPECT_THAT(order, ElementsAre("A", "B", "late"));
}

TEST(GFX_dispatcherHookTest, NestedBroadcastsReachEveryReceiver)
{
    std::vector<std::string> order;
    RecordingUiReceiver a("A", &order);
    RecordingUiReceiver b("B", &order);
    a.m_OnEvent = [&] {
        // A has already recorded the event here, so the size is 1 during "outer" and 2 during
        // "inner". Without the condition each inner event would start another one without end.
        if (a.m_Events.size() == 1) Send("inner");
    };
    Send("outer");
    // The inner walk finishes inside the outer one: A gets outer, A and B get inner, then B gets
    // outer. B therefore hears the two events in reverse order.
    EXPECT_THAT(order, ElementsAre("A", "A", "B", "B"));
    EXPECT_THAT(b.GetNames(), ElementsAre("inner", "outer"));
}

// Puts a broadcast beneath a Lua call, so that an error raised in a receiver passes through the
// walk up to luaL_dostring.
int BroadcastFromLua(lua_State* state)
{
    GFX_dispatcherHook::Broadcast(luaL_checkstring(state, 1), nullptr, 0);
    return 0;
}

TEST(GFX_dispatcherHookTest, AScriptErrorInAReceiverEndsOnlyItsOwnWalk)
{
    const auto lua = LuaState::Create();
    lua_State* L = lua->GetState();
    lua_register(L, "Broadcast", &BroadcastFromLua);
    std::vector<std::string> order;
    RecordingUiReceiver a("A", &order);
    a.m_OnEvent = [&] {
        // luaL_error does not return. It leaves the handler and the broadcast at once, so B is not
        // served and the walk never comes to its normal end.
        if (a.GetNames().back() == "broken") luaL_error(L, "receiver broke");
    };
    auto b = std::make_unique<RecordingUiReceiver>("B", &order);
    // A non-zero result means the script failed, with the message on top of the stack.
    // lua_settop(L, 0) clears the stack afterwards.
    ASSERT_NE(luaL_dostring(L, "Broadcast('broken')"), 0);
    EXPECT_THAT(lua_tostring(L, -1), testing::HasSubstr("receiver broke"));
    lua_settop(L, 0);
    EXPECT_THAT(order, ElementsAre("A"));

    // Later walks and leaves see no trace of the walk the error ended.
    order.clear();
    RecordingUiReceiver c("C", &order);
    // Replaces the failing handler with one that removes B, the next receiver, in the middle of a
    // new walk. This tries joining, walking and leaving after an error has cut a walk short.
    a.m_OnEvent = [&] { b.reset(); };
    Send("eventAdvanceTime");
    EXPECT_THAT(order, ElementsAre("A", "C"));
    EXPECT_EQ(GFX_dispatcherHook::CountReceivers(), 2);
}

TEST(GFX_dispatcherHookTest, ArgumentsArriveTypedWithTheNameLength)
{
    RecordingUiReceiver receiver;
    const GFxValue args[] = {GFxValue(1.0), GFxValue(true), GFxValue("P1"), GFxValue(-0.5), GFxValue(false)};
    // The count travels apart from the array and must match its length.
    GFX_dispatcherHook::Broadcast("NodeEventIsAlternativeColor", args, 5);
    ASSERT_EQ(receiver.m_Events.size(), 1u);
    const RecordingUiReceiver::Event& event = receiver.m_Events[0];
    EXPECT_EQ(event.m_Name, "NodeEventIsAlternativeColor");
    EXPECT_THAT(event.m_Args,
                ElementsAre(RecordingUiReceiver::Number(1.0), RecordingUiReceiver::Bool(true),
                            RecordingUiReceiver::String("P1"), RecordingUiReceiver::Number(-0.5),
                            RecordingUiReceiver::Bool(false)));
    EXPECT_EQ(args[0].GetType(), GFxValue::kNumber);
    EXPECT_EQ(args[1].GetType(), GFxValue::kBoolean);
    // C++ converts a character pointer to bool implicitly, so the text is checked to have become a
    // string and not a Boolean.
    EXPECT_EQ(args[2].GetType(), GFxValue::kString);
}

// A receiver that stays out of the list until it is set up, as the movie
// nodes do.
class SetUpLaterReceiver final : public GFX_dispatcherHook {
public:
    SetUpLaterReceiver() noexcept : GFX_dispatcherHook(kJoinLater) {}
    int m_EventCount = 0;

protected:
    void OnEvent(const char*, std::size_t, const GFxValue*, std::uint32_t) override { ++m_EventCount; }
};

TEST(GFX_dispatcherHookTest, AReceiverMadeToJoinLaterHearsNothingUntilItJoins)
{
    std::vector<std::string> order;
    RecordingUiReceiver a("A", &order);
    SetUpLaterReceiver late;
    EXPECT_FALSE(late.IsJoined());
    Send("eventAdvanceTime");
    EXPECT_EQ(late.m_EventCount, 0);

    // Its place is set by when it joins, not by when it was made: behind A and ahead of B.
    late.Join();
    RecordingUiReceiver b("B", &order);
    Send("eventAdvanceTime");
    EXPECT_EQ(late.m_EventCount, 1);
    EXPECT_EQ(GFX_dispatcherHook::CountReceivers(), 3);
}

TEST(GFX_dispatcherHookTest, EventNamesCompareOverTheirFullLength)
{
    struct Case {
        std::string m_Name;
        bool m_Expected;
    };
    // The name comes with its length, so a zero byte does not end the comparison. The entry of 21
    // characters is the 19 letters of the event name, a zero and an X; a comparison that stopped
    // at the zero would call it equal.
    const Case cases[] = {
        {"NodeEventScenePause", true},
        {"NodeEventScenePauseX", false},
        {"NodeEventScenePaus", false},
        {"nodeEventScenePause", false},
        {std::string("NodeEventScenePause\0X", 21), false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GFX_dispatcherHook::IsEvent(c.m_Name.data(), c.m_Name.size(), "NodeEventScenePause"), c.m_Expected)
            << c.m_Name;
    }
}

TEST(GFX_dispatcherHookTest, ABroadcastWithoutReceiversDoesNothing)
{
    // A count of zero also shows that receivers from tests run earlier in the process have left
    // the list.
    EXPECT_EQ(GFX_dispatcherHook::CountReceivers(), 0);
    Send("eventAdvanceTime");
}

} // namespace
} // namespace application
