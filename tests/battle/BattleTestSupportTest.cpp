// The shared fakes that battle tests build on, checked on their own so that a
// broken fake shows here and not as a puzzle in a battle test.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/RendererHook.h"
#include "tarn_test/FakeBattleEnvironment.h"
#include "tarn_test/FrameHarness.h"
#include "tarn_test/RecordingSoundEngine.h"

namespace application {
namespace {

using testing::ElementsAre;

// Joins the renderer's list under five codes as it is made and copies each code it receives into
// the caller's vector. It keeps a bare pointer, so the vector has to outlive it.
class CodeRecorder final : public RendererHook {
public:
    explicit CodeRecorder(std::vector<int>& codes) : m_Codes(&codes)
    {
        for (int code : {Renderer::kHookFrameStart, Renderer::kHookAfterUpdate, Renderer::kHookAfterDraw,
                         Renderer::kHookEndOfFrame, Renderer::kHookCatchUp}) {
            JoinRendererList(code);
        }
    }
    void OnRendererEvent(int code) override { m_Codes->push_back(code); }

private:
    std::vector<int>* m_Codes;
};

// Keeps the marks the harness passes to OnPhase, so the test can set them beside the codes that a
// hook sees.
class PhaseHarness final : public tarn_test::FrameHarness {
public:
    PhaseHarness() : FrameHarness(nullptr) {}
    std::vector<std::string> m_Phases;

protected:
    void OnPhase(const char* mark) override { m_Phases.push_back(mark); }
};

TEST(BattleTestSupportTest, TheFrameHarnessStepsTheRendererPhasesInOrder)
{
    PhaseHarness harness;
    std::vector<int> codes;
    CodeRecorder recorder(codes);
    harness.StepFrame();
    harness.StepCatchUp();
    // Both steps share one expectation, so an extra, missing or swapped code from either of them
    // fails here.
    EXPECT_THAT(codes, ElementsAre(2, 3, 4, 5, 13));
    EXPECT_THAT(harness.m_Phases, ElementsAre("[update]", "[draw]", "[afterdraw]"));
    EXPECT_TRUE(harness.Ask("1 + 1 == 2"));
}

TEST(BattleTestSupportTest, SoundObjectsPostTheirEventsToTheRecordingEngine)
{
    tarn_test::RecordingSoundEngine engine;
    const tarn_test::RecordingSoundObject fighter(12);
    const tarn_test::RecordingSoundObject system(3);
    EXPECT_TRUE(fighter.PostEvent("f_00_se_attack"));
    EXPECT_TRUE(system.PostEvent("se_battle_time_count"));
    // Events come back in posting order, each paired with the number its sound object was made
    // with: 12, then 3.
    EXPECT_THAT(engine.TakeEvents(),
                ElementsAre(tarn_test::RecordingSoundEngine::PostedEvent{"f_00_se_attack", 12},
                            tarn_test::RecordingSoundEngine::PostedEvent{"se_battle_time_count", 3}));
}

TEST(BattleTestSupportTest, TheBattleEnvironmentRecordsWhatActs)
{
    tarn_test::FakeBattleEnvironment environment;
    BattleEnvironment& battle = environment;
    battle.ResetCamera(1.5f, 0.0f);
    battle.AddScore(1, BattleEnvironment::ScoreKind::kTotal, 300);
    battle.NotifyAudience(5);
    // Arguments are written as plain numbers, so 1.5f reads 1.5, 0.0f reads 0 and the score kind
    // kTotal reads 1.
    EXPECT_THAT(environment.TakeCalls(), ElementsAre("ResetCamera 1.5 0", "AddScore 1 1 300", "NotifyAudience 5"));
    // Only the third argument differs between the two checks: with 500 first, 0 is out of view and
    // 150 is inside it.
    EXPECT_TRUE(battle.IsOutOfCameraView(500.0f, 0.0f, 0.0f));
    EXPECT_FALSE(battle.IsOutOfCameraView(500.0f, 0.0f, 150.0f));
}

} // namespace
} // namespace application
