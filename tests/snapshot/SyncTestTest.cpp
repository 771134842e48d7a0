// The sync test on the bundled game: the computer plays both sides of the
// demo match and its words are recorded; the match then runs again as a
// synchronised game fed with those words, and every frame is rolled back and
// simulated again. Two injected faults of the battle's snapshot are caught.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/onlinebase/SyncSettledFrames.h"
#include "app/snapshot/SyncTest.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/ChildProcess.h"
#include "tarn_test/DemoMatchRecording.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using tarn_test::BootToTitle;
using tarn_test::HeadlessHarness;

// The recorded words, from a child process of their own (a fresh program).
std::vector<SyncTest::Words> RecordInChildProcess(int frames)
{
    return tarn_test::RunInChildProcess<SyncTest::Words>(
        [frames] { return tarn_test::RecordComputerMatch(TARN_DATA_DIR, frames); });
}

// Whether any recorded word of side `side` is not 0.
bool AnyWord(const std::vector<SyncTest::Words>& words, std::size_t side)
{
    for (const SyncTest::Words& entry : words) {
        if (entry[side] != 0) return true;
    }
    return false;
}

// The bundled game on the headless harness, booted to its title, with the
// sync test installed at the match start.
class SyncMatch {
public:
    explicit SyncMatch(std::vector<SyncTest::Words> words, int depth)
        : m_Words(std::move(words)), m_Depth(depth)
    {
    }

    // Boots, installs the sync test and starts the match; false when the
    // title did not show.
    bool Start()
    {
        if (!BootToTitle(m_Harness)) return false;
        SyncTest::FrameLoop loop{[this] { m_Harness.StepFrame(); }, [this] { m_Harness.StepCatchUps(1); }};
        m_Test = std::make_unique<SyncTest>(std::move(loop), m_Words, m_Depth);
        return HeadlessHarness::RunInGame("start_battle()");
    }

    SyncTest& GetTest() { return *m_Test; }

private:
    tarn_test::ScopedTarnHome m_Home;
    HeadlessHarness m_Harness{TARN_DATA_DIR};
    std::vector<SyncTest::Words> m_Words;
    int m_Depth;
    std::unique_ptr<SyncTest> m_Test;
};

// The round's clock runs from the frame after the round's begin frame on.
bool IsRoundClockRunning()
{
    const BattleProfile& profile = BattleProfile::GetInstance();
    return profile.m_FlgRoundTimeCountDown && profile.m_RoundBeginFrame >= 0 && profile.m_RoundEndFrame < 0;
}

struct Case {
    int m_Depth;
    int m_Frames;
};

class SyncTestTest : public ::testing::TestWithParam<Case> {};

TEST_P(SyncTestTest, EveryRolledBackFrameOfTheComputerMatchSimulatesAsTheFirstTime)
{
    const Case c = GetParam();
    const std::vector<SyncTest::Words> words = RecordInChildProcess(c.m_Frames);
    ASSERT_EQ(words.size(), static_cast<std::size_t>(c.m_Frames)) << "the computer's match was recorded";
    ASSERT_TRUE(AnyWord(words, 0)) << "the computer plays side 0";
    ASSERT_TRUE(AnyWord(words, 1)) << "the computer plays side 1";

    SyncMatch match(words, c.m_Depth);
    ASSERT_TRUE(match.Start());
    bool clockRan = false;
    match.GetTest().m_AfterFrame = [&] { clockRan = clockRan || IsRoundClockRunning(); };
    const SyncTest::Report report = match.GetTest().Run(c.m_Frames);
    EXPECT_TRUE(report.m_FlgPassed) << report.m_Message;
    EXPECT_EQ(report.m_Frames, c.m_Frames);
    EXPECT_TRUE(clockRan) << "a round was fought";
    EXPECT_GT(report.m_FullDepthRollbacks, c.m_Frames / 4) << "most frames were rolled back " << c.m_Depth << " deep";
}

INSTANTIATE_TEST_SUITE_P(Depths, SyncTestTest, ::testing::Values(Case{1, 1800}, Case{8, 600}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "Depth" + std::to_string(info.param.m_Depth);
                         });

