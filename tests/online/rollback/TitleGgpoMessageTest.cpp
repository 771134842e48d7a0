#include "app/online/rollback/TitleGgpoMessage.h"
#include "app/online/rollback/TitleGgpoRoundTrip.h"
#include "app/online/rollback/TitleGgpoStateHashes.h"

#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace application {
namespace {

namespace msg = TitleGgpoMessage;

TEST(TitleGgpoMessageTest, InputMessageHasItsByteLayout)
{
    msg::Input input;
    input.m_MatchCounter = 65; // 1 modulo 64
    input.m_Count = 2;
    input.m_FirstFrame = 0x01020304;
    input.m_Acknowledgement = -1;
    input.m_FlgStop = true;
    input.m_Words[0] = 0xA1B2C3D4;
    input.m_Words[1] = 0x00000010;
    const msg::Payload bytes = msg::Write(input);
    const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 24);
    const std::vector<std::uint8_t> expected = {1,    1,    1,    2,    0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
                                                1,    0,    0,    0,    0xD4, 0xC3, 0xB2, 0xA1, 0x10, 0,    0,    0};
    EXPECT_EQ(head, expected);
    for (std::size_t i = 24; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;

    msg::Input read;
    ASSERT_EQ(msg::Read(bytes, read), msg::Fault::None);
    EXPECT_EQ(read.m_MatchCounter, 1);
    EXPECT_EQ(read.m_Count, 2);
    EXPECT_EQ(read.m_FirstFrame, 0x01020304);
    EXPECT_EQ(read.m_Acknowledgement, -1);
    EXPECT_TRUE(read.m_FlgStop);
    EXPECT_EQ(read.m_Words[0], 0xA1B2C3D4u);
    EXPECT_EQ(read.m_Words[1], 0x10u);
}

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
    EXPECT_EQ(bytes[4], 0x2C);
    EXPECT_EQ(bytes[5], 0x01);
    EXPECT_EQ(bytes[8], 0x2B);
    EXPECT_EQ(bytes[12], 0x2C);
    EXPECT_EQ(bytes[16], 0xEF);
    EXPECT_EQ(bytes[19], 0xDE);

    msg::Report read;
    ASSERT_EQ(msg::Read(bytes, read), msg::Fault::None);
    EXPECT_EQ(read.m_FaultWord, msg::kFaultStateNotRestored);
    EXPECT_EQ(read.m_FirstFrame, 300);
    EXPECT_EQ(read.m_Acknowledgement, 299);
    EXPECT_EQ(read.m_FaultFrame, 300);
    EXPECT_EQ(read.m_Hashes[0], 0xDEADBEEFu);
}

struct BadPayloadCase {
    const char* m_Name;
    std::function<std::vector<std::uint8_t>()> m_Make;
    msg::Fault m_Fault;
};

