#include "app/battle/GamePause.h"

#include <vector>

#include <gtest/gtest.h>

#include "app/core/Renderer.h"

namespace application {
namespace {

class GamePauseTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        GamePause& pause = GamePause::GetInstance();
        pause.m_FlgPauseRequested = pause.m_FlgPauseReply = pause.m_FlgStepRequested = false;
        pause.m_FlgWeakPauseReply = pause.m_FlgTrainingPause = pause.m_FlgWeakPauseOffTrigger = false;
        pause.m_WeakPauseFrameCount = 0;
    }
    static GamePause& Pause() { return GamePause::GetInstance(); }
    static void Frame() { Pause().Update(Renderer::kHookAfterDraw); }
};

TEST_F(GamePauseTest, AWeakPauseHoldsForItsFramesThenRaisesTheOffTriggerOnce)
{
    Pause().m_WeakPauseFrameCount = 2;
    std::vector<bool> replies;
    std::vector<bool> triggers;
    for (int i = 0; i < 4; ++i) {
        Frame();
        replies.push_back(Pause().m_FlgWeakPauseReply);
        triggers.push_back(Pause().m_FlgWeakPauseOffTrigger);
    }
    EXPECT_EQ(replies, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(triggers, (std::vector<bool>{false, false, true, false}));
}

TEST_F(GamePauseTest, HardAndTrainingPausesSuspendTheWeakPauseCount)
{
    Pause().m_WeakPauseFrameCount = 2;
    Pause().m_FlgTrainingPause = true;
    Frame();
    EXPECT_EQ(Pause().m_WeakPauseFrameCount, 2);
    EXPECT_FALSE(Pause().m_FlgWeakPauseReply);
    EXPECT_FALSE(Pause().m_FlgWeakPauseOffTrigger) << "the count has not run out";
    Pause().m_FlgTrainingPause = false;
    Pause().SetPauseRequest(true);
    Frame();
    EXPECT_TRUE(Pause().IsPaused());
    EXPECT_EQ(Pause().m_WeakPauseFrameCount, 2);
}

TEST_F(GamePauseTest, AStepRequestLetsOneFrameRunAndIsDroppedWithoutAPause)
{
    Pause().RequestSingleStep();
    Frame();
    EXPECT_FALSE(Pause().m_FlgStepRequested);
    Pause().SetPauseRequest(true);
    Frame();
    EXPECT_TRUE(Pause().IsPaused());
    Pause().RequestSingleStep();
    Pause().Update(Renderer::kHookCatchUp);
    EXPECT_FALSE(Pause().IsPaused());
    Frame();
    EXPECT_TRUE(Pause().IsPaused());
    Pause().Update(Renderer::kHookFrameStart);
    EXPECT_TRUE(Pause().IsPaused()) << "other codes change nothing";
}

} // namespace
} // namespace application
