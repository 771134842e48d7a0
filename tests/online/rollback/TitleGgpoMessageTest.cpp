/*
 * Checks the bytes of the input and report messages, the bounds their readers enforce, the
 * exchange and comparison of state hashes per frame, and the round trip average. The message tests
 * write a struct to a payload and read it back against a Reach, which tells the reader what this
 * side has taken and sent. For the refusals, helpers build a payload at the edge of kReach and
 * then change single bytes, so that a row differs from an accepted message in a known place. The
 * hash and round trip tests each drive a fresh object through a sequence of calls, and their later
 * expectations depend on the state left by the earlier ones.
 */
#include "app/online/rollback/TitleGgpoMessage.h"
#include "app/online/rollback/TitleGgpoRoundTrip.h"
#include "app/online/rollback/TitleGgpoStateHashes.h"

#include <climits>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace application {
namespace {

namespace msg = TitleGgpoMessage;

// This side has taken the peer's inputs up to frame 99, added its own up to
// frame 120 and reported hashes up to frame 90, in match 5.
constexpr msg::Reach kReach{5, 100, 120, 90, 31};

// The expected bytes are spelled out by hand rather than taken from the reader, since a writer and
// reader that changed together would still agree with each other. The header takes 16 bytes and
// the input words follow from byte 16.
TEST(TitleGgpoMessageTest, InputMessageHasItsByteLayout)
{
    msg::Input input;
    // Only the low six bits go on the wire. Written unreduced, 65 would set bit 6 of byte 2, which
    // the input reader refuses as BadInputFlags.
    input.m_MatchCounter = 65; // 1 modulo 64
    input.m_Count = 2;
    input.m_FirstFrame = 0x01020304;
    input.m_Acknowledgement = -1;
    input.m_FlgStop = true;
    // Words go out lowest byte first, so 0xA1B2C3D4 becomes D4 C3 B2 A1 at bytes 16 to 19.
    input.m_Words[0] = 0xA1B2C3D4;
    input.m_Words[1] = 0x00000010;
    const msg::Payload bytes = msg::Write(input);
    const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 24);
    const std::vector<std::uint8_t> expected = {1,    1,    1,    2,    0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
                                                1,    0,    0,    0,    0xD4, 0xC3, 0xB2, 0xA1, 0x10, 0,    0,    0};
    EXPECT_EQ(head, expected);
    // Two words end at byte 16 + 4 * 2 = 24; the unused rest of the payload has to be zero.
    for (std::size_t i = 24; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;

    msg::Input read;
    ASSERT_EQ(msg::Read(bytes, msg::Reach{}, read), msg::Fault::None) << "another match: any frame";
    EXPECT_EQ(read.m_MatchCounter, 1);
    EXPECT_EQ(read.m_Count, 2);
    EXPECT_EQ(read.m_FirstFrame, 0x01020304);
    EXPECT_EQ(read.m_Acknowledgement, -1);
    EXPECT_TRUE(read.m_FlgStop);
    EXPECT_EQ(read.m_Words[0], 0xA1B2C3D4u);
    EXPECT_EQ(read.m_Words[1], 0x10u);
}

// Shares the 16 byte header shape with the input message, but byte 1 holds flags and bytes 12 to
// 15 hold the fault frame instead of the stop flag.
TEST(TitleGgpoMessageTest, ReportHasItsByteLayout)
{
    msg::Report report;
    report.m_MatchCounter = 3;
    report.m_FaultWord = msg::kFaultStateNotRestored;
    report.m_Count = 1;
    report.m_FirstFrame = 300;
    report.m_Acknowledgement = 299;
    report.m_FaultFrame = 300;
    report.m_Hashes[0] = 0xDEADBEEF;
    const msg::Payload bytes = msg::Write(report);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1], 0x05); // bit 0 and fault word 2 in bits 1-2
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(bytes[3], 1);
    // 300 is 0x012C, so its low byte 0x2C comes first and 0x01 second; the acknowledgement 299 is
    // 0x012B and begins with 0x2B at byte 8.
    EXPECT_EQ(bytes[4], 0x2C);
    EXPECT_EQ(bytes[5], 0x01);
    EXPECT_EQ(bytes[8], 0x2B);
    EXPECT_EQ(bytes[12], 0x2C);
    EXPECT_EQ(bytes[16], 0xEF);
    EXPECT_EQ(bytes[19], 0xDE);

    msg::Report read;
    ASSERT_EQ(msg::Read(bytes, msg::Reach{}, read), msg::Fault::None);
    EXPECT_EQ(read.m_FaultWord, msg::kFaultStateNotRestored);
    EXPECT_EQ(read.m_FirstFrame, 300);
    EXPECT_EQ(read.m_Acknowledgement, 299);
    EXPECT_EQ(read.m_FaultFrame, 300);
    EXPECT_EQ(read.m_Hashes[0], 0xDEADBEEFu);
}

