// What rollback under latency costs the program: its rollback session with
// the bundled demo battle on the headless harness (the recording fake
// device) against a peer on the in-process hub that sends side 1's recorded
// words 133 ms (8 frames) one way with input delay 1, as the online tests
// play it. From mid-round, once a projectile is in flight, 600 frames of
// play (ten seconds) are measured:
//
// - the session's step of each frame (poll, step, delay, round trip) with
//   everything it runs: the frame's saves and hashes, the loads and the
//   catch-up passes of its rollbacks; each part and the whole per frame as
//   a ratio to the 16.67 ms frame, mean ("..._ratio") and worst
//   ("..._ratio_worst");
// - the frame hash (the battle's hash-save and its crc32) against one
//   rollback save of the same state ("hash_to_save_ratio"), and the crc32
//   alone ("crc_to_save_ratio", over the block's "bytes");
// - rollbacks and re-simulated frames per second of play, the deepest
//   rollback, and the live objects when the window opened.
//
// Every time is the thread's CPU time, so that a busy shared machine does
// not count the time the benchmark waited for a core; the whole step's wall
// time stands beside it ("step_ratio_wall").

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

#include "app/battle/BattlerNode.h"
#include "app/online/rollback/SceneRollbackGame.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OskContext.h"
#include "app/snapshot/SerializeManager.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/ScopedTarnHome.h"
#include "tarn_test/TwoPeerRoom.h"

#include "ProgramPeerMatch.h"

namespace {

using namespace application;

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr int kMeasuredFrames = 600;
constexpr std::int32_t kMidRoundFrame = 300;
constexpr int kHashRepeats = 200;

double CpuNow()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double WallNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// What one wall frame's session step spent, in CPU seconds (the whole step
// also in wall seconds).
struct FrameCost {
    double m_Step = 0.0;
    double m_StepWall = 0.0;
    double m_Saves = 0.0;
    double m_Loads = 0.0;
    double m_CatchUps = 0.0;
    int m_ReSimulated = 0;
};

// The program's rollback game, each callback timed into the frame's cost.
class TimedGame final : public RollbackGame {
public:
    std::string ChooseName() override { return m_Game.ChooseName(); }
    bool SaveFrame(std::int32_t frameCount, SavedFrame& saved) override
    {
        const double begin = CpuNow();
        const bool result = m_Game.SaveFrame(frameCount, saved);
        m_Cost.m_Saves += CpuNow() - begin;
        return result;
    }
    bool LoadFrame(std::int32_t frameCount, const std::uint8_t* block, std::int32_t length) override
    {
        const double begin = CpuNow();
        const bool result = m_Game.LoadFrame(frameCount, block, length);
        m_Cost.m_Loads += CpuNow() - begin;
        return result;
    }
    void FreeFrame(std::uint8_t* block) override { m_Game.FreeFrame(block); }
    void AdvanceFrame(std::int32_t frameCount) override
    {
        const double begin = CpuNow();
        m_Game.AdvanceFrame(frameCount);
        m_Cost.m_CatchUps += CpuNow() - begin;
        ++m_Cost.m_ReSimulated;
    }

