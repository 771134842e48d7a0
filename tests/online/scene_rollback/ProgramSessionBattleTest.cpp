// The program's rollback session with the real demo battle on the headless
// harness, against a peer on the in-process hub that sends side 1's
// recorded words 133 ms (8 frames) late with input delay 1: the battle rolls
// back, the confirmed words of every frame replayed without any rollback in
// a fresh harness give the same states, and a battle load that fails ends
// the match as a fault on both sides.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/input/InputRoot.h"
#include "app/input/OnlineInputState.h"
#include "app/online/rollback/TitleGgpoMessage.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/onlinebase/OnlineMatchingInputState.h"
#include "app/onlinebase/SyncInputNode.h"
#include "app/snapshot/SerializeManager.h"
#include "app/snapshot/SyncTest.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/ChildProcess.h"
#include "tarn_test/ScopedTarnHome.h"

#include "ProgramPeerMatch.h"

namespace application::test {
namespace {

using tarn_test::HeadlessHarness;

constexpr std::int32_t kConfirmedFrames = 1200;
constexpr int kMaxWallFrames = 3000;
// The last entry a child hands back: its words are the session's rollback
// count and its deepest rollback.
constexpr std::int32_t kSummaryFrame = -1;

std::vector<tarn_test::recorded_words::Frame> ReadWords()
{
    std::string error;
    auto words = tarn_test::recorded_words::Read(TARN_DEMO_WORDS_FILE, error);
    if (!words) ADD_FAILURE() << error;
    return words ? *words : std::vector<tarn_test::recorded_words::Frame>{};
}

// The match of the program against the peer until the program's session
// confirmed `frames` frames; every confirmed frame, then the summary. Empty
// when the match did not get there.
std::vector<ConfirmedFrame> PlayOnline(std::int32_t frames)
{
    tarn_test::ScopedTarnHome home;
    ProgramPeerMatch match(TARN_DATA_DIR, ReadWords(), {});
    std::string error;
    if (!match.Begin(ReadTextFile(TARN_ONLINE_MATCH_FIXTURE), error)) {
        ADD_FAILURE() << error;
        return {};
    }
    if (!match.RunUntil([&] { return static_cast<std::int32_t>(match.GetConfirmed().size()) >= frames; },
                        kMaxWallFrames)) {
        ADD_FAILURE() << "confirmed " << match.GetConfirmed().size() << " frames in " << kMaxWallFrames
                      << " wall frames";
        return {};
    }
    std::vector<ConfirmedFrame> entries = match.GetConfirmed();
    ConfirmedFrame summary;
    summary.m_Frame = kSummaryFrame;
    summary.m_Words = {static_cast<std::uint32_t>(match.Session().GetRollbackCount()),
                       static_cast<std::uint32_t>(match.Session().GetDeepestRollback())};
    entries.push_back(summary);
    return entries;
}

// The match layer of the replay: the two-peer room whose synchronised game
// runs from the frame the battle scene first runs, one sync frame per drawn
// frame with the recorded words, never waiting and never rolling back; the
// battle sees the confirmed frame the program's battle saw.
class ConfirmedWordsReplay final : public OnlineMatching, public SyncInputNode::Source {
public:
    int GetRoomMemberCount() const override { return 2; }
    bool IsInGame() const override { return true; }
    bool IsGameSyncRunning() const override { return m_FlgSyncRunning; }
    std::int32_t GetSyncFrameCount() const override { return m_Frame.m_Frame < 0 ? 0 : m_Frame.m_Frame; }
    std::int32_t GetSyncConfirmedFrame() const override { return m_Frame.m_ConfirmedSeen; }
    void StepFrame(std::uint32_t) override {}
    SyncInputNode::Words GetSyncWords() const override
    {
        return m_FlgSyncRunning ? m_Frame.m_Words : SyncInputNode::Words{};
    }

