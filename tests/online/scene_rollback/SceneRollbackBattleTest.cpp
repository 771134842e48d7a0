// The rollback game on the bundled demo battle, booted the program's way on
// the headless harness and run as a synchronised game by the sync test with
// the recorded words of tests/online/data: the battle's saves, loads and
// catch-up passes (counted on the Renderer's catch-up hook list), the round
// end's gate, the blocks' ownership and the battle hash.

#include "app/online/rollback/SceneRollbackGame.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/battle/profile/BattleProfile.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/core/Renderer.h"
#include "app/core/RendererHook.h"
#include "app/snapshot/SerializeManager.h"
#include "app/snapshot/SyncTest.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/DemoMatchRecording.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/RecordedWords.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using tarn_test::HeadlessHarness;

// Counts the passes of the catch-up hook list.
class CatchUpCounter final : public RendererHook {
public:
    void OnRendererEvent(int code) override
    {
        if (code == Renderer::kHookCatchUp) ++m_Passes;
    }
    int m_Passes = 0;
};

bool IsBattleRunning()
{
    return SerializeManager::IsSceneRunning(SceneRollbackGame::kBattleScene) && BattlerNode::GetCurrent() != nullptr;
}

// The state's hash as the sync test takes it.
std::uint32_t SyncTestHash() { return SyncTest::HashOf(SyncTest::SaveHashBlock()).m_Crc; }

class SceneRollbackBattleTest : public ::testing::Test {
protected:
    ~SceneRollbackBattleTest() override { m_Counter.LeaveRendererLists(); }

    // Boots to the title, installs the sync test with the recorded words and
    // starts the match; false when something did not come.
    bool Boot()
    {
        std::string error;
        const auto words = tarn_test::recorded_words::Read(TARN_DEMO_WORDS_FILE, error);
        if (!words) {
            ADD_FAILURE() << error;
            return false;
        }
        if (!tarn_test::BootToTitle(m_Harness)) return false;
        SyncTest::FrameLoop loop{[this] { m_Harness.StepFrame(); }, [this] { m_Harness.StepCatchUps(1); }};
        m_Sync = std::make_unique<SyncTest>(std::move(loop), std::vector<SyncTest::Words>(words->begin(), words->end()),
                                            1);
        m_Counter.JoinRendererList(Renderer::kHookCatchUp);
        return HeadlessHarness::RunInGame("start_battle()");
    }

    // Runs synchronised frames until the battle runs with its round in play
    // and `extra` frames more; false when it does not come.
    bool RunIntoTheRound(int extra)
    {
        for (int i = 0; i < 900 && !(IsBattleRunning() && BattleProfile::GetInstance().IsRoundInPlay() &&
                                     BattleProfile::GetInstance().m_RoundBeginFrame >= 0);
             ++i) {
            if (!Step(1)) return false;
        }
        return IsBattleRunning() && Step(extra);
    }

    bool Step(int frames)
    {
        const SyncTest::Report report = m_Sync->Run(frames);
        m_Frame += frames;
        EXPECT_TRUE(report.m_FlgPassed) << report.m_Message;
        return report.m_FlgPassed;
    }

    tarn_test::ScopedTarnHome m_Home;
    HeadlessHarness m_Harness{TARN_DATA_DIR};
    std::unique_ptr<SyncTest> m_Sync;
    CatchUpCounter m_Counter;
    SceneRollbackGame m_Game{[this] { m_Harness.StepCatchUps(1); }};
    // Synchronised frames run so far: the session's frame count.
    std::int32_t m_Frame = 0;
};

TEST_F(SceneRollbackBattleTest, StartPicksTheBattleOnceItRunsAndItsHashIsTheSyncTestsOfTheSameFrame)
{
    ASSERT_TRUE(Boot());
    EXPECT_EQ(m_Game.ChooseName(), "") << "the title is no synchronised scene";
    ASSERT_TRUE(RunIntoTheRound(0));
    ASSERT_EQ(m_Game.ChooseName(), SceneRollbackGame::kBattleScene);

    int compared = 0;
    m_Sync->m_AfterFrame = [&] {
        if (!IsBattleRunning()) return;
        RollbackGame::SavedFrame saved;
        ASSERT_TRUE(m_Game.SaveFrame(m_Frame, saved));
        EXPECT_EQ(saved.m_Hash, SyncTestHash()) << "at sync frame " << m_Frame;
        EXPECT_NE(saved.m_Hash, 0u);
        m_Game.FreeFrame(saved.m_Block);
        ++compared;
    };
    ASSERT_TRUE(Step(240));
    EXPECT_GE(compared, 240) << "every frame, first runs and re-simulated ones";
}

