/*
 * Plays whole rollback matches between two sessions joined by a simulated link, disturbs one of
 * them, and checks either that both sides end for the right reason or that the match goes on. Each
 * test builds a RollbackSessionPair, configures it, begins the match and steps it frame by frame.
 * Faults come from three places: the test game (a state that diverges, loads that fail), the link
 * (delay, discarded messages) and hand-built messages sent from side 1's own stack. The results
 * are read from the sessions' getters and from the log both sides write to, where the tags c0 and
 * c1 tell them apart. The last tests disturb only timing and expect no mismatch at all.
 */
#include "RollbackSessionPair.h"

#include "app/online/rollback/TitleGgpoMessage.h"
#include "app/online/transport/OskMatchMessage.h"

#include "tarn_test/CapturingLog.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application::test {
namespace {

namespace msg = TitleGgpoMessage;

class TitleGgpoMatchFaultTest : public testing::Test {
protected:
    // Shared by both sides of a pair, and by every pair a test builds. Tests expect exact line
    // counts, so one that builds several pairs must clear it in between.
    tarn_test::CapturingLog m_Log;

    // Counts lines, not occurrences: a line that holds the fragment twice adds one.
    int CountLines(const std::string& fragment) const
    {
        int count = 0;
        for (const std::string& line : m_Log.GetLines()) count += line.find(fragment) != std::string::npos ? 1 : 0;
        return count;
    }

    // The index of the first line holding the fragment; -1 without one.
    int FindLine(const std::string& fragment) const
    {
        const std::vector<std::string> lines = m_Log.GetLines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(fragment) != std::string::npos) return static_cast<int>(i);
        }
        return -1;
    }

    // True once both stacks are in the error state. An agreed stop leads to OSK_MATCH_NSS_STOP
    // instead, so it never satisfies this.
    static bool BothEnded(RollbackSessionPair& pair)
    {
        return pair.Stacks()[0].MainState() == OSK_MATCH_NSS_ERROR &&
               pair.Stacks()[1].MainState() == OSK_MATCH_NSS_ERROR;
    }

    // Call it before BeginMatch: a session takes its input delay when it starts.
    static void Configure(RollbackSessionPair& pair)
    {
        pair.SetWords([](int side, std::int32_t frame) { return VaryingWord(side, frame); });
        // A fixed delay of 2 frames hides about 33 ms at 60 frames a second. A 50 ms link takes 3
        // frames, so the sessions have to predict inputs and roll back, while a 20 ms link stays
        // within the delay.
        for (std::size_t side = 0; side < 2; ++side) pair.Session(side).SetDelayInputMode(true, 2);
    }

    // A user message with `payload` as its payload, from side `side`'s stack.
    static void SendUserMessage(RollbackSessionPair& pair, std::size_t side, const std::vector<std::uint8_t>& payload)
    {
        // The header takes the first kHeaderSize bytes and the payload follows, so the buffer is
        // sized for both before either is written.
        std::vector<std::uint8_t> message(OskMatchMessage::kHeaderSize + payload.size());
        OskMatchMessage::WriteHeader(message, OskMatchMessage::kTypeUser);
        std::copy(payload.begin(), payload.end(), message.begin() + OskMatchMessage::kHeaderSize);
        // A fatal assertion returns from this helper only; the calling test records the failure
        // but runs on.
        ASSERT_GE(oskMatchSendMsg(pair.Stacks()[side].Stack(), -1, message, 0), 0);
    }
};

