// The snapshot manager on the bundled battle of the two demo fighters
// (headless, on the recording fake device), in mid-round with projectiles in
// flight, with 3, 67 and 150 live animation objects:
//
// - a battle save and a load, each against a plain memcpy of as many bytes
//   ("memcpy_ratio", with the block's "bytes");
// - the whole rollback as online play runs it: one load, 20 catch-up passes
//   each followed by a save, then the live frame (simulated and drawn) and
//   its save, against the 16.67 ms frame: "frame_ratio" at the mean,
//   "frame_ratio_p99" and "frame_ratio_worst".
//
// Every ratio is taken in the thread's CPU time (both sides of it), so that
// a busy shared machine does not count the time the benchmark waited for a
// core; the same ratios in wall time stand beside them, named "..._wall".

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
#include "tarn_test/CheckoutPaths.h"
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
    void LiveFrame() { m_Harness.StepFrame(); }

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

// The monotonic clock, in seconds.
double WallNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A pair of clocks read together: the thread's CPU time and the wall time.
struct Times {
    double m_Cpu = CpuNow();
    double m_Wall = WallNow();

    Times Since(const Times& begin) const { return {m_Cpu - begin.m_Cpu, m_Wall - begin.m_Wall}; }
};

// Seconds one memcpy of `bytes` bytes takes, from many copies.
Times MeasureMemcpySeconds(std::size_t bytes)
{
    std::vector<char> from(bytes, 1);
    std::vector<char> to(bytes);
    constexpr int kCopies = 20000;
    const Times begin;
    for (int i = 0; i < kCopies; ++i) {
        from[static_cast<std::size_t>(i) % bytes] = static_cast<char>(i);
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    const Times spent = Times().Since(begin);
    return {spent.m_Cpu / kCopies, spent.m_Wall / kCopies};
}

// Both ratios of one operation's mean time to one memcpy of the block.
void SetMemcpyRatios(benchmark::State& state, const Times& spent, std::size_t bytes)
{
    const auto iterations = static_cast<double>(state.iterations());
    const Times copy = MeasureMemcpySeconds(bytes);
    state.counters["memcpy_ratio"] = spent.m_Cpu / iterations / copy.m_Cpu;
    state.counters["memcpy_ratio_wall"] = spent.m_Wall / iterations / copy.m_Wall;
}

// Mean, 99th percentile and worst of per-iteration ratios, under the given
// counter name.
void SetSpread(benchmark::State& state, const std::string& name, std::vector<double> ratios)
{
    if (ratios.empty()) return;
    double sum = 0.0;
    for (const double ratio : ratios) sum += ratio;
    std::sort(ratios.begin(), ratios.end());
    const std::size_t p99 = std::min(ratios.size() - 1, ratios.size() * 99 / 100);
    state.counters[name] = sum / static_cast<double>(ratios.size());
    state.counters[name + "_p99"] = ratios[p99];
    state.counters[name + "_worst"] = ratios.back();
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
    const Times begin;
    for (auto _ : state) {
        std::uint8_t* saved = nullptr;
        std::int32_t length = 0;
        manager.SaveBattleScene(&saved, &length);
        benchmark::DoNotOptimize(saved);
        std::free(saved);
    }
    SetMemcpyRatios(state, Times().Since(begin), block.size());
}
BENCHMARK(BM_SnapshotSave)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_SnapshotLoad(benchmark::State& state)
{
    std::string block;
    if (!PrepareBattle(state, static_cast<int>(state.range(0)), block)) return;
    SerializeManager& manager = SerializeManager::GetInstance();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());
    const auto length = static_cast<std::int32_t>(block.size());
    const Times begin;
    for (auto _ : state) benchmark::DoNotOptimize(manager.LoadBattleScene(bytes, length));
    SetMemcpyRatios(state, Times().Since(begin), block.size());
}
BENCHMARK(BM_SnapshotLoad)->Arg(3)->Unit(benchmark::kMicrosecond);

void SaveAndDrop(SerializeManager& manager)
{
    std::uint8_t* saved = nullptr;
    std::int32_t savedLength = 0;
    manager.SaveBattleScene(&saved, &savedLength);
    std::free(saved);
}

// One rollback as online play runs it: the load, the catch-up passes each
// with its save, then the live frame and its save. Kept out of line, so a
// profiler can be pointed at it alone (valgrind --toggle-collect='*RollBack*').
[[gnu::noinline]] void RollBack(BenchBattle& battle, SerializeManager& manager, const std::uint8_t* bytes,
                                std::int32_t length)
{
    manager.LoadBattleScene(bytes, length);
    for (int frame = 0; frame < kRollbackFrames; ++frame) {
        battle.CatchUp();
        SaveAndDrop(manager);
    }
    battle.LiveFrame();
    SaveAndDrop(manager);
}

// Each iteration rolls back to the same block, so every one re-simulates
// the same 20 frames and runs the same live frame.
void BM_SnapshotRollback20(benchmark::State& state)
{
    std::string block;
    if (!PrepareBattle(state, static_cast<int>(state.range(0)), block)) return;
    BenchBattle& battle = BenchBattle::Get();
    SerializeManager& manager = SerializeManager::GetInstance();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());
    const auto length = static_cast<std::int32_t>(block.size());
    std::vector<double> cpuRatios;
    std::vector<double> wallRatios;
    for (auto _ : state) {
        const Times begin;
        RollBack(battle, manager, bytes, length);
        const Times spent = Times().Since(begin);
        cpuRatios.push_back(spent.m_Cpu / kFrameSeconds);
        wallRatios.push_back(spent.m_Wall / kFrameSeconds);
    }
    manager.LoadBattleScene(bytes, length);
    SetSpread(state, "frame_ratio", std::move(cpuRatios));
    SetSpread(state, "frame_ratio_wall", std::move(wallRatios));
}
BENCHMARK(BM_SnapshotRollback20)->Arg(3)->Arg(67)->Unit(benchmark::kMicrosecond);

// The save and the load once the battle holds 67 objects; the objects only
// grow in number, so the 150 come last.
BENCHMARK(BM_SnapshotSave)->Arg(67)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotLoad)->Arg(67)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotRollback20)->Arg(150)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