    FrameCost m_Cost;

private:
    SceneRollbackGame m_Game;
};

// The two-peer room whose per-frame step is timed.
class TimedRoom final : public tarn_test::TwoPeerRoom {
public:
    TimedRoom(TitleGgpoMatch& session, FrameCost& cost)
        : TwoPeerRoom(test::ProgramPeerMatch::kBattleSeed, session, InputRoot::GetInstance()), m_Cost(cost)
    {
    }
    void StepFrame(std::uint32_t localWord) override
    {
        const double cpu = CpuNow();
        const double wall = WallNow();
        TwoPeerRoom::StepFrame(localWord);
        m_Cost.m_Step += CpuNow() - cpu;
        m_Cost.m_StepWall += WallNow() - wall;
    }

private:
    FrameCost& m_Cost;
};

int CountObjects()
{
    int count = 0;
    for (int side = 0; side < BattlerNode::kSideCount; ++side) {
        count += BattlerNode::GetCurrent()->GetPlayer(side).anim_list->Count();
    }
    return count;
}

// Mean and worst of per-frame seconds as ratios to the frame.
void SetFrameRatios(benchmark::State& state, const std::string& name, const std::vector<double>& seconds)
{
    if (seconds.empty()) return;
    double sum = 0.0;
    for (const double value : seconds) sum += value;
    state.counters[name + "_ratio"] = sum / static_cast<double>(seconds.size()) / kFrameSeconds;
    state.counters[name + "_ratio_worst"] = *std::max_element(seconds.begin(), seconds.end()) / kFrameSeconds;
}

// CPU seconds of one call of `body`, from many.
template <class Body>
double MeanSeconds(Body&& body)
{
    const double begin = CpuNow();
    for (int i = 0; i < kHashRepeats; ++i) body();
    return (CpuNow() - begin) / kHashRepeats;
}

void BM_RollbackUnderLatency(benchmark::State& state)
{
    tarn_test::ScopedTarnHome home;
    std::string error;
    auto words = tarn_test::recorded_words::Read(TARN_DEMO_WORDS_FILE, error);
    if (!words) {
        state.SkipWithError(error.c_str());
        return;
    }
    TimedGame game;
    TitleGgpoMatch session(OskContext::GetInstance(), 0, game);
    test::ProgramPeerMatch::Options options;
    options.m_Session = &session;
    options.m_MakeRoom = [&game](TitleGgpoMatch& on) { return std::make_unique<TimedRoom>(on, game.m_Cost); };
    test::ProgramPeerMatch match(TARN_DATA_DIR, std::move(*words), std::move(options));
    if (!match.Begin(test::ReadTextFile(TARN_ONLINE_MATCH_FIXTURE), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Mid-round, with a projectile in flight (more than the two bodies).
    const bool midRound = match.RunUntil([&] {
        return session.IsSynchronized() && session.GetSyncFrame() >= kMidRoundFrame && BattlerNode::GetCurrent() &&
               CountObjects() > 2;
    }, 4000);
    if (!midRound) {
        state.SkipWithError("no projectile flew in the round");
        return;
    }
    state.counters["objects"] = CountObjects();

    // One rollback save against the frame hash of the same state.
    SerializeManager& manager = SerializeManager::GetInstance();
    const double save = MeanSeconds([&] {
        std::uint8_t* block = nullptr;
        std::int32_t length = 0;
        manager.SaveBattleScene(&block, &length);
        benchmark::DoNotOptimize(block);
        std::free(block);
    });
    const double hash = MeanSeconds([&] {
        std::uint8_t* block = nullptr;
        std::int32_t length = 0;
        manager.SaveBattleSceneHashBlock(&block, &length);
        std::uint32_t crc = SerializeManager::HashBlock(block, static_cast<std::size_t>(length));
        benchmark::DoNotOptimize(crc);
        std::free(block);
    });
    state.counters["hash_to_save_ratio"] = hash / save;
    // Of the hash, the crc32 of its block alone.
    std::uint8_t* hashBlock = nullptr;
    std::int32_t hashLength = 0;
    manager.SaveBattleSceneHashBlock(&hashBlock, &hashLength);
    const double crc = MeanSeconds([&] {
        std::uint32_t value = SerializeManager::HashBlock(hashBlock, static_cast<std::size_t>(hashLength));
        benchmark::DoNotOptimize(value);
    });
    std::free(hashBlock);
    state.counters["crc_to_save_ratio"] = crc / save;
    state.counters["bytes"] = hashLength;

    const int rollbacksBefore = session.GetRollbackCount();
    std::vector<double> steps, stepsWall, saves, loads, catchUps;
    int reSimulated = 0;
    for (auto _ : state) {
        for (int frame = 0; frame < kMeasuredFrames; ++frame) {
            game.m_Cost = {};
            match.Frame();
            const FrameCost& cost = game.m_Cost;
            steps.push_back(cost.m_Step);
            stepsWall.push_back(cost.m_StepWall);
            saves.push_back(cost.m_Saves);
            loads.push_back(cost.m_Loads);
            catchUps.push_back(cost.m_CatchUps);
            reSimulated += cost.m_ReSimulated;
        }
    }
    SetFrameRatios(state, "step", steps);
    SetFrameRatios(state, "step_wall", stepsWall);
    SetFrameRatios(state, "saves_hashes", saves);
    SetFrameRatios(state, "loads", loads);
    SetFrameRatios(state, "catch_ups", catchUps);
    const double playSeconds = static_cast<double>(steps.size()) * kFrameSeconds;
    state.counters["rollbacks_per_s"] = (session.GetRollbackCount() - rollbacksBefore) / playSeconds;
    state.counters["resimulated_frames_per_s"] = reSimulated / playSeconds;
    state.counters["deepest_rollback"] = session.GetDeepestRollback();
    state.counters["mismatch_frame"] = session.GetMismatchFrame();
}

// One run: the match is played once, its frames are the samples.
BENCHMARK(BM_RollbackUnderLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
