// The round start on the bundled versus match, played from two fake devices
// on the headless harness: what the last round's end left in the fighters
// (the knocked-out body's action and times, the hooks' timers and attack
// stamps, the aging tick, the input histories and the repeat counters of
// held directions) is put back, so that battles which reached the round
// change by different paths agree from the next round's first frame on.
// Everything between the devices and the fighters is the program's own: the
// match script, the profile, the port and its controllers, the banks.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjList.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerControllerAvatarHook.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/collision/AgingTimer.h"
#include "app/collision/CollisionFreshness.h"
#include "app/collision/CollisionReactorProxy.h"
#include "app/online/rollback/BattleStateParts.h"
#include "app/save/OwnerSetting.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/ChildProcess.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/ScopedTarnHome.h"

#include "SnapshotTestBlocks.h"

namespace application {
namespace {

using tarn_test::HeadlessHarness;
using namespace tarn_test::raw_device_bits;

constexpr const char* kRoundTwoStarts = "lua:round 2 starts";
// The kicker's heavy kick reaches this far between the two origins, and
// frames from one kick to the next (the kick is over by then).
constexpr float kKickReach = 140.0f;
constexpr int kKickInterval = 30;
// The frames compared after the round start: through the round call, while
// the fighters are held.
constexpr int kComparedFrames = 30;

// A way to the second round: player 2 walks in and kicks player 1 down;
// with the held inputs, player 1 first crouches for extra frames and both
// players hold directions (and player 2 a button) from the knock-out to the
// round start.
struct Path {
    // Few enough that the knock-out still falls in the same second of the
    // round's clock, so both paths earn the same time bonus.
    int m_ExtraCrouchFrames = 0;
    bool m_FlgHoldAfterKnockOut = false;
};

// The bundled game with the two fake devices as its users, in the match
// against the second player, once the first round's fight began.
class VersusMatch {
public:
    bool Start()
    {
        if (!m_Harness.BootScriptHostWithin(60)) return false;
        OwnerSetting::GetInstance().AssignBattleRoundTime(60);
        tarn_test::MakeFakeDevicesTheUsers(*m_Node);
        if (!m_Harness.StartBundledBattleWithin(300, "vs_player")) return false;
        if (!StepUntil([] { return HeadlessHarness::AskGame("SceneConfig.battle_scene.IsRunning()"); }, 300)) {
            return false;
        }
        if (!StepUntil([this] { return m_Log.Contains("lua:round 1 starts"); }, 400)) return false;
        return StepUntil([] { return !PlayerPort::GetInstance().IsOperationLocked(); }, 200);
    }

    // One frame with the two devices' words.
    void Step(std::uint32_t word0 = 0, std::uint32_t word1 = 0)
    {
        m_Node->SetButtons(0, word0);
        m_Node->SetButtons(1, word1);
        m_Node->Update();
        m_Harness.StepFrame();
    }
    bool StepUntil(const std::function<bool()>& done, int frames)
    {
        for (int i = 0; i < frames && !done(); ++i) Step();
        return done();
    }

    // Player 2 walks in and kicks until player 1 is knocked out.
    bool KnockOutPlayerOne()
    {
        const PlayerController& loser = PlayerPort::GetInstance().GetPlayer(0);
        for (int frame = 0; frame < 4000 && !loser.IsDead(); ++frame) {
            std::uint32_t word = 0;
            if (X(1) - X(0) > kKickReach) {
                word = kRawLeft;
            } else if (frame % kKickInterval == 0) {
                word = kRawHeavyKick;
            }
            Step(0, word);
        }
        return loser.IsDead();
    }

    // The frames up to and with the one in which the script starts round
    // 2, with the given words held; false when it did not start.
    bool StepToRoundTwo(std::uint32_t word0, std::uint32_t word1)
    {
        for (int i = 0; i < 600 && !IsRoundTwo(); ++i) Step(word0, word1);
        return IsRoundTwo();
    }
    bool IsRoundTwo() const { return m_Log.Contains(kRoundTwoStarts); }

