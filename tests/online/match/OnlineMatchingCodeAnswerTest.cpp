// Message 33 answers two requests of the room's peer: a code message (32)
// and a sync-history acknowledgement (28), each with the code the request
// carried. The two share the answer's one waiting place per target (a
// newer answer takes the place of one not yet sent), and the asking side
// takes a 33 for its round trip whichever request it answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/OnlineMessageHeader.h"
#include "app/onlinebase/OnlineWireBytes.h"
#include "tarn_test/HubLayerRoom.h"
#include "tarn_test/OnlineMessageBytes.h"

namespace application {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace online_wire;

constexpr std::size_t kPayload = OnlineMessageHeader::kSize;
constexpr std::uint8_t kCode = 32;
constexpr std::uint8_t kAck = 28;
constexpr std::uint8_t kCodeAnswer = 33;
// Where each request carries its code, and where the answer does.
constexpr std::size_t kCodeAt = kPayload + 2;
constexpr std::size_t kAckCodeAt = kPayload + 46;
constexpr std::size_t kAnswerCodeAt = kPayload + 2;
// Frames enough for the send queue's pause after each message.
constexpr int kDrainFrames = 4 * (OnlineMatchingMessageState::kSendPauseFrames + 1);

class CodeAnswerTest : public ::testing::Test {
protected:
    // Two members of a player match; the layer is member 0, the socket's
    // peer member 1.
    tarn_test::HubLayerRoom m_Room{2, 0, 1, 1};

    OnlineMatchingImpl& Layer() { return m_Room.Layer(); }

    void RunSync() { Layer().GameSyncForTesting().m_State = OnlineMatchingGameSync::kRunning; }

    // A request of `type` from the peer carrying `code`.
    Bytes Request(std::uint8_t type, std::uint16_t code)
    {
        Bytes bytes = tarn_test::OnlineMessageBytes(type, 0, m_Room.Id(1), m_Room.Id(0));
        WriteU16(bytes, kPayload, type);
        WriteU16(bytes, type == kAck ? kAckCodeAt : kCodeAt, code);
        return bytes;
    }

    void Deliver(const Bytes& bytes)
    {
        Layer().OnOskMatchRecvData(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }

    // The codes of the 33s that left for the peer within the drain's frames.
    std::vector<int> DrainAnswers()
    {
        for (int frame = 0; frame < kDrainFrames; ++frame) m_Room.Frame();
        std::vector<int> codes;
        for (const auto& sent : m_Room.Session().m_Sent) {
            if (sent.m_Bytes.size() <= kAnswerCodeAt + 1) continue;
            if (sent.m_Bytes[OnlineMessageHeader::kTypeOffset] != kCodeAnswer) continue;
            EXPECT_EQ(sent.m_Target, m_Room.Id(1));
            OnlineMessageHeader header;
            OnlineMessageHeader::Read(sent.m_Bytes, header);
            EXPECT_EQ(header.m_Sender, m_Room.Id(0));
            EXPECT_EQ(header.m_Receiver, m_Room.Id(1));
            codes.push_back(ReadU16(sent.m_Bytes, kAnswerCodeAt));
        }
        m_Room.Session().m_Sent.clear();
        return codes;
    }
};

TEST_F(CodeAnswerTest, BothRequestsAreAnsweredBy33WithTheirCode)
{
    struct Case {
        const char* m_Name;
        bool m_FlgSyncRunning;
        std::vector<std::pair<std::uint8_t, std::uint16_t>> m_Requests;
        // The requests answered before the next is delivered.
        bool m_FlgDrainEach;
        std::vector<int> m_Answers;
    };
    const std::vector<Case> cases = {
        {"a code message", false, {{kCode, 0x1234}}, true, {0x1234}},
        {"an acknowledgement in the game sync", true, {{kAck, 0x0BEE}}, true, {0x0BEE}},
        {"an acknowledgement outside the game sync", false, {{kAck, 0x0BEE}}, true, {}},
        {"a code, then an acknowledgement, each sent", true, {{kCode, 7}, {kAck, 8}}, true, {7, 8}},
        {"an acknowledgement, then a code, each sent", true, {{kAck, 8}, {kCode, 7}}, true, {8, 7}},
        // One answer waits per target: the newer takes the older's place.
        {"a code and an acknowledgement before a send", true, {{kCode, 7}, {kAck, 8}}, false, {8}},
        {"an acknowledgement and a code before a send", true, {{kAck, 8}, {kCode, 7}}, false, {7}},
        {"many codes before a send", false, {{kCode, 1}, {kCode, 2}, {kCode, 3}}, false, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        Layer().GameSyncForTesting().m_State =
            c.m_FlgSyncRunning ? OnlineMatchingGameSync::kRunning : OnlineMatchingGameSync::kIdle;
        std::vector<int> answers;
        for (const auto& [type, code] : c.m_Requests) {
            Deliver(Request(type, code));
            if (!c.m_FlgDrainEach) continue;
            const std::vector<int> drained = DrainAnswers();
            answers.insert(answers.end(), drained.begin(), drained.end());
        }
        const std::vector<int> drained = DrainAnswers();
        answers.insert(answers.end(), drained.begin(), drained.end());
        EXPECT_EQ(answers, c.m_Answers);
        EXPECT_TRUE(Layer().PeerForTesting().m_SendQueue.Empty());
    }
}

// The asking side times its round trip by the 33 that carries its last
// round trip's number, whichever of its requests the peer answered with it.
TEST_F(CodeAnswerTest, A33WithTheLastRoundTripsNumberEndsTheRoundTrip)
{
    RunSync();
    OnlineMatchingGameSync& sync = Layer().GameSyncForTesting();
    sync.m_LastRoundTripNo = 9;
    sync.m_RoundTripStartMs = 1000;
    sync.m_LastRoundTripMs = 0;
    m_Room.Clock().AdvanceMs(1040);
    Deliver(Request(kCodeAnswer, 8));
    EXPECT_EQ(sync.m_LastRoundTripMs, 0) << "another round trip's answer";
    Deliver(Request(kCodeAnswer, 9));
    EXPECT_EQ(sync.m_LastRoundTripMs, 40);
    // A 33 is an answer: nothing goes back for it.
    EXPECT_EQ(DrainAnswers(), std::vector<int>{});
    EXPECT_TRUE(m_Room.Session().m_Sent.empty());
}

} // namespace
} // namespace application
