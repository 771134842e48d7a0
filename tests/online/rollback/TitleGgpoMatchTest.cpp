#include "RollbackSessionPair.h"

#include "app/online/rollback/TitleGgpoMessage.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/online/transport/OskMatchMessage.h"

#include "tarn_test/CapturingLog.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application::test {
namespace {

namespace msg = TitleGgpoMessage;

class TitleGgpoMatchTest : public testing::Test {
protected:
    tarn_test::CapturingLog m_Log;

    static int CountLines(const tarn_test::CapturingLog& log, const std::string& fragment)
    {
        int count = 0;
        for (const std::string& line : log.GetLines()) count += line.find(fragment) != std::string::npos ? 1 : 0;
        return count;
    }

    // Sends a payload from `side`'s stack as a user message to the peer, as
    // a session would.
    static void SendPayload(RollbackSessionPair& pair, std::size_t side, const msg::Payload& payload)
    {
        ASSERT_EQ(oskMatchSendRawData(pair.Stacks()[side].Stack(), OskMatchRawPayload(payload)), 144);
    }

    // The input message side 1 would send with its queue as given.
    static msg::Payload InputPayload(const TitleGgpoMatch& session, std::int32_t first, std::vector<std::uint32_t> words,
                                     bool stop = false, int counterOffset = 0)
    {
        msg::Input input;
        input.m_MatchCounter = static_cast<std::uint8_t>(session.GetMatchCounter() + counterOffset);
        input.m_FirstFrame = first;
        input.m_Count = static_cast<std::uint8_t>(words.size());
        for (std::size_t i = 0; i < words.size(); ++i) input.m_Words[i] = words[i];
        input.m_Acknowledgement = -1;
        input.m_FlgStop = stop;
        return msg::Write(input);
    }

    // Side 1 stops stepping its session but its stack keeps polling, so
    // what a test sends from it arrives.
    static void PollOnly(RollbackSessionPair& pair, std::size_t side)
    {
        oskPoll(pair.Stacks()[side].Stack());
    }
};

// ---- Start ----

struct StartDelayCase {
    std::int64_t m_RoundTripMs; // measured by the ping rounds
    bool m_FlgFixed;
    std::int32_t m_Value;
    std::int32_t m_Expected;
};

TEST_F(TitleGgpoMatchTest, StartTakesTheInputDelayFromTheRoundTripOrTheFixedValue)
{
    // The delay is (R x 60 + 60) / 1000 for a round trip of R ms, at most the
    // value: 99 ms is the shortest round trip that the 60 added lifts to 6
    // (5940 + 60), and 82 ms stays at 4 (4920 + 60 = 4980).
    for (const StartDelayCase& c : {StartDelayCase{102, false, 8, 6}, StartDelayCase{102, true, 8, 8},
                                    StartDelayCase{102, false, 3, 3}, StartDelayCase{99, false, 8, 6},
                                    StartDelayCase{98, false, 8, 5}, StartDelayCase{82, false, 8, 4}}) {
        SCOPED_TRACE(std::to_string(c.m_RoundTripMs) + " ms" + (c.m_FlgFixed ? " fixed" : ""));
        RollbackSessionPair pair;
        // The 1 ms steps of each poll add 2 ms to the links' delays.
        const std::int64_t links = c.m_RoundTripMs - 2;
        pair.Stacks().SetLinkConditionsFrom(0, {.m_DelayMs = links / 2});
        pair.Stacks().SetLinkConditionsFrom(1, {.m_DelayMs = links - links / 2});
        pair.Session(0).SetDelayInputMode(c.m_FlgFixed, c.m_Value);
        ASSERT_TRUE(pair.ConnectAndMeasure());
        // The first round also waited for the peer sessions to open; the
        // next measures the link alone.
        ASSERT_TRUE(pair.Stacks().StepUntil([&] {
            return pair.Stacks().IsReadyAndIdle(0) &&
                   pair.Stacks()[0].Main().GetLastRoundTripMs() == static_cast<std::uint32_t>(c.m_RoundTripMs);
        }, 10000));
        ASSERT_TRUE(pair.Session(0).Start());
        EXPECT_EQ(pair.Session(0).GetDisplayedDelay(), c.m_Expected);
        EXPECT_EQ(pair.Session(0).GetSync().GetQueue(0).GetFrameDelay(), c.m_Expected);
        EXPECT_EQ(pair.Session(0).GetSync().GetQueue(1).GetFrameDelay(), 0);
    }
}

TEST_F(TitleGgpoMatchTest, StartIsRefusedOutsideReadyAndStopAndLogsItsLine)
{
    RollbackSessionPair pair;
    EXPECT_FALSE(pair.Session(0).Start()) << "not connected";
    EXPECT_EQ(pair.Session(0).GetMatchCounter(), 0);
    ASSERT_TRUE(pair.ConnectAndMeasure());
    ASSERT_TRUE(pair.Session(0).Start());
    EXPECT_EQ(pair.Session(0).GetAgreedDelay(), pair.Stacks()[0].Main().GetAgreedDelay());
    EXPECT_EQ(pair.Session(0).GetMatchCounter(), 1);
    EXPECT_EQ(pair.Session(0).GetSceneName(), "lockstep_test_game");
    EXPECT_TRUE(m_Log.Contains("> GGPO[c0]: ====== Start(lockstep_test_game).\n"));
    EXPECT_TRUE(pair.Session(0).IsMatchClockRunning());
    EXPECT_FALSE(pair.Session(0).Start()) << "already starting";
    EXPECT_EQ(pair.Session(0).GetMatchCounter(), 1);
}

TEST_F(TitleGgpoMatchTest, DefaultsComeFromTheOwnerSettings)
{
    RollbackSessionPair pair;
    EXPECT_FALSE(pair.Session(0).IsFixedDelay());
    EXPECT_EQ(pair.Session(0).GetDelayValue(), 2);
    EXPECT_EQ(pair.Session(0).GetAgreedDelay(), 20);
    EXPECT_EQ(pair.Session(0).GetTargetDelay(), 1);
    EXPECT_EQ(pair.Session(0).GetMaxDelay(), 16);
    EXPECT_FALSE(pair.Session(0).IsMatchClockRunning());
}

TEST_F(TitleGgpoMatchTest, MessagesOfNeitherLayerGoToThePeerMessageReceiver)
{
    RollbackSessionPair pair;
    std::vector<std::vector<std::uint8_t>> received;
    pair.Session(0).SetRecvDataCallback([&received](const std::uint8_t* data, std::int32_t length) {
        received.emplace_back(data, data + length);
    });
    ASSERT_TRUE(pair.BeginMatch());
    std::array<std::uint8_t, 24> other{'L', 'O', 'B', 'Y'};
    ASSERT_GE(oskMatchSendMsg(pair.Stacks()[1].Stack(), -1, other, 0), 0);
    pair.RunFrames(3);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].size(), 24u);
    EXPECT_EQ(received[0][0], 'L');
}

