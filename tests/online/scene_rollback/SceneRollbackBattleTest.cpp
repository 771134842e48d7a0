// The rollback game on the bundled demo battle, booted the program's way on
// the headless harness and run as a synchronised game by the sync test with
// the recorded words of tests/online/data: the battle's saves, loads and
// catch-up passes (counted on the Renderer's catch-up hook list), the frames
// that wait for confirmed inputs, the blocks' ownership and the battle hash.

#include "app/online/rollback/SceneRollbackGame.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/battle/profile/BattleProfile.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/core/Renderer.h"
#include "app/core/RendererHook.h"
#include "app/online/rollback/BattleStateParts.h"
#include "app/snapshot/BattleSceneArchiveData.h"
#include "app/snapshot/SerializeManager.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/onlinebase/SyncSettledFrames.h"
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

// The running battle as an XML archive.
std::string WriteRunningArchive()
{
    std::uint8_t* block = nullptr;
    std::int32_t length = 0;
    const BattleSceneArchiveData data = BattleSceneArchiveData::ForBattle(*BattlerNode::GetCurrent());
    if (!SerializeManager::GetInstance().WriteBattleSceneArchive(data, &block, &length, SerializeManager::kArchiveXml)) {
        return {};
    }
    std::string text(reinterpret_cast<const char*>(block), static_cast<std::size_t>(length));
    std::free(block);
    return text;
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

// Past the round's end, and with a fighter below 0 health, the battle
// saves, hashes, loads and simulates again like on any other frame.
TEST_F(SceneRollbackBattleTest, TheRoundsEndAndAFallenFighterRollBackLikeAnyFrame)
{
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(RunIntoTheRound(10));
    ASSERT_EQ(m_Game.ChooseName(), SceneRollbackGame::kBattleScene);
    // The round's end as the match script writes it.
    ASSERT_TRUE(HeadlessHarness::RunInGame("Battle.FighterOperationLock(true) Battle.RoundTimeCountDown(false)"));
    ASSERT_GE(BattleProfile::GetInstance().m_RoundEndFrame, 0) << "the synchronised game records the round's end";
    PlayerPort::GetInstance().GetPlayer(1).m_health.m_health = -1;

    RollbackGame::SavedFrame saved;
    ASSERT_TRUE(m_Game.SaveFrame(m_Frame, saved));
    EXPECT_EQ(saved.m_Hash, SyncTestHash());
    ASSERT_TRUE(Step(5));
    ASSERT_NE(SyncTestHash(), saved.m_Hash) << "the battle moved";
    ASSERT_TRUE(m_Game.LoadFrame(m_Frame, saved.m_Block, saved.m_Length));
    EXPECT_EQ(SyncTestHash(), saved.m_Hash) << "the load put the frame back";
    m_Counter.m_Passes = 0;
    m_Game.AdvanceFrame(m_Frame);
    EXPECT_EQ(m_Counter.m_Passes, 1);
    m_Game.FreeFrame(saved.m_Block);
}

// The frames the session simulates only with confirmed inputs: a fighter's
// knock-out frame, a settled window of steps after its fall (whatever the
// confirmed frame says meanwhile), the clock's end the same window after it
// ran out, and the frame in which the match script's wait ends.
TEST_F(SceneRollbackBattleTest, TheKnockOutTheClocksEndAndAScriptsWaitEndWaitForConfirmedInputs)
{
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(RunIntoTheRound(10));
    ASSERT_EQ(m_Game.ChooseName(), SceneRollbackGame::kBattleScene);
    BattleProfile& profile = BattleProfile::GetInstance();
    const std::int32_t clock = profile.m_RoundTimeCount;
    profile.m_RoundTimeCount = profile.m_RoundTimeStep;
    ASSERT_TRUE(Step(1));
    ASSERT_EQ(profile.m_RoundTimeCount, 0) << "the clock ran out";
    ASSERT_TRUE(Step(kSyncSettledFrames - 2));
    EXPECT_FALSE(m_Game.NeedsConfirmedInputs(m_Frame));
    ASSERT_TRUE(Step(1));
    EXPECT_TRUE(m_Game.NeedsConfirmedInputs(m_Frame)) << "the next frame is the clock's end";
    EXPECT_FALSE(profile.IsRoundTimeOver()) << "not before its frame";
    profile.m_RoundTimeCount = clock;
    profile.m_RoundTimeOverStepCount = 0;

    PlayerController& fallen = PlayerPort::GetInstance().GetPlayer(1);
    fallen.m_health.m_health = -1;
    const std::int32_t fellIn = m_Frame;
    std::set<std::int32_t> due;
    std::int32_t firstDead = -1;
    m_Sync->m_AfterFrame = [&] {
        const std::int32_t frame = GetOnlineMatching().GetSyncFrameCount();
        if (m_Game.NeedsConfirmedInputs(frame + 1)) due.insert(frame + 1);
        if (fallen.IsDead() && (firstDead < 0 || frame < firstDead)) firstDead = frame;
    };
    ASSERT_TRUE(Step(kSyncSettledFrames + 1));
    m_Sync->m_AfterFrame = nullptr;
    EXPECT_EQ(firstDead, fellIn + kSyncSettledFrames - 1)
        << "no simulation found the fighter dead before its window's last step, although the sync test confirmed "
           "the fall";
    EXPECT_EQ(due, std::set<std::int32_t>{firstDead}) << "the knock-out frame alone waited for confirmed inputs";

    const std::int32_t waitEnd = m_Frame + 100;
    EXPECT_FALSE(m_Game.NeedsConfirmedInputs(waitEnd));
    ASSERT_TRUE(HeadlessHarness::RunInGame(("Battle.SyncBarrier(" + std::to_string(waitEnd) + ")").c_str()));
    EXPECT_TRUE(m_Game.NeedsConfirmedInputs(waitEnd));
}

// A desync report of a saved frame: its kept hash-save is written into the
// user folder as an XML archive and hashed by part, with the frame's round
// and clock, and the running state is left as it was. A health changed
// between two saves shows in fighter 0 alone; a released frame, or one whose
// slot a frame 128 later took, is no longer reported.
TEST_F(SceneRollbackBattleTest, AReportedFrameIsWrittenAsAnArchiveAndAChangedHealthIsFighter0s)
{
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(RunIntoTheRound(10));
    ASSERT_EQ(m_Game.ChooseName(), SceneRollbackGame::kBattleScene);
    const std::int32_t frame = m_Frame;
    RollbackGame::SavedFrame saved;
    ASSERT_TRUE(m_Game.SaveFrame(frame, saved));
    m_Game.FreeFrame(saved.m_Block);
    PlayerPort::GetInstance().GetPlayer(0).m_health.m_health -= 7;
    ASSERT_TRUE(m_Game.SaveFrame(frame + 1, saved));
    m_Game.FreeFrame(saved.m_Block);
    const std::string running = WriteRunningArchive();
    ASSERT_FALSE(running.empty());

    RollbackGame::FrameReport first;
    RollbackGame::FrameReport second;
    ASSERT_TRUE(m_Game.ReportFrame(frame, 1, first));
    ASSERT_TRUE(m_Game.ReportFrame(frame + 1, 1, second));
    EXPECT_EQ(BattleStateParts::DescribeDifference(first.m_PartHashes, second.m_PartHashes), "fighter 0");
    EXPECT_EQ(WriteRunningArchive(), running) << "the running state is put back";
    const BattleProfile& profile = BattleProfile::GetInstance();
    EXPECT_EQ(first.m_Round, profile.m_Round);
    EXPECT_GE(first.m_Round, 1);
    EXPECT_EQ(first.m_Clock, profile.GetRoundTime());
    EXPECT_GT(first.m_Clock, 0);

    EXPECT_EQ(first.m_ArchiveName, "desync/frame" + std::to_string(frame) + "_side1.xml");
    std::ifstream file(m_Home.GetPath() / first.m_ArchiveName);
    ASSERT_TRUE(file) << first.m_ArchiveName;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<battle_scene"), std::string::npos);
    EXPECT_EQ(BattleStateParts::HashArchive(text), first.m_PartHashes) << "the file is the state hashed";

    m_Game.ReleaseReportFrames(frame + 1);
    EXPECT_FALSE(m_Game.ReportFrame(frame, 1, first)) << "released";
    EXPECT_TRUE(m_Game.ReportFrame(frame + 1, 1, second));
    ASSERT_TRUE(m_Game.SaveFrame(frame + 1 + SceneRollbackGame::kKeptFrames, saved));
    m_Game.FreeFrame(saved.m_Block);
    EXPECT_FALSE(m_Game.ReportFrame(frame + 1, 1, second)) << "its slot went to a later frame";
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
