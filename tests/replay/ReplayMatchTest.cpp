// The bundled game's demo match recorded as an online match (scene mode 8)
// through the Replay library, saved to slot 0 and read back, then played
// back as a replay (scene mode 9): the same rounds end at the same frames
// with the same health. The match script is the fixture
// fixtures/replay_match.lua, run in the game's main state beside the game
// script, which stays on its title.

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/replay/ReplayFile.h"
#include "app/save/CoinIndicator.h"
#include "app/save/ContentsStorage.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/ChildProcess.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/ScopedTarnHome.h"

#include "SnapshotTestBlocks.h"

namespace application {
namespace {

using tarn_test::HeadlessHarness;
using namespace tarn_test::raw_device_bits;

constexpr int kMatchFrames = 20000;
// The heavy kick and the heavy punch reach this far between the origins;
// each side attacks once in this many frames.
constexpr float kReach = 140.0f;
constexpr int kAttackInterval = 30;
// A watched match's frames arrive this many at a time, this many drawn
// frames apart.
constexpr int kArrivalFrames = 20;
// The recorded round's rollback: from this many frames after its start,
// this deep.
constexpr int kRollbackAfter = 300;
constexpr int kRollbackDepth = 8;

// What one run of the match saw per round: its frames up to the knock-out
// or time-over and both sides' health then.
struct RoundEnd {
    int m_Frames = 0;
    std::array<int, 2> m_Health{};

