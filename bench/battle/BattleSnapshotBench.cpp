// The battle's rollback costs on the bundled battle of the two demo
// fighters (headless, on the recording fake device): one drawn battle frame
// plus one snapshot save, its mean and its 99th percentile as shares of the
// 16.67 ms frame budget ("frame_budget", "frame_budget_p99"); bench/snapshot
// measures the save and the load alone. The fighters walk in and trade jabs, so the snapshot
// holds hit sparks now and then; rounds last five seconds, so the measured
// frames run through rounds, matches and the scene change to the next
// match. The frame benchmark fails unless the game script still runs at its
// end and the next match has begun ("matches" counts the first rounds
// started): it measures the battle running, not a battle that stopped.
// Frames between two matches, while no battle scene runs, have no snapshot
// and are not counted.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/input/Input.h"
#include "app/save/OwnerSetting.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/ScopedTarnHome.h"

#include "SnapshotTestBlocks.h"

namespace {

using namespace application;

constexpr double kFrameBudgetSeconds = 1.0 / 60.0;
constexpr std::uint32_t kRoundSeconds = 5;
// Frames of the frame benchmark: enough for a match of short rounds and the
// change to the next.
constexpr int kMeasuredFrames = 6000;
// Raw words: walking right and left, the light punch and the light kick.
using namespace tarn_test::raw_device_bits;
// Closer than this (between the two origins) the fighters jab.
constexpr float kJabReach = 120.0f;

// The snapshot of the running battle as the rollback saves and loads it.
std::string SaveBattleSnapshot() { return snapshot_test::SaveBattle(); }

bool IsBattleSetUp() { return BattlerNode::GetCurrent() && BattlerNode::GetCurrent()->GetShadowDraw(); }

// Raw words of both sides: out of reach each walks in; in reach, a jab each
// over a cycle of 32 frames, then rest.
std::uint32_t CycleWord(int side, int frame)
{
    if (IsBattleSetUp()) {
        BattlerNode& node = *BattlerNode::GetCurrent();
        const float x0 = node.GetPlayer(0).anim_list->GetFirst()->m_Position.GetX();
        const float x1 = node.GetPlayer(1).anim_list->GetFirst()->m_Position.GetX();
        if (std::fabs(x1 - x0) > kJabReach) return side == 0 ? kRawRight : kRawLeft;
    }
    const int at = frame % 32;
    if (side == 0) return at < 2 ? kRawLightPunch : 0u;
    return at >= 16 && at < 18 ? kRawLightKick : 0u;
}

// The bundled battle, booted once for all benchmarks.
class BenchBattle {
public:
    static BenchBattle& Get()
    {
        static BenchBattle battle;
        return battle;
    }

    bool IsReady() const noexcept { return m_FlgReady; }
    bool IsScriptRunning() const { return m_Harness.IsGameScriptRunning(); }
    int CountMatchesStarted() const
    {
        int count = 0;
        for (const std::string& line : m_Log.GetLines()) count += line.find("lua:round 1 starts") != std::string::npos;
        return count;
    }

    void Step()
    {
        for (int side = 0; side < 2; ++side) {
            PlayerPort::GetInstance().GetPlayer(side).SetInput(
                halde::MakeRefCounted<Input>(*m_Node, side, CycleWord(side, m_Frame)));
        }
        m_Harness.StepFrame();
        ++m_Frame;
    }
    // Steps until a battle scene runs again (between matches there is none).
    bool StepUntilSetUp(int frames)
    {
        for (int frame = 0; frame < frames && !IsBattleSetUp(); ++frame) Step();
        return IsBattleSetUp();
    }

private:
    BenchBattle()
    {
        if (!m_Harness.BootScriptHostWithin(60)) return;
        OwnerSetting::GetInstance().AssignBattleRoundTime(kRoundSeconds);
        if (!m_Harness.StartBundledBattleWithin(300)) return;
        if (!StepUntilSetUp(300)) return;
        for (int frame = 0; frame < 40; ++frame) Step();
        m_FlgReady = true;
    }

    tarn_test::ScopedTarnHome m_Home;
    tarn_test::CapturingLog m_Log;
    tarn_test::HeadlessHarness m_Harness{TARN_DATA_DIR};
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    int m_Frame = 0;
    bool m_FlgReady = false;
};

void BM_BattleFrameWithSnapshotSave(benchmark::State& state)
{
    BenchBattle& battle = BenchBattle::Get();
    if (!battle.IsReady()) {
        state.SkipWithError("the bundled battle did not start");
        return;
    }
    const int matchesBefore = battle.CountMatchesStarted();
    std::vector<double> frames;
    frames.reserve(kMeasuredFrames);
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        battle.Step();
        const bool inBattle = IsBattleSetUp();
        if (inBattle) benchmark::DoNotOptimize(SaveBattleSnapshot());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
        state.SetIterationTime(elapsed.count());
        if (inBattle) frames.push_back(elapsed.count());
    }
    const int matches = battle.CountMatchesStarted() - matchesBefore;
    state.counters["matches"] = matches;
    state.counters["battle_frames"] = static_cast<double>(frames.size());
    if (!battle.IsScriptRunning()) {
        state.SkipWithError("the game script stopped during the battle");
        return;
    }
    if (matches < 1 || frames.empty()) {
        state.SkipWithError("the battle did not go on to the next match");
        return;
    }
    double sum = 0.0;
    for (double frame : frames) sum += frame;
    std::sort(frames.begin(), frames.end());
    const std::size_t p99 = std::min(frames.size() - 1, frames.size() * 99 / 100);
    state.counters["frame_budget"] = sum / static_cast<double>(frames.size()) / kFrameBudgetSeconds;
    state.counters["frame_budget_p99"] = frames[p99] / kFrameBudgetSeconds;
}
BENCHMARK(BM_BattleFrameWithSnapshotSave)
    ->Iterations(kMeasuredFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
