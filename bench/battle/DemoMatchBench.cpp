// The bundled demo match running on the recording fake device: one input
// frame (the input hooks: both fighters' input step, the round clock) and
// one scene step (the game script's frame, the battle node's update,
// collision pass and draws), with the computer fighting on side 1 and its
// projectiles in flight. The counter frame_budget gives the time of one
// frame as a share of the 16.67 ms of a frame at 60 per second (printed
// with SI prefixes: 938u is 0.000938).
//
// The round never ends while it is measured: the clock is infinite (owner
// setting BattleRoundTime 0) and both fighters are healed, outside the
// timed frame, whenever one has taken most of its health's worth.

#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>

#include "app/battle/BattlerNode.h"
#include "app/battle/PlayerController.h"
#include "app/battle/PlayerPort.h"
#include "app/core/Renderer.h"
#include "app/save/OwnerSetting.h"
#include "tarn_test/HeadlessHarness.h"

namespace application {
namespace {

constexpr double kFramesPerSecond = 60.0;
constexpr int kBootFrames = 60;
constexpr int kStartFrames = 300;
// From the battle scene's start past the challenge time and the round
// call, into the fight.
constexpr int kFightFrames = 600;

// The harness with the match under way, made on first use; main ends it
// before the program's singletons go.
std::unique_ptr<tarn_test::HeadlessHarness> g_Harness;

tarn_test::HeadlessHarness& RunningMatch()
{
    if (!g_Harness) {
        g_Harness = std::make_unique<tarn_test::HeadlessHarness>(TARN_DATA_DIR);
        g_Harness->BootScriptHostWithin(kBootFrames);
        OwnerSetting::GetInstance().AssignBattleRoundTime(0);
        g_Harness->StartBundledBattleWithin(kStartFrames);
        for (int i = 0; i < kFightFrames && PlayerPort::GetInstance().IsOperationLocked(); ++i) {
            g_Harness->StepFrame();
        }
    }
    return *g_Harness;
}

bool IsBadlyHurt(const PlayerController& player)
{
    return player.m_health.m_health < player.m_health.m_FullHealth / 4;
}

void HealBothFighters()
{
    for (int side = 0; side < BattlerNode::kSideCount; ++side) {
        PlayerHealth& health = PlayerPort::GetInstance().GetPlayer(side).m_health;
        health.m_health = health.m_FullHealth;
    }
}

void BM_DemoMatchFrame(benchmark::State& state)
{
    tarn_test::HeadlessHarness& harness = RunningMatch();
    PlayerPort& port = PlayerPort::GetInstance();
    if (!BattlerNode::GetCurrent() || port.IsOperationLocked()) {
        state.SkipWithError("the demo match did not reach its fight");
        return;
    }
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        harness.StepFrame();
        const std::chrono::duration<double> frame = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(frame.count());
        seconds += frame.count();
        if (IsBadlyHurt(port.GetPlayer(0)) || IsBadlyHurt(port.GetPlayer(1))) HealBothFighters();
    }
    // The mean frame's time times 60: its share of the frame budget.
    state.counters["frame_budget"] =
        state.iterations() ? seconds * kFramesPerSecond / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(BM_DemoMatchFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace application

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    application::g_Harness.reset();
    return 0;
}
