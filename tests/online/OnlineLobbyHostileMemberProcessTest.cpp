// tarn_lobby and three online_peer programs in one player-match lobby: the
// pair A and B plays the demo battle as the lobby match while the third
// member, H, is hostile (OnlinePeerHostileMember.h). From before the battle
// to after the rematch choices H sends both of them, at the chat rate the
// service allows, what only their partner may send (rematch choices of
// every value, the end of a game), a choice out of range, a close of their
// pair to the owner and bytes without a header, and probes on the peer
// channel every frame. The pair plays to the same winner without a
// mismatch, its queues stay within their bounds, each side keeps the
// rematch choices its partner and it made, both decide the same rematch,
// and each refusal is logged once.
#include "LobbyMatchPrograms.h"
#include "tarn_test/CheckoutPaths.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application {
namespace {

using namespace lobby_programs;

// The battle's confirmed frames at most: the recorded match's first round
// ends well before.
constexpr int kBattleFrames = 60 * 60 * 3;
// The pair says its queues every this many confirmed frames.
constexpr int kQueuesEvery = 60;
// The queues' bounds: the send rings' records and the lobby chat entries
// received in one frame.
constexpr int kRecordLimit = 256;
constexpr int kReceiveLimit = 64;
// The rematch choices: A the same teams, B the order again.
constexpr int kChoiceA = 0;
constexpr int kChoiceB = 1;

// The rematch type the lobby scripts make of the opponent's choice and the
// own: the larger of two valid choices, -1 when either is not one.
int RematchType(int opponent, int own)
{
    const auto valid = [](int choice) { return choice >= 0 && choice <= 2; };
    if (!valid(opponent) || !valid(own)) return -1;
    return opponent > own ? opponent : own;
}

// The choices of a "rematch-choices" answer.
struct Choices {
    int m_Own = -2;
    int m_Peer = -2;
};

std::optional<Choices> AskChoices(RoomPeer& peer)
{
    const std::optional<std::string> answer = Ask(peer, "rematch-choices", "rematch-choices ");
    Choices choices;
    if (!answer || std::sscanf(answer->c_str(), "own=%d peer=%d", &choices.m_Own, &choices.m_Peer) != 2) {
        return std::nullopt;
    }
    return choices;
}

// One of the pair's "queues" lines.
struct Queues {
    int m_Peer = -1;
    int m_PeerRing = -1;
    int m_Chat = -1;
    int m_ChatRing = -1;
    int m_Received = -1;
};

std::optional<Queues> ReadQueues(const std::string& line)
{
    Queues q;
    int confirmed = 0;
    int compared = 0;
    int next = 0;
    const int read =
        std::sscanf(line.c_str(), "queues confirmed=%d compared=%d next=%d peer=%d/%d chat=%d/%d received=%d",
                    &confirmed, &compared, &next, &q.m_Peer, &q.m_PeerRing, &q.m_Chat, &q.m_ChatRing, &q.m_Received);
    return read == 8 ? std::optional<Queues>(q) : std::nullopt;
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// H asks each target for its member record and waits for the answer: the
// target took H's entries in the order H sent them, so by then it has
// handled every entry H sent before.
void AwaitTargetsHandledAll(RoomPeer& h)
{
    for (const char* member : {"1", "2"}) {
        ASSERT_EQ(Ask(h, std::string("detail ") + member, "detail asked "), "1") << h.Skipped();
        ASSERT_TRUE(Await(h, "detail")) << h.Skipped();
    }
}

// How many of `peer`'s refusal lines so far contain `text`.
std::size_t CountRefusals(const RoomPeer& peer, const std::string& text)
{
    std::size_t count = 0;
    for (const std::string& line : peer.SkippedStartingWith("refusal ")) {
        if (line.find(text) != std::string::npos) ++count;
    }
    return count;
}

TEST(OnlineLobbyHostileMemberProcessTest, AThirdMemberNeitherDecidesNorDisturbsThePairsMatchOrRematch)
{
    const std::vector<std::string> reporting = {"--say-refusals", "--say-queues-every", std::to_string(kQueuesEvery)};
    PlayerMatchLobby lobby(std::nullopt, {reporting, reporting, {"--hostile-member"}});
    ASSERT_TRUE(lobby.Enter());
    ASSERT_NO_FATAL_FAILURE(lobby.DecidePair());
    ASSERT_NO_FATAL_FAILURE(lobby.Connect());
    RoomPeer& a = lobby.a;
    RoomPeer& b = *lobby.b;
    RoomPeer& h = lobby.c;

    // A whole cycle of H's entries reached both before the battle: neither
    // took a rematch choice or an end of game from H.
    ASSERT_EQ(Ask(h, "hostile 1 2", "hostile "), "started") << h.Skipped();
    ASSERT_TRUE(h.Expect("hostile cycle 1")) << h.Skipped();
    ASSERT_NO_FATAL_FAILURE(AwaitTargetsHandledAll(h));
    for (RoomPeer* peer : {&a, &b}) {
        const std::optional<Choices> choices = AskChoices(*peer);
        ASSERT_TRUE(choices) << peer->Skipped();
        EXPECT_EQ(choices->m_Own, -1);
        EXPECT_EQ(choices->m_Peer, -1);
        EXPECT_EQ(Ask(*peer, "end-game", "end-game "), "0") << peer->Skipped();
    }

    // Both play their side of the recorded match while H goes on.
    TemporaryFolder hashes;
    const std::string command = std::string("battle ") + TARN_DEMO_WORDS + " ";
    ASSERT_TRUE(a.Tell(command + (hashes.Path() / "a.txt").string() + " " + std::to_string(kBattleFrames)));
    ASSERT_TRUE(b.Tell(command + (hashes.Path() / "b.txt").string() + " " + std::to_string(kBattleFrames)));
    EXPECT_EQ(a.Expect("battle side "), "0") << a.Skipped();
    EXPECT_EQ(b.Expect("battle side "), "1") << b.Skipped();
    std::vector<std::string> winners;
    for (RoomPeer* peer : {&a, &b}) {
        ASSERT_TRUE(peer->Expect("battle asked for")) << peer->Skipped();
        ASSERT_TRUE(peer->Expect("match waited=")) << peer->Skipped();
        const std::optional<std::string> stopped = peer->Expect("stopped confirmed=");
        ASSERT_TRUE(stopped) << peer->Skipped();
        EXPECT_NE(stopped->find(" mismatch=-1"), std::string::npos) << *stopped;
        // H's entries arrived during the battle and changed no choice.
        const std::optional<std::string> beforeEnd = peer->Expect("lobby before-end ");
        ASSERT_TRUE(beforeEnd) << peer->Skipped();
        std::map<std::string, std::string> fields = room_programs::ReadFields(*beforeEnd);
        EXPECT_EQ(fields["own"], "-1") << *beforeEnd;
        EXPECT_EQ(fields["peer"], "-1") << *beforeEnd;
        EXPECT_GT(Number(fields, "others"), 0U) << *beforeEnd;
        const std::optional<std::string> winner = peer->Expect("winner ");
        ASSERT_TRUE(winner) << peer->Skipped();
        winners.push_back(*winner);
        EXPECT_EQ(peer->Expect("booked "), "1") << peer->Skipped();
        ASSERT_EQ(peer->Expect("battle "), "complete") << peer->Skipped();
    }
    ASSERT_EQ(winners[0], winners[1]);
    EXPECT_NE(winners[0], "none") << "the recorded match's first round ends in a knock-out";
    const std::vector<std::string> hashesA = ReadLines((hashes.Path() / "a.txt").string());
    const std::vector<std::string> hashesB = ReadLines((hashes.Path() / "b.txt").string());
    ASSERT_FALSE(hashesA.empty());
    ASSERT_FALSE(hashesB.empty());
    for (std::size_t frame = 0; frame < hashesA.size() && frame < hashesB.size(); ++frame) {
        ASSERT_EQ(hashesA[frame], hashesB[frame]) << "frame " << frame;
    }

    // Every queue stayed within its bound, H's traffic beside the match.
    for (RoomPeer* peer : {&a, &b}) {
        const std::vector<std::string> lines = peer->SkippedStartingWith("queues ");
        EXPECT_GE(lines.size(), 2U) << peer->Skipped();
        for (const std::string& line : lines) {
            const std::optional<Queues> q = ReadQueues(line);
            ASSERT_TRUE(q) << line;
            EXPECT_LE(q->m_Peer, q->m_PeerRing) << line;
            EXPECT_LE(q->m_PeerRing, kRecordLimit) << line;
            EXPECT_LE(q->m_Chat, q->m_ChatRing) << line;
            EXPECT_LE(q->m_ChatRing, kRecordLimit) << line;
            EXPECT_LE(q->m_Received, kReceiveLimit) << line;
        }
    }

    // The partners' own ends of game and choices arrive; H's last whole
    // cycle comes after both choices and both handle it.
    for (RoomPeer* peer : {&a, &b}) EXPECT_TRUE(Await(*peer, "end-game")) << peer->Skipped();
    EXPECT_EQ(Ask(a, "rematch " + std::to_string(kChoiceA), "rematch asked "), "1") << a.Skipped();
    EXPECT_EQ(Ask(b, "rematch " + std::to_string(kChoiceB), "rematch asked "), "1") << b.Skipped();
    EXPECT_TRUE(Await(a, "rematch-offer " + std::to_string(kChoiceB))) << a.Skipped();
    EXPECT_TRUE(Await(b, "rematch-offer " + std::to_string(kChoiceA))) << b.Skipped();
    ASSERT_TRUE(h.Tell("hostile-end"));
    const std::optional<std::string> sent = h.Expect("hostile sent ");
    ASSERT_TRUE(sent) << h.Skipped();
    std::printf("H: %s\n", sent->c_str());
    int cycles = 0;
    int chats = 0;
    int probes = 0;
    int held = 0;
    ASSERT_EQ(std::sscanf(sent->c_str(), "cycles=%d chats=%d probes=%d held=%d", &cycles, &chats, &probes, &held), 4)
        << *sent;
    EXPECT_GE(cycles, 3) << "a cycle before the battle, during it and after the choices";
    EXPECT_EQ(held, 0) << *sent;
    ASSERT_NO_FATAL_FAILURE(AwaitTargetsHandledAll(h));

    // Each keeps its own choice and its partner's, and both decide the same
    // rematch from them.
    const std::optional<Choices> aChoices = AskChoices(a);
    const std::optional<Choices> bChoices = AskChoices(b);
    ASSERT_TRUE(aChoices && bChoices);
    EXPECT_EQ(aChoices->m_Own, kChoiceA);
    EXPECT_EQ(aChoices->m_Peer, kChoiceB);
    EXPECT_EQ(bChoices->m_Own, kChoiceB);
    EXPECT_EQ(bChoices->m_Peer, kChoiceA);
    const int type = RematchType(aChoices->m_Peer, aChoices->m_Own);
    ASSERT_EQ(RematchType(bChoices->m_Peer, bChoices->m_Own), type);
    ASSERT_EQ(type, kChoiceB);
    for (RoomPeer* peer : {&a, &b}) {
        EXPECT_EQ(Ask(*peer, "rematch-set " + std::to_string(type), "rematch-set "), "1") << peer->Skipped();
    }
    const std::optional<std::string> aTeams = Ask(a, "teams", "teams ");
    const std::optional<std::string> bTeams = Ask(b, "teams", "teams ");
    ASSERT_TRUE(aTeams && bTeams);
    EXPECT_EQ(*bTeams, *aTeams);
    EXPECT_EQ(aTeams->find("none"), std::string::npos) << *aTeams;
    // H's close of the pair changed nothing at the owner.
    const std::optional<std::string> matches = Ask(a, "matches", "matches ");
    ASSERT_TRUE(matches);
    EXPECT_NE(matches->find("1,2"), std::string::npos) << *matches;

    // Each refusal once: H's match messages, its choice out of range and
    // its bytes without a header; at the owner its close of the pair; in
    // the transport its probes.
    const std::string probesDropped = "dropped peer messages from " + h.IdText();
    for (RoomPeer* peer : {&a, &b}) {
        std::printf("%s: %s\n", peer == &a ? "A" : "B",
                    testing::PrintToString(peer->SkippedStartingWith("refusal ")).c_str());
        EXPECT_EQ(CountRefusals(*peer, "a match message not from the match partner"), 1U) << peer->Skipped();
        EXPECT_EQ(CountRefusals(*peer, "a rematch choice outside -1 to 2"), 1U) << peer->Skipped();
        EXPECT_EQ(CountRefusals(*peer, "its total size differs from its length"), 1U) << peer->Skipped();
        EXPECT_EQ(CountRefusals(*peer, probesDropped), 1U) << peer->Skipped();
    }
    EXPECT_EQ(CountRefusals(a, "a pair its sender is not in"), 1U) << a.Skipped();
    EXPECT_EQ(CountRefusals(b, "a pair its sender is not in"), 0U) << b.Skipped();

    EXPECT_EQ(Ask(b, "lobby-end", "lobby-end asked "), "1");
    EXPECT_EQ(Ask(a, "lobby-end", "lobby-end asked "), "1");
    for (RoomPeer* peer : {&a, &b, &h}) {
        EXPECT_EQ(peer->Quit(), 0) << peer->Skipped();
    }
}

} // namespace
} // namespace application