// A mismatch report carries the sender's part hashes of the fault frame
// right after its hashes; one with more hashes than leave them room is
// written without them.
TEST(TitleGgpoMessageTest, PartHashesFollowTheHashesOfAMismatchReport)
{
    msg::Report report;
    report.m_MatchCounter = 3; // another match than Reach{}'s: read for its fields alone
    report.m_FaultWord = msg::kFaultHashMismatch;
    report.m_Count = msg::kMaxWordsWithParts;
    report.m_FirstFrame = 10;
    report.m_FaultFrame = 20;
    report.m_FlgPartHashes = true;
    report.m_PartHashes = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555, 0x66666666};
    const msg::Payload bytes = msg::Write(report);
    EXPECT_EQ(bytes[1], 0x0B); // bit 0, fault word 1, bit 3
    EXPECT_EQ(bytes[3], 26);
    // The part hashes start at 16 + 104 = 120, and six of them take 24 bytes, so the top byte of
    // the last one is byte 143. That is the same 144 bytes a report with 32 hashes and no part
    // hashes needs.
    EXPECT_EQ(bytes[16 + 4 * 26], 0x11);
    EXPECT_EQ(bytes[143], 0x66);

    msg::Report read;
    ASSERT_EQ(msg::Read(bytes, msg::Reach{}, read), msg::Fault::None);
    EXPECT_TRUE(read.m_FlgPartHashes);
    EXPECT_EQ(read.m_PartHashes, report.m_PartHashes);
    EXPECT_EQ(read.m_Count, 26);

    // With 27 hashes the part hashes would start at 124 and end at 148, past the 144 bytes. The
    // writer then drops the flag bit too, leaving bit 0 and fault word 1, which make 0x03.
    report.m_Count = msg::kMaxWordsWithParts + 1;
    const msg::Payload full = msg::Write(report);
    EXPECT_EQ(full[1], 0x03) << "no room: no part hashes";
    // The struct still holds the part hashes of the previous read, so this also checks that
    // reading a report without them clears the old ones.
    ASSERT_EQ(msg::Read(full, msg::Reach{}, read), msg::Fault::None);
    EXPECT_FALSE(read.m_FlgPartHashes);
    EXPECT_EQ(read.m_PartHashes, BattleStateParts::Hashes{});
}

// The second argument caps the number of hashes. Capped at 26, the first report carries frames 0
// to 25; the second starts at 26 and runs to frame 39, which makes 14.
TEST(TitleGgpoStateHashesTest, AReportLeavesRoomForPartHashesWhenAsked)
{
    TitleGgpoStateHashes hashes;
    for (std::int32_t frame = 0; frame < 40; ++frame) hashes.RecordLocal(frame, 100u + static_cast<std::uint32_t>(frame));
    const msg::Report first = hashes.MakeReport(39, msg::kMaxWordsWithParts);
    EXPECT_EQ(first.m_Count, 26);
    const msg::Report next = hashes.MakeReport(39);
    EXPECT_EQ(next.m_FirstFrame, 26) << "the next report goes on after the last frame sent";
    EXPECT_EQ(next.m_Count, 14);
}

using Bytes = std::vector<std::uint8_t>;

