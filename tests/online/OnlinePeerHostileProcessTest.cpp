// A battle program against a hostile one: two online_peer programs play the
// bundled demo battle in a ranked room of tarn_lobby, their peer traffic
// through a lossy relay, as the battle suite's pairs do; the joiner (B) is
// hostile and, for three seconds of its match, floods the owner (A) with what
// a hostile peer sends (OnlinePeerHostile.h): rollback inputs and state-hash
// reports whose frames lie near INT32_MAX or far beyond the match, a
// mismatch named at a frame near INT32_MAX, hundreds of round-trip probes,
// sync-history acknowledgements and requests and code messages (about twice
// what A's transport takes in the time), and lobby chat entries. A keeps playing through it, keeps comparing the state
// hashes, holds no more queued after the flood than before its end, and
// still finds the state change B makes after the flood at its frame.

#include "RelayedProgramPair.h"
#include "RoomPeerPrograms.h"

#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/TemporaryFolder.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application {
namespace {

using namespace std::chrono_literals;

constexpr int kExitFault = 3;
// B floods from this frame of its match for 180 frames.
constexpr int kFloodFrom = 150;
// B changes side 0's health whenever it simulates this frame, after the
// flood: both find the state of the next frame different.
constexpr int kDivergeFrame = 599;
// A says its queues every this many confirmed frames.
constexpr int kQueuesEvery = 30;
// A frame count the match never reaches before the state change ends it.
constexpr int kFrames = 1200;
// What waits in A's send queues after the flood: its answers to B's asking
// wait one per kind and target (the echo 31, the values 27, the code answer
// 33 and the game-sync answer 26; on the lobby chat the member record 35
// beside A's own entries); and the rings' bound.
constexpr int kAnswerKinds = 4;
constexpr int kRecordLimit = 256;
constexpr int kReceiveLimit = 64;
// Bounds for what a sanitizer build on a busy machine may take (as the
// battle suite's): the programs' boot and sign-in, and a match played well
// below 60 frames a second.
constexpr auto kStartBound = 180s;
constexpr auto kMatchBound = 600s;
constexpr auto kEndBound = 120s;

struct HostileLobby {
    room_programs::LobbyProgram m_Lobby;
    std::array<tarn_test::TemporaryFolder, 2> m_Homes;
};

std::vector<std::string> ProgramArguments(const HostileLobby& lobby, int client, std::uint16_t ownRelayPort,
                                   const std::string& hashFile)
{
    std::vector<std::string> arguments = {
        TARN_ONLINE_PEER, "--mode", "battle", "--client", std::to_string(client), "--lobby", lobby.m_Lobby.Address(),
        "--home", lobby.m_Homes[static_cast<std::size_t>(client)].Path().string(), "--name",
        client == 0 ? "Alice" : "Mallory", "--relay-port", std::to_string(ownRelayPort), "--frames",
        std::to_string(kFrames), "--words", TARN_DEMO_WORDS, "--hashes", hashFile};
    const std::vector<std::string> side =
        client == 0 ? std::vector<std::string>{"--say-queues-every", std::to_string(kQueuesEvery)}
                    : std::vector<std::string>{"--hostile-from", std::to_string(kFloodFrom), "--diverge-frame",
                                               std::to_string(kDivergeFrame)};
    arguments.insert(arguments.end(), side.begin(), side.end());
    return arguments;
}

// A (client 0, creating the room) and the hostile B (client 1, joining),
// 50 ms each way with 10 ms jitter and 3 % loss.
class HostilePair final : private HostileLobby, public RelayedProgramPair {
public:
    HostilePair()
        : RelayedProgramPair("hostile", {.m_DelayMs = 50, .m_JitterMs = 10, .m_LossPercent = 3, .m_Seed = 13},
                             [this](int client, std::uint16_t, std::uint16_t ownRelayPort,
                                    const std::string& hashFile) {
                                 return ProgramArguments(*this, client, ownRelayPort, hashFile);
                             })
    {
    }
};

// B's "flood sent" line.
struct Flood {
    int m_Probes = -1;
    int m_Acks = -1;
    int m_Requests = -1;
    int m_Codes = -1;
    int m_Chats = -1;
    int m_Inputs = -1;
    int m_Reports = -1;
    int m_Held = -1;
    int m_Through = -1;
};

std::optional<Flood> ReadFlood(const std::string& line)
{
    Flood flood;
    const int read =
        std::sscanf(line.c_str(), "flood sent probes=%d acks=%d requests=%d codes=%d chats=%d inputs=%d reports=%d "
                                  "held=%d through=%d",
                    &flood.m_Probes, &flood.m_Acks, &flood.m_Requests, &flood.m_Codes, &flood.m_Chats,
                    &flood.m_Inputs, &flood.m_Reports, &flood.m_Held, &flood.m_Through);
    return read == 9 ? std::optional<Flood>(flood) : std::nullopt;
}

// One of A's "queues" lines.
struct Queues {
    int m_Confirmed = -1;
    int m_Compared = -1;
    int m_Next = -1;
    int m_Peer = -1;
    int m_PeerRing = -1;
    int m_Chat = -1;
    int m_ChatRing = -1;
    int m_Received = -1;
    long m_Backlog = -1;
    std::string m_Line;
};

std::vector<Queues> ReadQueues(const std::vector<std::string>& lines)
{
    std::vector<Queues> all;
    for (const std::string& line : lines) {
        Queues q;
        q.m_Line = line;
        if (std::sscanf(line.c_str(), "queues confirmed=%d compared=%d next=%d peer=%d/%d chat=%d/%d received=%d "
                                      "backlog=%ld",
                        &q.m_Confirmed, &q.m_Compared, &q.m_Next, &q.m_Peer, &q.m_PeerRing, &q.m_Chat, &q.m_ChatRing,
                        &q.m_Received, &q.m_Backlog) == 9) {
            all.push_back(q);
        }
    }
    return all;
}

TEST(OnlinePeerHostileProcessTest, AFloodOfHostileMessagesLeavesThePeerPlayingComparingAndFlat)
{
    HostilePair pair;
    ASSERT_TRUE(pair.Begin());

    // B floods and says what it sent; then its state change ends the match.
    std::vector<std::string> hostileLines;
    ASSERT_TRUE(pair[1].ReadLineStartingWith("match waited=", kStartBound, &hostileLines))
        << testing::PrintToString(hostileLines);
    const std::optional<std::string> sent = pair[1].ReadLineStartingWith("flood sent ", kMatchBound, &hostileLines);
    ASSERT_TRUE(sent) << testing::PrintToString(hostileLines);
    const std::optional<Flood> flood = ReadFlood(*sent);
    ASSERT_TRUE(flood) << *sent;
    EXPECT_GE(flood->m_Probes, 600) << "more probes than the queues' records: " << *sent;
    EXPECT_GE(flood->m_Acks, 150) << *sent;
    EXPECT_GE(flood->m_Requests, 150) << *sent;
    EXPECT_GE(flood->m_Codes, 150) << *sent;
    EXPECT_GE(flood->m_Chats, 600) << *sent;
    EXPECT_GE(flood->m_Inputs, 60) << *sent;
    EXPECT_GE(flood->m_Reports, 60) << *sent;
    EXPECT_LT(flood->m_Through, kDivergeFrame) << *sent;

    // A plays on to the changed frame and finds it, as it would without the
    // flood: its desync check is still on.
    std::vector<std::string> lines;
    const std::optional<std::string> fault = pair[0].ReadLineStartingWith("fault ", kMatchBound, &lines);
    ASSERT_TRUE(fault) << testing::PrintToString(lines);
    EXPECT_NE(fault->find("mismatch=" + std::to_string(kDivergeFrame + 1)), std::string::npos) << *fault;
    EXPECT_NE(fault->find(" differs=fighter 0"), std::string::npos) << *fault;
    for (const std::string& line : lines) EXPECT_NE(line.rfind("error", 0), 0u) << line;

    // Every queue stayed within its bound, the flood's answers included.
    const std::vector<Queues> queues = ReadQueues(lines);
    ASSERT_FALSE(queues.empty()) << testing::PrintToString(lines);
    std::printf("B: %s\nA: %s\n", sent->c_str(), fault->c_str());
    for (const Queues& q : queues) std::printf("A: %s\n", q.m_Line.c_str());
    for (const Queues& q : queues) {
        EXPECT_LE(q.m_Peer, q.m_PeerRing) << q.m_Line;
        EXPECT_LE(q.m_PeerRing, kRecordLimit) << q.m_Line;
        EXPECT_LE(q.m_Chat, q.m_ChatRing) << q.m_Line;
        EXPECT_LE(q.m_ChatRing, kRecordLimit) << q.m_Line;
        EXPECT_LE(q.m_Received, kReceiveLimit) << q.m_Line;
    }
    // The lines after the flood: A compared a frame B hashed after its last
    // flood frame, and B's reports travel in order with the flood, so A had
    // taken all of the flood. From there on nothing grows, the answers wait
    // one per kind, and the comparison goes on.
    std::vector<Queues> after;
    for (const Queues& q : queues) {
        if (q.m_Next > flood->m_Through) after.push_back(q);
    }
    ASSERT_GE(after.size(), 2u) << testing::PrintToString(lines);
    const Queues& first = after.front();
    const Queues& last = after.back();
    for (const Queues& q : after) {
        EXPECT_LE(q.m_Peer, kAnswerKinds) << q.m_Line;
        EXPECT_LE(q.m_Chat, kAnswerKinds) << q.m_Line;
        EXPECT_EQ(q.m_PeerRing, first.m_PeerRing) << q.m_Line;
        EXPECT_EQ(q.m_ChatRing, first.m_ChatRing) << q.m_Line;
        EXPECT_LE(q.m_Received, first.m_Received) << q.m_Line;
    }
    EXPECT_LE(last.m_Backlog, first.m_Backlog) << last.m_Line;
    EXPECT_GT(last.m_Compared, first.m_Compared) << "the hash comparison went on: " << last.m_Line;
    EXPECT_GT(last.m_Next, first.m_Next) << last.m_Line;

    const std::optional<std::string> hostileFault = pair[1].ReadLineStartingWith("fault ", kMatchBound, &hostileLines);
    ASSERT_TRUE(hostileFault) << testing::PrintToString(hostileLines);
    EXPECT_NE(hostileFault->find("mismatch=" + std::to_string(kDivergeFrame + 1)), std::string::npos)
        << *hostileFault;
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(pair[i].Wait(kEndBound), std::optional<int>(kExitFault)) << i;

    // Both sides confirmed the same states up to the change.
    const std::vector<std::string> hashesA = pair.ReadHashes(0);
    const std::vector<std::string> hashesB = pair.ReadHashes(1);
    ASSERT_GE(hashesA.size(), static_cast<std::size_t>(kDivergeFrame + 1));
    ASSERT_GE(hashesB.size(), static_cast<std::size_t>(kDivergeFrame + 1));
    for (std::size_t frame = 0; frame <= static_cast<std::size_t>(kDivergeFrame); ++frame) {
        ASSERT_EQ(hashesA[frame], hashesB[frame]) << "frame " << frame;
    }
}

} // namespace
} // namespace application
