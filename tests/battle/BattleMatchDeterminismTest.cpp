// The determinism of the bundled game's whole match, with its script: the
// computer on both sides, in two fresh programs with the same seed, and as
// a synchronised match whose battle is restored from a block and simulated
// again while the script runs on.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/snapshot/SyncTest.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/ChildProcess.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/ScopedTarnHome.h"

#include "BundledBattleTestSupport.h"
#include "SnapshotTestBlocks.h"

namespace application {
namespace {

using tarn_test::RunInChildProcess;

using tarn_test::HeadlessHarness;

// The stage and the round set up again with the computer on both sides.
constexpr const char* kTwoComputers = "Battle.InitializeStage(2) Battle.InitializeRound()";

constexpr int kFrames = 600;
// The frames between two compared blocks.
constexpr int kBlockInterval = 100;

// The demo match with the computer on both sides (the stage set up again
// for two computers once the match has handed side 1 to the computer): the
// crc32 and length of the battle's block every kBlockInterval frames.
std::vector<int> ComputerMatchBlocks()
{
    tarn_test::ScopedTarnHome home;
    HeadlessHarness harness(TARN_DATA_DIR);
    if (!harness.BootScriptHostWithin(60) || !harness.StartBundledBattleWithin(300)) return {};
    const PlayerController& side0 = PlayerPort::GetInstance().GetPlayer(0);
    const PlayerController& side1 = PlayerPort::GetInstance().GetPlayer(1);
    std::vector<int> hashes;
    for (int frame = 1; frame <= kFrames; ++frame) {
        const bool secondComputer = side1.m_FlgAI && !side0.m_FlgAI;
        if (secondComputer && !HeadlessHarness::RunInGame(kTwoComputers)) return {};
        harness.StepFrame();
        if (frame % kBlockInterval != 0) continue;
        const SyncTest::Hash hash = SyncTest::HashOf(snapshot_test::SaveBattle());
        hashes.push_back(static_cast<int>(hash.m_Crc));
        hashes.push_back(static_cast<int>(hash.m_Length));
    }
    return hashes;
}

TEST(BattleMatchDeterminismTest, TwoFreshRunsOfTheComputersMatchGiveTheSameBlocks)
{
    const std::vector<int> first = RunInChildProcess<int>(ComputerMatchBlocks);
    const std::vector<int> second = RunInChildProcess<int>(ComputerMatchBlocks);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(2 * kFrames / kBlockInterval)) << "the battle ran";
    EXPECT_EQ(second, first);
}

// The synchronised match with its script, fed with no input at all: at
// every frame from the round's start on, the battle restored from the block
// eight frames back and simulated again reaches the state it had.
TEST(BattleMatchDeterminismTest, TheSynchronisedMatchRestoredEightFramesBackReachesTheSameStates)
{
    tarn_test::ScopedTarnHome home;
    HeadlessHarness harness(TARN_DATA_DIR);
    ASSERT_TRUE(harness.BootScriptHostWithin(60));
    ASSERT_TRUE(bundled_battle_test::StepToTitleWithin(harness, 300));
    SyncTest test({[&] { harness.StepFrame(); }, [&] { harness.StepCatchUps(1); }}, {}, SyncTest::kMaxDepth);
    ASSERT_TRUE(HeadlessHarness::RunInGame("start_battle()"));
    const SyncTest::Report report = test.Run(kFrames / 2);
    EXPECT_TRUE(report.m_FlgPassed) << report.m_Message;
    EXPECT_GE(BattleProfile::GetInstance().m_RoundBeginFrame, 0) << "the round began";
    EXPECT_GT(report.m_FullDepthRollbacks, kFrames / 4);
}

} // namespace
} // namespace application
