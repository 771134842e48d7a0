// The bundled demo match as a player meets it, running on the recording fake
// device: the computer fights on side 1 (its second device never confirms)
// while player 1's device enters the brawler's fireball motion (down,
// down-forward, forward, then the light punch held) over and over. One
// frame is one input frame (the input hooks: both fighters' input step, the
// round clock) and one scene step (the game script's frame, the battle
// node's update, collision pass and draws, the computer's AI step). The
// counter frame_budget gives the mean frame as a share of the 16.67 ms of a
// frame at 60 per second (printed with SI prefixes: 938u is 0.000938);
// projectile_share and computer_share the shares of the measured frames
// with a projectile of player 1 in flight and with an input word of the
// computer. The benchmark fails when the computer gives no input: it would
// not measure the match it claims.
//
// The round never ends while it is measured: the clock is infinite (owner
// setting BattleRoundTime 0) and both fighters are healed, outside the
// timed frame, whenever one has taken most of its health's worth.

#include <chrono>
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjList.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/command/AvatarOpHistory.h"
#include "app/core/Renderer.h"
#include "app/save/OwnerSetting.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

constexpr double kFramesPerSecond = 60.0;
constexpr int kBootFrames = 60;
constexpr int kStartFrames = 300;
// From the battle scene's start past the challenge time and the round
// call, into the fight.
constexpr int kFightFrames = 900;
// The fireball's motion, as the computer enters it, once every this many
// frames.
constexpr int kFireballPeriod = 45;
constexpr int kMeasuredFrames = 1800;

// The harness with the match under way, made on first use; main ends it
// before the program's singletons go.
struct RunningMatch {
    tarn_test::ScopedTarnHome m_Home;
    tarn_test::HeadlessHarness m_Harness{TARN_DATA_DIR};
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    int m_Frame = 0;

    RunningMatch()
    {
        m_Harness.BootScriptHostWithin(kBootFrames);
        tarn_test::MakeFakeDevicesTheUsers(*m_Node);
        OwnerSetting::GetInstance().AssignBattleRoundTime(0);
        m_Harness.StartBundledBattleWithin(kStartFrames);
        for (int i = 0; i < kFightFrames && !IsFighting(); ++i) Step();
    }
    static bool IsFighting()
    {
        return BattlerNode::GetCurrent() && !PlayerPort::GetInstance().IsOperationLocked();
    }
    // Player 1 throws while the fight is on; player 2's device stays idle.
    void Step()
    {
        m_Node->SetButtons(0, IsFighting() ? tarn_test::FireballMotionWord(m_Frame % kFireballPeriod) : 0);
        m_Node->SetButtons(1, 0);
        m_Node->Update();
        m_Harness.StepFrame();
        ++m_Frame;
    }
};
std::unique_ptr<RunningMatch> g_Match;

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

// The demo brawler's fireball: a derived object of its side named
// "projectile", alive until it strikes or leaves the view.
bool HasProjectileInFlight(int side)
{
    const AnimObjList& list = *BattlerNode::GetCurrent()->GetPlayer(side).anim_list;
    for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) {
        if (obj->m_ObjName == "projectile") return true;
    }
    return false;
}

void BM_DemoMatchFrame(benchmark::State& state)
{
    if (!g_Match) g_Match = std::make_unique<RunningMatch>();
    RunningMatch& match = *g_Match;
    PlayerPort& port = PlayerPort::GetInstance();
    if (!RunningMatch::IsFighting() || !port.GetPlayer(1).m_FlgAI) {
        state.SkipWithError("the demo match did not reach its fight against the computer");
        return;
    }
    double seconds = 0.0;
    int projectileFrames = 0;
    int computerFrames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        match.Step();
        const std::chrono::duration<double> frame = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(frame.count());
        seconds += frame.count();
        if (HasProjectileInFlight(0)) ++projectileFrames;
        if (port.GetPlayer(1).m_AvatarOpHistory->GetWord(0) != 0) ++computerFrames;
        if (IsBadlyHurt(port.GetPlayer(0)) || IsBadlyHurt(port.GetPlayer(1))) HealBothFighters();
    }
    const double frames = static_cast<double>(state.iterations());
    if (frames == 0.0) return;
    // The mean frame's time times 60: its share of the frame budget.
    state.counters["frame_budget"] = seconds * kFramesPerSecond / frames;
    state.counters["projectile_share"] = projectileFrames / frames;
    state.counters["computer_share"] = computerFrames / frames;
    if (computerFrames == 0) state.SkipWithError("the computer gave no input in the measured frames");
}
// Half a minute of the match: many fireball periods.
BENCHMARK(BM_DemoMatchFrame)->UseManualTime()->Iterations(kMeasuredFrames)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace application

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    application::g_Match.reset();
    return 0;
}