    static AnimObj& Body(int side) { return *BattlerNode::GetCurrent()->GetPlayer(side).anim_list->GetFirst(); }
    static float X(int side) { return Body(side).m_Position.GetX(); }
    static PlayerController::AvatarHook& Hook(int side)
    {
        return *dynamic_cast<PlayerController::AvatarHook*>(Body(side).GetHook());
    }

private:
    tarn_test::ScopedTarnHome m_Home;
    tarn_test::CapturingLog m_Log;
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    HeadlessHarness m_Harness{TARN_DATA_DIR};
};

// The battle's XML archive at the round start's frame and after each of the
// next kComparedFrames frames, one after the other, each ended by a 0.
std::vector<char> PlayToRoundTwo(const Path& path)
{
    VersusMatch match;
    if (!match.Start()) return {};
    for (int i = 0; i < path.m_ExtraCrouchFrames; ++i) match.Step(kRawDown, 0);
    if (!match.KnockOutPlayerOne()) return {};
    const bool hold = path.m_FlgHoldAfterKnockOut;
    if (!match.StepToRoundTwo(hold ? kRawLeft | kRawDown : 0, hold ? kRawRight | kRawUp | kRawLightPunch : 0)) {
        return {};
    }
    std::vector<char> archives;
    for (int frame = 0; frame <= kComparedFrames; ++frame) {
        if (frame > 0) match.Step();
        const std::string xml = snapshot_test::SaveBattleXml();
        archives.insert(archives.end(), xml.begin(), xml.end());
        archives.push_back('\0');
    }
    return archives;
}

std::vector<std::string> SplitArchives(const std::vector<char>& bytes)
{
    std::vector<std::string> archives;
    std::string current;
    for (const char c : bytes) {
        if (c != '\0') {
            current.push_back(c);
            continue;
        }
        archives.push_back(current);
        current.clear();
    }
    return archives;
}

// What a round's end can leave in one side's fighter, and what two peers
// that changed rounds by different paths would then disagree on: the body's
// action, state and times, its hook's timers and attack stamps, the input
// history and the side's repeat counters.
struct FighterCarry {
    std::int32_t m_Action = 0;
    std::int32_t m_State = 0;
    std::int32_t m_ActionTime = 0;
    std::int32_t m_LastAppliedEvent = 0;
    std::uint32_t m_Blinking = 0;
    std::uint32_t m_ModeTimer = 0;
    std::uint32_t m_NoFreezeFrames = 0;
    std::uint32_t m_OwnerStamp = 0;
    std::uint32_t m_LastHitStamp = 0;
    std::uint32_t m_NewestWord = 0;
    std::uint32_t m_HistoryBegin = 0;
    int m_RepeatCounterUD = 0;
    int m_RepeatCounterLR = 0;
};

FighterCarry TakeCarry(int side)
{
    const AnimObj& body = VersusMatch::Body(side);
    const PlayerController::AvatarHook& hook = VersusMatch::Hook(side);
    const collision::CollisionReactorProxy& stamps = hook.CollisionReactor::GetProxy();
    const PlayerController& player = PlayerPort::GetInstance().GetPlayer(side);
    const BattleProfile::GameOperation& operation = BattleProfile::GetInstance().m_PlayerState[side].game_operation;
    return {body.m_CurrentAction,
            body.m_CurrentState,
            body.m_ActionTime,
            body.m_LastAppliedEvent1,
            hook.m_SpecialDamageBlinking,
            hook.m_AvatarDependModeTimer,
            hook.m_NoFreezeFrameCounter,
            stamps.m_OwnerFreshness.m_TickAge,
            stamps.m_LastHitFreshness.m_TickAge,
            player.m_AvatarOpHistory->GetWord(0),
            player.m_AvatarOpHistory->GetRingBegin(),
            operation.m_RepeatCounterUD,
            operation.m_RepeatCounterLR};
}

// Player 1 is knocked out and both players hold two directions up to the
// round start. In the frame before it, player 1's body still lies in its
// down action, the hooks and the aging tick have counted through the pause,
// the histories hold the words and the directions repeat. The frame that
// starts the round runs the script and then steps the fighters once: both
// are one step into their first action, with nothing of the round before.
TEST(RoundStartTest, TheRoundStartPutsBackWhatTheLastRoundsEndLeftInTheFighters)
{
    VersusMatch match;
    ASSERT_TRUE(match.Start());
    ASSERT_TRUE(match.KnockOutPlayerOne());
    std::array<FighterCarry, 2> before{};
    std::uint32_t tickBefore = 0;
    for (int i = 0; i < 600 && !match.IsRoundTwo(); ++i) {
        before = {TakeCarry(0), TakeCarry(1)};
        tickBefore = collision::AgingTimer::GetInstance().m_Tick;
        match.Step(kRawLeft | kRawDown, kRawRight | kRawUp);
    }
    ASSERT_TRUE(match.IsRoundTwo());
    EXPECT_GT(tickBefore, 1u);
    EXPECT_NE(before[0].m_Action, PlayerController::kFirstBodyAction) << "player 1 lay down";
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        EXPECT_GT(before[side].m_ActionTime, 0);
        EXPECT_NE(before[side].m_LastAppliedEvent, -1);
        EXPECT_GT(before[side].m_Blinking, 1u);
        EXPECT_GT(before[side].m_ModeTimer, 1u);
        EXPECT_GT(before[side].m_NoFreezeFrames, 1u);
        EXPECT_NE(before[side].m_NewestWord, 0u);
        EXPECT_NE(before[side].m_HistoryBegin, 0u);
        EXPECT_NE(before[side].m_RepeatCounterUD, 0);
        EXPECT_NE(before[side].m_RepeatCounterLR, 0);
    }