// ---- Inputs ----

TEST_F(TitleGgpoMatchTest, AGapIsFilledByTheNextMessage)
{
    RollbackSessionPair pair;
    ASSERT_TRUE(pair.BeginMatch());
    pair.SetRunning(1, false);
    pair.RunFrames(3); // what side 1 sent before it stopped has arrived
    TitleGgpoMatch& session = pair.Session(0);
    const std::int32_t last = session.GetSync().GetLastFrame(1);
    SendPayload(pair, 1, InputPayload(session, last + 2, {0x22}));
    PollOnly(pair, 1);
    pair.RunFrames(2); // one frame for the link
    EXPECT_EQ(session.GetSync().GetLastFrame(1), last) << "a frame past the next one adds nothing";
    SendPayload(pair, 1, InputPayload(session, last + 1, {0x11, 0x22}));
    PollOnly(pair, 1);
    pair.RunFrames(2); // one frame for the link
    EXPECT_EQ(session.GetSync().GetLastFrame(1), last + 2);
    EXPECT_EQ(session.GetSync().GetQueue(1).GetConfirmedInput(last + 1), 0x11u);
    EXPECT_EQ(session.GetSync().GetQueue(1).GetConfirmedInput(last + 2), 0x22u);
}

TEST_F(TitleGgpoMatchTest, APeerStopStopsBothOnceTheStopFrameIsConfirmed)
{
    RollbackSessionPair pair(50);
    pair.SetWords([](int side, std::int32_t frame) { return VaryingWord(side, frame); });
    ASSERT_TRUE(pair.BeginMatch());
    pair.RunFrames(120);
    pair.Session(1).RequestStop();
    pair.Frame();
    ASSERT_TRUE(pair.RunUntil([&] { return pair.Session(0).IsPeerStopped(); }, 60));
    EXPECT_TRUE(pair.Session(0).IsLocalStopRequested()) << "the peer's flag sets both";
    const std::int32_t stopFrame = pair.Session(0).GetStopFrame();
    EXPECT_GT(stopFrame, 0);
    ASSERT_TRUE(pair.RunUntil([&] {
        return pair.Stacks()[0].MainState() == OSK_MATCH_NSS_STOP && pair.Stacks()[1].MainState() == OSK_MATCH_NSS_STOP;
    }, 600));
    EXPECT_EQ(CountLines(m_Log, "====== Stop(lockstep_test_game)."), 2);
    EXPECT_FALSE(pair.Session(0).IsMatchClockRunning());
    for (std::size_t side = 0; side < 2; ++side) {
        EXPECT_EQ(pair.Session(side).GetEndReason(), MatchEndReason::Stopped) << side;
        EXPECT_EQ(pair.Session(side).GetAbnormalEndText(), "") << side;
    }
    // Both sides hold the same state at every frame both confirmed.
    const std::int32_t common =
        std::min(pair.Session(0).GetLastConfirmedFrame(), pair.Session(1).GetLastConfirmedFrame());
    EXPECT_EQ(pair.Session(0).GetStateHashes().FindLocal(common), pair.Session(1).GetStateHashes().FindLocal(common));
}