TEST_F(TitleGgpoMatchFaultTest, AStateThatDiffersIsFoundAtItsFrameOnBothSidesAndEndsTheMatchInOrder)
{
    RollbackSessionPair pair(50);
    Configure(pair);
    pair.Game(0).SetDivergeFrame(299); // the state after frame 299 is frame 300's
    ASSERT_TRUE(pair.BeginMatch());
    ASSERT_TRUE(pair.RunUntil([&] { return BothEnded(pair); }, 1200));
    // The fragment runs up to "local " so that it matches the line with the two hashes and not the
    // further mismatch line that names the differing part.
    EXPECT_EQ(CountLines("> GGPO[c0]: state mismatch at frame 300: local "), 1);
    EXPECT_EQ(CountLines("> GGPO[c1]: state mismatch at frame 300: local "), 1);
    // Each hash is read from the session that computed it. Side 0's line must show side 1's value
    // as "peer", which proves that the hash crossed the link unchanged.
    const std::uint32_t local = pair.Session(0).GetStateHashes().FindLocal(300);
    const std::uint32_t peer = pair.Session(1).GetStateHashes().FindLocal(300);
    // The finished text is 70 characters long, so it fits with its terminator.
    char expected[96];
    std::snprintf(expected, sizeof(expected), "> GGPO[c0]: state mismatch at frame 300: local %08x, peer %08x", local,
                  peer);
    EXPECT_EQ(CountLines(expected), 1);
    // Nothing past the fault frame was published on either side, and both
    // say why the match ended.
    for (std::size_t side = 0; side < 2; ++side) {
        EXPECT_TRUE(pair.Session(side).IsEnding()) << side;
        EXPECT_EQ(pair.Session(side).GetFaultFrame(), 300) << side;
        EXPECT_FALSE(pair.Session(side).IsSynchronized()) << side;
        EXPECT_EQ(pair.Session(side).GetAbnormalEndText(), "the game states differed at frame 300") << side;
    }
    // A missing close line gives -1 and fails this. A missing mismatch line would also give -1 and
    // pass, but the count of 1 checked above rules that out.
    EXPECT_LT(FindLine("> GGPO[c0]: state mismatch"), FindLine("oskMatchClose"));
}

// Each side's mismatch report carries its part hashes of the frame: both
// name the part whose hash differs, with the frame's round and clock, and
// each game was asked for that frame. The states kept for reports are
// released as frames are compared.
TEST_F(TitleGgpoMatchFaultTest, BothSidesNameThePartThatDiffersFromEachOthersPartHashes)
{
    RollbackSessionPair pair(50);
    Configure(pair);
    pair.Game(0).SetDivergeFrame(299);
    ASSERT_TRUE(pair.BeginMatch());
    // Stops 100 frames short of the divergence, so the kept states are counted while the match is
    // still healthy. A game that released nothing would hold about 200 by now.
    pair.RunFrames(200);
    for (std::size_t side = 0; side < 2; ++side) {
        EXPECT_LT(pair.Game(side).GetKeptFrames(), 64u) << "compared frames are released";
    }
    ASSERT_TRUE(pair.RunUntil([&] { return BothEnded(pair); }, 1200));
    for (std::size_t side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        EXPECT_EQ(pair.Session(side).GetMismatchFrame(), 300);
        EXPECT_EQ(pair.Game(side).GetReportedFrame(), 300);
        EXPECT_EQ(pair.Session(side).GetDifferingParts(), "fighter 0");
        const std::string named = "> GGPO[c" + std::to_string(side) +
                                  "]: state mismatch at frame 300 (round 2, clock 57): differs in fighter 0";
        EXPECT_EQ(CountLines(named), 1);
    }
}

// A side whose game kept no state of the frame sends its mismatch report
// without part hashes: neither names a part, each says why, and both still
// end.
TEST_F(TitleGgpoMatchFaultTest, APeerThatKeptNoStateLeavesThePartsUnknownAndBothEnd)
{
    RollbackSessionPair pair(50);
    Configure(pair);
    pair.Game(0).SetDivergeFrame(299);
    // Only side 1 keeps nothing. Side 0 still has its own state, but naming a part takes the part
    // hashes of both sides, so neither can do it, and the two log lines give different reasons.
    pair.Game(1).SetReportsKept(false);
    ASSERT_TRUE(pair.BeginMatch());
    ASSERT_TRUE(pair.RunUntil([&] { return BothEnded(pair); }, 1200));
    EXPECT_EQ(pair.Session(0).GetDifferingParts(), "");
    EXPECT_EQ(pair.Session(1).GetDifferingParts(), "");
    EXPECT_EQ(CountLines("> GGPO[c0]: state mismatch at frame 300 (round 2, clock 57): (unknown: the peer sent no "
                         "part hashes of it)"),
              1);
    EXPECT_EQ(CountLines("> GGPO[c1]: state mismatch at frame 300: (unknown: this side kept no state of it)"), 1);
}

