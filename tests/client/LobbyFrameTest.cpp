#include "middleware/client/lobby/LobbyFrame.h"
#include "middleware/client/lobby/LobbyMessages.h"
#include "middleware/client/lobby/LobbyWireRecords.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::lobby {
namespace {

std::vector<std::uint8_t> LengthField(std::uint32_t length)
{
    return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

// A frame of the given kind and body, its length field computed.
std::vector<std::uint8_t> RawFrame(std::uint16_t kind, const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> frame = LengthField(static_cast<std::uint32_t>(kFrameHeaderBytes + body.size()));
    frame.push_back(static_cast<std::uint8_t>(kind));
    frame.push_back(static_cast<std::uint8_t>(kind >> 8));
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<std::uint8_t>(0x10 + i));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

TEST(LobbyFrameTest, FieldsAreLittleEndianBehindLengthKindAndRequestId)
{
    PeerAddressMessage message;
    message.m_UserId = 0x0110000100000007ull;
    message.m_Found = 1;
    message.m_Address = 0x7F000001;
    message.m_Port = 0x1234;
    const std::vector<std::uint8_t> bytes = EncodeLobbyMessage(message, 0xA1B2C3D4);
    const std::vector<std::uint8_t> expected = {
        21, 0, 0, 0,                                     // length: 6 + 8 + 1 + 4 + 2
        14, 0,                                           // kind
        0xD4, 0xC3, 0xB2, 0xA1,                          // request id
        0x07, 0, 0, 0, 0x01, 0, 0x10, 0x01,              // user id
        1,                                               // found
        0x01, 0, 0, 0x7F,                                // address
        0x34, 0x12};                                     // port
    EXPECT_EQ(bytes, expected);
}

TEST(LobbyFrameTest, EveryMessageReadsBackAsWritten)
{
    SignInAnswerMessage answer;
    answer.m_Answer.fill(0xAB);
    answer.m_PeerPort = 50001;
    answer.m_PersonaName = "Ryo";
    std::string fault;
    const std::vector<std::uint8_t> bytes = EncodeLobbyMessage(answer, 9);
    const std::optional<LobbyFrame> frame = ParseLobbyFrame(bytes, fault);
    ASSERT_TRUE(frame) << fault;
    EXPECT_EQ(frame->m_RequestId, 9u);
    SignInAnswerMessage back;
    ASSERT_TRUE(DecodeLobbyMessage(*frame, back, fault)) << fault;
    EXPECT_EQ(back.m_Answer, answer.m_Answer);
    EXPECT_EQ(back.m_PeerPort, 50001);
    EXPECT_EQ(back.m_PersonaName, "Ryo");

    HelloMessage hello;
    const std::optional<LobbyFrame> helloFrame = ParseLobbyFrame(EncodeLobbyMessage(hello, 0), fault);
    ASSERT_TRUE(helloFrame);
    HelloMessage helloBack;
    helloBack.m_Magic.clear();
    ASSERT_TRUE(DecodeLobbyMessage(*helloFrame, helloBack, fault)) << fault;
    EXPECT_EQ(helloBack.m_Magic, "TARNLOBBY");
    EXPECT_EQ(helloBack.m_Version, kLobbyWireVersion);
}

// The rules' largest answers still fit one frame: every statistic and
// achievement a schema may hold at the longest name, and a hundred rows with
// all their details.
TEST(LobbyFrameTest, TheLargestStatisticsAndRowAnswersFitOneFrame)
{
    StatsAnswerMessage stats;
    for (std::size_t i = 0; i < kMaxSchemaStats; ++i) stats.m_Stats.push_back({std::string(kMaxStatsNameBytes, 's'), 1});
    for (std::size_t i = 0; i < kMaxSchemaAchievements; ++i) {
        stats.m_Achievements.push_back({std::string(kMaxStatsNameBytes, 'a')});
    }
    EXPECT_FALSE(EncodeLobbyMessage(stats, 1).empty());

    EntriesAnswerMessage rows;
    for (std::size_t i = 0; i < kMaxEntryRows; ++i) {
        rows.m_Entries.push_back(
            {i, 1, 2, 3, std::vector<WireDetail>(kMaxEntryDetails), std::string(kMaxPersonaBytes, 'n')});
    }
    const std::vector<std::uint8_t> bytes = EncodeLobbyMessage(rows, 1);
    ASSERT_FALSE(bytes.empty());
    std::string fault;
    const std::optional<LobbyFrame> frame = ParseLobbyFrame(bytes, fault);
    ASSERT_TRUE(frame) << fault;
    EntriesAnswerMessage back;
    ASSERT_TRUE(DecodeLobbyMessage(*frame, back, fault)) << fault;
    EXPECT_EQ(back.m_Entries.size(), kMaxEntryRows);
    EXPECT_EQ(FromWireEntry(back.m_Entries[7]).m_User, 7u);
}

TEST(LobbyFrameTest, FileChunksCarryAFileInOrderAndRefuseWhatBreaksIt)
{
    std::vector<std::uint8_t> file(130000);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 13);
    const std::vector<std::vector<std::uint8_t>> frames = EncodeFileChunks(file, 5);
    ASSERT_EQ(frames.size(), 3u); // 60,000 + 60,000 + 10,000
    std::vector<FileChunkMessage> chunks;
    for (const std::vector<std::uint8_t>& bytes : frames) {
        std::string fault;
        const std::optional<LobbyFrame> frame = ParseLobbyFrame(bytes, fault);
        ASSERT_TRUE(frame && frame->m_RequestId == 5u) << fault;
        ASSERT_TRUE(DecodeLobbyMessage(*frame, chunks.emplace_back(), fault)) << fault;
    }
    EXPECT_TRUE(EncodeFileChunks({}, 5).empty());

    struct Case {
        const char* m_Name;
        std::size_t m_Expected;        // the collector's limit
        std::vector<std::size_t> m_Order;
        bool m_FlgGood;
        bool m_FlgOverLimit;
    };
    const Case cases[] = {
        {"in order", file.size(), {0, 1, 2}, true, false},
        {"out of order", file.size(), {0, 2}, false, false},
        {"a chunk twice", file.size(), {0, 0}, false, false},
        {"more than expected", 100000, {0, 1}, false, true},
        {"more than a shared file may hold", kMaxSharedFileBytes, {0, 1, 2}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        FileChunkCollector collector(c.m_Expected);
        std::string fault;
        bool good = true;
        for (const std::size_t index : c.m_Order) good = collector.Add(chunks[index], fault) && good;
        EXPECT_EQ(good, c.m_FlgGood) << fault;
        EXPECT_EQ(collector.IsGood(), c.m_FlgGood);
        EXPECT_EQ(collector.IsOverLimit(), c.m_FlgOverLimit);
        if (c.m_FlgGood && c.m_Order.size() == 3) {
            EXPECT_EQ(collector.TakeBytes(), file);
        }
        if (!c.m_FlgGood) {
            EXPECT_EQ(collector.GetSize(), 0u);
        }
    }
    // Beyond 1 MiB without a size given ahead.
    FileChunkCollector unbounded;
    std::string fault;
    FileChunkMessage big;
    big.m_Bytes.assign(kMaxWireChunkBytes, 'x');
    bool good = true;
    for (std::uint32_t offset = 0; good; offset += static_cast<std::uint32_t>(kMaxWireChunkBytes)) {
        big.m_Offset = offset;
        good = unbounded.Add(big, fault);
    }
    EXPECT_TRUE(unbounded.IsOverLimit());
    EXPECT_EQ(fault, "a file above 1048576 bytes");
}

struct BadFrameCase {
    const char* m_Name;
    std::vector<std::uint8_t> m_Bytes;
    const char* m_Fault; // a part of the fault's text
};

// Each frame is wrong in one way; the parse or the decode names the fault.
TEST(LobbyFrameTest, BadFramesAreRefusedWithTheirFault)
{
    std::vector<std::uint8_t> shortString = RawFrame(static_cast<std::uint16_t>(LobbyKind::SignedOut),
                                                     {1, 0, 10, 0, 'a', 'b'});
    std::vector<std::uint8_t> longPersona = {0};
    const std::vector<BadFrameCase> cases = {
        {"no length", {1, 2, 3}, "has no length"},
        {"length 5", LengthField(5), "outside 6..65536"},
        {"length 65,537", LengthField(65537), "outside 6..65536"},
        {"length beyond the bytes", [] {
             std::vector<std::uint8_t> bytes = RawFrame(11, {1, 2, 3, 4, 5, 6, 7, 8});
             bytes.pop_back();
             return bytes;
         }(), "frame length 14 for 13 bytes"},
        {"string overruns", shortString, "overruns the frame"},
        {"field missing", RawFrame(static_cast<std::uint16_t>(LobbyKind::Ping), {1, 2, 3}), "a u64"},
        {"bytes after the last field",
         RawFrame(static_cast<std::uint16_t>(LobbyKind::Ping), {1, 2, 3, 4, 5, 6, 7, 8, 9}),
         "1 bytes after the last field"},
        {"unknown kind", RawFrame(0x7777, {}), "unknown kind 30583"},
        {"magic too long", RawFrame(static_cast<std::uint16_t>(LobbyKind::Hello),
                                    {10, 0, 'T', 'A', 'R', 'N', 'L', 'O', 'B', 'B', 'Y', 'Y', 1, 0}),
         "magic of 10 bytes is longer than 9"},
        {"salt cut", RawFrame(static_cast<std::uint16_t>(LobbyKind::RegisterSalt), std::vector<std::uint8_t>(15, 1)),
         "bytes of 16 bytes"},
    };
    for (const BadFrameCase& badCase : cases) {
        SCOPED_TRACE(badCase.m_Name);
        std::string fault;
        const std::optional<LobbyFrame> frame = ParseLobbyFrame(badCase.m_Bytes, fault);
        if (frame) {
            EXPECT_FALSE(CheckLobbyFrame(*frame, fault));
        }
        EXPECT_NE(fault.find(badCase.m_Fault), std::string::npos) << fault;
    }
}

TEST(LobbyFrameTest, AFrameOfTheWrongKindIsNotDecodedAsAnother)
{
    std::string fault;
    const std::optional<LobbyFrame> frame = ParseLobbyFrame(EncodeLobbyMessage(PingMessage{42}, 1), fault);
    ASSERT_TRUE(frame);
    PongMessage pong;
    EXPECT_FALSE(DecodeLobbyMessage(*frame, pong, fault));
    EXPECT_EQ(fault, "kind 11 where 12 was expected");
}

TEST(LobbyFrameTest, TheLongestBodyFitsAndOneMoreByteDoesNot)
{
    LobbyFrameWriter writer;
    writer.Bytes(std::vector<std::uint8_t>(kMaxFrameBody, 7));
    const std::vector<std::uint8_t> frame = writer.Finish(11, 0);
    EXPECT_EQ(frame.size(), kFrameLengthBytes + kMaxFrameLength);
    writer.U8(1);
    EXPECT_TRUE(writer.Finish(11, 0).empty());
}

struct Element {
    std::uint64_t m_Id = 0;
    template <class Io>
    void Fields(Io& io)
    {
        io.U64(m_Id);
    }
};

TEST(LobbyFrameTest, ListCountsAreCheckedBeforeTheListGrows)
{
    const auto read = [](const std::vector<std::uint8_t>& body, std::string& fault) {
        LobbyFrameReader reader(body);
        wire_detail::FieldReader fields(reader);
        std::vector<Element> elements;
        fields.List(elements, 9, 8, "members");
        reader.Finish();
        fault = reader.GetFault();
        return elements.size();
    };
    std::string fault;
    EXPECT_EQ(read({10, 0}, fault), 0u);
    EXPECT_EQ(fault, "members count 10 is above 9");
    EXPECT_EQ(read({2, 0, 1, 0, 0, 0, 0, 0, 0, 0}, fault), 0u);
    EXPECT_EQ(fault, "members count 2 overruns the frame");
    EXPECT_EQ(read({1, 0, 1, 0, 0, 0, 0, 0, 0, 0}, fault), 1u);
    EXPECT_EQ(fault, "");
}

TEST(LobbyFrameTest, TheSplitterCutsAStreamArrivingInPiecesIntoFrames)
{
    std::vector<std::uint8_t> stream;
    for (std::uint64_t stamp = 1; stamp <= 3; ++stamp) {
        const std::vector<std::uint8_t> frame =
            EncodeLobbyMessage(PingMessage{stamp}, static_cast<std::uint32_t>(stamp));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    LobbyFrameSplitter splitter;
    std::vector<std::uint32_t> ids;
    for (std::size_t at = 0; at < stream.size(); at += 5) {
        splitter.Append(std::span(stream).subspan(at, std::min<std::size_t>(5, stream.size() - at)));
        LobbyFrame frame;
        while (splitter.Next(frame)) ids.push_back(frame.m_RequestId);
    }
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(splitter.GetBufferedBytes(), 0u);
    EXPECT_TRUE(splitter.IsGood());
}

TEST(LobbyFrameTest, TheSplitterStopsAtALengthOutOfRange)
{
    for (const std::uint32_t length : {0u, 5u, 65537u, 0xFFFFFFFFu}) {
        LobbyFrameSplitter splitter;
        splitter.Append(LengthField(length));
        LobbyFrame frame;
        EXPECT_FALSE(splitter.Next(frame));
        EXPECT_FALSE(splitter.IsGood()) << length;
        EXPECT_NE(splitter.GetFault().find("outside 6..65536"), std::string::npos);
    }
}

} // namespace
} // namespace middleware::client::lobby