// Runs both sides until both are stopped and returns each side's stop
// frame, as it stood once the peer's stop was known; -1 for a side that
// never knew it, or when the stop takes more than `maxFrames`.
std::array<std::int32_t, 2> RunToStop(RollbackSessionPair& pair, int maxFrames)
{
    std::array<std::int32_t, 2> stopFrames{-1, -1};
    const bool stopped = pair.RunUntil([&] {
        for (std::size_t side = 0; side < 2; ++side) {
            if (stopFrames[side] < 0 && pair.Session(side).IsPeerStopped()) {
                stopFrames[side] = pair.Session(side).GetStopFrame();
            }
        }
        return pair.Stacks()[0].MainState() == OSK_MATCH_NSS_STOP && pair.Stacks()[1].MainState() == OSK_MATCH_NSS_STOP;
    }, maxFrames);
    return stopped ? stopFrames : std::array<std::int32_t, 2>{-1, -1};
}

TEST_F(TitleGgpoMatchTest, AStopWaitsUntilTheHashesOfEveryFrameUpToTheStopFrameAreCompared)
{
    // 80 ms each way: the last report interval's hashes and those of the
    // frames in flight would end the match uncompared.
    RollbackSessionPair pair(80);
    pair.SetWords([](int side, std::int32_t frame) { return VaryingWord(side, frame); });
    ASSERT_TRUE(pair.BeginMatch());
    pair.RunFrames(200);
    pair.Session(1).RequestStop();
    const std::array<std::int32_t, 2> stopFrames = RunToStop(pair, 600);
    for (std::size_t side = 0; side < 2; ++side) {
        ASSERT_GT(stopFrames[side], 100) << side;
        EXPECT_GT(pair.Session(side).GetStateHashes().GetNextCompareFrame(), stopFrames[side]) << side;
        EXPECT_EQ(pair.Session(side).GetEndReason(), MatchEndReason::Stopped) << side;
    }
    EXPECT_EQ(CountLines(m_Log, "stopping without the peer's hashes"), 0);
}

TEST_F(TitleGgpoMatchTest, AStopWaitsForThePeersLastHashesOnlySoLong)
{
    RollbackSessionPair pair;
    ASSERT_TRUE(pair.BeginMatch());
    pair.RunFrames(100);
    // Side 1 stops stepping: what it sends from here is its inputs of the
    // next ten frames with the stop flag, and no hash report.
    pair.SetRunning(1, false);
    TitleGgpoMatch& session = pair.Session(0);
    const std::int32_t last = session.GetSync().GetLastFrame(1);
    SendPayload(pair, 1, InputPayload(session, last + 1, std::vector<std::uint32_t>(10, 0x11), true));
    PollOnly(pair, 1);
    ASSERT_TRUE(pair.RunUntil([&] { return session.IsPeerStopped(); }, 10));
    ASSERT_EQ(session.GetStopFrame(), last + 10);
    int waited = 0;
    ASSERT_TRUE(pair.RunUntil([&] { return CountLines(m_Log, "> GGPO[c0]: ====== Stop(") == 1 || !++waited; }, 600));
    EXPECT_GE(waited, TitleGgpoMatch::kStopReportWaitFrames);
    EXPECT_LE(waited, TitleGgpoMatch::kStopReportWaitFrames + 10) << "the stop frame is confirmed within a few frames";
    EXPECT_EQ(CountLines(m_Log, "> GGPO[c0]: stopping without the peer's hashes"), 1);
    EXPECT_EQ(pair.Stacks()[0].SubState(), OSK_MATCH_NSC_WAIT_STOP);
}