TEST_F(TitleGgpoMatchFaultTest, AFailedLoadEndsBothSidesEvenWithTheReportDelayed)
{
    // The extra delay applies to what side 0 sends: its report takes 50 ms in the first pass and
    // 450 ms in the second.
    for (std::int64_t reportDelayMs : {0, 400}) {
        SCOPED_TRACE(reportDelayMs);
        // Without this the second pass would also count the first pass's lines, and the checks for
        // exactly one would fail.
        m_Log.Clear();
        RollbackSessionPair pair(50);
        Configure(pair);
        ASSERT_TRUE(pair.BeginMatch());
        pair.RunFrames(120);
        // This shows only when a rollback next asks for a saved state, which the 50 ms link brings
        // about through wrongly predicted inputs.
        pair.Game(0).SetFailLoads(true);
        pair.Stacks().SetLinkConditionsFrom(0, {.m_DelayMs = 50 + reportDelayMs});
        const std::int64_t start = pair.Stacks().Clock().NowMs();
        ASSERT_TRUE(pair.RunUntil([&] { return BothEnded(pair); }, 600));
        // Silence alone ends a match only after 15 s, so an end within 3 s must come from the
        // report.
        EXPECT_LT(pair.Stacks().Clock().NowMs() - start, 3000) << "the fault word ends the peer, not its stall";
        EXPECT_EQ(pair.Session(0).GetFaultWord(), msg::kFaultStateNotRestored);
        EXPECT_EQ(CountLines("> GGPO[c0]: state of frame "), 1);
        // Built from side 0's fault frame, so side 1 must name the frame it was told and not one
        // of its own.
        const std::string ended = "> GGPO[c1]: peer ended the match at frame " +
                                  std::to_string(pair.Session(0).GetFaultFrame());
        EXPECT_EQ(CountLines(ended), 1);
        EXPECT_EQ(CountLines("state mismatch"), 0);
    }
}

TEST_F(TitleGgpoMatchFaultTest, WithTheLinkCutTheCloseAloneEndsTheOtherSide)
{
    RollbackSessionPair pair(50);
    Configure(pair);
    ASSERT_TRUE(pair.BeginMatch());
    pair.RunFrames(120);
    pair.Game(0).SetFailLoads(true);
    // The link goes down as side 0 finds the fault, before its report leaves.
    ASSERT_TRUE(pair.RunUntil([&] { return pair.Session(0).IsEnding(); }, 600));
    // Discards everything in both directions, so neither the fault report nor any later input
    // reaches side 1.
    pair.Stacks().SetLinkConditions({.m_DelayMs = 50, .m_DiscardPercent = 100});
    ASSERT_TRUE(pair.RunUntil([&] { return pair.Stacks()[0].MainState() == OSK_MATCH_NSS_ERROR; }, 600));
    // Side 1 has to sit out the 15 s of silence, about 900 frames, hence the larger limit than for
    // side 0.
    ASSERT_TRUE(pair.RunUntil([&] { return pair.Stacks()[1].MainState() == OSK_MATCH_NSS_ERROR; }, 1200));
    EXPECT_EQ(CountLines("peer ended the match"), 0);
    EXPECT_FALSE(pair.Session(1).IsEnding()) << "side 1 ended on its stall";
    EXPECT_EQ(pair.Session(0).GetEndReason(), MatchEndReason::Failed);
    EXPECT_EQ(pair.Session(1).GetEndReason(), MatchEndReason::PeerSilent);
}