// The session's rollback: the block of frame f put back, then k frames
// simulated again, one catch-up pass each. The load gives back the saved
// state exactly.
TEST_F(SceneRollbackBattleTest, ARollbackOfKFramesRunsExactlyKCatchUpPasses)
{
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(RunIntoTheRound(30));
    ASSERT_EQ(m_Game.ChooseName(), SceneRollbackGame::kBattleScene);
    for (const int k : {1, 5, 12}) {
        const std::int32_t from = m_Frame;
        RollbackGame::SavedFrame saved;
        ASSERT_TRUE(m_Game.SaveFrame(from, saved));
        ASSERT_TRUE(Step(k));
        const std::uint32_t reached = SyncTestHash();
        ASSERT_NE(reached, saved.m_Hash) << "the battle moved in " << k << " frames";

        ASSERT_TRUE(m_Game.LoadFrame(m_Frame, saved.m_Block, saved.m_Length));
        EXPECT_EQ(SyncTestHash(), saved.m_Hash) << "the load put back frame " << from;
        m_Counter.m_Passes = 0;
        for (std::int32_t frame = from; frame < from + k; ++frame) m_Game.AdvanceFrame(frame);
        EXPECT_EQ(m_Counter.m_Passes, k);
        EXPECT_NE(SyncTestHash(), saved.m_Hash) << "the passes simulated";
        m_Game.FreeFrame(saved.m_Block);
    }
}

// From the round's end frame (set the program's way, when the round's
// count-down stops) the battle saves, loads and simulates nothing again;
// the frame before it still rolls back.
TEST_F(SceneRollbackBattleTest, PastTheRoundsEndFrameNothingIsSavedLoadedOrCaughtUp)
{
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(RunIntoTheRound(10));
    ASSERT_EQ(m_Game.ChooseName(), SceneRollbackGame::kBattleScene);
    RollbackGame::SavedFrame early;
    ASSERT_TRUE(m_Game.SaveFrame(m_Frame, early));
    ASSERT_TRUE(Step(10));

    BattleProfile::GetInstance().RoundTimeCountDown(false);
    const std::int32_t end = BattleProfile::GetInstance().m_RoundEndFrame;
    ASSERT_GE(end, 0) << "the synchronised game records the round's end frame";
    const std::uint32_t now = SyncTestHash();

    for (const std::int32_t frame : {end, end + 1, end + 300}) {
        RollbackGame::SavedFrame saved;
        EXPECT_FALSE(m_Game.SaveFrame(frame, saved)) << frame;
        EXPECT_EQ(saved.m_Block, nullptr) << frame;
        EXPECT_EQ(saved.m_Hash, 0u) << frame;
        EXPECT_TRUE(m_Game.LoadFrame(frame, early.m_Block, early.m_Length)) << frame;
        EXPECT_EQ(SyncTestHash(), now) << "nothing was loaded at " << frame;
        m_Counter.m_Passes = 0;
        m_Game.AdvanceFrame(frame);
        EXPECT_EQ(m_Counter.m_Passes, 0) << frame;
    }

    RollbackGame::SavedFrame before;
    EXPECT_TRUE(m_Game.SaveFrame(end - 1, before));
    m_Game.FreeFrame(before.m_Block);
    ASSERT_TRUE(m_Game.LoadFrame(end - 1, early.m_Block, early.m_Length));
    EXPECT_EQ(SyncTestHash(), early.m_Hash) << "before the end frame the load runs";
    m_Counter.m_Passes = 0;
    m_Game.AdvanceFrame(end - 1);
    EXPECT_EQ(m_Counter.m_Passes, 1);
    m_Game.FreeFrame(early.m_Block);
}

// From the frame a fighter's health fell below 0 an online knock-out waits
// for that frame's confirmation, which each peer gets at a time of its own:
// those frames are saved for rollbacks but their hashes are left out.
TEST_F(SceneRollbackBattleTest, AFrameWithAFighterBelowZeroHealthIsSavedButNotHashed)
{
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(RunIntoTheRound(10));
    ASSERT_EQ(m_Game.ChooseName(), SceneRollbackGame::kBattleScene);
    for (const int side : {0, 1}) {
        PlayerHealth& health = PlayerPort::GetInstance().GetPlayer(side).m_health;
        const std::int32_t alive = health.m_health;
        health.m_health = -1;
        RollbackGame::SavedFrame saved;
        EXPECT_TRUE(m_Game.SaveFrame(m_Frame, saved)) << side;
        EXPECT_NE(saved.m_Block, nullptr) << side;
        EXPECT_EQ(saved.m_Hash, 0u) << side;
        m_Game.FreeFrame(saved.m_Block);

        health.m_health = alive;
        ASSERT_TRUE(m_Game.SaveFrame(m_Frame, saved));
        EXPECT_EQ(saved.m_Hash, SyncTestHash()) << side;
        m_Game.FreeFrame(saved.m_Block);
    }
}

// A ring of saved frames as the synchroniser keeps it: a slot's old block
// goes back before the slot takes a new one, the rest at the end. The
// address sanitizer stops the process on a block freed twice and the leak
// checker on one never freed.
TEST_F(SceneRollbackBattleTest, EveryBlockIsFreedOnce)
{
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(RunIntoTheRound(0));
    ASSERT_EQ(m_Game.ChooseName(), SceneRollbackGame::kBattleScene);
    std::array<RollbackGame::SavedFrame, 32> ring{};
    int saves = 0;
    for (int i = 0; i < 100; ++i) {
        RollbackGame::SavedFrame& slot = ring[static_cast<std::size_t>(m_Frame) % ring.size()];
        m_Game.FreeFrame(slot.m_Block);
        slot = {};
        if (m_Game.SaveFrame(m_Frame, slot)) ++saves;
        ASSERT_TRUE(Step(1));
    }
    for (RollbackGame::SavedFrame& slot : ring) {
        m_Game.FreeFrame(slot.m_Block);
        slot = {};
    }
    EXPECT_EQ(saves, 100);
}

} // namespace
} // namespace application