TEST_F(TitleGgpoMatchTest, AMessageOfAnotherMatchOnlyCompletesARequestedStop)
{
    RollbackSessionPair pair;
    ASSERT_TRUE(pair.BeginMatch());
    pair.SetRunning(1, false);
    pair.RunFrames(3);
    TitleGgpoMatch& session = pair.Session(0);
    const std::int32_t last = session.GetSync().GetLastFrame(1);

    SendPayload(pair, 1, InputPayload(session, last + 1, {0x33}, true, 1));
    PollOnly(pair, 1);
    pair.RunFrames(2); // one frame for the link
    EXPECT_EQ(session.GetSync().GetLastFrame(1), last) << "its inputs are not taken";
    EXPECT_FALSE(session.IsPeerStopped()) << "its stop flag is not taken";
    EXPECT_FALSE(session.IsLocalStopRequested());
    EXPECT_EQ(CountLines(m_Log, "====== Stop("), 0);

    session.RequestStop();
    SendPayload(pair, 1, InputPayload(session, last + 1, {0x33}, false, 1));
    PollOnly(pair, 1);
    pair.RunFrames(2); // one frame for the link
    EXPECT_EQ(session.GetSync().GetLastFrame(1), last);
    // The peer stop it recorded completes the stop at once: the stop frame
    // is the confirmed frame.
    EXPECT_EQ(CountLines(m_Log, "> GGPO[c0]: ====== Stop(lockstep_test_game)."), 1);
    EXPECT_EQ(pair.Stacks()[0].SubState(), OSK_MATCH_NSC_WAIT_STOP);

    // While the context waits for the peer's agreement no stop is carried
    // out, so the stop frame such a message records stays to be seen: it is
    // the confirmed frame (none, -1, now that this side's client has agreed
    // to stop and left the match), not the frames the message holds.
    session.RequestStop();
    SendPayload(pair, 1, InputPayload(session, last + 3, {0x33, 0x44}, false, 1));
    PollOnly(pair, 1);
    pair.RunFrames(2); // one frame for the link
    EXPECT_TRUE(session.IsPeerStopped());
    EXPECT_EQ(session.GetSync().GetConfirmedFrame(), -1);
    EXPECT_EQ(session.GetStopFrame(), -1);
    EXPECT_EQ(CountLines(m_Log, "> GGPO[c0]: ====== Stop(lockstep_test_game)."), 1);
}

// ---- Time sync and delay adaptation ----

struct TimeSyncCase {
    std::int32_t m_Behind;
    std::int32_t m_WaitFrames;
    std::int32_t m_Interval;
};

TEST_F(TitleGgpoMatchTest, TimeSyncRecommendationFollowsTheFramesPredicted)
{
    // b = 0: one frame predicted -> wait 1, then 1 + 4 = 5 frames run;
    // b = 29 -> wait 1, then 2.
    for (const TimeSyncCase& c : {TimeSyncCase{0, 1, 4}, TimeSyncCase{29, 1, 1}, TimeSyncCase{10, 1, 2},
                                  TimeSyncCase{30, 1, 1}, TimeSyncCase{60, 5, 1}}) {
        const TitleGgpoMatch::TimeSyncAdvice advice = TitleGgpoMatch::ComputeTimeSync(c.m_Behind);
        EXPECT_EQ(advice.m_WaitFrames, c.m_WaitFrames) << c.m_Behind;
        EXPECT_EQ(advice.m_Interval, c.m_Interval) << c.m_Behind;
    }
    EXPECT_EQ(TitleGgpoMatch::ComputeTimeSync(-1).m_WaitFrames, 0);
}

TEST_F(TitleGgpoMatchTest, ASideThatRunsAheadWaitsOnlyWhileItsInputIsSteady)
{
    // Side 1 lags by its link; side 0's word never changes, so it waits.
    RollbackSessionPair pair(70);
    pair.SetWords([](int side, std::int32_t frame) { return side == 0 ? 5u : VaryingWord(side, frame); });
    pair.Session(0).SetDelayInputMode(true, 1);
    pair.Session(1).SetDelayInputMode(true, 1);
    ASSERT_TRUE(pair.BeginMatch());
    int waits = 0;
    for (int i = 0; i < 300; ++i) {
        pair.Frame();
        waits += pair.Session(0).GetWaitCount() > 0 ? 1 : 0;
    }
    EXPECT_GT(waits, 0);

    // With a word that changes every frame the recommendation is never given
    // (past the first frames, whose earlier frames hold no input).
    RollbackSessionPair busy(70);
    busy.SetWords([](int, std::int32_t frame) { return static_cast<std::uint32_t>(frame); });
    busy.Session(0).SetDelayInputMode(true, 1);
    busy.Session(1).SetDelayInputMode(true, 1);
    ASSERT_TRUE(busy.BeginMatch());
    busy.RunFrames(30);
    for (int i = 0; i < 300; ++i) {
        busy.Frame();
        ASSERT_EQ(busy.Session(0).GetWaitCount(), 0);
    }
}

TEST_F(TitleGgpoMatchTest, MissesRaiseTheTargetDelayUpToTheMaximum)
{
    RollbackSessionPair pair;
    ASSERT_TRUE(pair.BeginMatch());
    pair.RunFrames(10);
    pair.SetRunning(1, false);
    std::int32_t previous = pair.Session(0).GetTargetDelay();
    for (int i = 0; i < 200; ++i) {
        pair.Frame();
        const std::int32_t target = pair.Session(0).GetTargetDelay();
        ASSERT_LE(target, previous + 1);
        ASSERT_LE(target, 16);
        previous = target;
    }
    EXPECT_EQ(pair.Session(0).GetTargetDelay(), 16) << "a rate of 0.05 at the maximum keeps 16";
    EXPECT_EQ(oskMatchGetDelay(pair.Stacks()[0].Stack()), 16);
    EXPECT_LT(pair.Session(0).GetMissRate(), 0.05f);
}