TEST_F(TitleGgpoMatchFaultTest, EachBadMessageIsDroppedWithOneLineAndTheMatchGoesOn)
{
    RollbackSessionPair pair(20);
    Configure(pair);
    ASSERT_TRUE(pair.BeginMatch());
    pair.RunFrames(60);
    // The hand-built messages carry the running match's counter, since the inputs of a message
    // from another match are not taken whatever else it holds.
    const auto counter = static_cast<std::uint8_t>(pair.Session(1).GetMatchCounter() & 0x3F);
    auto input = [counter](std::uint8_t count, std::int32_t first) {
        msg::Input message;
        message.m_MatchCounter = counter;
        // The struct is filled with at most 32 entries so that Write works on a valid message; the
        // count under test is put into the bytes afterwards.
        message.m_Count = count > 32 ? 32 : count;
        message.m_FirstFrame = first;
        msg::Payload bytes = msg::Write(message);
        bytes[3] = count;
        // Writes the first frame into bytes 4 to 7, lowest byte first: -3 becomes FD FF FF FF.
        for (std::size_t i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(first >> (8 * i));
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    auto report = [counter](std::uint8_t flags, std::uint8_t count) {
        msg::Report message;
        message.m_MatchCounter = counter;
        msg::Payload bytes = msg::Write(message);
        // Flags and count are set in the finished bytes, so the message can hold combinations that
        // the struct is not asked to write.
        bytes[1] = flags;
        bytes[3] = count;
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    // Has the full payload length, so the kind in its first byte is what gets it dropped.
    std::vector<std::uint8_t> kind3(144, 0);
    kind3[0] = 3;
    std::vector<std::uint8_t> shortInput = input(4, 0);
    // Leaves 28 bytes: the 16 before the inputs and room for three inputs of 4 bytes, while the
    // count still says four.
    shortInput.resize(16 + 4 * 3);
    // Seven payloads but six log lines: the last two reports differ in their flags and fall under
    // the same fault.
    const std::vector<std::vector<std::uint8_t>> bad = {kind3,         input(33, 0),  shortInput,
                                                        input(2, -3),  report(0x01, 33), report(0x07, 0),
                                                        report(0x11, 0)};
    // Sends every payload twice; the counts of one below show that a repeated fault is not logged
    // again.
    for (int round = 0; round < 2; ++round) {
        for (const auto& payload : bad) SendUserMessage(pair, 1, payload);
        pair.RunFrames(10);
    }
    for (const char* fault :
         {"unknown message kind", "input message with more than 32 inputs", "input message shorter than its inputs",
          "input message with a negative first frame", "state report with more than 32 hashes"}) {
        EXPECT_EQ(CountLines(std::string("> GGPO[c0]: dropped a peer message: ") + fault), 1) << fault;
    }
    EXPECT_EQ(CountLines("> GGPO[c0]: dropped a peer message: state report with unknown flag bits or fault word"), 1);

    // 120 more frames must confirm over 100, which leaves some 20 for the link and for inputs
    // still on their way.
    const std::int32_t before = pair.Session(0).GetLastConfirmedFrame();
    pair.RunFrames(120);
    EXPECT_GT(pair.Session(0).GetLastConfirmedFrame(), before + 100);
    EXPECT_EQ(pair.Stacks()[0].MainState(), OSK_MATCH_NSS_MATCH);
    EXPECT_FALSE(pair.Session(0).IsEnding());
    EXPECT_EQ(CountLines("state mismatch"), 0);
}

// A peer's frame numbers near the top of the range, or far past what the
// match has reached, are dropped before the session adds anything to them.
TEST_F(TitleGgpoMatchFaultTest, MessagesBeyondThisSidesReachAreDroppedAndTheMatchGoesOn)
{
    RollbackSessionPair pair(20);
    Configure(pair);
    ASSERT_TRUE(pair.BeginMatch());
    pair.RunFrames(60);
    const std::uint8_t counter = pair.Session(1).GetMatchCounter();
    msg::Input input;
    input.m_MatchCounter = counter;
    input.m_Count = 32;
    // Three below the largest 32-bit value: adding the count of 32 to it would overflow, so the
    // range check has to come before any such sum.
    input.m_FirstFrame = 2147483644;
    // Set so that the test can see whether a dropped message leaves anything behind.
    input.m_FlgStop = true;
    msg::Report report;
    report.m_MatchCounter = counter;
    report.m_Count = 32;
    report.m_FirstFrame = 2147483644;
    report.m_Acknowledgement = 2147483647;
    const msg::Payload inputBytes = msg::Write(input);
    const msg::Payload reportBytes = msg::Write(report);
    for (int round = 0; round < 2; ++round) {
        SendUserMessage(pair, 1, {inputBytes.begin(), inputBytes.end()});
        SendUserMessage(pair, 1, {reportBytes.begin(), reportBytes.end()});
        pair.RunFrames(10);
    }
    EXPECT_EQ(CountLines("> GGPO[c0]: dropped a peer message: input message starting past the next frame"), 1);
    EXPECT_EQ(CountLines("> GGPO[c0]: dropped a peer message: state report of frames outside"), 1);
    EXPECT_FALSE(pair.Session(0).IsPeerStopped()) << "the stop of a dropped message is not taken";
    // Had the report's acknowledgement of 2147483647 been taken, it would lie far past the last
    // frame this side has sent hashes for.
    EXPECT_LE(pair.Session(0).GetStateHashes().GetAcknowledgedByPeer(),
              pair.Session(0).GetStateHashes().GetSentThrough());

    const std::int32_t before = pair.Session(0).GetLastConfirmedFrame();
    pair.RunFrames(120);
    EXPECT_GT(pair.Session(0).GetLastConfirmedFrame(), before + 100);
    EXPECT_EQ(pair.Stacks()[0].MainState(), OSK_MATCH_NSS_MATCH);
    // The next frame to compare should stand near before + 120. Had the distant report moved it,
    // it would be in the billions and no later frame would be compared.
    EXPECT_LT(pair.Session(0).GetStateHashes().GetNextCompareFrame(), before + 200);
    EXPECT_GT(pair.Session(0).GetStateHashes().GetComparedCount(), 100);
}

// One report far ahead does not switch the desync check off: the state that
// differs later is still found at its frame by this side itself.
TEST_F(TitleGgpoMatchFaultTest, AReportFarAheadLeavesTheStateCheckOn)
{
    RollbackSessionPair pair(50);
    Configure(pair);
    // Here side 1 diverges, and side 0, which receives the distant report, must still find it.
    pair.Game(1).SetDivergeFrame(299);
    ASSERT_TRUE(pair.BeginMatch());
    pair.RunFrames(60);
    msg::Report report;
    report.m_MatchCounter = pair.Session(1).GetMatchCounter();
    report.m_Count = 1;
    report.m_FirstFrame = 1000000;
    report.m_Hashes[0] = 1;
    const msg::Payload bytes = msg::Write(report);
    SendUserMessage(pair, 1, {bytes.begin(), bytes.end()});
    ASSERT_TRUE(pair.RunUntil([&] { return BothEnded(pair); }, 1200));
    EXPECT_EQ(CountLines("> GGPO[c0]: dropped a peer message: state report of frames outside"), 1);
    EXPECT_EQ(CountLines("> GGPO[c0]: state mismatch at frame 300: local "), 1);
    EXPECT_EQ(pair.Session(0).GetMismatchFrame(), 300);
}

// ---- No false mismatch ----

TEST_F(TitleGgpoMatchFaultTest, ASecondMatchIgnoresTheFirstMatchsReportsInFlight)
{
    RollbackSessionPair pair(133);
    Configure(pair);
    ASSERT_TRUE(pair.BeginMatch());
    pair.RunFrames(300);
    // One request is enough: the stop flag in side 0's messages makes side 1 stop as well.
    pair.Session(0).RequestStop();
    ASSERT_TRUE(pair.RunUntil([&] {
        return pair.Stacks()[0].MainState() == OSK_MATCH_NSS_STOP && pair.Stacks()[1].MainState() == OSK_MATCH_NSS_STOP;
    }, 600));
    // Both enter the next match with the same game state, as both programs
    // enter the next scene; the second match starts while the first one's
    // last messages travel.
    RollbackGame::SavedFrame saved;
    // The two games may have stopped at different frames, so side 0 takes over side 1's state
    // before either starts. The block goes back to the game that saved it.
    ASSERT_TRUE(pair.Game(1).SaveFrame(0, saved));
    ASSERT_TRUE(pair.Game(0).LoadFrame(0, saved.m_Block, saved.m_Length));
    pair.Game(1).FreeFrame(saved.m_Block);
    bool started[2] = {false, false};
    ASSERT_TRUE(pair.RunUntil([&] {
        // Start returns false on a side that is already starting, so each success is remembered
        // and that side is not asked again while the other gets ready.
        for (std::size_t side = 0; side < 2; ++side) started[side] = started[side] || pair.Session(side).Start();
        return started[0] && started[1];
    }, 600));
    ASSERT_TRUE(pair.RunUntil([&] { return pair.Session(0).GetLastConfirmedFrame() >= 400; }, 1200));
    EXPECT_EQ(CountLines("state mismatch"), 0);
    EXPECT_EQ(CountLines("peer ended"), 0);
    EXPECT_EQ(CountLines("dropped a peer message"), 0) << "a genuine peer is never refused";
    // The counter is what tells the first match's late messages from the second's.
    EXPECT_EQ(pair.Session(0).GetMatchCounter(), 2);
    EXPECT_GT(pair.Session(0).GetStateHashes().GetComparedCount(), 300);
}

TEST_F(TitleGgpoMatchFaultTest, PeerHashesArrivingBeforeThisSidesRollbackAreNotComparedEarly)
{
    // Side 1 hears side 0 at once, side 0 hears side 1 late: side 1's
    // hashes reach side 0 while side 0 still predicts side 1's inputs.
    RollbackSessionPair pair(0);
    Configure(pair);
    // Only side 1's direction is slowed: 133 ms is about 8 frames against an input delay of 2, so
    // side 0 runs some 6 frames on predictions.
    pair.Stacks().SetLinkConditionsFrom(1, {.m_DelayMs = 133});
    ASSERT_TRUE(pair.BeginMatch());
    ASSERT_TRUE(pair.RunUntil([&] { return pair.Session(0).GetLastConfirmedFrame() >= 600; }, 1500));
    EXPECT_EQ(CountLines("dropped a peer message"), 0) << "a genuine peer is never refused";
    // Proves that side 0 did predict wrongly; without a rollback the absence of a mismatch would
    // show nothing.
    EXPECT_GT(pair.Session(0).GetRollbackCount(), 0);
    EXPECT_EQ(CountLines("state mismatch"), 0);
    EXPECT_GT(pair.Session(0).GetStateHashes().GetComparedCount(), 500);
}

TEST_F(TitleGgpoMatchFaultTest, AGameThreadPausedForTwoSecondsCausesNoMismatch)
{
    RollbackSessionPair pair(50);
    Configure(pair);
    ASSERT_TRUE(pair.BeginMatch());
    pair.RunFrames(200);
    pair.SetRunning(1, false);
    // Two seconds at 60 frames a second: longer than the 30 frames side 0 can predict, so it
    // stalls, but far short of the 15 s that end a match.
    pair.RunFrames(120);
    pair.SetRunning(1, true);
    ASSERT_TRUE(pair.RunUntil([&] {
        return pair.Session(0).GetLastConfirmedFrame() >= 600 && pair.Session(1).GetLastConfirmedFrame() >= 600;
    }, 1500));
    EXPECT_EQ(CountLines("state mismatch"), 0);
    EXPECT_EQ(CountLines("dropped a peer message"), 0) << "a genuine peer is never refused";
    EXPECT_EQ(pair.Stacks()[0].MainState(), OSK_MATCH_NSS_MATCH);
    // Compares the two states directly, so the result does not rest on the sessions' own check
    // alone. Both sides have confirmed frame 600 by then.
    EXPECT_EQ(pair.Session(0).GetStateHashes().FindLocal(600), pair.Session(1).GetStateHashes().FindLocal(600));
    EXPECT_GT(pair.Session(1).GetStateHashes().GetComparedCount(), 500);
}

} // namespace
} // namespace application::test
