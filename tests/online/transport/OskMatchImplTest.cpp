/*
 * Checks the match layer from both ends by running two complete stacks against each other in one
 * process. A test connects a MatchStackPair, steps the stacks while the pair's own clock moves by
 * whole milliseconds, and then reads states, client records and log lines. Both stacks write to
 * the same captured log, so line counts cover the two unless the text names a client. The order of
 * calls is init, connect, ready, start, stop, close and term, and a call made outside its states
 * leaves its context in ERROR. The tests at the end work on the work area's bytes directly,
 * without a stack.
 */
#include "app/online/transport/OskMatchImpl.h"

#include "app/online/transport/OskMatchFixedWorkArea.h"
#include "app/online/transport/OskMatchMessage.h"

#include "MatchStackPair.h"
#include "tarn_test/CapturingLog.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application::test {
namespace {

namespace msg = OskMatchMessage;

// Counts lines, not occurrences: a line that holds the part twice counts once. The lines are a
// copy of everything captured since the log was made or last cleared, so a test that wants only
// new lines has to call Clear first.
std::size_t CountLines(const tarn_test::CapturingLog& log, const std::string& part)
{
    const std::vector<std::string> lines = log.GetLines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// A message of the layer as a peer would send it.
std::vector<std::uint8_t> LayerMessage(std::uint8_t type, std::size_t totalLength, std::uint8_t sender,
                                       std::uint32_t sessionValue = MatchStackPair::kSessionValue)
{
    // The buffer is never smaller than a header while the fields are written, so the writes stay
    // in range; the resize afterwards cuts it to the length asked for. A total length of 19 thus
    // gives a header with its end missing.
    std::vector<std::uint8_t> message(std::max<std::size_t>(totalLength, msg::kHeaderSize));
    msg::WriteHeader(message, type);
    message[msg::kSenderOffset] = sender;
    msg::WriteU32(message, msg::kSessionValueOffset, sessionValue);
    message.resize(totalLength);
    return message;
}

// The payload is one repeated byte, so a test can tell from a single byte which message it got.
// With the default payload the message has 20 + 10 = 30 bytes.
std::vector<std::uint8_t> UserMessage(std::uint8_t sender, std::uint8_t fill, std::size_t payload = 10)
{
    std::vector<std::uint8_t> message = LayerMessage(msg::kTypeUser, msg::kHeaderSize + payload, sender);
    std::fill(message.begin() + msg::kHeaderSize, message.end(), fill);
    return message;
}

// ---- Ping rounds and the delay ----

struct DelayCase {
    // The delay of the link in one direction; the measured round trip is at least twice this.
    std::int64_t m_OneWayMs;
    bool m_FlgMinDelayOne; // oskMatchSetMinDelay
    // The delay after rounding up, raising to the minimum and cutting to the maximum.
    std::int32_t m_ExpectedFrames;
};

class OskMatchDelayTest : public testing::TestWithParam<DelayCase> {};

// The round trip in frames at 59.94 a second, rounded up, at least 2,
// raised to the minimum and cut to the maximum (20). The second round is
// measured: the first one's first request waits for the peer-message
// session to open.
TEST_P(OskMatchDelayTest, PingRoundTurnsTheRoundTripIntoTheAgreedDelay)
{
    // The log is declared before the pair here and in the other tests that use one, so it is
    // destroyed after the stacks that write to it.
    const DelayCase& c = GetParam();
    tarn_test::CapturingLog log;
    MatchStackPair pair(c.m_OneWayMs);
    ASSERT_TRUE(pair.Connect(c.m_FlgMinDelayOne));
    // [c1] is the peer as stack 0 sees it, so stack 1's own rounds do not count. Waiting for idle
    // as well lets the round's result reach the delay before it is read.
    ASSERT_TRUE(pair.StepUntil([&] {
        return CountLines(log, "PingReply from [c1]: Reply was finished.") == 2 && pair.IsReadyAndIdle(0);
    }));

    const std::uint32_t roundTrip = pair[0].Main().GetLastRoundTripMs();
    // The 3 ms of slack do not cross a frame boundary where the delay depends on it: 80 to 83 ms
    // are 4.80 to 4.98 frames and give 5, and 180 to 183 ms are 10.79 to 10.97 and give 11.
    EXPECT_GE(roundTrip, 2 * c.m_OneWayMs);
    EXPECT_LE(roundTrip, 2 * c.m_OneWayMs + 3);
    EXPECT_EQ(pair[0].Main().GetAgreedDelay(), c.m_ExpectedFrames);
    EXPECT_EQ(pair[0].Peer().m_DelayFrames, c.m_ExpectedFrames);
    // This call fails the context when it is made in a state that does not allow it, so the main
    // state is checked after it.
    EXPECT_EQ(oskMatchGetDelay(pair[0].Stack()), c.m_ExpectedFrames);
    EXPECT_EQ(pair[0].MainState(), OSK_MATCH_NSS_READY) << "reading the delay in READY is allowed";
}

INSTANTIATE_TEST_SUITE_P(RoundTrips, OskMatchDelayTest,
                         testing::Values(DelayCase{6, true, 2},     // 12 to 15 ms: ceil(0.72 to 0.90) = 1, raised to 2
                                         DelayCase{8, true, 2},     // 16 to 19 ms: 1 raised to 2, or 2 itself
                                         DelayCase{8, false, 6},    // the initial minimum 6
                                         DelayCase{40, true, 5},    // 80 ms: 4.8 frames
                                         DelayCase{90, true, 11},   // 180 ms: 10.8 frames
                                         DelayCase{200, true, 20}), // 400 ms: 24 frames, cut to 20
                         [](const testing::TestParamInfo<DelayCase>& info) {
                             // Parameter names must be unique within the suite. The one-way time
                             // of 8 ms occurs twice, so the minimum has to be part of the name:
                             // OneWay8Min1 and OneWay8Min6.
                             return "OneWay" + std::to_string(info.param.m_OneWayMs) + "Min" +
                                    (info.param.m_FlgMinDelayOne ? "1" : "6");
                         });

// Connecting only begins the handshake: a stack stands in CONNECTING until steps carry the
// messages both ways, and only then reaches READY with its client table filled.
TEST(OskMatchImplTest, BothPeersReachReadyOverTheirSockets)
{
    MatchStackPair pair;
    ASSERT_TRUE(pair.Connect());
    EXPECT_EQ(pair[0].MainState(), OSK_MATCH_NSS_CONNECTING);
    EXPECT_EQ(pair[0].SubState(), OSK_MATCH_NSC_P2P);
    ASSERT_TRUE(pair.StepUntilBothReady());
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(pair[i].Main().GetClientNumber(), i);
        EXPECT_EQ(pair[i].Main().GetMaxClients(), 2u);
        ASSERT_EQ(pair[i].Main().GetClients().size(), 2u);
        EXPECT_EQ(pair[i].Main().GetClients()[i].m_SocketIndex, -1) << "the local client has no socket";
        // Each stack has one socket, so its remote client holds socket index 0, whether that
        // client's number is 0 or 1.
        EXPECT_EQ(pair[i].Peer().m_SocketIndex, 0);
    }
}

// Neither an unanswered round nor replies that come after their request's
// time-out (they carry a used-up id) give a sample: the delay is the maximum.
TEST(OskMatchImplTest, RoundWithoutAnInTimeReplyGivesTheMaximumDelay)
{
    for (const bool peerSilent : {true, false}) {
        SCOPED_TRACE(peerSilent ? "the peer never answers" : "every reply comes 3 s after its request");
        tarn_test::CapturingLog log;
        // 1500 ms each way makes a round trip of 3000 ms, which is past the 2000 ms time-out of a
        // request. With a silent peer the link's delay plays no part.
        MatchStackPair pair(peerSilent ? 8 : 1500);
        ASSERT_TRUE(pair.Connect());
        ASSERT_TRUE(pair.StepUntilBothReady());
        // Selects the stacks that are stepped. Leaving stack 1 out makes it silent without closing
        // anything, which is possible only after both are ready, since the handshake needs both.
        const std::array<bool, 2> which = {true, !peerSilent};
        ASSERT_TRUE(pair.StepUntil(
            [&] { return CountLines(log, "PingReply from [c1]: No reply finished. ratio=0/4") == 1; }, 20000, 1,
            which));
        // Each of the round's four requests must end by its own time-out; four times 2000 ms fit
        // well into the limit of 20000 ms.
        EXPECT_EQ(CountLines(log, "PingReply from [c1]: Request time out."), 4u);
        EXPECT_EQ(CountLines(log, "PingReply from [c1]: byte="), 0u);
        // The line about the round is logged before the stack is seen idle, so the delay is read
        // only after these further steps.
        EXPECT_TRUE(pair.StepUntil([&] { return pair.IsReadyAndIdle(0); }, 100, 1, which));
        EXPECT_EQ(pair[0].Peer().m_DelayFrames, 20);
        EXPECT_EQ(pair[0].Main().GetAgreedDelay(), 20);
        if (!peerSilent) {
            // The late replies did reach the layer.
            pair.RunFor(4000, 1, which);
            // The last request timed out 2000 ms after it was sent and its reply needs 3000 ms, so
            // the 4000 ms just run cover it. The count is a lower bound because both stacks log
            // received messages.
            EXPECT_GE(CountLines(log, "receive library message"), 4u);
            EXPECT_EQ(CountLines(log, "PingReply from [c1]: byte="), 0u);
        }
    }
}

// A pending request times out once 2000 ms have passed since it was sent:
// not in the step 1999 ms after it, but in the step 2000 ms after it.
TEST(OskMatchImplTest, PendingPingRequestTimesOutAfter2000Ms)
{
    tarn_test::CapturingLog log;
    MatchStackPair pair;
    ASSERT_TRUE(pair.Connect());
    ASSERT_TRUE(pair.StepUntilBothReady());
    const std::array<bool, 2> onlyFirst = {true, false}; // the peer never answers
    // Stepping only the first stack from here on keeps the request pending, and stopping at the
    // first step that shows the running ping fixes the moment the request was sent to the
    // millisecond.
    ASSERT_TRUE(
        pair.StepUntil([&] { return pair[0].Peer().m_State == kOskMatchClientPingRunning; }, 2000, 1, onlyFirst));
    // The request went out in the last step, 1 ms ago; the steps 1 to 1999
    // ms after it leave it pending.
    pair.RunFor(1999, 1, onlyFirst);
    EXPECT_EQ(CountLines(log, "PingReply from [c1]: Request time out."), 0u);
    // For a request sent at time t the two runs cover the steps at t + 1 to t + 1999 and then the
    // one at t + 2000. A comparison that needed more than 2000 ms would fail here, one that fired
    // early in the check above.
    pair.RunFor(1, 1, onlyFirst);
    EXPECT_EQ(CountLines(log, "PingReply from [c1]: Request time out."), 1u) << "the step 2000 ms after it";
}

// Rounds follow each other about a second apart, on one timer per stack.
TEST(OskMatchImplTest, NextRoundStartsASecondAfterTheLastEnded)
{
    tarn_test::CapturingLog log;
    MatchStackPair pair;
    ASSERT_TRUE(pair.Connect());
    ASSERT_TRUE(pair.StepUntil([&] { return CountLines(log, "PingReply from [c1]: Reply was finished.") == 1; }));
    // Taken after the step that finished the round, as is the later time, so the offset between a
    // step and the clock reading is the same in both and drops out of the gap.
    const std::int64_t firstEnd = pair.Clock().NowMs();
    // The sub state WAIT_PING shows that a round is running, so its first appearance after the end
    // of the last one marks the start of the next.
    ASSERT_TRUE(pair.StepUntil([&] { return pair[0].SubState() == OSK_MATCH_NSC_WAIT_PING; }));
    const std::int64_t gap = pair.Clock().NowMs() - firstEnd;
    EXPECT_GE(gap, 1000);
    EXPECT_LE(gap, 1002);
    ASSERT_TRUE(pair.StepUntil([&] { return CountLines(log, "PingReply from [c1]: Reply was finished.") == 2; }));
    // Two finished rounds of four requests each, with one counted reply per request.
    EXPECT_EQ(CountLines(log, "PingReply from [c1]: byte=32"), 8u);
}

// ---- Start, stop and the frame counter ----

TEST(OskMatchImplTest, StartRequestIsAnsweredOnlyOnceThePeerStartsToo)
{
    // A start is a request to the peer, and a peer that is merely ready receives it but does not
    // agree by itself. The first side therefore waits in MATCH_WAIT until the game on the other
    // side has started as well.
    MatchStackPair pair;
    ASSERT_TRUE(pair.Connect());
    ASSERT_TRUE(pair.StepUntilBothReady());
    ASSERT_TRUE(oskMatchStart(pair[0].Stack()));
    EXPECT_EQ(pair[0].MainState(), OSK_MATCH_NSS_MATCH_WAIT);

    pair.RunFor(500);
    EXPECT_EQ(pair[0].MainState(), OSK_MATCH_NSS_MATCH_WAIT) << "the ready peer does not answer";
    EXPECT_NE(pair[0].Peer().m_State, kOskMatchClientStartAgreed);
    EXPECT_EQ(pair[1].MainState(), OSK_MATCH_NSS_READY);

    // After 500 ms the peer may be in the middle of a ping round, so the test waits until it is
    // ready and idle before it starts.
    ASSERT_TRUE(pair.StepUntil([&] { return pair.IsReadyAndIdle(1); }));
    ASSERT_TRUE(oskMatchStart(pair[1].Stack()));
    ASSERT_TRUE(pair.StepUntil([&] {
        return pair[0].MainState() == OSK_MATCH_NSS_MATCH && pair[1].MainState() == OSK_MATCH_NSS_MATCH;
    }, 1000));
    for (std::size_t i = 0; i < 2; ++i) {
        // Covers the local client too, not only the remote one. A request time of 0 means that no
        // start request is left which could time out during the match.
        for (const OskMatchClient& client : pair[i].Main().GetClients()) {
            EXPECT_EQ(client.m_State, kOskMatchClientInMatch);
            EXPECT_EQ(client.m_RequestTimeMs, 0);
        }
    }
}

// Stopping mirrors starting: the side that asks first keeps its match in MATCH, marked only by the
// sub state WAIT_STOP, until the other side asks too. Both then reach STOP, from which ping rounds
// and a further start are possible.
TEST(OskMatchImplTest, StopAgreedByBothEndsInStopAndAllowsTheNextStart)
{
    MatchStackPair pair;
    ASSERT_TRUE(pair.Connect());
    ASSERT_TRUE(pair.StepUntilBothReady());
    ASSERT_TRUE(oskMatchStart(pair[0].Stack()));
    ASSERT_TRUE(oskMatchStart(pair[1].Stack()));
    ASSERT_TRUE(pair.StepUntil([&] {
        return pair[0].MainState() == OSK_MATCH_NSS_MATCH && pair[1].MainState() == OSK_MATCH_NSS_MATCH;
    }, 1000));

    ASSERT_TRUE(oskMatchStop(pair[0].Stack()));
    EXPECT_EQ(pair[0].MainState(), OSK_MATCH_NSS_MATCH);
    EXPECT_EQ(pair[0].SubState(), OSK_MATCH_NSC_WAIT_STOP);
    pair.RunFor(300);
    EXPECT_EQ(pair[0].SubState(), OSK_MATCH_NSC_WAIT_STOP) << "the peer's running match does not answer";
    // The peer's state does not change on receiving the request; its game has to call stop itself.
    EXPECT_EQ(pair[1].SubState(), OSK_MATCH_NSC_NONE);

    ASSERT_TRUE(oskMatchStop(pair[1].Stack()));
    ASSERT_TRUE(pair.StepUntil([&] {
        return pair[0].MainState() == OSK_MATCH_NSS_STOP && pair[1].MainState() == OSK_MATCH_NSS_STOP;
    }, 1000));
    EXPECT_EQ(pair[0].SubState(), OSK_MATCH_NSC_NONE);

    // Ping rounds go on in STOP, and a new match may start from it.
    ASSERT_TRUE(pair.StepUntil([&] { return pair[0].SubState() == OSK_MATCH_NSC_WAIT_PING; }));
    // The new start waits for both sides to have finished their ping rounds, so that it is made
    // from a plain STOP.
    ASSERT_TRUE(pair.StepUntil([&] {
        return pair[0].SubState() == OSK_MATCH_NSC_NONE && pair[1].SubState() == OSK_MATCH_NSC_NONE;
    }));
    // A ping round changes the sub state alone; the main state stays what it was before the round.
    EXPECT_EQ(pair[0].MainState(), OSK_MATCH_NSS_STOP);
    ASSERT_TRUE(oskMatchStart(pair[0].Stack()));
    ASSERT_TRUE(oskMatchStart(pair[1].Stack()));
    EXPECT_TRUE(pair.StepUntil([&] {
        return pair[0].MainState() == OSK_MATCH_NSS_MATCH && pair[1].MainState() == OSK_MATCH_NSS_MATCH;
    }, 1000));
}

// The peer asked to stop first, and is answered once this side asks too; it
// is then stopped and may leave before its own answer arrives. Its request
// is its agreement: this side's stop needs nothing more of it.
TEST(OskMatchImplTest, APeersStopRequestIsItsAgreementWhenThisSideStopsLater)
{
    MatchStackPair pair;
    ASSERT_TRUE(pair.Connect());
    ASSERT_TRUE(pair.StepUntilBothReady());
    ASSERT_TRUE(oskMatchStart(pair[0].Stack()));
    ASSERT_TRUE(oskMatchStart(pair[1].Stack()));
    ASSERT_TRUE(pair.StepUntil([&] {
        return pair[0].MainState() == OSK_MATCH_NSS_MATCH && pair[1].MainState() == OSK_MATCH_NSS_MATCH;
    }, 1000));

    // Stack 1 asks first, and the 300 ms after it are enough for the request to reach stack 0,
    // which has to remember it while its own match goes on.
    ASSERT_TRUE(oskMatchStop(pair[1].Stack()));
    pair.RunFor(300);
    EXPECT_EQ(pair[0].SubState(), OSK_MATCH_NSC_NONE) << "the running match goes on";
    // Nothing more of the peer arrives.
    pair.SetLinkConditionsFrom(1, {.m_DiscardPercent = 100});
    // The time-out is shorter than the 6000 ms run below. If stack 0 still needed an answer from
    // the peer, it would end in ERROR within the run and not in STOP.
    pair[0].Main().SetStartStopTimeoutMs(5000);
    ASSERT_TRUE(oskMatchStop(pair[0].Stack()));
    pair.RunFor(6000, 1, {true, false});
    EXPECT_EQ(pair[0].MainState(), OSK_MATCH_NSS_STOP);
    EXPECT_EQ(pair[0].Main().GetErrorCode(), 0);
}

// A start that the peer never joins must not wait for ever: the time-out moves the context from
// MATCH_WAIT to ERROR with its own error code.
TEST(OskMatchImplTest, UnagreedStartFailsWithTheTimeOut)
{
    MatchStackPair pair;
    ASSERT_TRUE(pair.Connect());
    ASSERT_TRUE(pair.StepUntilBothReady());
    pair[0].Main().SetStartStopTimeoutMs(60000);
    const std::int64_t start = pair.Clock().NowMs();
    ASSERT_TRUE(oskMatchStart(pair[0].Stack()));

    // Steps of 10 ms keep a wait of a minute short in steps. They also set the precision, so the
    // check below allows two steps beyond the 60000 ms.
    ASSERT_TRUE(pair.StepUntil([&] { return pair[0].MainState() != OSK_MATCH_NSS_MATCH_WAIT; }, 70000, 10));
    EXPECT_EQ(pair[0].MainState(), OSK_MATCH_NSS_ERROR);
    EXPECT_EQ(pair[0].Main().GetErrorCode(), kOskMatchErrorNotAgreed);
    const std::int64_t waited = pair.Clock().NowMs() - start;
    EXPECT_GE(waited, 60000);
    EXPECT_LE(waited, 60020);
    // The error overwrites the main state, so the state in which the failure happened is kept
    // separately.
    EXPECT_EQ(pair[0].Main().GetPreviousMainState(), OSK_MATCH_NSS_MATCH_WAIT);
    // The failure is local: the peer received the request but stays ready.
    EXPECT_EQ(pair[1].MainState(), OSK_MATCH_NSS_READY);
}

// The local counter takes the values 0 to 65534 and then starts again at 0, so 65535 is not used.
// A tick goes to the peer when the counter is a multiple of 60, and 0 counts as one.
TEST(OskMatchImplTest, FrameCounterRunsFrom65534ToZeroWithATickEvery60Frames)
{
    tarn_test::CapturingLog log;
    MatchStackPair pair;
    ASSERT_TRUE(pair.Connect());
    ASSERT_TRUE(pair.StepUntilBothReady());
    ASSERT_TRUE(oskMatchStart(pair[0].Stack()));
    ASSERT_TRUE(oskMatchStart(pair[1].Stack()));
    ASSERT_TRUE(pair.StepUntil([&] {
        return pair[0].MainState() == OSK_MATCH_NSS_MATCH && pair[1].MainState() == OSK_MATCH_NSS_MATCH;
    }, 1000));
    // Stop here so that only the frames below count.
    pair[0].Step();
    pair[1].Step();
    // Logging is off for the long run, since more than 65000 frames would otherwise fill the
    // captured log with lines that no check looks at.
    pair[0].Stack().SetLogThreshold(OskContext::kLogThresholdNone);
    pair[1].Stack().SetLogThreshold(OskContext::kLogThresholdNone);

    // The network threads' steps and the peer's frames, now and then.
    const auto flush = [&pair](int milliseconds) {
        // Stack 0 gets only oskPoll, so its messages go out while its frame counter stands still;
        // a frame is counted by oskMatchPoll. Stack 1 takes whole steps, so that it receives the
        // ticks.
        for (int i = 0; i < milliseconds; ++i) {
            oskPoll(pair[0].Stack());
            pair[1].Step();
            pair.Clock().AdvanceMs(1);
        }
    };
    while (pair[0].Main().GetLocalFrameCounter() < 65534) {
        oskMatchPoll(pair[0].Stack(), nullptr, 0);
        // Letting the network run once every 100 frames passes the ticks on during the loop
        // instead of leaving them all queued until its end.
        if (pair[0].Main().GetLocalFrameCounter() % 100 == 0) flush(1);
    }
    flush(20);
    EXPECT_EQ(pair[0].Main().GetLocalFrameCounter(), 65534);
    // 1092 * 60 = 65520 is the last multiple of 60 up to 65534; the 14 frames after it send no
    // tick.
    EXPECT_EQ(pair[1].Peer().m_FrameCounter, 65520) << "the last tick's counter, a multiple of 60";

    log.Clear();
    // Only the receiving stack logs again, so the count below is the number of layer messages that
    // reach the peer after the counter's return to 0.
    pair[1].Stack().SetLogThreshold(OskContext::kLogThresholdAll);
    oskMatchPoll(pair[0].Stack(), nullptr, 0);
    EXPECT_EQ(pair[0].Main().GetLocalFrameCounter(), 0);
    flush(20);
    EXPECT_EQ(CountLines(log, "receive library message."), 1u) << "counter 0 is a multiple of 60: one tick";
    EXPECT_EQ(pair[1].Peer().m_FrameCounter, 65520) << "a remote counter keeps the highest seen";
}

// ---- Refusals and closing ----

TEST(OskMatchImplTest, StopInReadyIsRefusedAndSendsNothing)
{
    tarn_test::CapturingLog log;
    MatchStackPair pair;
    ASSERT_TRUE(pair.Connect());
    ASSERT_TRUE(pair.StepUntilBothReady());
    // Empties the send queue first, so that anything found in it after the refused stop could only
    // come from that stop.
    oskPoll(pair[0].Stack());
    ASSERT_EQ(pair[0].Socket()->ReadSendQueueUsed(), 0u);

    // A refused call does more than return false: it moves the context to ERROR and records the
    // code and the state it came from. Nothing goes to the peer, whose match is not affected.
    EXPECT_FALSE(oskMatchStop(pair[0].Stack()));
    EXPECT_EQ(pair[0].MainState(), OSK_MATCH_NSS_ERROR);
    EXPECT_EQ(pair[0].SubState(), OSK_MATCH_NSC_NONE);
    EXPECT_EQ(pair[0].Main().GetErrorCode(), kOskErrorNotAllowed);
    EXPECT_EQ(pair[0].Main().GetPreviousMainState(), OSK_MATCH_NSS_READY);
    EXPECT_EQ(pair[0].Socket()->ReadSendQueueUsed(), 0u);
    EXPECT_EQ(CountLines(log, "> OSK: oskMatchSetError: -10001"), 1u);

    // From the error a close leads on to CLOSE, and a term to TERM.
    ASSERT_TRUE(oskMatchClose(pair[0].Stack(), 0));
    // Closing takes effect in the next poll, not in the close call itself, and term is called only
    // after that poll has reported CLOSE.
    EXPECT_EQ(oskMatchPoll(pair[0].Stack(), nullptr, 0), OSK_MATCH_NSS_CLOSE);
    ASSERT_TRUE(oskMatchTerm(pair[0].Stack(), 0));
    EXPECT_EQ(pair[0].MainState(), OSK_MATCH_NSS_TERM);
}

TEST(OskMatchImplTest, OperationsOutsideTheirStatesAreRefused)
{
    // A name for the failure trace and the call to refuse. The selector 0 that some of the calls
    // pass addresses the main context.
    struct Case {
        const char* m_Name;
        std::function<bool(OskContext&)> m_Call;
    };
    const Case cases[] = {
        {"start before ready", [](OskContext& s) { return oskMatchStart(s); }},
        {"close while connecting", [](OskContext& s) { return oskMatchClose(s, 0); }},
        {"term while connecting", [](OskContext& s) { return oskMatchTerm(s, 0); }},
        {"init twice", [](OskContext& s) { return oskMatchInit(s, 0); }},
        {"minimum delay after connect", [](OskContext& s) { return oskMatchSetMinDelay(s, 0); }},
        {"delay while connecting", [](OskContext& s) { return oskMatchSetDelay(s, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        // Each case needs a fresh pair, because a refusal leaves the context in ERROR and the next
        // call would be refused for that reason.
        MatchStackPair pair;
        ASSERT_TRUE(pair.Connect());
        EXPECT_FALSE(c.m_Call(pair[0].Stack()));
        EXPECT_EQ(pair[0].MainState(), OSK_MATCH_NSS_ERROR);
        EXPECT_EQ(pair[0].Main().GetErrorCode(), kOskErrorNotAllowed);
    }
    MatchStackPair pair;
    OskSocket socket;
    // This pair is not connected, so stack 1 is initialised by hand; without that the connect
    // below would be refused for its state and not for the client number.
    ASSERT_TRUE(oskMatchInit(pair[1].Stack(), 0));
    // With two clients the valid local numbers are 0 and 1, so 2 is the first one out of range.
    EXPECT_FALSE(oskMatchConnect(pair[1].Stack(), &socket, 2, 0)) << "a local client beyond the two";
    EXPECT_EQ(pair[1].Main().GetErrorCode(), kOskErrorNotAllowed);
    EXPECT_FALSE(oskMatchInit(pair[0].Stack(), 8)) << "no context for selector 8";
    // Watcher indices run from 0 to 6, and 7 and -1 lie just outside on either side. The lookup
    // gives null for them and does not clamp the index.
    EXPECT_EQ(OskMatchImpl::GetWatcher(pair[0].Stack(), 7), nullptr);
    EXPECT_EQ(OskMatchImpl::GetWatcher(pair[0].Stack(), -1), nullptr);
    for (int index = 0; index < OskMatchImpl::kWatcherCount; ++index) {
        OskMatchImpl* watcher = OskMatchImpl::GetWatcher(pair[0].Stack(), index);
        ASSERT_NE(watcher, nullptr);
        EXPECT_NE(watcher, &pair[0].Main());
        // Selector 0 is the main context, so a watcher's selector is its index plus one: index 0
        // has selector 1 and index 6 has selector 7.
        EXPECT_EQ(OskMatchImpl::FromSelector(pair[0].Stack(), index + 1), watcher);
        EXPECT_EQ(watcher->GetMainState(), OSK_MATCH_NSS_NONE);
    }
    EXPECT_EQ(OskMatchImpl::FromSelector(pair[0].Stack(), 7), OskMatchImpl::GetWatcher(pair[0].Stack(), 6));
    // Stack 0's main context was never initialised here. The call still returns the initial delay,
    // so the caller cannot tell the failure from the value and has to look at the state.
    EXPECT_EQ(oskMatchGetDelay(pair[0].Stack()), OskMatchImpl::kInitialDelayFrames);
    EXPECT_EQ(pair[0].MainState(), OSK_MATCH_NSS_ERROR) << "reading the delay outside its states fails the context";
}

TEST(OskMatchImplTest, CloseAndTermGiveTheWorkAreaBackAndAllowANewInit)
{
    // The counter is shared by the whole process, so the checks compare with the value at the
    // start and not with zero.
    const int blocksBefore = CountingMemory::Blocks();
    {
        MatchStackPair pair;
        ASSERT_TRUE(pair.Connect());
        // One work area for each of the two initialised contexts; the watchers take none until
        // they are used.
        EXPECT_EQ(CountingMemory::Blocks(), blocksBefore + 2);
        ASSERT_TRUE(pair.StepUntilBothReady());
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_TRUE(oskMatchClose(pair[i].Stack(), 0));
            EXPECT_EQ(pair[i].MainState(), OSK_MATCH_NSS_CLOSING);
            EXPECT_EQ(pair[i].SubState(), OSK_MATCH_NSC_WAIT_CLOSE);
            // Holds a value other than the expected one, which shows that the poll really writes
            // the sub state.
            std::int32_t sub = -5;
            EXPECT_EQ(oskMatchPoll(pair[i].Stack(), &sub, 0), OSK_MATCH_NSS_CLOSE);
            EXPECT_EQ(sub, OSK_MATCH_NSC_NONE);
            ASSERT_TRUE(oskMatchTerm(pair[i].Stack(), 0));
            EXPECT_FALSE(pair[i].Main().HasWorkArea());
        }
        EXPECT_EQ(CountingMemory::Blocks(), blocksBefore);
        // Init is allowed again after term and takes a new block. This context is left without a
        // term on purpose, so that the end of the scope has a block to give back.
        ASSERT_TRUE(oskMatchInit(pair[0].Stack(), 0));
        EXPECT_EQ(pair[0].MainState(), OSK_MATCH_NSS_INIT);
        EXPECT_EQ(CountingMemory::Blocks(), blocksBefore + 1);
    }
    EXPECT_EQ(CountingMemory::Blocks(), blocksBefore) << "a stack that goes gives its contexts' work areas back";
}

// ---- Received messages ----

TEST(OskMatchImplTest, UserMessagesArriveWholeAndInOrderWithTheirSender)
{
    MatchStackPair pair;
    ASSERT_TRUE(pair.Connect());
    ASSERT_TRUE(pair.StepUntilBothMeasured());
    std::array<std::uint8_t, OskMatchImpl::kRawDataPayloadSize> payload{};
    // Each message is filled with its own byte, 0x40 to 0x42, so that the first byte read tells
    // which of the three was delivered.
    for (std::uint8_t n = 0; n < 3; ++n) {
        payload.fill(static_cast<std::uint8_t>(0x40 + n));
        ASSERT_EQ(oskMatchSendRawData(pair[1].Stack(), payload), 144);
    }
    std::array<std::uint8_t, 255> buffer{};
    int sender = -1;
    // The condition itself takes the message: it returns 0 while nothing has come, and on success
    // the first message is already in the buffer. The next read therefore gives the second one.
    ASSERT_TRUE(
        pair.StepUntil([&] { return oskMatchRecvRawData(pair[0].Stack(), buffer.data(), 255, &sender, 0) != 0; }));
    EXPECT_EQ(sender, 1);
    EXPECT_EQ(buffer[0], 0x40);
    EXPECT_EQ(buffer[143], 0x40);
    EXPECT_EQ(oskMatchRecvRawData(pair[0].Stack(), buffer.data(), 255, &sender, 0), 144);
    EXPECT_EQ(buffer[0], 0x41);
    // A size of 0 returns 0 and leaves the third message in place, as the next call shows by still
    // finding one that does not fit.
    EXPECT_EQ(oskMatchRecvRawData(pair[0].Stack(), buffer.data(), 0, &sender, 0), 0) << "a buffer of no bytes";
    // The message has 144 bytes, so 143 is one too few. The call returns -1 and removes the
    // message, so a caller cannot try again with a larger buffer.
    EXPECT_EQ(oskMatchRecvRawData(pair[0].Stack(), buffer.data(), 143, &sender, 0), -1) << "too small";
    EXPECT_EQ(oskMatchRecvRawData(pair[0].Stack(), buffer.data(), 255, &sender, 0), 0) << "and the message is gone";
}

// The socket layer acknowledged every message it queued, so none may be
// lost on the way to the game: what a full receive buffer cannot take waits
// behind it in arrival order and moves in as the game reads.
TEST(OskMatchImplTest, FullReceiveBufferKeepsTheRestInOrderUntilTheGameReadsIt)
{
    tarn_test::CapturingLog log;
    MatchStackPair pair;
    ASSERT_TRUE(pair.Connect());
    ASSERT_TRUE(pair.StepUntilBothMeasured());
    // 12552 bytes hold 74 records of 4 + 164 bytes.
    constexpr int kSent = 120;
    // The first byte carries the running number, which fits in a byte because only 120 messages
    // are sent.
    std::array<std::uint8_t, OskMatchImpl::kRawDataPayloadSize> payload{};
    for (int n = 0; n < kSent; ++n) {
        payload[0] = static_cast<std::uint8_t>(n);
        ASSERT_EQ(oskMatchSendRawData(pair[1].Stack(), payload), 144);
    }
    oskPoll(pair[1].Stack());
    // Moves the clock past the link's delay, so that what stack 1 has just sent is due when stack
    // 0 polls.
    pair.Clock().AdvanceMs(20);
    for (int poll = 0; poll < kSent / 4; ++poll) oskPoll(pair[0].Stack()); // four a poll

    // One poll moves 74 records into the receive buffer: 74 * 168 = 12432 bytes, and the 120 left
    // are too few for another 168. The other 46 messages have to wait behind it and come out
    // through the reads below.
    oskMatchPoll(pair[0].Stack(), nullptr, 0);
    EXPECT_EQ(CountLines(log, "Error:FixedWorkArea Recv buffer size exceeded."), 0u);
    std::vector<int> received;
    std::array<std::uint8_t, 255> buffer{};
    while (oskMatchRecvRawData(pair[0].Stack(), buffer.data(), 255, nullptr, 0) == 144) received.push_back(buffer[0]);
    // The full sequence 0 to 119 is compared, so a lost, doubled or reordered message at the
    // change from buffer to waiting messages would show.
    std::vector<int> expected(kSent);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(received, expected);

    // A new match starts with nothing held from the last one.
    for (int n = 0; n < kSent; ++n) ASSERT_EQ(oskMatchSendRawData(pair[1].Stack(), payload), 144);
    oskPoll(pair[1].Stack());
    pair.Clock().AdvanceMs(20);
    for (int poll = 0; poll < kSent / 4; ++poll) oskPoll(pair[0].Stack());
    oskMatchPoll(pair[0].Stack(), nullptr, 0);
    // None of the second batch is read, so both the receive buffer and the messages behind it hold
    // data when the context closes. The read after the new init must find neither.
    ASSERT_TRUE(oskMatchClose(pair[0].Stack(), 0));
    ASSERT_EQ(oskMatchPoll(pair[0].Stack(), nullptr, 0), OSK_MATCH_NSS_CLOSE);
    ASSERT_TRUE(oskMatchTerm(pair[0].Stack(), 0));
    ASSERT_TRUE(oskMatchInit(pair[0].Stack(), 0));
    EXPECT_EQ(oskMatchRecvRawData(pair[0].Stack(), buffer.data(), 255, nullptr, 0), 0);
}

// A message of another session, or one too short to carry a session value,
// is dropped and ends the step: what follows it waits for the next frame.
TEST(OskMatchImplTest, MessageOfAnotherSessionIsDroppedAndEndsTheStep)
{
    // 24 bytes hold a whole header with a wrong session value; 19 are one byte short of the
    // 20-byte header.
    for (const std::size_t wrongLength : {std::size_t{24}, std::size_t{19}}) {
        SCOPED_TRACE(wrongLength);
        tarn_test::CapturingLog log;
        MatchStackPair pair;
        ASSERT_TRUE(pair.Connect());
        ASSERT_TRUE(pair.StepUntilBothMeasured());
        // The foreign message has to go first: it ends the step, and the user message behind it
        // shows whether the rest of the queue was kept.
        pair[1].SendRaw(LayerMessage(msg::kTypeFrameTick, wrongLength, 1, MatchStackPair::kSessionValue + 1));
        pair[1].SendRaw(UserMessage(1, 0x77));
        oskPoll(pair[1].Stack());
        pair.Clock().AdvanceMs(20);
        oskPoll(pair[0].Stack());

        std::array<std::uint8_t, 255> buffer{};
        // This poll drops the foreign message and stops there, which is why the read after it
        // finds nothing. The second poll begins with the user message.
        oskMatchPoll(pair[0].Stack(), nullptr, 0);
        EXPECT_EQ(oskMatchRecvRawData(pair[0].Stack(), buffer.data(), 255, nullptr, 0), 0);
        EXPECT_EQ(CountLines(log, "from another session"), 1u);
        oskMatchPoll(pair[0].Stack(), nullptr, 0);
        EXPECT_EQ(oskMatchRecvRawData(pair[0].Stack(), buffer.data(), 255, nullptr, 0), 10);
        EXPECT_EQ(buffer[9], 0x77);
    }
}

// User messages whose declared length is no user message's, or more than
// arrived, are dropped with one line each; the step goes on.
TEST(OskMatchImplTest, UserMessageWithABadLengthIsDroppedAndTheStepGoesOn)
{
    tarn_test::CapturingLog log;
    MatchStackPair pair;
    ASSERT_TRUE(pair.Connect());
    ASSERT_TRUE(pair.StepUntilBothMeasured());
    // 19 and 0 are less than a header, 256 and 0xFFFF are more than a user message may have, and
    // 31 is one more than the 30 bytes that really arrive.
    const std::uint16_t badLengths[] = {19, 0, 256, 0xFFFF, 31};
    for (const std::uint16_t length : badLengths) {
        std::vector<std::uint8_t> message = UserMessage(1, 0x11);
        // Changes only the declared length; the message still goes out with its 30 bytes.
        msg::WriteU16(message, msg::kTotalLengthOffset, length);
        pair[1].SendRaw(message);
    }
    // A valid message with another fill byte comes last, so it can be read only if the five bad
    // ones did not end the step.
    pair[1].SendRaw(UserMessage(1, 0x22, 5));
    oskPoll(pair[1].Stack());
    pair.Clock().AdvanceMs(20);
    // Six messages are waiting and one poll takes four, so a second poll is needed before the
    // match layer looks at them.
    oskPoll(pair[0].Stack());
    oskPoll(pair[0].Stack());
    oskMatchPoll(pair[0].Stack(), nullptr, 0);

    EXPECT_EQ(CountLines(log, "Error:oskMatchRecvMsg() - user message of"), std::size(badLengths));
    std::array<std::uint8_t, 255> buffer{};
    EXPECT_EQ(oskMatchRecvRawData(pair[0].Stack(), buffer.data(), 255, nullptr, 0), 5);
    EXPECT_EQ(buffer[0], 0x22);
    EXPECT_EQ(oskMatchRecvRawData(pair[0].Stack(), buffer.data(), 255, nullptr, 0), 0);
}

// Layer messages from an index that is no remote client change nothing.
TEST(OskMatchImplTest, LayerMessagesFromUnknownSendersAreIgnored)
{
    tarn_test::CapturingLog log;
    MatchStackPair pair;
    ASSERT_TRUE(pair.Connect());
    ASSERT_TRUE(pair.StepUntilBothMeasured());
    // Puts stack 0 into MATCH_WAIT, the state in which a start answer from the real peer would
    // count.
    ASSERT_TRUE(oskMatchStart(pair[0].Stack()));
    log.Clear();
    for (const std::uint8_t sender : {std::uint8_t{5}, std::uint8_t{0}}) { // no client; the receiver itself
        pair[1].SendRaw(LayerMessage(msg::kTypeStartAck, msg::kControlLength, sender));
    }
    oskPoll(pair[1].Stack());
    // The peer is not stepped, so it cannot send a message of its own that would blur the count or
    // agree to the start.
    pair.RunFor(100, 1, {true, false});
    // Both messages were received, so the unchanged state below comes from ignoring the sender and
    // not from a message lost on the way.
    EXPECT_EQ(CountLines(log, "receive library message"), 2u);
    EXPECT_EQ(pair[0].MainState(), OSK_MATCH_NSS_MATCH_WAIT);
    EXPECT_NE(pair[0].Peer().m_State, kOskMatchClientStartAgreed);
}

// A reply too short to hold the ping payload is ignored, although it names
// the pending request; the whole reply then counts.
TEST(OskMatchImplTest, PingReplyShorterThan32BytesIsIgnored)
{
    tarn_test::CapturingLog log;
    MatchStackPair pair;
    ASSERT_TRUE(pair.Connect());
    ASSERT_TRUE(pair.StepUntilBothMeasured());
    const std::array<bool, 2> onlyFirst = {true, false};
    // Brings stack 0 to a pending request while the peer, which is not stepped, cannot answer it.
    // The replies written below are then the only ones.
    ASSERT_TRUE(
        pair.StepUntil([&] { return pair[0].Peer().m_State == kOskMatchClientPingRunning; }, 2000, 1, onlyFirst));
    log.Clear();

    std::vector<std::uint8_t> reply = LayerMessage(msg::kTypePingReply, msg::kPingLength, 1);
    // The second round's first id: each attempt of the first used one up.
    msg::WriteU16(reply, msg::kPingIdOffset, 4);
    // The send time lies 5 ms in the past, as a reply's would after a short trip, and is cut to
    // the 32 bits of the field.
    msg::WriteU32(reply, msg::kPingSendTimeOffset, static_cast<std::uint32_t>(pair.Clock().NowMs() - 5));
    std::vector<std::uint8_t> shortReply(reply.begin(), reply.end() - 1);
    // The declared length is made to match the bytes sent, so the reply is ignored for its short
    // payload and not for a wrong length.
    msg::WriteU16(shortReply, msg::kTotalLengthOffset, static_cast<std::uint16_t>(shortReply.size()));
    pair[1].SendRaw(shortReply);
    oskPoll(pair[1].Stack());
    // 50 ms are far below the 2000 ms time-out, so the request is still pending when the whole
    // reply follows.
    pair.RunFor(50, 1, onlyFirst);
    EXPECT_EQ(CountLines(log, "receive library message"), 1u);
    EXPECT_EQ(CountLines(log, "PingReply from [c1]: byte="), 0u);

    pair[1].SendRaw(reply);
    oskPoll(pair[1].Stack());
    pair.RunFor(50, 1, onlyFirst);
    // The same id is accepted now, which shows that the short reply did not use up the request.
    EXPECT_EQ(CountLines(log, "PingReply from [c1]: byte=32"), 1u);
}

// ---- Log lines and names ----

TEST(OskMatchImplTest, StateChangesAndErrorsAreLogged)
{
    tarn_test::CapturingLog log;
    MatchStackPair pair;
    ASSERT_TRUE(pair.Connect());
    // Both stacks initialise and write to one log, so each of these lines comes twice.
    EXPECT_EQ(CountLines(log, "> OSK: oskMatchSetState: (main: OSK_MATCH_NSS_NONE -> OSK_MATCH_NSS_INIT, "
                              "sub: OSK_MATCH_NSC_NONE -> OSK_MATCH_NSC_NONE)"),
              2u);
    EXPECT_EQ(CountLines(log, "> OSK: oskMatchSetState: (main: OSK_MATCH_NSS_INIT -> OSK_MATCH_NSS_CONNECTING, "
                              "sub: OSK_MATCH_NSC_NONE -> OSK_MATCH_NSC_P2P)"),
              2u);
    EXPECT_EQ(CountLines(log, "> OSK: OskMatchFixedWorkArea Init"), 2u);
    EXPECT_EQ(CountLines(log, "> OSK: -------- oskMatchInit(2, 0, 0, 0, work_area, 0)"), 2u);
    // Only one of the two stacks connects with exactly these arguments, so this line comes once.
    EXPECT_EQ(CountLines(log, "> OSK: -------- oskMatchConnect(s[], 1, addr[], port[], 1, player_info, 0, 10000)"), 1u);
    ASSERT_TRUE(pair.StepUntilBothReady());
    EXPECT_EQ(CountLines(log, "(main: OSK_MATCH_NSS_CONNECTED -> OSK_MATCH_NSS_READY, sub: OSK_MATCH_NSC_NEWENTRY -> "
                              "OSK_MATCH_NSC_NONE)"),
              2u);

    // With the threshold at errors only the traces stay out and the errors
    // stay in.
    log.Clear();
    // The threshold belongs to the stack and not to the log, so it is set on the one that makes
    // the refused call.
    pair[0].Stack().SetLogThreshold(OskContext::kLogThresholdErrors);
    EXPECT_FALSE(oskMatchStop(pair[0].Stack()));
    EXPECT_EQ(CountLines(log, "> OSK: oskMatchSetError: -10001"), 1u);
    EXPECT_EQ(CountLines(log, "oskMatchStop()"), 0u);
}

// Numbers outside a table give (unknown). The sub state 10 lies inside its table but has no name
// and gives an empty string, so the two cases stay apart.
TEST(OskMatchImplTest, StateNamesCoverTheTablesAndNothingElse)
{
    EXPECT_STREQ(oskMatchMainStateName(OSK_MATCH_NSS_ERROR), "OSK_MATCH_NSS_ERROR");
    EXPECT_STREQ(oskMatchMainStateName(OSK_MATCH_NSS_CLOSING), "OSK_MATCH_NSS_CLOSING");
    EXPECT_STREQ(oskMatchMainStateName(12), "(unknown)");
    EXPECT_STREQ(oskMatchMainStateName(-2), "(unknown)");
    EXPECT_STREQ(oskMatchSubStateName(OSK_MATCH_NSC_WAIT_PING), "OSK_MATCH_NSC_WAIT_PING");
    EXPECT_STREQ(oskMatchSubStateName(OSK_MATCH_NSC_WAIT_COMPULSION_CLOSE), "OSK_MATCH_NSC_WAIT_COMPULSION_CLOSE");
    EXPECT_STREQ(oskMatchSubStateName(10), "");
    EXPECT_STREQ(oskMatchSubStateName(16), "(unknown)");
    EXPECT_STREQ(oskMatchSubStateName(-1), "(unknown)");
}

// ---- The work area ----

TEST(OskMatchFixedWorkAreaTest, ReceiveBufferTakesRecordsUntilFullAndGivesThemBackInOrder)
{
    // Filling the memory with 0xCC makes leftovers visible: Clear has to set the lengths to zero
    // before the buffer is used, and the check on the client blocks below relies on it too.
    std::vector<std::uint8_t> bytes(OskMatchFixedWorkArea::kSize, 0xCC);
    // The area works on this memory and does not own it, so the vector has to outlive it and must
    // not be resized.
    OskMatchFixedWorkArea area(std::span<std::uint8_t, OskMatchFixedWorkArea::kSize>(bytes.data(), bytes.size()));
    area.Clear();
    EXPECT_FALSE(area.HasUserMessage());
    // 12552 bytes hold 48 records of 4 + 255 bytes (12432); the 49th leaves
    // 120 bytes, one of 116 fits exactly and nothing more.
    std::vector<std::uint8_t> message(255);
    for (int i = 0; i < 48; ++i) {
        message[0] = static_cast<std::uint8_t>(i);
        ASSERT_TRUE(area.AppendUserMessage(message));
    }
    // 117 + 4 = 121 bytes are one more than the 120 left. The refusal must not use any space, or
    // the 116 bytes tried next would no longer fit.
    EXPECT_FALSE(area.AppendUserMessage(std::vector<std::uint8_t>(117)));
    EXPECT_TRUE(area.AppendUserMessage(std::vector<std::uint8_t>(116)));
    EXPECT_EQ(area.GetUsedLength(), OskMatchFixedWorkArea::kReceiveBufferSize);
    EXPECT_FALSE(area.AppendUserMessage(std::vector<std::uint8_t>(1)));

    std::array<std::uint8_t, 255> out{};
    for (int i = 0; i < 48; ++i) {
        // The length is read before the record is taken, since taking it removes it; the output
        // holds 255 bytes, enough for the largest record here.
        ASSERT_EQ(area.GetOldestLength(), 255u);
        area.TakeOldest(out);
        EXPECT_EQ(out[0], i);
    }
    EXPECT_EQ(area.GetOldestLength(), 116u);
    area.TakeOldest(out);
    EXPECT_FALSE(area.HasUserMessage());
    // The client blocks and the ping record lie behind the buffer.
    EXPECT_EQ(bytes[OskMatchFixedWorkArea::kClientBlocksOffset], 0);
    EXPECT_EQ(bytes.size(), 27732u);
}

TEST(OskMatchFixedWorkAreaTest, PingIdsRunFromZeroTo0xFFFEAndSurviveARoundReset)
{
    // The vector starts as zeros, so the counters begin at 0 without a call to Clear.
    std::vector<std::uint8_t> bytes(OskMatchFixedWorkArea::kSize);
    OskMatchFixedWorkArea area(std::span<std::uint8_t, OskMatchFixedWorkArea::kSize>(bytes.data(), bytes.size()));
    // The record is a view onto the area's bytes and not a copy: the id written into the bytes
    // after this line is the one it returns.
    OskMatchFixedWorkArea::PingRecord record = area.GetPingRecord(0);
    // The id sits at the record's first bytes, behind the client blocks.
    bytes[OskMatchFixedWorkArea::kPingRecordsOffset] = 0xFE;
    bytes[OskMatchFixedWorkArea::kPingRecordsOffset + 1] = 0xFF;
    EXPECT_EQ(record.GetId(), 0xFFFE);
    record.SetPendingTime(1234);
    // A time-out ends the pending request and uses up its id. The id after 0xFFFE is 0, so 0xFFFF
    // is left out.
    record.CountTimeOut();
    EXPECT_EQ(record.GetId(), 0);
    EXPECT_FALSE(record.IsPending());
    EXPECT_EQ(record.GetTimeOuts(), 1);
    EXPECT_EQ(record.GetTimeOutsSinceReply(), 1);
    EXPECT_EQ(record.GetAttempts(), 1);
    // A reply also moves the id on, so two replies lead from 0 to 2. Together with the time-out
    // they make three attempts, and the count of time-outs since the last reply returns to 0.
    ASSERT_TRUE(record.CountReply(30));
    ASSERT_TRUE(record.CountReply(13));
    EXPECT_EQ(record.GetId(), 2);
    EXPECT_EQ(record.GetTimeOutsSinceReply(), 0);
    EXPECT_EQ(record.GetAverageRoundTrip(), 21u) << "43 / 2 in whole milliseconds";
    EXPECT_EQ(record.GetAttempts(), 3);
    // A new round clears the counters but goes on with the ids. If they began again at 0, a late
    // reply from the round before could match a request of the new one.
    record.ResetKeepingId();
    EXPECT_EQ(record.GetId(), 2);
    EXPECT_EQ(record.GetAttempts(), 0);
    EXPECT_EQ(record.GetReplies(), 0);
    EXPECT_EQ(record.GetTimeOuts(), 0);
}

} // namespace
} // namespace application::test