    bool m_FlgSyncRunning = false;
    ConfirmedFrame m_Frame;

private:
    ScopedOnlineMatching m_Install{*this};
};

// The state's hash as the session's battle saves take it.
std::uint32_t BattleHash() { return SyncTest::HashOf(SyncTest::SaveHashBlock()).m_Crc; }

TEST(ProgramSessionBattleTest, ABattleRolledBackUnderLatencyEndsInTheStatesOfItsConfirmedWordsPlayedStraight)
{
    std::vector<ConfirmedFrame> online =
        tarn_test::RunInChildProcess<ConfirmedFrame>([] { return PlayOnline(kConfirmedFrames); });
    ASSERT_GT(online.size(), 1u) << "the online match did not run";
    const ConfirmedFrame summary = online.back();
    online.pop_back();
    ASSERT_EQ(summary.m_Frame, kSummaryFrame);
    EXPECT_GT(summary.m_Words[0], 0u) << "rollbacks happened";
    EXPECT_GE(summary.m_Words[1], 6u) << "the deepest rollback";
    std::array<bool, 2> played{};
    for (const ConfirmedFrame& frame : online) {
        for (std::size_t side = 0; side < 2; ++side) played[side] = played[side] || frame.m_Words[side] != 0;
    }
    EXPECT_TRUE(played[0] && played[1]) << "both sides' recorded words were confirmed";

    // The replay: a fresh game, the same fixture and seed, the confirmed
    // words one frame after the other.
    tarn_test::ScopedTarnHome home;
    HeadlessHarness harness(TARN_DATA_DIR);
    ASSERT_TRUE(tarn_test::BootToTitle(harness));
    // The program's users: two scripted devices, the first the primary user.
    auto devices = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    tarn_test::MakeFakeDevicesTheUsers(*devices);
    CoinIndicator::GetInstance().SetPrimaryUser(0);
    ConfirmedWordsReplay replay;
    OnlineInputState::Install(&OnlineMatchingInputState::GetInstance());
    halde::HdRefCountablePtr<SyncInputNode> node = SyncInputNode::Install(InputRoot::GetInstance());
    node->SetSource(&replay);
    BattlerNode::SetAgreedBattleSeed(ProgramPeerMatch::kBattleSeed);
    ASSERT_TRUE(HeadlessHarness::RunInGame(ReadTextFile(TARN_ONLINE_MATCH_FIXTURE).c_str()));
    ASSERT_TRUE(HeadlessHarness::RunInGame("online_match_start()"));
    for (int i = 0; i < 600 && !SerializeManager::IsSceneRunning(SceneRollbackGame::kBattleScene); ++i) {
        harness.StepFrame();
    }
    ASSERT_TRUE(SerializeManager::IsSceneRunning(SceneRollbackGame::kBattleScene));
    replay.m_FlgSyncRunning = true;

    int compared = 0;
    for (const ConfirmedFrame& frame : online) {
        replay.m_Frame = frame;
        if (frame.m_Hash != 0) {
            ASSERT_EQ(BattleHash(), frame.m_Hash) << "the state before sync frame " << frame.m_Frame;
            ++compared;
        }
        harness.StepFrame();
    }
    EXPECT_GE(compared, kConfirmedFrames - 1) << "every frame of the round was saved and compared";
    node->SetSource(nullptr);
    InputRoot::GetInstance().SetCustomInputNode(nullptr);
    OnlineInputState::Install(nullptr);
}

// Every state the session holds is damaged: the next rollback cannot put the
// battle back, and the match ends on that fault on both sides.
TEST(ProgramSessionBattleTest, ABattleLoadThatFailsEndsTheMatchAsAFaultOnBothSides)
{
    tarn_test::ScopedTarnHome home;
    ProgramPeerMatch match(TARN_DATA_DIR, ReadWords(), {});
    std::string error;
    ASSERT_TRUE(match.Begin(ReadTextFile(TARN_ONLINE_MATCH_FIXTURE), error)) << error;
    TitleGgpoMatch& session = match.Session();
    ASSERT_TRUE(match.RunUntil([&] { return session.GetRollbackCount() >= 3; }, kMaxWallFrames))
        << "the match rolls back";

    const int rollbacks = session.GetRollbackCount();
    const TitleGgpoMatch::Sync& sync = session.GetSync();
    for (std::int32_t slot = 0; slot < TitleGgpoMatch::Sync::kStateRingSize; ++slot) {
        const TitleGgpoSavedState& saved = sync.GetSavedState(slot);
        if (saved.m_Buffer != nullptr) std::memset(saved.m_Buffer, 0xA5, static_cast<std::size_t>(saved.m_Length));
    }
    ASSERT_TRUE(match.RunUntil([&] { return session.IsEnding(); }, 120)) << "the next rollback fails";
    EXPECT_EQ(session.GetRollbackCount(), rollbacks) << "nothing was simulated again";
    EXPECT_EQ(session.GetFaultWord(), TitleGgpoMessage::kFaultStateNotRestored);
    EXPECT_TRUE(match.RunUntil([&] {
        return match.PeerSession().IsEnding() && session.GetMainState() != OSK_MATCH_NSS_MATCH &&
               match.PeerSession().GetMainState() != OSK_MATCH_NSS_MATCH;
    }, 600)) << "both sides end the match";
    EXPECT_EQ(match.PeerSession().GetFaultFrame(), session.GetFaultFrame());
}

} // namespace
} // namespace application::test