// Writes the value lowest byte first, as the messages hold it; -2 becomes FE FF FF FF. There is no
// bounds check, so the vector must reach at least offset + 4.
void Put32(Bytes& bytes, std::size_t offset, std::int32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// An input message of match 5 at the edge of kReach: its first frame is the
// next one this side takes, its acknowledgement this side's last frame.
Bytes EdgeInput(std::uint8_t count = 2, std::int32_t first = 100)
{
    // The message is written with at most 32 words, and the count asked for is then put into byte
    // 3 as it is. This lets a row claim 33 inputs without the writer being handed such a count.
    msg::Input input;
    input.m_MatchCounter = 5;
    input.m_Count = count > 32 ? 32 : count;
    input.m_FirstFrame = first;
    input.m_Acknowledgement = 120;
    msg::Payload payload = msg::Write(input);
    Bytes bytes(payload.begin(), payload.end());
    bytes[3] = count;
    Put32(bytes, 4, first);
    return bytes;
}

// A report of match 5 at the edge of kReach: hashes up to this side's last
// frame, the acknowledgement of its last reported hash.
Bytes EdgeReport(std::uint8_t flags = 0x01, std::uint8_t count = 3, std::int32_t first = 118)
{
    // By default the hashes cover frames 118 to 120, since 118 + 3 - 1 is this side's last frame.
    // The flags are overwritten after writing, so a row can pick bit combinations freely; one that
    // needs a fault frame sets bytes 12 to 15 itself.
    msg::Report report;
    report.m_MatchCounter = 5;
    report.m_Count = count > 32 ? 32 : count;
    report.m_FirstFrame = first;
    report.m_Acknowledgement = 90;
    msg::Payload payload = msg::Write(report);
    Bytes bytes(payload.begin(), payload.end());
    bytes[1] = flags;
    bytes[3] = count;
    return bytes;
}

// Takes the bytes by value and returns the altered copy, so a table row can patch a message inside
// its own initializer.
template <typename Change>
Bytes Changed(Bytes bytes, Change change)
{
    change(bytes);
    return bytes;
}

// Whatever is not an input goes to the report reader, an unknown kind included, so the UnknownKind
// row is answered there. Only one of the two structs is handed to a reader.
msg::Fault ReadAny(const Bytes& bytes, const msg::Reach& reach, msg::Input& input, msg::Report& report)
{
    return msg::ReadKind(bytes) == msg::kKindInput ? msg::Read(bytes, reach, input) : msg::Read(bytes, reach, report);
}

// Every refusal of the readers, one row each.
TEST(TitleGgpoMessageTest, BadPayloadsAreRefusedWithTheirFault)
{
    struct Case {
        const char* m_Name;
        Bytes m_Bytes;
        msg::Fault m_Fault;
    };
    // Some rows break more than one rule and so fix the order of the checks: 33 hashes from frame
    // 118 would also run past frame 120, but the count must be named. Others stay inside the
    // remaining limits: 27 hashes from 94 end exactly at 120. The fault frame limit is 120 + 31 =
    // 151, so 152 is the first one refused. Frames near INT32_MAX, such as 2147483644 with 32
    // entries, have a last frame that does not fit in 32 bits, and must still count as beyond
    // reach.
    const Case cases[] = {
        {"other kind", Changed(EdgeInput(), [](Bytes& b) { b[0] = 3; }), msg::Fault::UnknownKind},
        {"input n 33", EdgeInput(33), msg::Fault::TooManyInputs},
        {"input shorter than 16 + 4n", Changed(EdgeInput(4), [](Bytes& b) { b.resize(16 + 4 * 3); }),
         msg::Fault::InputTooShort},
        {"input shorter than its header", Changed(EdgeInput(), [](Bytes& b) { b.resize(10); }),
         msg::Fault::InputTooShort},
        {"input flag byte 3", Changed(EdgeInput(), [](Bytes& b) { b[1] = 3; }), msg::Fault::BadInputFlags},
        {"input counter bit 6", Changed(EdgeInput(), [](Bytes& b) { b[2] |= 0x40; }), msg::Fault::BadInputFlags},
        {"input stop flag 2", Changed(EdgeInput(), [](Bytes& b) { Put32(b, 12, 2); }), msg::Fault::BadStopFlag},
        {"input without inputs, frame 7", EdgeInput(0, 7), msg::Fault::EmptyInputWithFrame},
        {"input without inputs, frame INT32_MIN (stop frame first - 1)", EdgeInput(0, INT32_MIN),
         msg::Fault::EmptyInputWithFrame},
        {"input negative first frame", EdgeInput(1, -5), msg::Fault::NegativeFirstFrame},
        {"input first frame past the next one taken", EdgeInput(2, 101), msg::Fault::InputBeyondReach},
        {"input first frame near INT32_MAX", EdgeInput(32, 2147483644), msg::Fault::InputBeyondReach},
        {"input acknowledges a frame not sent", Changed(EdgeInput(), [](Bytes& b) { Put32(b, 8, 121); }),
         msg::Fault::AcknowledgementBeyondReach},
        {"input acknowledgement below -1", Changed(EdgeInput(), [](Bytes& b) { Put32(b, 8, -2); }),
         msg::Fault::AcknowledgementBeyondReach},
        {"report m 33", EdgeReport(0x01, 33), msg::Fault::TooManyHashes},
        {"report fault word 3", EdgeReport(0x07), msg::Fault::BadReportFlags},
        {"report other flag bit", EdgeReport(0x11), msg::Fault::BadReportFlags},
        {"report part hashes without a fault", EdgeReport(0x09), msg::Fault::PartHashesWithoutMismatch},
        {"report part hashes with fault word 2", Changed(EdgeReport(0x0D), [](Bytes& b) { Put32(b, 12, 118); }),
         msg::Fault::PartHashesWithoutMismatch},
        {"report part hashes without a fault frame", EdgeReport(0x0B), msg::Fault::PartHashesWithoutMismatch},
        {"report part hashes beside m 27", Changed(EdgeReport(0x0B, 27, 94), [](Bytes& b) { Put32(b, 12, 118); }),
         msg::Fault::TooManyHashes},
        {"report shorter than its part hashes",
         Changed(EdgeReport(0x0B, 3), [](Bytes& b) { Put32(b, 12, 118), b.resize(16 + 4 * 3 + 4 * 5); }),
         msg::Fault::ReportTooShort},
        {"report without bit 0", EdgeReport(0x02), msg::Fault::BadReportFlags},
        {"report counter bit 7", Changed(EdgeReport(), [](Bytes& b) { b[2] |= 0x80; }), msg::Fault::BadReportFlags},
        {"report shorter than its hashes", Changed(EdgeReport(0x01, 2), [](Bytes& b) { b.resize(20); }),
         msg::Fault::ReportTooShort},
        {"report negative first frame", EdgeReport(0x01, 1, -1), msg::Fault::ReportBeyondReach},
        {"report hash of a frame this side has not sent", EdgeReport(0x01, 3, 119), msg::Fault::ReportBeyondReach},
        {"report first frame far ahead", EdgeReport(0x01, 1, 1000000), msg::Fault::ReportBeyondReach},
        {"report first frame near INT32_MAX", EdgeReport(0x01, 32, 2147483644), msg::Fault::ReportBeyondReach},
        {"report acknowledges a hash not sent", Changed(EdgeReport(), [](Bytes& b) { Put32(b, 8, 91); }),
         msg::Fault::ReportAcknowledgementBeyondReach},
        {"report acknowledgement INT32_MAX", Changed(EdgeReport(), [](Bytes& b) { Put32(b, 8, INT32_MAX); }),
         msg::Fault::ReportAcknowledgementBeyondReach},
        {"report acknowledgement below -1", Changed(EdgeReport(), [](Bytes& b) { Put32(b, 8, -2); }),
         msg::Fault::ReportAcknowledgementBeyondReach},
        {"report fault frame without a fault", Changed(EdgeReport(), [](Bytes& b) { Put32(b, 12, 5); }),
         msg::Fault::FaultFrameBeyondReach},
        {"report fault frame past the peer's lead", Changed(EdgeReport(0x03), [](Bytes& b) { Put32(b, 12, 152); }),
         msg::Fault::FaultFrameBeyondReach},
        {"report fault frame below -1", Changed(EdgeReport(0x03), [](Bytes& b) { Put32(b, 12, -2); }),
         msg::Fault::FaultFrameBeyondReach},
    };
    for (const Case& c : cases) {
        msg::Input input;
        msg::Report report;
        // No row carries a count of 7, so a reader that stored the count before refusing the
        // message would show up below.
        input.m_Count = 7;
        report.m_Count = 7;
        EXPECT_EQ(ReadAny(c.m_Bytes, kReach, input, report), c.m_Fault) << c.m_Name;
        EXPECT_EQ(input.m_Count, 7) << c.m_Name << ": a refused message changes nothing";
        EXPECT_EQ(report.m_Count, 7) << c.m_Name;
    }
}

// What a genuine peer sends at the edge of the reach is taken; a message of
// another match is read for its counter alone, whatever its frames.
TEST(TitleGgpoMessageTest, MessagesWithinTheReachAndOfOtherMatchesAreTaken)
{
    struct Case {
        const char* m_Name;
        Bytes m_Bytes;
    };
    // These sit just inside the limits that the refusals cross. A report without hashes may start
    // at 121, because its last frame is then 121 + 0 - 1 = 120. An input from frame 0 repeats
    // frames already taken, which is allowed.
    const Case cases[] = {
        {"input at the next frame, acknowledging the last one", EdgeInput()},
        {"input behind the next frame", EdgeInput(32, 0)},
        {"input without inputs", Changed(EdgeInput(0, 0), [](Bytes& b) { Put32(b, 8, -1); })},
        {"input stop flag 1", Changed(EdgeInput(), [](Bytes& b) { Put32(b, 12, 1); })},
        {"report up to the last frame", EdgeReport()},
        {"report without hashes, first past the last frame", EdgeReport(0x01, 0, 121)},
        {"report fault at the peer's lead", Changed(EdgeReport(0x03), [](Bytes& b) { Put32(b, 12, 151); })},
        {"input of another match far ahead",
         Changed(EdgeInput(32, 5000), [](Bytes& b) {
             // Counter 4 is not kReach's 5. With counter 5, both first frame 5000 and
             // acknowledgement 9000 would be refused.
             b[2] = 4;
             Put32(b, 8, 9000);
         })},
        {"report of another match far ahead",
         Changed(EdgeReport(0x01, 32, 5000), [](Bytes& b) {
             b[2] = 6;
             Put32(b, 8, 9000);
         })},
    };
    for (const Case& c : cases) {
        msg::Input input;
        msg::Report report;
        EXPECT_EQ(ReadAny(c.m_Bytes, kReach, input, report), msg::Fault::None) << c.m_Name;
    }
}

// ---- State hashes ----

msg::Report PeerReport(std::int32_t first, std::vector<std::uint32_t> hashes, std::int32_t ack = -1)
{
    // The list must fit the report's hash array, as nothing here checks its size. An empty list
    // gives a report that brings only an acknowledgement, and the default of -1 acknowledges no
    // frame.
    msg::Report report;
    report.m_FirstFrame = first;
    report.m_Count = static_cast<std::uint8_t>(hashes.size());
    report.m_Acknowledgement = ack;
    for (std::size_t i = 0; i < hashes.size(); ++i) report.m_Hashes[i] = hashes[i];
    return report;
}

// Comparison moves forward frame by frame and stops at the first frame that is not confirmed or
// has no peer hash yet. A later call resumes from there.
TEST(TitleGgpoStateHashesTest, FramesAreComparedOnlyOnceConfirmedHereAndKnownThere)
{
    TitleGgpoStateHashes hashes;
    for (std::int32_t frame = 0; frame < 10; ++frame) hashes.RecordLocal(frame, 100 + frame);
    hashes.RecordPeer(PeerReport(0, {100, 101, 102, 103, 999}));
    // Frame 4 differs but is not confirmed here yet: a rollback may still
    // save it again.
    EXPECT_EQ(hashes.Compare(3).m_Frame, -1);
    EXPECT_EQ(hashes.GetComparedCount(), 4);
    // Recording a frame again replaces its hash, as after a rollback. Frame 4 now matches the
    // peer's 999, and comparison goes on to frame 5, where the peer's hashes end.
    hashes.RecordLocal(4, 999);
    EXPECT_EQ(hashes.Compare(9).m_Frame, -1);
    EXPECT_EQ(hashes.GetNextCompareFrame(), 5);
    // Frames 5 and 6 match, while frame 7 has 107 here and 7 there; the mismatch gives the frame
    // with both values.
    hashes.RecordPeer(PeerReport(5, {105, 106, 7}));
    const TitleGgpoStateHashes::Mismatch mismatch = hashes.Compare(9);
    EXPECT_EQ(mismatch.m_Frame, 7);
    EXPECT_EQ(mismatch.m_Local, 107u);
    EXPECT_EQ(mismatch.m_Peer, 7u);
}

// One frame for each side: frame 0 has a zero here and frame 1 a zero from the peer. Neither may
// be reported as a mismatch or add to the compared count.
TEST(TitleGgpoStateHashesTest, ZeroHashesAreNotCompared)
{
    TitleGgpoStateHashes hashes;
    hashes.RecordLocal(0, 0);
    hashes.RecordLocal(1, 5);
    hashes.RecordPeer(PeerReport(0, {7, 0}));
    EXPECT_EQ(hashes.Compare(1).m_Frame, -1);
    EXPECT_EQ(hashes.GetComparedCount(), 0);
}

TEST(TitleGgpoStateHashesTest, ReportsStartAfterThePeersAcknowledgementAndCarryOurs)
{
    TitleGgpoStateHashes hashes;
    for (std::int32_t frame = 0; frame < 100; ++frame) hashes.RecordLocal(frame, 1000 + frame);
    // The peer's hashes for frames 0 to 2 set the acknowledgement this side sends back, 2, while
    // the 40 it acknowledges sets where this side's next report starts, 41.
    hashes.RecordPeer(PeerReport(0, {1, 2, 3}, 40));
    msg::Report report = hashes.MakeReport(90);
    EXPECT_EQ(report.m_FirstFrame, 41);
    EXPECT_EQ(report.m_Count, 32);
    EXPECT_EQ(report.m_Hashes[0], 1041u);
    EXPECT_EQ(report.m_Acknowledgement, 2);
    // The next report goes on after what the last one carried.
    report = hashes.MakeReport(95);
    // The first report carried 32 frames, 41 to 72, so this one covers 73 to 95, which is 23,
    // although the peer has acknowledged nothing newer than 40.
    EXPECT_EQ(report.m_FirstFrame, 73);
    EXPECT_EQ(report.m_Count, 23);
    // With 95 acknowledged and 95 the last frame allowed, nothing is left to send and the report
    // has no hashes.
    hashes.RecordPeer(PeerReport(3, {}, 95));
    EXPECT_EQ(hashes.MakeReport(95).m_Count, 0);
    // An acknowledgement below -1 is ignored; one never moves back.
    hashes.RecordPeer(PeerReport(3, {}, -7));
    EXPECT_EQ(hashes.GetAcknowledgedByPeer(), 95);
}

TEST(TitleGgpoStateHashesTest, FramesOutsideTheWindowAreNotCompared)
{
    TitleGgpoStateHashes hashes;
    // Recording 200 frames more than the ring size pushes the oldest ones out, so the oldest frame
    // still held is last - kRingSize + 1 = 201. The report starts there and not at 0, though the
    // peer has acknowledged nothing.
    constexpr std::int32_t last = TitleGgpoStateHashes::kRingSize + 200;
    for (std::int32_t frame = 0; frame <= last; ++frame) hashes.RecordLocal(frame, 1);
    hashes.RecordPeer(PeerReport(0, {2})); // frame 0 differs but is far behind
    EXPECT_EQ(hashes.Compare(last).m_Frame, -1);
    // The report that skips frames the peer no longer holds moves on.
    const msg::Report report = hashes.MakeReport(last);
    EXPECT_EQ(report.m_FirstFrame, last - TitleGgpoStateHashes::kRingSize + 1);
}

// ---- Round trips ----

TEST(TitleGgpoRoundTripTest, AverageOfAcknowledgedRecordsOncePerWindow)
{
    TitleGgpoRoundTrip trip;
    trip.Add(1, 1000);
    // If this second record replaced the first, the trip of frame 1 would come out as 90 ms and
    // not 100.
    trip.Add(1, 1010); // one record per frame
    trip.Add(2, 1016);
    trip.Add(3, 1033);
    trip.Acknowledge(1, 1100);
    trip.Acknowledge(2, 1131);
    // Frame 2 keeps its first stamp, 1131 - 1016 = 115 ms; taking 1500 would make it 484.
    trip.Acknowledge(2, 1500); // stamped once
    EXPECT_TRUE(trip.Update(1200, 3));
    // Frame 3 has no acknowledgement and is left out. The integer division gives 215 / 2 = 107.
    EXPECT_EQ(trip.GetAverageMs(), (100 + 115) / 2);
    EXPECT_EQ(trip.GetFrameAdvantage(), 3);
    // The window is 1000 ms from the last update that returned true: 2199 is 999 ms after 1200,
    // and 2200 is exactly enough.
    EXPECT_FALSE(trip.Update(2199, 0));
    EXPECT_TRUE(trip.Update(2200, 0));
}

TEST(TitleGgpoRoundTripTest, NoAcknowledgementGivesMinusOneAndTheListKeeps119)
{
    TitleGgpoRoundTrip trip;
    // The oldest records drop out first: of frames 0 to 199, the last 119 are 81 to 199.
    for (std::int32_t frame = 0; frame < 200; ++frame) trip.Add(frame, 1000 + frame);
    EXPECT_EQ(trip.GetRecords().size(), 119u);
    EXPECT_EQ(trip.GetRecords().front().m_Frame, 81);
    EXPECT_TRUE(trip.Update(5000, 0));
    // Records without an acknowledgement still let the update run, but -1 stands for no average,
    // so it cannot be mistaken for a trip of 0 ms.
    EXPECT_EQ(trip.GetAverageMs(), -1);
}

} // namespace
} // namespace application