    bool operator==(const RoundEnd&) const = default;
};

std::string ReadFixture(const char* name)
{
    std::ifstream file(std::string(TARN_REPLAY_FIXTURES) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

double GameNumber(const std::string& expression)
{
    lua_State* L = GameScripter::GetMainLuaState()->GetState();
    if (luaL_dostring(L, ("return " + expression).c_str()) != 0) {
        lua_pop(L, 1);
        return -1;
    }
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

// The bundled game booted to its title with the fixture match script.
class ReplayMatch {
public:
    bool Boot()
    {
        if (!m_Harness.BootScriptHostWithin(60)) return false;
        tarn_test::MakeFakeDevicesTheUsers(*m_Node);
        for (int i = 0; i < 300 && !HeadlessHarness::AskGame("TARN.IsSceneMode('title')"); ++i) m_Harness.StepFrame();
        return HeadlessHarness::RunInGame(ReadFixture("replay_match.lua").c_str());
    }

    // Plays the fixture's match in the mode ("online" or "replay") to its
    // end; the round ends it saw. Recording, both players walk in and
    // attack (never with the light kick, which would confirm on the title);
    // played back, their devices stay idle.
    std::vector<RoundEnd> Play(const char* mode, const std::function<void()>& beforeFrame = {})
    {
        const bool recording = std::string(mode) == "online";
        std::vector<RoundEnd> rounds;
        if (!HeadlessHarness::RunInGame((std::string("replay_start('") + mode + "')").c_str())) return rounds;
        for (int frame = 0; frame < kMatchFrames && !HeadlessHarness::AskGame("replay_done"); ++frame) {
            if (!HeadlessHarness::RunInGame("replay_step()")) {
                ADD_FAILURE() << "the fixture's match stopped with an error";
                return rounds;
            }
            const auto ended = static_cast<std::size_t>(GameNumber("replay_rounds_ended"));
            if (ended > rounds.size()) {
                RoundEnd end;
                end.m_Frames = static_cast<int>(GameNumber("replay_frames[" + std::to_string(ended) + "]"));
                for (int side : {0, 1}) end.m_Health[side] = PlayerPort::GetInstance().GetPlayer(side).m_health.m_health;
                rounds.push_back(end);
            }
            SetWords({recording ? PlayerWord(0, frame) : 0u, recording ? PlayerWord(1, frame) : 0u});
            if (beforeFrame) beforeFrame();
            m_Harness.StepFrame();
        }
        return rounds;
    }

    // Steps frames until the scripts see the storage with nothing pending.
    bool WaitForStorage()
    {
        for (int i = 0; i < 600 && HeadlessHarness::AskGame("Replay.BusyCheckReplayFile()"); ++i) {
            m_Harness.StepFrame();
        }
        return !ContentsStorage::GetInstance().IsBusy();
    }

    HeadlessHarness& GetHarness() { return m_Harness; }

    // The devices' words of the frame about to be stepped.
    const std::array<std::uint32_t, 2>& GetWords() const { return m_Words; }
    void SetWords(const std::array<std::uint32_t, 2>& words)
    {
        m_Words = words;
        for (int side : {0, 1}) m_Node->SetButtons(side, words[static_cast<std::size_t>(side)]);
        m_Node->Update();
    }

private:
    static AnimObj& Body(int side) { return *BattlerNode::GetCurrent()->GetPlayer(side).anim_list->GetFirst(); }

    static std::uint32_t PlayerWord(int side, int frame)
    {
        if (!BattlerNode::GetCurrent() || PlayerPort::GetInstance().IsOperationLocked()) return 0;
        const float distance = Body(1).m_Position.GetX() - Body(0).m_Position.GetX();
        if (distance > kReach) return side == 0 ? kRawRight : kRawLeft;
        const int phase = side == 0 ? 0 : kAttackInterval / 2;
        if (frame % kAttackInterval != phase) return 0;
        return side == 0 ? kRawHeavyPunch : kRawHeavyKick;
    }

    std::array<std::uint32_t, 2> m_Words{};
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    HeadlessHarness m_Harness{TARN_DATA_DIR};
};

TEST(ReplayMatchTest, ARecordedOnlineMatchSavedAndReadBackPlaysBackTheSameRounds)
{
    tarn_test::ScopedTarnHome home;
    tarn_test::FakeOnlineMatching online;
    CoinIndicator::GetInstance().SetAutoSave(true);
    ReplayFile& store = ReplayFile::GetInstance();
    ReplayMatch match;
    ASSERT_TRUE(match.Boot());

    // Recorded in a room whose synchronised game runs, one sync frame a
    // drawn frame. Inside round 1 the battle is rolled back 8 frames once,
    // as a late input makes the synchroniser do: the block of frame S is
    // loaded before frame S + 8 and frames S to S + 7 are simulated again
    // as catch-up passes with their words.
    online.EnterSyncedGame();
    std::map<int, std::array<std::uint32_t, 2>> words;
    std::string block;
    int rollbackFrame = -1;
    int rollbacks = 0;
    const auto syncFrame = [&] {
        online.StepSyncFrame();
        const int frame = online.m_SyncFrame;
        words[frame] = match.GetWords();
        if (rollbackFrame < 0 && store.IsKeyRecordActive()) rollbackFrame = frame + kRollbackAfter;
        if (frame == rollbackFrame) block = snapshot_test::SaveBattle();
        if (frame != rollbackFrame + kRollbackDepth || block.empty()) return;
        // Inside the first round while its keys are recorded.
        EXPECT_TRUE(store.IsKeyRecordActive());
        EXPECT_EQ(BattleProfile::GetInstance().m_Round, 1);
        ASSERT_TRUE(snapshot_test::LoadBattle(block));
        online.m_FlgRollingBack = true;
        for (int again = rollbackFrame; again < frame; ++again) {
            online.m_SyncFrame = again;
            match.SetWords(words[again]);
            match.GetHarness().StepCatchUps(1);
        }
        online.m_FlgRollingBack = false;
        online.m_SyncFrame = frame;
        match.SetWords(words[frame]);
        ++rollbacks;
    };
    const std::vector<RoundEnd> recorded = match.Play("online", syncFrame);
    EXPECT_EQ(rollbacks, 1);
    online.m_RoomMemberCount = 0;
    online.m_FlgInGame = false;
    online.m_FlgGameSyncRunning = false;
    ASSERT_GE(recorded.size(), 2u) << "the match was fought";
    EXPECT_LT(recorded[0].m_Health[0], 0) << "side 1 knocked side 0 out";
    // The entries each round stored per side: the round with the rollback
    // as many for its frames as the round without.
    std::vector<int> totals;
    for (std::size_t round = 1; round <= recorded.size(); ++round) {
        totals.push_back(static_cast<int>(GameNumber("replay_stored[" + std::to_string(round) + "]")));
    }
    ASSERT_GT(totals[0], 0);
    EXPECT_EQ(totals[0] - recorded[0].m_Frames, totals[1] - recorded[1].m_Frames);
    ASSERT_NE(store.GetRecord(), nullptr);
    EXPECT_EQ(store.GetRecord()->GetFinalRound(), static_cast<int>(recorded.size()) - 1);

    // Entered as a local replay in slot 0, saved, forgotten and read back.
    ASSERT_TRUE(HeadlessHarness::AskGame("Replay.EntryReplayData()"));
    ASSERT_EQ(store.GetIndex().front().m_Slot, 0);
    const std::vector<std::uint8_t> saved = store.GetRecord()->GetBytes();
    ASSERT_TRUE(HeadlessHarness::RunInGame("Replay.SaveReplayData()"));
    EXPECT_TRUE(HeadlessHarness::AskGame("Replay.BusyCheckReplayFile()")) << "the save is under way";
    ASSERT_TRUE(match.WaitForStorage());
    EXPECT_EQ(store.GetRecord(), nullptr);
    ASSERT_TRUE(HeadlessHarness::RunInGame("Replay.FinalizeReplaySave() Replay.LoadReplayData(0)"));
    ASSERT_TRUE(match.WaitForStorage());
    ASSERT_TRUE(HeadlessHarness::RunInGame("Replay.SetLoadReplayData()"));
    ASSERT_NE(store.GetRecord(), nullptr);
    EXPECT_EQ(store.GetRecord()->GetBytes(), saved);
    EXPECT_FALSE(HeadlessHarness::AskGame("Replay.IsFailReplayData()"));
    // The replay menu's view of it: one entry of the two single fighters, a
    // single match on stage "ST01" with the room's round time of 60 seconds.
    EXPECT_TRUE(HeadlessHarness::AskGame("Replay.TotalReplayCount() == 1 and Replay.IsEnableEntry()"));
    EXPECT_TRUE(HeadlessHarness::AskGame(
        "table.concat({Replay.GetReplayAvatarMember(0)}, ',') == '0,-1,-1,1,-1,-1'"));
    EXPECT_TRUE(HeadlessHarness::AskGame(
        "Replay.IsReplaySingleVS() and Replay.IsStageID_Valid() and Replay.GetReplayRoundTime() == 60"));

    const std::vector<RoundEnd> played = match.Play("replay");
    EXPECT_EQ(played, recorded);
    EXPECT_TRUE(HeadlessHarness::AskGame("replay_final_round == true"));

    // Every entry turned to face the other way, its word mirrored: played
    // back, each is mirrored again to the facing the fighter has, and the
    // rounds end alike.
    {
        ReplayRecord& record = *store.GetRecord();
        for (std::size_t round = 0; round < totals.size(); ++round) {
            for (int side : {0, 1}) {
                for (int frame = 0; frame < totals[round]; ++frame) {
                    KeyOperation entry;
                    ASSERT_TRUE(record.ReadKeyOperation(static_cast<int>(round), side, frame, entry));
                    entry.m_Operation = MirrorKeyOperationWord(entry.m_Operation);
                    entry.m_OpponentOnLeft = entry.m_OpponentOnLeft != 0 ? 0 : 1;
                    record.WriteKeyOperation(static_cast<int>(round), side, frame, entry);
                }
            }
        }
    }
    EXPECT_EQ(match.Play("replay"), recorded);

    // The same record watched while its frames arrive, 20 every 20 drawn
    // frames, round after round; a round's last frame is announced with
    // its last part. The catch-up passes the script asks for run before
    // the next drawn frame, as the frame loop runs them.
    online.m_FlgWatchGameStart = true;
    online.m_WatchGameState = 1;
    online.m_WatchGameFinalRound = static_cast<int>(totals.size());
    std::size_t arriving = 0;
    int drawn = 0;
    int waits = 0;
    int catchUps = 0;
    const auto arrive = [&] {
        if (store.IsWatchGamePaused()) ++waits;
        const int passes = store.TakePendingCatchUpPasses();
        if (passes > 0) match.GetHarness().StepCatchUps(passes);
        catchUps += std::max(passes, 0);
        if (++drawn % kArrivalFrames != 0 || arriving >= totals.size()) return;
        int& confirmed = online.m_WatchGameConfirmFrames[arriving];
        confirmed = std::min(confirmed + kArrivalFrames, totals[arriving]);
        if (confirmed < totals[arriving]) return;
        online.m_WatchGameLastFrames[arriving] = confirmed;
        ++arriving;
    };
    const std::vector<RoundEnd> watched = match.Play("watch", arrive);
    online.m_FlgWatchGameStart = false;
    EXPECT_EQ(watched, recorded);
    EXPECT_GT(waits, 0) << "the watcher waited for its frames";
    EXPECT_EQ(catchUps, 2 * 90 * static_cast<int>(watched.size())) << "two catch-up passes a frame of each pose";
}

} // namespace
} // namespace application
