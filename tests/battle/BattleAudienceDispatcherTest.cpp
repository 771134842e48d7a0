/*
 * Checks that a notification reaches the audience listeners in the order they joined and survives
 * listeners that vanish while it runs. The listener class joins the dispatcher's static list in
 * its constructor and appends to a log lent by the test, which then compares whole logs. Both
 * tests share that list and rely on their local listeners going out of scope to empty it again.
 */
#include "app/battle/common/BattleAudienceDispatcher.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace application {
namespace {

using ::testing::ElementsAre;

// Records "<name>:<kind>" into a shared log; optionally leaves the list, or
// destroys itself, while handling an event.
class RecordingListener final : public BattleAudienceDispatcher::Listener {
public:
    enum class Reaction { kStay, kLeave, kDestroy };

    RecordingListener(std::string name, std::vector<std::string>& log, Reaction reaction = Reaction::kStay)
        : m_Name(std::move(name)), m_Log(&log), m_Reaction(reaction)
    {
        JoinListeners();
    }

    void OnAudienceEvent(std::int32_t kind) override
    {
        m_Log->push_back(m_Name + ":" + std::to_string(kind));
        if (m_Reaction == Reaction::kLeave) Unlink();
        // This destroys the object inside its own method, so it has to stay the last statement: no
        // member may be touched after it.
        if (m_Reaction == Reaction::kDestroy) m_Owner->reset();
    }

    // Points to the unique_ptr that owns this listener. It must be set before an event arrives
    // under kDestroy, which dereferences it.
    std::unique_ptr<RecordingListener>* m_Owner = nullptr;

private:
    std::string m_Name;
    std::vector<std::string>* m_Log;
    Reaction m_Reaction;
};

TEST(BattleAudienceDispatcherTest, ListenersHearEventsInTheOrderTheyJoinedUntilTheyAreDestroyed)
{
    std::vector<std::string> log;
    {
        RecordingListener first("first", log);
        RecordingListener second("second", log);
        EXPECT_EQ(BattleAudienceDispatcher::GetListeners().Count(), 2);
        BattleAudienceDispatcher::Notify(BattleAudienceDispatcher::kRoundStart);
        first.JoinListeners(); // joining again moves it to the end
        BattleAudienceDispatcher::Notify(BattleAudienceDispatcher::kCameraQuake);
    }
    EXPECT_TRUE(BattleAudienceDispatcher::GetListeners().IsEmpty());
    BattleAudienceDispatcher::Notify(BattleAudienceDispatcher::kKOCall);
    // The kinds are the enumerators' values, 0 for kRoundStart and 4 for kCameraQuake; kKOCall
    // came after the scope closed and adds nothing.
    EXPECT_THAT(log, ElementsAre("first:0", "second:0", "second:4", "first:4"));
}

TEST(BattleAudienceDispatcherTest, AListenerLeavingOrDyingInsideNotifyDoesNotStopTheOthers)
{
    std::vector<std::string> log;
    RecordingListener before("before", log);
    RecordingListener leaving("leaving", log, RecordingListener::Reaction::kLeave);
    auto dying = std::make_unique<RecordingListener>("dying", log, RecordingListener::Reaction::kDestroy);
    dying->m_Owner = &dying;
    RecordingListener after("after", log);

    BattleAudienceDispatcher::Notify(BattleAudienceDispatcher::kComboExcitement);
    EXPECT_THAT(log, ElementsAre("before:5", "leaving:5", "dying:5", "after:5"));
    EXPECT_EQ(dying, nullptr);
    log.clear();
    BattleAudienceDispatcher::Notify(BattleAudienceDispatcher::kHoldPlayer2);
    // The leaving listener is still alive here but unlinked, so its silence comes from the list
    // and not from its lifetime.
    EXPECT_THAT(log, ElementsAre("before:7", "after:7"));
}

} // namespace
} // namespace application