// 102 synchronised frames and then none: after the k-th miss the rate is
// (k / (k + 102) + 20 x the rate before) / 21, and once it reaches 0.05 the
// target goes up by one and the rate starts again from 0. The 17th miss
// takes the rate to 0.05009, a raise; the 60th only to 0.04991, none, and
// the 61st raises.
TEST_F(TitleGgpoMatchTest, TheTargetDelayGoesUpOnceTheMissRateReaches5Percent)
{
    RollbackSessionPair pair;
    // A word that changes every frame: side 0 never waits for time sync, so
    // each of its frames is synchronised or missed.
    pair.SetWords([](int, std::int32_t frame) { return static_cast<std::uint32_t>(frame) + 1; });
    ASSERT_TRUE(pair.ConnectAndMeasure());
    // Side 1's context agrees on the start, but its session never steps:
    // its only inputs are those sent below.
    pair.SetRunning(1, false);
    ASSERT_TRUE(pair.StartBoth());
    TitleGgpoMatch& session = pair.Session(0);
    for (int i = 0; i < 600 && !(pair.Stacks()[0].MainState() == OSK_MATCH_NSS_MATCH &&
                                 pair.Stacks()[1].MainState() == OSK_MATCH_NSS_MATCH);
         ++i) {
        pair.Frame();
        oskMatchPoll(pair.Stacks()[1].Stack(), nullptr, 0);
        ASSERT_TRUE(!session.IsStarted() || session.IsSynchronized()) << "a miss before the inputs were sent";
    }
    ASSERT_EQ(session.GetMainState(), OSK_MATCH_NSS_MATCH);
    // The inputs of frames 0 to 71: with the prediction limit of 30 side 0
    // synchronises frames 0 to 101 and none after them.
    constexpr std::int32_t kSentFrames = 72;
    for (std::int32_t first = 0; first < kSentFrames; first += 32) {
        const auto count = static_cast<std::size_t>(std::min(32, kSentFrames - first));
        SendPayload(pair, 1, InputPayload(session, first, std::vector<std::uint32_t>(count, 0u)));
    }
    PollOnly(pair, 1);

    ASSERT_EQ(session.GetTargetDelay(), 1);
    int misses = 0;
    std::vector<int> raisedAt;
    while (misses < 100) {
        const std::int32_t target = session.GetTargetDelay();
        pair.Frame();
        if (session.IsSynchronized()) {
            ASSERT_EQ(misses, 0) << "a synchronised frame after the misses began";
            continue;
        }
        if (misses == 0) {
            ASSERT_EQ(session.GetFrameCount(), 102) << "frames 0 to 101 were synchronised";
        }
        ++misses;
        if (session.GetTargetDelay() != target) {
            raisedAt.push_back(misses);
            EXPECT_EQ(session.GetMissRate(), 0.0f) << misses;
        }
        if (misses == 16) {
            EXPECT_NEAR(session.GetMissRate(), 0.04545f, 0.00001f);
        }
        if (misses == 60) {
            EXPECT_NEAR(session.GetMissRate(), 0.04991f, 0.00001f) << "just below 0.05";
        }
    }
    EXPECT_EQ(raisedAt, (std::vector<int>{17, 25, 31, 36, 41, 45, 49, 53, 57, 61, 64, 67, 70, 73, 76}));
    EXPECT_EQ(session.GetTargetDelay(), 16);
    EXPECT_EQ(oskMatchGetDelay(pair.Stacks()[0].Stack()), 16);
}

struct ReloadDelayCase {
    bool m_FlgFixed;
    std::int32_t m_Value;
    int m_PauseAtFrame;
    bool m_FlgRecomputed; // false: the delay stays what the start gave
};

TEST_F(TitleGgpoMatchTest, FromFrame60ARollbackRecomputesTheInputDelay)
{
    // Side 1 pauses for 20 frames while side 0 runs ahead; the first
    // rollback after its return takes side 0's lead (capped by the value)
    // as the delay. Before frame 60, and with a fixed delay, nothing changes.
    for (const ReloadDelayCase& c : {ReloadDelayCase{false, 8, 100, true}, ReloadDelayCase{false, 8, 20, false},
                                     ReloadDelayCase{true, 2, 100, false}}) {
        SCOPED_TRACE(std::to_string(c.m_PauseAtFrame) + (c.m_FlgFixed ? " fixed" : " auto"));
        RollbackSessionPair pair;
        pair.SetWords([](int side, std::int32_t frame) { return VaryingWord(side, frame); });
        for (std::size_t side = 0; side < 2; ++side) pair.Session(side).SetDelayInputMode(c.m_FlgFixed, c.m_Value);
        ASSERT_TRUE(pair.BeginMatch());
        const std::int32_t startDelay = pair.Session(0).GetDisplayedDelay();
        ASSERT_LT(startDelay, 8);
        ASSERT_TRUE(pair.RunUntil([&] { return pair.Session(1).GetFrameCount() >= c.m_PauseAtFrame; }, 300));
        pair.SetRunning(1, false);
        pair.RunFrames(20);
        const int loadsBefore = pair.Game(0).GetLoadCount();
        pair.SetRunning(1, true);
        // The first rollback after the return.
        ASSERT_TRUE(pair.RunUntil([&] { return pair.Game(0).GetLoadCount() > loadsBefore; }, 40));
        EXPECT_EQ(pair.Session(0).GetFrameCount() >= 60, c.m_PauseAtFrame >= 60);
        EXPECT_EQ(pair.Session(0).GetDisplayedDelay(), c.m_FlgRecomputed ? c.m_Value : startDelay);
        EXPECT_EQ(pair.Session(0).GetSync().GetQueue(0).GetFrameDelay(), pair.Session(0).GetDisplayedDelay());
    }
}