// Side 1 falls (its health below 0) at a fixed sync frame in the first round,
// in every simulation of that frame: the knock-out, the round's end, the
// winner's pose and the next round's set-up and start are rolled back and
// hashed like every other frame, and the frames in which the match script
// writes into the battle are simulated once, with their inputs confirmed.
TEST_P(SyncTestTest, AKnockOutAndTheNextRoundsStartRollBackLikeEveryOtherFrame)
{
    constexpr int kFrames = 600;
    const std::vector<SyncTest::Words> words = RecordInChildProcess(kFrames);
    ASSERT_EQ(words.size(), static_cast<std::size_t>(kFrames));
    SyncMatch match(words, GetParam().m_Depth);
    ASSERT_TRUE(match.Start());
    SyncTest& test = match.GetTest();
    std::int32_t fall = -1;
    std::int32_t knockOut = -1;
    int lastRound = 0;
    test.m_AfterFrame = [&] {
        const std::int32_t frame = GetOnlineMatching().GetSyncFrameCount();
        if (fall < 0 && IsRoundClockRunning() && frame >= 150) fall = frame;
        PlayerController& side1 = PlayerPort::GetInstance().GetPlayer(1);
        if (frame == fall) side1.m_health.m_health = -1;
        if (knockOut < 0 && side1.IsDead()) knockOut = frame;
        lastRound = BattleProfile::GetInstance().m_Round;
    };
    const SyncTest::Report report = test.Run(kFrames);
    EXPECT_TRUE(report.m_FlgPassed) << report.m_Message;
    ASSERT_GE(fall, 0) << "the round was fought";
    EXPECT_EQ(knockOut, fall + kSyncSettledFrames) << "the knock-out came a settled window after the fall";
    EXPECT_EQ(lastRound, 2) << "the second round was set up";
    // The knock-out, the end of the winner's pose and the end of the round
    // call: the first frames of the round's end, the next round and its fight.
    EXPECT_GE(report.m_SettledFrames, 3);
    EXPECT_GT(report.m_FullDepthRollbacks, kFrames / 4);
}

// Fault: the round's clock left out of the battle profile's record, so a
// load keeps the clock of the frame it left. The first rolled-back frame of
// the running round differs.
TEST(SyncTestFaultTest, ARoundClockLeftOutOfTheRecordIsCaughtAtTheFirstRolledBackFrameOfTheRound)
{
    constexpr int kFrames = 600;
    const std::vector<SyncTest::Words> words = RecordInChildProcess(kFrames);
    ASSERT_EQ(words.size(), static_cast<std::size_t>(kFrames));
    SyncMatch match(words, 1);
    ASSERT_TRUE(match.Start());
    SyncTest& test = match.GetTest();
    std::int32_t clock = 0;
    test.m_BeforeLoad = [&] { clock = BattleProfile::GetInstance().m_RoundTimeCount; };
    test.m_AfterLoad = [&] { BattleProfile::GetInstance().m_RoundTimeCount = clock; };
    const SyncTest::Report report = test.Run(kFrames);
    ASSERT_FALSE(report.m_FlgPassed);
    const std::int32_t begin = BattleProfile::GetInstance().m_RoundBeginFrame;
    ASSERT_GE(begin, 0) << "the round had begun: " << report.m_Message;
    EXPECT_EQ(report.m_MismatchFrame, begin + 1) << report.m_Message;
    EXPECT_NE(report.m_Message.find("m_RoundTimeCount"), std::string::npos) << report.m_Message;
}

// Fault: a member of side 1's controller that changes only when its word
// changes (a count of its changes), left out of the record but shown in an
// archived member. Caught within the depth of a change of side 1's word.
TEST(SyncTestFaultTest, AControllerMemberThatChangesOnlyOnAnInputIsCaughtWithinTheDepth)
{
    constexpr int kFrames = 600;
    constexpr int kDepth = 8;
    const std::vector<SyncTest::Words> words = RecordInChildProcess(kFrames);
    ASSERT_EQ(words.size(), static_cast<std::size_t>(kFrames));
    SyncMatch match(words, kDepth);
    ASSERT_TRUE(match.Start());
    SyncTest& test = match.GetTest();
    std::uint32_t changes = 0;
    test.m_AfterFrame = [&] {
        PlayerController& side1 = PlayerPort::GetInstance().GetPlayer(1);
        if (!side1.m_AvatarOpHistory) return;
        if (side1.m_AvatarOpHistory->GetWord(0) != side1.m_AvatarOpHistory->GetWord(1)) ++changes;
        side1.m_PausedKeyFrames = changes;
    };
    const SyncTest::Report report = test.Run(kFrames);
    ASSERT_FALSE(report.m_FlgPassed) << "the fault was caught";
    EXPECT_NE(report.m_Message.find("m_PausedKeyFrames"), std::string::npos) << report.m_Message;
    bool nearChange = false;
    for (int frame = 1; frame < kFrames; ++frame) {
        const bool changed = words[static_cast<std::size_t>(frame)][1] != words[static_cast<std::size_t>(frame - 1)][1];
        nearChange = nearChange || (changed && std::abs(report.m_MismatchFrame - frame) <= kDepth);
    }
    EXPECT_TRUE(nearChange) << "within " << kDepth << " frames of a change of side 1's word: " << report.m_Message;
}

} // namespace
} // namespace application