    // One step of the round each: the aging tick, the action's time and the
    // hooks' counts.
    EXPECT_EQ(collision::AgingTimer::GetInstance().m_Tick, 1u);
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const FighterCarry after = TakeCarry(side);
        EXPECT_EQ(after.m_Action, PlayerController::kFirstBodyAction);
        EXPECT_EQ(after.m_State, 1);
        EXPECT_EQ(after.m_ActionTime, 1);
        EXPECT_EQ(after.m_LastAppliedEvent, -1) << "no transition yet";
        EXPECT_EQ(after.m_Blinking, 1u);
        EXPECT_EQ(after.m_ModeTimer, 1u);
        EXPECT_EQ(after.m_NoFreezeFrames, 1u);
        EXPECT_EQ(after.m_OwnerStamp, collision::CollisionFreshness::FromTick(0).m_TickAge)
            << "the first action began at the round's tick 0";
        EXPECT_EQ(after.m_LastHitStamp, collision::CollisionFreshness::kNone);
        EXPECT_EQ(after.m_NewestWord, 0u);
        EXPECT_EQ(after.m_HistoryBegin, 0u);
        EXPECT_EQ(after.m_RepeatCounterUD, 0);
        EXPECT_EQ(after.m_RepeatCounterLR, 0);
    }
}

// Two fresh programs reach round 2 by different paths: in one, player 1
// crouches for extra frames before the fight, so the knock-out and the
// round change come later, and both players hold directions (player 2 a
// button too) from the knock-out to the round start; in the other, nobody
// does. In the frame that starts the round the fighters and the shared
// parts already agree (the profile keeps that frame's held words); from the
// next frame on, with the same inputs, the battles are the same archive for
// archive.
TEST(RoundStartTest, BattlesThatReachedTheNextRoundByDifferentPathsAreEqualFromItsFirstFrame)
{
    const std::vector<std::string> plain =
        SplitArchives(tarn_test::RunInChildProcess<char>([] { return PlayToRoundTwo(Path{}); }));
    const std::vector<std::string> held =
        SplitArchives(tarn_test::RunInChildProcess<char>([] { return PlayToRoundTwo(Path{17, true}); }));
    ASSERT_EQ(plain.size(), static_cast<std::size_t>(kComparedFrames + 1)) << "the plain path reached round 2";
    ASSERT_EQ(held.size(), plain.size()) << "the held path reached round 2";

    const BattleStateParts::Hashes first = BattleStateParts::HashArchive(plain[0]);
    const BattleStateParts::Hashes firstHeld = BattleStateParts::HashArchive(held[0]);
    for (const std::size_t part : {BattleStateParts::kFighter0, BattleStateParts::kFighter1, BattleStateParts::kStage}) {
        EXPECT_EQ(first[part], firstHeld[part]) << "part " << part << " in the round start's frame";
    }
    for (std::size_t frame = 1; frame < plain.size(); ++frame) {
        const BattleStateParts::Hashes a = BattleStateParts::HashArchive(plain[frame]);
        const BattleStateParts::Hashes b = BattleStateParts::HashArchive(held[frame]);
        ASSERT_EQ(BattleStateParts::DescribeDifference(a, b), "") << "frame " << frame << " of round 2";
        ASSERT_TRUE(plain[frame] == held[frame]) << "frame " << frame << " of round 2";
    }
}

} // namespace
} // namespace application