std::vector<std::uint8_t> InputBytes(std::uint8_t count, std::int32_t first)
{
    msg::Input input;
    input.m_Count = count > 32 ? 32 : count;
    input.m_FirstFrame = first;
    msg::Payload bytes = msg::Write(input);
    bytes[3] = count;
    for (std::size_t i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(first >> (8 * i));
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> ReportBytes(std::uint8_t flags, std::uint8_t count)
{
    msg::Report report;
    msg::Payload bytes = msg::Write(report);
    bytes[1] = flags;
    bytes[3] = count;
    return {bytes.begin(), bytes.end()};
}

TEST(TitleGgpoMessageTest, BadPayloadsAreRefusedWithTheirFault)
{
    const std::vector<BadPayloadCase> cases = {
        {"input n 33", [] { return InputBytes(33, 0); }, msg::Fault::TooManyInputs},
        {"input shorter than 16 + 4n",
         [] {
             auto bytes = InputBytes(4, 0);
             bytes.resize(16 + 4 * 3);
             return bytes;
         },
         msg::Fault::InputTooShort},
        {"input shorter than its header",
         [] {
             auto bytes = InputBytes(0, 0);
             bytes.resize(10);
             return bytes;
         },
         msg::Fault::InputTooShort},
        {"input negative first frame", [] { return InputBytes(1, -5); }, msg::Fault::NegativeFirstFrame},
        {"report m 33", [] { return ReportBytes(0x01, 33); }, msg::Fault::TooManyHashes},
        {"report fault word 3", [] { return ReportBytes(0x07, 0); }, msg::Fault::BadReportFlags},
        {"report other flag bit", [] { return ReportBytes(0x09, 0); }, msg::Fault::BadReportFlags},
        {"report without bit 0", [] { return ReportBytes(0x02, 0); }, msg::Fault::BadReportFlags},
        {"report shorter than its hashes",
         [] {
             auto bytes = ReportBytes(0x01, 2);
             bytes.resize(20);
             return bytes;
         },
         msg::Fault::ReportTooShort},
    };
    for (const BadPayloadCase& c : cases) {
        const std::vector<std::uint8_t> bytes = c.m_Make();
        msg::Input input;
        msg::Report report;
        input.m_Count = 7;
        report.m_Count = 7;
        const msg::Fault fault = msg::ReadKind(bytes) == msg::kKindInput ? msg::Read(bytes, input)
                                                                         : msg::Read(bytes, report);
        EXPECT_EQ(fault, c.m_Fault) << c.m_Name;
        EXPECT_EQ(input.m_Count, 7) << c.m_Name << ": a refused message changes nothing";
        EXPECT_EQ(report.m_Count, 7) << c.m_Name;
    }
}

TEST(TitleGgpoMessageTest, InputWithNoEntriesMayHaveAnyFirstFrame)
{
    msg::Input input;
    EXPECT_EQ(msg::Read(InputBytes(0, -1), input), msg::Fault::None);
}

TEST(TitleGgpoMessageTest, OtherKindsAreUnknown)
{
    std::vector<std::uint8_t> bytes(144, 0);
    bytes[0] = 3;
    msg::Input input;
    EXPECT_EQ(msg::Read(bytes, input), msg::Fault::UnknownKind);
}

// ---- State hashes ----

msg::Report PeerReport(std::int32_t first, std::vector<std::uint32_t> hashes, std::int32_t ack = -1)
{
    msg::Report report;
    report.m_FirstFrame = first;
    report.m_Count = static_cast<std::uint8_t>(hashes.size());
    report.m_Acknowledgement = ack;
    for (std::size_t i = 0; i < hashes.size(); ++i) report.m_Hashes[i] = hashes[i];
    return report;
}

TEST(TitleGgpoStateHashesTest, FramesAreComparedOnlyOnceConfirmedHereAndKnownThere)
{
    TitleGgpoStateHashes hashes;
    for (std::int32_t frame = 0; frame < 10; ++frame) hashes.RecordLocal(frame, 100 + frame);
    hashes.RecordPeer(PeerReport(0, {100, 101, 102, 103, 999}));
    // Frame 4 differs but is not confirmed here yet: a rollback may still
    // save it again.
    EXPECT_EQ(hashes.Compare(3).m_Frame, -1);
    EXPECT_EQ(hashes.GetComparedCount(), 4);
    hashes.RecordLocal(4, 999);
    EXPECT_EQ(hashes.Compare(9).m_Frame, -1);
    EXPECT_EQ(hashes.GetNextCompareFrame(), 5);
    hashes.RecordPeer(PeerReport(5, {105, 106, 7}));
    const TitleGgpoStateHashes::Mismatch mismatch = hashes.Compare(9);
    EXPECT_EQ(mismatch.m_Frame, 7);
    EXPECT_EQ(mismatch.m_Local, 107u);
    EXPECT_EQ(mismatch.m_Peer, 7u);
}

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
    hashes.RecordPeer(PeerReport(0, {1, 2, 3}, 40));
    msg::Report report = hashes.MakeReport(90);
    EXPECT_EQ(report.m_FirstFrame, 41);
    EXPECT_EQ(report.m_Count, 32);
    EXPECT_EQ(report.m_Hashes[0], 1041u);
    EXPECT_EQ(report.m_Acknowledgement, 2);
    // The next report goes on after what the last one carried.
    report = hashes.MakeReport(95);
    EXPECT_EQ(report.m_FirstFrame, 73);
    EXPECT_EQ(report.m_Count, 23);
    hashes.RecordPeer(PeerReport(3, {}, 95));
    EXPECT_EQ(hashes.MakeReport(95).m_Count, 0);
    // An acknowledgement below -1 is ignored; one never moves back.
    hashes.RecordPeer(PeerReport(3, {}, -7));
    EXPECT_EQ(hashes.GetAcknowledgedByPeer(), 95);
}

TEST(TitleGgpoStateHashesTest, FramesOutsideTheWindowAreNotCompared)
{
    TitleGgpoStateHashes hashes;
    for (std::int32_t frame = 0; frame < 300; ++frame) hashes.RecordLocal(frame, 1);
    hashes.RecordPeer(PeerReport(0, {2})); // frame 0 differs but is far behind
    EXPECT_EQ(hashes.Compare(299).m_Frame, -1);
    // The report that skips frames the peer no longer holds moves on.
    const msg::Report report = hashes.MakeReport(299);
    EXPECT_EQ(report.m_FirstFrame, 299 - 128 + 1);
}

// ---- Round trips ----

TEST(TitleGgpoRoundTripTest, AverageOfAcknowledgedRecordsOncePerWindow)
{
    TitleGgpoRoundTrip trip;
    trip.Add(1, 1000);
    trip.Add(1, 1010); // one record per frame
    trip.Add(2, 1016);
    trip.Add(3, 1033);
    trip.Acknowledge(1, 1100);
    trip.Acknowledge(2, 1131);
    trip.Acknowledge(2, 1500); // stamped once
    EXPECT_TRUE(trip.Update(1200, 3));
    EXPECT_EQ(trip.GetAverageMs(), (100 + 115) / 2);
    EXPECT_EQ(trip.GetFrameAdvantage(), 3);
    EXPECT_FALSE(trip.Update(2199, 0));
    EXPECT_TRUE(trip.Update(2200, 0));
}

TEST(TitleGgpoRoundTripTest, NoAcknowledgementGivesMinusOneAndTheListKeeps119)
{
    TitleGgpoRoundTrip trip;
    for (std::int32_t frame = 0; frame < 200; ++frame) trip.Add(frame, 1000 + frame);
    EXPECT_EQ(trip.GetRecords().size(), 119u);
    EXPECT_EQ(trip.GetRecords().front().m_Frame, 81);
    EXPECT_TRUE(trip.Update(5000, 0));
    EXPECT_EQ(trip.GetAverageMs(), -1);
}

} // namespace
} // namespace application