// The recomputation starts at frame count 60: a rollback that loads a
// state at frame count 59 keeps the delay the start gave, one at 60 takes
// side 0's lead over side 1 (capped by the value 8).
TEST_F(TitleGgpoMatchTest, ARollbackRecomputesTheInputDelayFromFrameCount60On)
{
    for (const std::int32_t rollbackAt : {59, 60}) {
        SCOPED_TRACE(rollbackAt);
        RollbackSessionPair pair;
        // Side 1 plays 0 throughout, which side 0 predicts rightly, and side
        // 0's word changes every frame, so it never waits: the only
        // rollback is the one caused below.
        pair.SetWords([](int side, std::int32_t frame) {
            return side == 0 ? static_cast<std::uint32_t>(frame) + 1 : 0u;
        });
        pair.Session(0).SetDelayInputMode(false, 8);
        ASSERT_TRUE(pair.BeginMatch());
        TitleGgpoMatch& session = pair.Session(0);
        const std::int32_t startDelay = session.GetDisplayedDelay();
        ASSERT_LT(startDelay, 8);
        // Side 1 pauses 12 frames before, so side 0 leads by more than 8.
        ASSERT_TRUE(pair.RunUntil([&] { return session.GetFrameCount() >= rollbackAt - 12; }, 200));
        pair.SetRunning(1, false);
        // A synchronised step counts the frame on at the next one; the input
        // sent takes one frame of the link.
        ASSERT_TRUE(pair.RunUntil([&] {
            return session.GetFrameCount() == rollbackAt - 2 && session.IsSynchronized();
        }, 20));
        ASSERT_EQ(pair.Game(0).GetLoadCount(), 0);
        const std::int32_t last = session.GetSync().GetLastFrame(1);
        SendPayload(pair, 1, InputPayload(session, last + 1, {0x55})); // not the 0 predicted
        PollOnly(pair, 1);
        ASSERT_TRUE(pair.RunUntil([&] { return pair.Game(0).GetLoadCount() > 0; }, 3));
        ASSERT_EQ(pair.Game(0).GetLoadCount(), 1);
        ASSERT_EQ(session.GetFrameCount(), rollbackAt) << "the frame count the state was loaded at";
        EXPECT_EQ(session.GetDisplayedDelay(), rollbackAt >= 60 ? 8 : startDelay);
        EXPECT_EQ(session.GetSync().GetQueue(0).GetFrameDelay(), session.GetDisplayedDelay());
    }
}

// ---- Stall and stop ----

// Fifteen seconds without a synchronised frame end the match, as a silent
// opponent's; from half a second on the session says that it waits.
TEST_F(TitleGgpoMatchTest, FifteenSecondsWithoutASynchronisedFrameEndTheMatch)
{
    RollbackSessionPair pair;
    ASSERT_TRUE(pair.BeginMatch());
    pair.RunFrames(10);
    EXPECT_EQ(pair.Session(0).GetWaitingFrames(), 0);
    pair.SetRunning(1, false);
    const std::int64_t stalledAt = pair.Stacks().Clock().NowMs();
    ASSERT_TRUE(pair.RunUntil([&] { return pair.Session(0).GetWaitingFrames() > 60; }, 200));
    EXPECT_EQ(CountLines(m_Log, "> GGPO[c0]: waiting for the opponent"), 1);
    ASSERT_TRUE(pair.RunUntil([&] { return pair.Stacks()[0].MainState() != OSK_MATCH_NSS_MATCH; }, 2000));
    const std::int64_t endedAfter = pair.Stacks().Clock().NowMs() - stalledAt;
    EXPECT_GT(endedAfter, 15000);
    // The stall starts once the prediction limit is spent (30 frames).
    EXPECT_LT(endedAfter, 16200);
    EXPECT_EQ(pair.Stacks()[0].MainState(), OSK_MATCH_NSS_ERROR);
    EXPECT_EQ(pair.Session(0).GetAgreedDelay(), -1);
    EXPECT_EQ(pair.Session(0).GetEndReason(), MatchEndReason::PeerSilent);
    EXPECT_EQ(pair.Session(0).GetAbnormalEndText(), "the opponent was silent for 15 s");
    EXPECT_EQ(pair.Session(0).GetWaitingFrames(), 0);
    EXPECT_EQ(CountLines(m_Log, "> GGPO[c0]: match ended: the opponent was silent for 15 s"), 1);
}

