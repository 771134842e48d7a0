// The snapshot manager on the bundled battle of the two demo fighters
// (headless, on the recording fake device), in mid-round with projectiles in
// flight: a battle save and a load, each against a plain memcpy of as many
// bytes ("memcpy_ratio", with the block's "bytes"), and a 20-frame rollback
// (one load, then 20 catch-up passes each followed by a save) against the
// 16.67 ms frame ("frame_ratio" mean and "frame_ratio_p99"), with 3 and with
// 67 live animation objects. Every ratio is taken in the thread's CPU time
// (both sides of it), so that a busy shared machine does not count the time
// the benchmark waited for a core.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <vector>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjIdentity.h"
#include "app/anim/AnimObjList.h"
#include "app/battle/BattlerNode.h"
#include "app/input/InputRoot.h"
#include "app/snapshot/SerializeManager.h"
#include "tarn_test/HeadlessHarness.h"

namespace {

using namespace application;

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr int kRollbackFrames = 20;
constexpr std::uint32_t kIdentitySeed = 0x5eed;


int CountObjects()
{
    int count = 0;
    for (int side = 0; side < BattlerNode::kSideCount; ++side) {
        count += BattlerNode::GetCurrent()->GetPlayer(side).anim_list->Count();
    }
    return count;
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

    // Fills the battle with projectiles of side 0 (made as the fighter's
    // script makes its fireball) until `objects` live.
    static void FillTo(int objects)
    {
        AnimObj& body = *BattlerNode::GetCurrent()->GetPlayer(0).anim_list->GetFirst();
        for (int tries = 0; tries < 200 && CountObjects() < objects; ++tries) {
            body.CreateDerivedObject("projectile", false, false, static_cast<float>(60 + tries % 40), 150.0f);
        }
    }

    // A fresh block of the running battle.
    std::string Save() const
    {
        std::uint8_t* block = nullptr;
        std::int32_t length = 0;
        std::string bytes;
        if (SerializeManager::GetInstance().SaveBattleScene(&block, &length)) {
            bytes.assign(reinterpret_cast<const char*>(block), static_cast<std::size_t>(length));
        }
        std::free(block);
        return bytes;
    }

    void CatchUp() { m_Harness.StepCatchUps(1); }

private:
    BenchBattle()
    {
        InputRoot::GetInstance();
        AnimObjIdentity::Install(&m_Identities);
        if (!m_Harness.BootScriptHostWithin(60) || !m_Harness.StartBundledBattleWithin(300)) return;
        for (int frame = 0; frame < 300 && !IsSetUp(); ++frame) m_Harness.StepFrame();
        if (!IsSetUp()) return;
        m_Harness.StepFrames(5);
        // Mid-round: one projectile in flight.
        FillTo(3);
        m_Harness.StepFrames(4);
        m_FlgReady = CountObjects() >= 3;
    }
    static bool IsSetUp() { return BattlerNode::GetCurrent() && BattlerNode::GetCurrent()->GetShadowDraw(); }

    AnimObjIdentity m_Identities{kIdentitySeed};
    tarn_test::HeadlessHarness m_Harness{TARN_DATA_DIR};
    bool m_FlgReady = false;
};

// The calling thread's CPU time, in seconds.
double CpuNow()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Seconds one memcpy of `bytes` bytes takes, from many copies.
double MeasureMemcpySeconds(std::size_t bytes)
{
    std::vector<char> from(bytes, 1);
    std::vector<char> to(bytes);
    constexpr int kCopies = 20000;
    const double begin = CpuNow();
    for (int i = 0; i < kCopies; ++i) {
        from[static_cast<std::size_t>(i) % bytes] = static_cast<char>(i);
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    return (CpuNow() - begin) / kCopies;
}

// The battle with `objects` live objects, its block taken; false (and the
// benchmark skipped) when the battle did not start.
bool PrepareBattle(benchmark::State& state, int objects, std::string& block)
{
    BenchBattle& battle = BenchBattle::Get();
    if (!battle.IsReady()) {
        state.SkipWithError("the bundled battle did not start");
        return false;
    }
    battle.FillTo(objects);
    block = battle.Save();
    if (block.empty()) {
        state.SkipWithError("the battle did not save");
        return false;
    }
    state.counters["objects"] = CountObjects();
    state.counters["bytes"] = static_cast<double>(block.size());
    return true;
}

void BM_SnapshotSave(benchmark::State& state)
{
    std::string block;
    if (!PrepareBattle(state, static_cast<int>(state.range(0)), block)) return;
    SerializeManager& manager = SerializeManager::GetInstance();
    const double begin = CpuNow();
    for (auto _ : state) {
        std::uint8_t* saved = nullptr;
        std::int32_t length = 0;
        manager.SaveBattleScene(&saved, &length);
        benchmark::DoNotOptimize(saved);
        std::free(saved);
    }
    const double each = (CpuNow() - begin) / static_cast<double>(state.iterations());
    state.counters["memcpy_ratio"] = each / MeasureMemcpySeconds(block.size());
}
BENCHMARK(BM_SnapshotSave)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_SnapshotLoad(benchmark::State& state)
{
    std::string block;
    if (!PrepareBattle(state, static_cast<int>(state.range(0)), block)) return;
    SerializeManager& manager = SerializeManager::GetInstance();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());
    const auto length = static_cast<std::int32_t>(block.size());
    const double begin = CpuNow();
    for (auto _ : state) benchmark::DoNotOptimize(manager.LoadBattleScene(bytes, length));
    const double each = (CpuNow() - begin) / static_cast<double>(state.iterations());
    state.counters["memcpy_ratio"] = each / MeasureMemcpySeconds(block.size());
}
BENCHMARK(BM_SnapshotLoad)->Arg(3)->Unit(benchmark::kMicrosecond);

// Each iteration rolls back to the same block, so every one re-simulates
// the same 20 frames.
void BM_SnapshotRollback20(benchmark::State& state)
{
    std::string block;
    if (!PrepareBattle(state, static_cast<int>(state.range(0)), block)) return;
    BenchBattle& battle = BenchBattle::Get();
    SerializeManager& manager = SerializeManager::GetInstance();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());
    const auto length = static_cast<std::int32_t>(block.size());
    std::vector<double> ratios;
    for (auto _ : state) {
        const double begin = CpuNow();
        manager.LoadBattleScene(bytes, length);
        for (int frame = 0; frame < kRollbackFrames; ++frame) {
            battle.CatchUp();
            std::uint8_t* saved = nullptr;
            std::int32_t savedLength = 0;
            manager.SaveBattleScene(&saved, &savedLength);
            std::free(saved);
        }
        ratios.push_back((CpuNow() - begin) / kFrameSeconds);
    }
    manager.LoadBattleScene(bytes, length);
    if (ratios.empty()) return;
    double sum = 0.0;
    for (const double ratio : ratios) sum += ratio;
    std::sort(ratios.begin(), ratios.end());
    const std::size_t p99 = std::min(ratios.size() - 1, ratios.size() * 99 / 100);
    state.counters["frame_ratio"] = sum / static_cast<double>(ratios.size());
    state.counters["frame_ratio_p99"] = ratios[p99];
}
BENCHMARK(BM_SnapshotRollback20)->Arg(3)->Arg(67)->Unit(benchmark::kMicrosecond);

// The save and the load once the battle holds 67 objects.
BENCHMARK(BM_SnapshotSave)->Arg(67)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotLoad)->Arg(67)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
