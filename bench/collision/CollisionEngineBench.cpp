// One frame's judgement pass of a busy exchange: two fighters of 12 rects
// each (a pushing body, four hurt boxes, two guards, four attacks and a
// sensor) and three projectiles per side (an attack and a hurt box each),
// every rect over every other, so that every pair of lists meets and every
// hit is resolved. Each frame starts new activations, so the hits strike
// again. Compare the time per pass with the 16.67 ms of a frame at 60 per
// second: the counter frame_fraction is that fraction, printed with an SI
// prefix and a seconds sign (1.7ms reads 0.0017 of a frame).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/collision/CollisionEngine.h"
#include "app/collision/CollisionReactor.h"
#include "app/core/Renderer.h"
#include "app/io/FileData.h"
#include "app/script/LuaState.h"

namespace application {
namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

// Rect types: 1 guard, 2 body, 3 push, 4 sensor, 5 attack, 6 projectile
// attack, 7 projectile body.
constexpr const char* kTable =
    "judge_table = {\n"
    "  { NAME = '立ちガード', [5] = { 5, 31, 1 }, [6] = { 5, 31, 1 } },\n"
    "  { NAME = 'body', [5] = { 7, 21 }, [6] = { 6, 22 } },\n"
    "  { NAME = '押しあたり' },\n"
    "  { NAME = 'sensor', [2] = { 11 }, [3] = { 12 } },\n"
    "  { NAME = 'attack', [1] = { 8 }, [2] = { 9 }, [5] = { 4 }, [6] = { 4 }, [7] = { 9 } },\n"
    "  { NAME = 'shot', [1] = { 8 }, [2] = { 9 }, [5] = { 4 }, [6] = { 4 }, [7] = { 9 } },\n"
    "  { NAME = 'shot body', [5] = { 7, 24 }, [6] = { 6, 25 } },\n"
    "}\n"
    "rect_param = { common = {\n"
    "  { RectHint = 0, RectType = 2, PushCore = 1, PushedCore = 1, AttackCore = 1, HitStopCore = 1 },\n"
    "  { RectHint = 1, RectType = 2, AttackCore = 1.2, HitStopCore = 1 },\n"
    "  { RectHint = 2, RectType = 1, AttackCore = 1, HitStopCore = 1 },\n"
    "  { RectHint = 3, RectType = 5, Attack = 80, AttackConcept = 2, HitStop = 10, HitBack = 6,\n"
    "    HitBackPattern = 1, AttackHard = 3, Score = 100, stun = 20, guard_crash = 15, Effect = 3,\n"
    "    AttackAttribute = 1, AttackKind = 2, ComboLimitRate = 1, GaugeParam = 1 },\n"
    "  { RectHint = 8, RectType = 4 },\n"
    "  { RectHint = 9, RectType = 6, Attack = 40, AttackConcept = 1, HitStop = 6, HitBack = 3, AttackHard = 1,\n"
    "    Effect = 4 },\n"
    "  { RectHint = 12, RectType = 7, AttackCore = 1, HitStopCore = 1 },\n"
    "} }\n";

enum Row : std::uint32_t { kBody = 1, kHurt, kGuard, kAttack, kSensor, kShot, kShotBody };

class Participant final : public CollisionReactor {
public:
    Participant(float x, bool flipped) : m_Position(x, 0.0f, 0.0f), m_FlgFlipped(flipped) {}

    void OnCollision(const CollisionResult& result) override { m_Flags |= result.flags; }
    halde::HdVector3 GetPosition() override { return m_Position; }
    bool IsFlipped() override { return m_FlgFlipped; }
    bool IsAutoguardHack() override { return false; }

    halde::HdVector3 m_Position;
    bool m_FlgFlipped;
    std::uint32_t m_Flags = 0;
};

// Counts the pairs the pass hands to the hit resolution.
class CountingEngine final : public CollisionEngine {
public:
    using CollisionEngine::CollisionEngine;
    std::uint64_t m_Pairs = 0;

protected:
    void JudgeHit(RegisteredRect& attack, RegisteredRect& struck) override
    {
        ++m_Pairs;
        CollisionEngine::JudgeHit(attack, struck);
    }
};

struct Side {
    std::unique_ptr<Participant> m_Fighter;
    std::vector<std::unique_ptr<Participant>> m_Shots;
};

void RegisterSide(CollisionEngine& engine, Side& side, int number)
{
    const float box[4] = {-60.0f, -120.0f, 120.0f, 120.0f};
    const std::uint32_t rows[] = {kBody, kHurt, kHurt, kHurt, kHurt, kGuard, kGuard,
                                  kAttack, kAttack, kAttack, kAttack, kSensor};
    for (std::uint32_t row : rows) {
        engine.RegisterRect(*side.m_Fighter, box, {0, row}, number, 0x10, 1, 1.0f, 1.0f, 2);
    }
    for (auto& shot : side.m_Shots) {
        engine.RegisterRect(*shot, box, {0, kShot}, number, 0, 1, 1.0f, 1.0f, 0);
        engine.RegisterRect(*shot, box, {0, kShotBody}, number, 0, 1, 1.0f, 1.0f, 0);
    }
}

void BM_JudgeAllTwoFightersSixProjectiles(benchmark::State& state)
{
    Renderer renderer;
    const auto luaState = LuaState::Create();
    CountingEngine engine(renderer);
    engine.LoadGameParams(renderer, luaState);
    const std::string table = kTable;
    engine.LoadTable(FileData(std::vector<std::uint8_t>(table.begin(), table.end())));
    if (!engine.IsLoaded()) state.SkipWithError("the collision table did not load");

    Side sides[2];
    for (int s = 0; s < 2; ++s) {
        sides[s].m_Fighter = std::make_unique<Participant>(s == 0 ? -20.0f : 20.0f, s == 1);
        for (int i = 0; i < 3; ++i) sides[s].m_Shots.push_back(std::make_unique<Participant>(s == 0 ? 10.0f : -10.0f, s == 1));
    }

    std::uint32_t tick = 1;
    for (auto _ : state) {
        // New activations: every attack may strike again.
        ++tick;
        for (Side& side : sides) {
            side.m_Fighter->GetProxy().m_OwnerFreshness = collision::CollisionFreshness::FromTick(tick);
            for (auto& shot : side.m_Shots) shot->GetProxy().m_OwnerFreshness = collision::CollisionFreshness::FromTick(tick);
        }
        RegisterSide(engine, sides[0], 0);
        RegisterSide(engine, sides[1], 1);
        engine.JudgeAll();
        benchmark::DoNotOptimize(sides[1].m_Fighter->m_Flags);
    }
    state.counters["pairs_per_pass"] =
        benchmark::Counter(static_cast<double>(engine.m_Pairs), benchmark::Counter::kAvgIterations);
    // Time per pass over the frame's 16.67 ms.
    state.counters["frame_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_JudgeAllTwoFightersSixProjectiles)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace application

BENCHMARK_MAIN();