// A wait that ends is said to end, and the match goes on.
TEST_F(TitleGgpoMatchTest, AWaitForTheOpponentThatEndsIsSaidAndTheMatchGoesOn)
{
    RollbackSessionPair pair;
    ASSERT_TRUE(pair.BeginMatch());
    pair.RunFrames(10);
    pair.SetRunning(1, false);
    ASSERT_TRUE(pair.RunUntil([&] { return pair.Session(0).GetWaitingFrames() > 90; }, 300));
    pair.SetRunning(1, true);
    ASSERT_TRUE(pair.RunUntil([&] { return pair.Session(0).GetWaitingFrames() == 0; }, 300));
    EXPECT_EQ(CountLines(m_Log, "> GGPO[c0]: the opponent answers again after "), 1);
    pair.RunFrames(60);
    EXPECT_EQ(pair.Stacks()[0].MainState(), OSK_MATCH_NSS_MATCH);
    EXPECT_EQ(pair.Session(0).GetEndReason(), MatchEndReason::None);
}

// The match layer saw the opponent leave the room: the match that runs ends
// for that reason when its context leaves the match state, not as a lost
// connection; a note outside a match changes nothing.
TEST_F(TitleGgpoMatchTest, AMatchWhoseOpponentLeftTheRoomEndsForThatReason)
{
    RollbackSessionPair pair;
    pair.Session(0).NotePeerLeft();
    ASSERT_TRUE(pair.BeginMatch());
    pair.RunFrames(60);
    pair.Session(1).OskClose();
    ASSERT_TRUE(pair.RunUntil([&] { return pair.Stacks()[1].MainState() != OSK_MATCH_NSS_MATCH; }, 600));
    EXPECT_EQ(pair.Session(1).GetEndReason(), MatchEndReason::LinkCut);
    EXPECT_EQ(pair.Session(1).GetAbnormalEndText(), "the connection to the opponent was lost");
    // Side 0 stalls until its give-up, which names the leaving.
    pair.Session(0).NotePeerLeft();
    ASSERT_TRUE(pair.RunUntil([&] { return pair.Stacks()[0].MainState() != OSK_MATCH_NSS_MATCH; }, 1200));
    EXPECT_EQ(pair.Session(0).GetEndReason(), MatchEndReason::PeerLeft);
    EXPECT_EQ(pair.Session(0).GetAbnormalEndText(), "the opponent left the room");
    const std::int64_t since = pair.Session(0).GetMsSinceEnd();
    pair.Stacks().Clock().AdvanceMs(250);
    EXPECT_EQ(pair.Session(0).GetMsSinceEnd(), since + 250);
}

// A synchronised frame holds the stall timer back only while no stop is
// requested: a stop the peer never takes up ends the match as a stall
// does, although every frame is synchronised.
TEST_F(TitleGgpoMatchTest, WhileAStopIsRequestedSynchronisedFramesDoNotHoldTheStallTimerBack)
{
    for (const bool stopRequested : {true, false}) {
        SCOPED_TRACE(stopRequested ? "stop requested" : "no stop requested");
        RollbackSessionPair pair;
        // Side 0's word changes every frame, so it never waits.
        pair.SetWords([](int side, std::int32_t frame) {
            return side == 0 ? static_cast<std::uint32_t>(frame) + 1 : 0u;
        });
        ASSERT_TRUE(pair.BeginMatch());
        pair.RunFrames(10);
        // From here side 1's inputs come from the test, two frames ahead of
        // side 0 and without the stop flag.
        pair.SetRunning(1, false);
        TitleGgpoMatch& session = pair.Session(0);
        if (stopRequested) session.RequestStop();
        const std::int64_t requestedAt = pair.Stacks().Clock().NowMs();
        int synchronised = 0;
        for (int i = 0; i < 1000 && pair.Stacks()[0].MainState() == OSK_MATCH_NSS_MATCH; ++i) {
            const std::int32_t last = session.GetSync().GetLastFrame(1);
            const std::int32_t count = std::min(32, session.GetFrameCount() + 2 - last);
            if (count > 0) {
                const std::vector<std::uint32_t> zeros(static_cast<std::size_t>(count));
                SendPayload(pair, 1, InputPayload(session, last + 1, zeros));
                PollOnly(pair, 1);
            }
            pair.Frame();
            synchronised += session.IsSynchronized() ? 1 : 0;
        }
        if (stopRequested) {
            EXPECT_NE(pair.Stacks()[0].MainState(), OSK_MATCH_NSS_MATCH);
            const std::int64_t endedAfter = pair.Stacks().Clock().NowMs() - requestedAt;
            EXPECT_GT(endedAfter, 15000);
            EXPECT_LT(endedAfter, 15100);
            EXPECT_GT(synchronised, 850);
        } else {
            EXPECT_EQ(pair.Stacks()[0].MainState(), OSK_MATCH_NSS_MATCH);
            EXPECT_GT(synchronised, 950);
        }
    }
}

