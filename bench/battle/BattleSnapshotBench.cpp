// The battle's rollback costs on the bundled battle of the two demo
// fighters (headless, on the recording fake device): one drawn battle frame
// plus one snapshot save, as a share of the 16.67 ms frame budget
// ("frame_budget"); bench/snapshot measures the save and the load alone. The
// fighters trade jabs from a short input cycle, so the snapshot holds hit
// sparks now and then.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/battle/BattlerNode.h"
#include "app/battle/PlayerPort.h"
#include "app/input/Input.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"

#include "SnapshotTestBlocks.h"

namespace {

using namespace application;

constexpr double kFrameBudgetSeconds = 1.0 / 60.0;

// Raw words of both sides over a cycle of 32 frames: a jab each, then rest.
std::uint32_t CycleWord(int side, int frame)
{
    const int at = frame % 32;
    if (side == 0) return at < 2 ? 0x4u : 0u;
    return at >= 16 && at < 18 ? 0x1u : 0u;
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

    void Step()
    {
        for (int side = 0; side < 2; ++side) {
            PlayerPort::GetInstance().GetPlayer(side).SetInput(
                halde::MakeRefCounted<Input>(*m_Node, side, CycleWord(side, m_Frame)));
        }
        m_Harness.StepFrame();
        ++m_Frame;
    }

private:
    BenchBattle()
    {
        if (!m_Harness.BootScriptHostWithin(60) || !m_Harness.StartBundledBattleWithin(300)) return;
        for (int frame = 0; frame < 300 && !IsSetUp(); ++frame) m_Harness.StepFrame();
        if (!IsSetUp()) return;
        m_Harness.StepFrames(5);
        for (int side = 0; side < BattlerNode::kSideCount; ++side) {
            AnimObj& body = *BattlerNode::GetCurrent()->GetPlayer(side).anim_list->GetFirst();
            body.m_Position = halde::HdVector3{side == 0 ? -50.0f : 50.0f, 0.0f, 0.0f};
            PlayerPort::GetInstance().SetPositionOnNewFrame(side, body.m_Position);
        }
        for (int frame = 0; frame < 40; ++frame) Step();
        m_FlgReady = true;
    }
    static bool IsSetUp() { return BattlerNode::GetCurrent() && BattlerNode::GetCurrent()->GetShadowDraw(); }

    tarn_test::HeadlessHarness m_Harness{TARN_DATA_DIR};
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    int m_Frame = 0;
    bool m_FlgReady = false;
};

// Times the loop's iterations by the steady clock and reports their mean
// over `unitSeconds` as the counter `name`.
class RatioTimer {
public:
    RatioTimer(benchmark::State& state, const char* name) : m_State(&state), m_Name(name) {}
    void Report(double unitSeconds) const
    {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_Begin;
        const double iterations = static_cast<double>(m_State->iterations());
        if (iterations > 0.0) m_State->counters[m_Name] = elapsed.count() / iterations / unitSeconds;
    }

private:
    benchmark::State* m_State;
    const char* m_Name;
    std::chrono::steady_clock::time_point m_Begin = std::chrono::steady_clock::now();
};

void BM_BattleFrameWithSnapshotSave(benchmark::State& state)
{
    BenchBattle& battle = BenchBattle::Get();
    if (!battle.IsReady()) {
        state.SkipWithError("the bundled battle did not start");
        return;
    }
    const RatioTimer timer(state, "frame_budget");
    for (auto _ : state) {
        battle.Step();
        benchmark::DoNotOptimize(snapshot_test::SaveBattle());
    }
    timer.Report(kFrameBudgetSeconds);
}
BENCHMARK(BM_BattleFrameWithSnapshotSave)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
