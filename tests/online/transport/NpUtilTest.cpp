/*
 * Checks that events queued on NpUtil's dispatcher wait until the renderer calls its end-of-frame
 * hooks. Each handler then gets the whole queue in order before the next handler has its turn, and
 * both write to one shared log, which shows that order.
 */
#include "app/online/transport/NpUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/Renderer.h"

namespace application {
namespace {

class RecordingHandler final : public NpUtil::EventHandler {
public:
    RecordingHandler(std::vector<std::string>& log, const char* name) : m_Log(log), m_Name(name) {}
    void HandleEvent(const NpUtil::Event& event) override { m_Log.push_back(m_Name + ":" + event.m_Text); }

private:
    std::vector<std::string>& m_Log;
    std::string m_Name;
};

TEST(NpUtilTest, QueuedEventsReachEveryHandlerOnceInOrderAtTheFramesEnd)
{
    NpUtil& util = NpUtil::GetInstance();
    NpUtil::NpBasicEventDispatcher& dispatcher = util.GetDispatcher();
    EXPECT_TRUE(dispatcher.HasThreadEnded());
    EXPECT_GE(dispatcher.GetPendingCapacity(), NpUtil::kPendingReserve);

    std::vector<std::string> log;
    RecordingHandler first(log, "a");
    RecordingHandler second(log, "b");
    dispatcher.AddHandler(first);
    dispatcher.AddHandler(second);
    dispatcher.Queue({"one"});
    dispatcher.Queue({"two"});
    EXPECT_TRUE(log.empty());

    Renderer::GetInstance().CallHooks(Renderer::kHookEndOfFrame);
    EXPECT_EQ(log, (std::vector<std::string>{"a:one", "a:two", "b:one", "b:two"}));
    EXPECT_EQ(dispatcher.GetBusyCount(), 0);
    // The swap leaves a fresh vector reserved for the next events.
    EXPECT_GE(dispatcher.GetPendingCapacity(), NpUtil::kPendingReserve);

    // A second frame end with nothing queued must leave the log at four entries, so no event is
    // delivered twice.
    Renderer::GetInstance().CallHooks(Renderer::kHookEndOfFrame);
    EXPECT_EQ(log.size(), 4u);
    // The dispatcher belongs to a singleton that outlives this test, while the handlers are
    // locals, so they have to be taken out.
    dispatcher.RemoveHandler(first);
    dispatcher.RemoveHandler(second);
}

} // namespace
} // namespace application