TEST_F(TitleGgpoMatchTest, OskCloseLogsTheStateAndTheStopRequest)
{
    RollbackSessionPair pair;
    ASSERT_TRUE(pair.BeginMatch());
    pair.Session(0).RequestStop();
    pair.Session(0).OskClose();
    EXPECT_TRUE(m_Log.Contains("TitleGgpoMatch::OskClose: Stat == 7\n"));
    EXPECT_TRUE(m_Log.Contains("TitleGgpoMatch::OskClose: Substat == 11\n"));
}

TEST_F(TitleGgpoMatchTest, CloseThenTermEndTheSession)
{
    RollbackSessionPair pair;
    ASSERT_TRUE(pair.ConnectAndMeasure());
    ASSERT_TRUE(pair.Stacks().StepUntil([&] { return pair.Stacks().IsReadyAndIdle(0); }));
    pair.Session(0).OskClose();
    EXPECT_TRUE(m_Log.Contains("TitleGgpoMatch::OskClose: Stat == 5\n"));
    EXPECT_TRUE(m_Log.Contains("TitleGgpoMatch::OskClose: Substat == 0\n"));
    EXPECT_EQ(pair.Session(0).GetMainState(), OSK_MATCH_NSS_CLOSING);
    EXPECT_EQ(pair.Session(0).GetAgreedDelay(), -1);
    m_Log.Clear();
    pair.Session(0).OskClose();
    EXPECT_TRUE(m_Log.Contains("TitleGgpoMatch::OskClose: Stat == 11\n"));
    EXPECT_FALSE(m_Log.Contains("Substat")) << "nothing more while closing";
    oskMatchPoll(pair.Stacks()[0].Stack(), nullptr, 0);
    pair.Session(0).Term();
    EXPECT_EQ(pair.Session(0).GetMainState(), OSK_MATCH_NSS_TERM);
}

TEST_F(TitleGgpoMatchTest, RoundTripsAreAveragedOnceASecondFromAcknowledgedInputs)
{
    RollbackSessionPair pair(50);
    pair.SetWords([](int side, std::int32_t frame) { return VaryingWord(side, frame); });
    ASSERT_TRUE(pair.BeginMatch());
    EXPECT_EQ(pair.Session(0).GetRoundTripMs(), -1);
    pair.RunFrames(130);
    // 100 ms of link, and up to a frame on each side before the answer.
    EXPECT_GE(pair.Session(0).GetRoundTripMs(), 100);
    EXPECT_LE(pair.Session(0).GetRoundTripMs(), 100 + 2 * 17);
    EXPECT_LE(pair.Session(0).GetRoundTrip().GetRecords().size(), 119u);
}

// ---- The 32-entry cap ----

TEST_F(TitleGgpoMatchTest, UnderLagAMessageCarriesTheOldest32Entries)
{
    RollbackSessionPair pair;
    pair.Session(0).SetDelayInputMode(true, 8);
    pair.SetWords([](int side, std::int32_t frame) { return VaryingWord(side, frame, 1); });
    ASSERT_TRUE(pair.BeginMatch());
    pair.RunFrames(20);
    pair.SetRunning(1, false);
    // Side 1 only polls now: read side 0's messages at its context.
    std::int32_t longestQueue = 0;
    int checked = 0;
    for (int i = 0; i < 60; ++i) {
        pair.Frame();
        PollOnly(pair, 1);
        oskMatchPoll(pair.Stacks()[1].Stack(), nullptr, 0);
        const auto& queue = pair.Session(0).GetSync().GetQueue(0);
        longestQueue = std::max(longestQueue, queue.GetLength());
        std::array<std::uint8_t, 144> buffer{};
        int sender = -1;
        while (oskMatchRecvRawData(pair.Stacks()[1].Stack(), buffer.data(), 144, &sender, 0) > 0) {
            msg::Input input;
            if (msg::ReadKind(buffer) != msg::kKindInput) continue;
            ASSERT_EQ(msg::Read(buffer, pair.Session(1).GetReach(), input), msg::Fault::None);
            ASSERT_LE(input.m_Count, 32);
            // Past the messages of the frames before the pause, side 0's
            // queue keeps its tail: nothing is confirmed.
            if (i >= 3) {
                EXPECT_EQ(input.m_FirstFrame, queue.GetEntryFromTail(0).m_Frame);
            }
            ++checked;
        }
    }
    EXPECT_GT(longestQueue, 32);
    EXPECT_GT(checked, 0);
}

} // namespace
} // namespace application::test
