/*
 * A hand-written peer sends raw datagrams to stack A, and the tests compare A's answers byte for
 * byte, along with the socket's expected sequence and queue use. Most go through Exchange, which
 * carries one datagram through a single poll and collects the answer. A connection request usually
 * comes first, because it sets the sequence that the following packets are measured against.
 * Socket fields are read under the socket's own lock. The last test works in the other direction
 * and drives resending with the manual clock.
 */
#include "OskTestStacks.h"

namespace application::test {
namespace {

constexpr std::uint32_t kAck = OskControlPacket::kFlagAck;
constexpr std::uint32_t kRequest = OskControlPacket::kFlagConnectionRequest;

// Overwrites one header field in little-endian order, so 0x6001 at offset 12 becomes 01 60 00 00.
// The offset must leave four bytes inside the packet.
void SetWord(Bytes& packet, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) packet[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Stack A with a socket accepted towards the hand-written peer, whose
// session A's client has accepted.
class OskControlPacketTest : public OskStacksTest {
protected:
    void SetUp() override
    {
        m_Socket = &m_A.OpenSocket(m_Raw.Id(), false);
    }

    // The peer sends, A polls, and the peer reads what A answered.
    std::vector<Bytes> Exchange(const Bytes& datagram)
    {
        // The datagram has to be under way before the single poll, which both takes it in and
        // sends the answer that Receive then collects.
        m_Raw.Send(m_A.Id(), datagram);
        m_A.AcceptSession(m_Raw.Id());
        m_A.Poll();
        return m_Raw.Receive();
    }

    std::uint32_t ExpectedSequence()
    {
        // The lock is released on return. Callers must not already hold it, since std::mutex
        // cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(m_Socket->m_Lock);
        return m_Socket->m_ExpectedRecvSequence;
    }

    std::uint32_t RecvQueueUsed()
    {
        std::lock_guard<std::mutex> lock(m_Socket->m_Lock);
        return m_Socket->m_RecvQueue.GetUsed();
    }

    // Set in SetUp from a reference that the stack returns; the fixture does not delete it.
    OskSocket* m_Socket = nullptr;
};

TEST_F(OskControlPacketTest, ReplyToAConnectionRequestHasItsGoldenBytesAndResetsTheExpectedSequence)
{
    const std::vector<Bytes> answers = Exchange(MakeControlPacket(0x11223344u, 0, kRequest));
    // After the magic come sequence 0, the peer's sequence as the acknowledgement, payload length
    // 0, and a word holding header length 24 (0x18) with the flag bits above it.
    const Bytes golden = {'O', 'S', 'K', 'B', 0x00, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11,
                          0x00, 0x00, 0x00, 0x00, 0x18, 0x00, 0x80, 0x04, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(answers, std::vector<Bytes>{golden});
    // The expectation becomes the request's own sequence, not the one after it, so the first data
    // packet reuses that number.
    EXPECT_EQ(ExpectedSequence(), 0x11223344u);
    EXPECT_TRUE(m_Log.Contains("> OSK: ---- oskSockSendInternal(s[" + std::to_string(m_Raw.Id()) +
                               "]): ReplyConnectionRequest to " + std::to_string(m_Raw.Id())));
}

TEST_F(OskControlPacketTest, AnswerToAReplyHasItsGoldenBytesAndFollowsTheWatchGameFlag)
{
    // The peer's two numbers come back swapped: it sent sequence 10 with acknowledgement 5 and
    // gets sequence 5 with acknowledgement 10.
    const Bytes golden = {'O', 'S', 'K', 'B', 0x05, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x18, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (const bool watch : {false, true}) {
        SCOPED_TRACE(watch);
        // Starting from 77 makes the outcomes distinguishable: the reply either moves the
        // expectation to 10 or leaves it alone.
        Exchange(MakeControlPacket(77, 0, kRequest)); // expected 77
        m_A.Context().SetWatchGameRequested(watch);
        m_Log.Clear();
        EXPECT_EQ(Exchange(MakeControlPacket(10, 5, kRequest | kAck)), std::vector<Bytes>{golden});
        EXPECT_EQ(ExpectedSequence(), watch ? 77u : 10u);
        EXPECT_EQ(m_Log.Contains("> OSK: ---- ReplyConnectionRequestReply seq(5),ack(10)\n"), watch);
        EXPECT_TRUE(m_Log.Contains("]): ReplyConnectionRequestReply to " + std::to_string(m_Raw.Id())));
    }
}

TEST_F(OskControlPacketTest, DataPacketsAreTakenOnlyInTheirTurn)
{
    struct Case {
        const char* m_Name;
        int m_Offset; // from the expected sequence
        bool m_FlgQueued;
        bool m_FlgAcknowledged;
    };
    const Case cases[] = {
        {"expected", 0, true, true},
        {"one above", 1, false, false},
        {"one below", -1, false, true},
    };
    const std::uint32_t expected = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        // Puts the expectation back to 500, which the accepted packet of the first case has moved
        // to 501.
        Exchange(MakeControlPacket(expected, 0, kRequest));
        // The cast makes -1 wrap around in unsigned arithmetic, so 500 gives 499.
        const std::uint32_t sequence = expected + static_cast<std::uint32_t>(c.m_Offset);
        const Bytes payload = MakeBytes(30, 7);
        const std::vector<Bytes> answers = Exchange(MakeControlPacket(sequence, 0, 0, payload));
        // The acknowledgement names the packet's own sequence. A repeated 499 is therefore
        // answered with 499 although 500 is expected, while 501 gets no answer.
        const auto ack = OskControlPacket::Write(0, sequence, kAck);
        EXPECT_EQ(answers, c.m_FlgAcknowledged ? std::vector<Bytes>{Bytes(ack.begin(), ack.end())}
                                               : std::vector<Bytes>{});
        EXPECT_EQ(ExpectedSequence(), c.m_FlgQueued ? expected + 1 : expected);
        EXPECT_EQ(m_A.ReceiveAll(*m_Socket), c.m_FlgQueued ? std::vector<Bytes>{payload} : std::vector<Bytes>{});
    }
}

TEST_F(OskControlPacketTest, PeersFlagBitsAreCopiedIntoTheReceiveRecord)
{
    Exchange(MakeControlPacket(3, 0, kRequest));
    Exchange(MakeControlPacket(3, 0, 1u << 21 | 1u << 27, MakeBytes(2, 1)));
    std::lock_guard<std::mutex> lock(m_Socket->m_Lock);
    OskSocketQueue::Record record;
    ASSERT_TRUE(m_Socket->m_RecvQueue.ReadRecord(0, record));
    // The flags land 21 bits lower in the record: bit 21 becomes bit 0 and bit 27 becomes bit 6,
    // together 0x41.
    EXPECT_EQ(record.m_Flags, 0x41u);
    // The record keeps the 24-byte header in front of the 2 payload bytes, whereas ReceiveAll
    // hands out the payload alone.
    EXPECT_EQ(record.m_Length, 26u);
}

TEST_F(OskControlPacketTest, InOrderPacketThatDoesNotFitIsNeitherCountedNorAcknowledged)
{
    Exchange(MakeControlPacket(1, 0, kRequest));
    // These two datagrams lack the magic, so they fill the queue as raw data without moving the
    // expected sequence.
    m_Raw.Send(m_A.Id(), MakeBytes(12000, 1));
    Exchange(MakeBytes(12000, 2));
    // Each record costs 12 bytes on top of its datagram: 2 * (12 + 12000) = 24024.
    ASSERT_EQ(RecvQueueUsed(), 24024u);
    // 553 bytes are free: a 544-byte packet passes the batch check but its record does not fit.
    EXPECT_EQ(Exchange(MakeControlPacket(1, 0, 0, MakeBytes(520, 3))), std::vector<Bytes>{});
    // The record would need 12 + 24 + 520 = 556 bytes. As the expectation stays at 1, the same
    // packet sent again would still be in turn.
    EXPECT_EQ(ExpectedSequence(), 1u);
    EXPECT_EQ(RecvQueueUsed(), 24024u);
}

TEST_F(OskControlPacketTest, MalformedControlPacketsAreDroppedWithOneLine)
{
    struct Case {
        const char* m_Name;
        Bytes m_Datagram;
        const char* m_Reason;
    };
    Bytes headerLength = MakeControlPacket(9, 0, 0, MakeBytes(4, 1));
    SetWord(headerLength, 16, 20);
    Bytes tooLong = MakeControlPacket(9, 0, 0, MakeBytes(8, 1));
    // One above the limit. The datagram really carries 8 payload bytes, so the expected reason
    // also shows that the limit is checked before the length comparison.
    SetWord(tooLong, 12, 0x6001);
    Bytes longer = MakeControlPacket(9, 0, 0, MakeBytes(10, 1));
    SetWord(longer, 12, 9);
    Bytes shorter = MakeControlPacket(9, 0, 0, MakeBytes(10, 1));
    SetWord(shorter, 12, 11);
    // Dropping the last byte of a bare 24-byte header leaves 23, the longest datagram that is
    // still too short.
    Bytes headerOnly = MakeControlPacket(9, 0, 0);
    headerOnly.pop_back();
    const Case cases[] = {
        {"magic only", Bytes{'O', 'S', 'K', 'B'}, "shorter than its header"},
        {"23 bytes", headerOnly, "shorter than its header"},
        {"header length 20", headerLength, "header length is not 24"},
        {"payload above 0x6000", tooLong, "payload length above 0x6000"},
        {"datagram longer than header says", longer, "payload length differs from the datagram"},
        {"datagram shorter than header says", shorter, "payload length differs from the datagram"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        // Makes 9 the expected sequence, the number the packets built above carry, so their turn
        // cannot be the reason for a drop.
        Exchange(MakeControlPacket(9, 0, kRequest));
        m_Log.Clear();
        EXPECT_EQ(Exchange(c.m_Datagram), std::vector<Bytes>{}) << "not acknowledged";
        EXPECT_EQ(RecvQueueUsed(), 0u);
        EXPECT_EQ(ExpectedSequence(), 9u);
        std::size_t lines = 0;
        for (const std::string& line : m_Log.GetLines()) {
            if (line.find("dropped a control packet") != std::string::npos) {
                ++lines;
                EXPECT_NE(line.find(c.m_Reason), std::string::npos) << line;
            }
        }
        EXPECT_EQ(lines, 1u);
    }
}

// Two bytes cannot hold the four-byte magic, so they reach the reader unchanged instead of being
// dropped as a short control packet.
TEST_F(OskControlPacketTest, ShortDatagramWithoutTheMagicIsRawData)
{
    Exchange(Bytes{'O', 'S'});
    EXPECT_EQ(m_A.ReceiveAll(*m_Socket), (std::vector<Bytes>{Bytes{'O', 'S'}}));
}

} // namespace
} // namespace application::test

namespace application::test {
namespace {

// Records that await an acknowledgement (none of the program's own sends
// do) go again after 1000 ms and leave on their acknowledgement.
TEST_F(OskControlPacketTest, AwaitingRecordIsSentAgainAfterASecondAndLeavesOnItsAcknowledgement)
{
    Exchange(MakeControlPacket(1, 0, kRequest)); // opens the session both ways
    const Bytes packet = MakeControlPacket(42, 0, 0, MakeBytes(6, 1));
    {
        // The inner block gives the lock back before the polls that follow.
        std::lock_guard<std::mutex> lock(m_Socket->m_Lock);
        ASSERT_TRUE(m_Socket->m_SendQueue.Append(packet, OskSocketQueue::kFlagAwaitingAck, 0));
    }
    m_A.Poll();
    EXPECT_EQ(m_Raw.Receive(), std::vector<Bytes>{packet}) << "the first hand-over";
    // Together with the later 1 ms this tests both sides of the limit: nothing at 999 ms, a resend
    // at exactly 1000 ms.
    m_Clock.AdvanceMs(999);
    m_A.Poll();
    EXPECT_TRUE(m_Raw.Receive().empty());
    m_Clock.AdvanceMs(1);
    m_A.Poll();
    EXPECT_EQ(m_Raw.Receive(), std::vector<Bytes>{packet}) << "again after 1000 ms";
    // Sending does not remove the record: 12 + 24 + 6 = 42 bytes stay queued until the
    // acknowledgement arrives.
    EXPECT_EQ(m_Socket->ReadSendQueueUsed(), 12u + packet.size());

    Exchange(MakeControlPacket(0, 41, kAck));
    EXPECT_EQ(m_Socket->ReadSendQueueUsed(), 12u + packet.size()) << "another sequence's acknowledgement";
    Exchange(MakeControlPacket(0, 42, kAck));
    EXPECT_EQ(m_Socket->ReadSendQueueUsed(), 0u);
}

} // namespace
} // namespace application::test
