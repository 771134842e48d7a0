// tarn_lobby with the game's statistics schema and three online_peer
// programs in one player-match lobby: A and B play the demo battle as the
// lobby match, choose a rematch of the same teams, and play it; C, a member
// of the lobby, watches the rematch on its own headless game with the
// replay fixture's watch script. C asks to watch before the rematch's
// battle starts in one case and in the middle of its first round in the
// other. C's replay record holds the players' rounds (header and every
// frame to the round's last), its playback decides the same rounds, and
// each frame it played has the state hash the players confirmed for it. The
// peer traffic crosses a relay with latency and loss.
#include "LobbyMatchPrograms.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application {
namespace {

using namespace lobby_programs;

// The battle's confirmed frames at most: the recorded match's first round
// ends well before.
constexpr int kBattleFrames = 60 * 60 * 3;
// The frame of the rematch's first round at which C asks to watch in the
// middle of it: ten seconds in, well before the recorded knock-out.
constexpr int kMidRoundFrame = 600;
// How far C's count of a round's played frames may sit from the players'
// sync frames at which the same state was saved.
constexpr int kFrameShiftBound = 3;

enum class WatchFrom { BeforeTheBattle, MiddleOfRoundOne };

// The peer traffic of all three (the battle's and the watched match's data)
// crosses a relay with latency, jitter and loss on every way.
tarn_test::UdpLinkRelay::Conditions LossyLinks()
{
    tarn_test::UdpLinkRelay::Conditions conditions;
    conditions.m_DelayMs = 30;
    conditions.m_JitterMs = 10;
    conditions.m_LossPercent = 2;
    conditions.m_Seed = 99;
    return conditions;
}

// What a player said of one recorded round.
struct RecordedRound {
    int m_Start = 0;
    int m_Frames = 0;
    std::string m_Winner;
};

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The players' hash file: "FRAME HASH" per confirmed frame.
std::map<int, std::string> ReadConfirmedHashes(const std::filesystem::path& path)
{
    std::map<int, std::string> hashes;
    std::ifstream file(path);
    int frame = 0;
    std::string hash;
    while (file >> frame >> hash) hashes[frame] = hash;
    return hashes;
}

// The watcher's hash file: "ROUND PLAYED HASH" per played frame.
struct PlayedFrame {
    int m_Round = 0;
    int m_Played = 0;
    std::string m_Hash;
};

std::vector<PlayedFrame> ReadPlayedHashes(const std::filesystem::path& path)
{
    std::vector<PlayedFrame> frames;
    std::ifstream file(path);
    PlayedFrame frame;
    while (file >> frame.m_Round >> frame.m_Played >> frame.m_Hash) frames.push_back(frame);
    return frames;
}

// The frames of `played` whose hash differs from the players' hash of the
// sync frame the round's recording began at plus the played count plus
// `shift`.
int CountHashMismatches(const std::vector<PlayedFrame>& played, const std::vector<RecordedRound>& rounds,
                        const std::map<int, std::string>& confirmed, int shift)
{
    int mismatches = 0;
    for (const PlayedFrame& frame : played) {
        if (frame.m_Round < 0 || static_cast<std::size_t>(frame.m_Round) >= rounds.size()) {
            ++mismatches;
            continue;
        }
        const auto hash = confirmed.find(rounds[static_cast<std::size_t>(frame.m_Round)].m_Start + frame.m_Played + shift);
        if (hash == confirmed.end() || hash->second != frame.m_Hash) ++mismatches;
    }
    return mismatches;
}

// The first lobby match, played and booked, then the rematch of the same
// teams both choose (type 0): its rematch data sets the start battle phase
// that the host serves a watcher from.
void PlayFirstMatchAndChooseRematch(RoomPeer& a, RoomPeer& b, const TemporaryFolder& folder)
{
    const std::string command = std::string("battle ") + TARN_DEMO_WORDS + " ";
    ASSERT_TRUE(a.Tell(command + (folder.Path() / "first-a.txt").string() + " " + std::to_string(kBattleFrames)));
    ASSERT_TRUE(b.Tell(command + (folder.Path() / "first-b.txt").string() + " " + std::to_string(kBattleFrames)));
    for (RoomPeer* peer : {&a, &b}) {
        ASSERT_TRUE(peer->Expect("winner ")) << peer->Skipped();
        EXPECT_EQ(peer->Expect("booked "), "1") << peer->Skipped();
        ASSERT_EQ(peer->Expect("battle "), "complete") << peer->Skipped();
    }
    for (RoomPeer* peer : {&a, &b}) {
        ASSERT_TRUE(Await(*peer, "end-game")) << peer->Skipped();
        ASSERT_EQ(Ask(*peer, "rematch 0", "rematch asked "), "1") << peer->Skipped();
    }
    for (RoomPeer* peer : {&a, &b}) {
        ASSERT_TRUE(Await(*peer, "rematch-offer 0")) << peer->Skipped();
        ASSERT_EQ(Ask(*peer, "rematch-set 0", "rematch-set "), "1") << peer->Skipped();
    }
}

// A player's lines of the rematch from its recorded rounds to its end.
struct PlayedRematch {
    std::vector<RecordedRound> m_Rounds;
    std::string m_Winner;
};

void ReadRematchEnd(RoomPeer& peer, PlayedRematch& played)
{
    const std::optional<std::string> stopped = peer.Expect("stopped confirmed=");
    ASSERT_TRUE(stopped) << peer.Skipped();
    EXPECT_NE(stopped->find(" mismatch=-1"), std::string::npos) << *stopped;
    // One round wins: the rounds go on until one has a winner.
    for (std::size_t round = 1;; ++round) {
        const std::optional<std::string> line = peer.Expect("recorded round " + std::to_string(round) + " ");
        ASSERT_TRUE(line) << peer.Skipped();
        std::map<std::string, std::string> fields = ReadFields(*line);
        played.m_Rounds.push_back({std::stoi(fields["start"]), std::stoi(fields["frames"]), fields["winner"]});
        if (fields["winner"] != "-1") break;
    }
    const std::optional<std::string> winner = peer.Expect("winner ");
    ASSERT_TRUE(winner) << peer.Skipped();
    played.m_Winner = *winner;
    EXPECT_EQ(peer.Expect("booked "), "1") << peer.Skipped();
    ASSERT_EQ(peer.Expect("battle "), "complete") << peer.Skipped();
}

void WatchTheRematch(WatchFrom from)
{
    PlayerMatchLobby lobby(LossyLinks());
    ASSERT_TRUE(lobby.Enter());
    ASSERT_NO_FATAL_FAILURE(lobby.DecidePair());
    ASSERT_NO_FATAL_FAILURE(lobby.Connect());
    RoomPeer& a = lobby.a;
    RoomPeer& b = *lobby.b;
    RoomPeer& c = lobby.c;
    TemporaryFolder folder;
    ASSERT_NO_FATAL_FAILURE(PlayFirstMatchAndChooseRematch(a, b, folder));

    // C's game waits on its title; A and B play the rematch, each writing
    // its replay record at the end.
    ASSERT_TRUE(Ask(c, "watch-boot", "watch-booted")) << c.Skipped();
    const std::string command = std::string("battle ") + TARN_DEMO_WORDS + " ";
    for (RoomPeer* peer : {&a, &b}) {
        const std::string side = peer == &a ? "a" : "b";
        std::string line = command + (folder.Path() / (side + "-hashes.txt")).string() + " " +
                           std::to_string(kBattleFrames) + " " + (folder.Path() / (side + "-record.txt")).string();
        if (peer == &a && from == WatchFrom::MiddleOfRoundOne) line += " " + std::to_string(kMidRoundFrame);
        ASSERT_TRUE(peer->Tell(line));
    }
    // C asks A, member 1, once the rematch's battle scene runs and before
    // its first synchronised frame, or once A confirmed a frame in the
    // middle of the first round.
    ASSERT_TRUE(a.Expect("battle scene")) << a.Skipped();
    if (from == WatchFrom::MiddleOfRoundOne) {
        ASSERT_TRUE(a.Expect("confirmed " + std::to_string(kMidRoundFrame))) << a.Skipped();
    }
    const std::string watch = "watch 1 " + (folder.Path() / "c-record.txt").string() + " " +
                              (folder.Path() / "c-hashes.txt").string();
    ASSERT_EQ(Ask(c, watch, "watch asked "), "1") << c.Skipped();

    PlayedRematch playedA;
    PlayedRematch playedB;
    ASSERT_NO_FATAL_FAILURE(ReadRematchEnd(a, playedA));
    ASSERT_NO_FATAL_FAILURE(ReadRematchEnd(b, playedB));
    ASSERT_EQ(playedA.m_Winner, playedB.m_Winner);
    ASSERT_NE(playedA.m_Winner, "none") << "the recorded match's first round ends in a knock-out";

    // C played the match back to its end.
    ASSERT_TRUE(c.Expect("watch started")) << c.Skipped();
    std::vector<std::map<std::string, std::string>> watchedRounds;
    for (std::size_t round = 1; round <= playedA.m_Rounds.size(); ++round) {
        const std::optional<std::string> line = c.Expect("watched round " + std::to_string(round) + " ");
        ASSERT_TRUE(line) << c.Skipped();
        watchedRounds.push_back(ReadFields(*line));
    }
    EXPECT_EQ(c.Expect("watched winner "), playedA.m_Winner) << c.Skipped();
    ASSERT_EQ(c.Expect("watched "), "complete") << c.Skipped();

    // The same rounds with the same results, and the same record of them:
    // each round's header and both sides' words to its last frame.
    for (std::size_t round = 0; round < playedA.m_Rounds.size(); ++round) {
        const RecordedRound& recorded = playedA.m_Rounds[round];
        EXPECT_EQ(playedB.m_Rounds.at(round).m_Frames, recorded.m_Frames) << round;
        EXPECT_EQ(playedB.m_Rounds.at(round).m_Winner, recorded.m_Winner) << round;
        EXPECT_EQ(watchedRounds[round]["last"], std::to_string(recorded.m_Frames)) << round;
        EXPECT_EQ(watchedRounds[round]["winner"], recorded.m_Winner) << round;
    }
    const std::string recordA = ReadText(folder.Path() / "a-record.txt");
    ASSERT_FALSE(recordA.empty());
    EXPECT_EQ(ReadText(folder.Path() / "b-record.txt"), recordA);
    EXPECT_EQ(ReadText(folder.Path() / "c-record.txt"), recordA);

    // With the seed it took from the match's advance data, C's every played
    // frame has the hash both players confirmed for the same frame of the
    // match: the frame at which the round's recording began plus the frames
    // played, the save standing a fixed count of frames from the count.
    const std::vector<PlayedFrame> played = ReadPlayedHashes(folder.Path() / "c-hashes.txt");
    ASSERT_FALSE(played.empty());
    const std::map<int, std::string> hashesA = ReadConfirmedHashes(folder.Path() / "a-hashes.txt");
    const std::map<int, std::string> hashesB = ReadConfirmedHashes(folder.Path() / "b-hashes.txt");
    std::optional<int> shift;
    for (int s = -kFrameShiftBound; s <= kFrameShiftBound && !shift; ++s) {
        if (CountHashMismatches(played, playedA.m_Rounds, hashesA, s) == 0) shift = s;
    }
    ASSERT_TRUE(shift) << "no frame shift gives C's hashes; at shift 0 "
                       << CountHashMismatches(played, playedA.m_Rounds, hashesA, 0) << " of " << played.size()
                       << " differ";
    EXPECT_EQ(CountHashMismatches(played, playedB.m_Rounds, hashesB, *shift), 0);

    EXPECT_EQ(Ask(b, "lobby-end", "lobby-end asked "), "1");
    EXPECT_EQ(Ask(a, "lobby-end", "lobby-end asked "), "1");
    for (RoomPeer* peer : {&a, &b, &c}) {
        EXPECT_EQ(peer->Quit(), 0) << peer->Skipped();
    }
}

TEST(OnlineLobbyWatchProcessTest, AMemberWhoAsksBeforeTheRematchStartsWatchesItAsItWasPlayed)
{
    WatchTheRematch(WatchFrom::BeforeTheBattle);
}

TEST(OnlineLobbyWatchProcessTest, AMemberWhoAsksInTheMiddleOfRoundOneWatchesTheRematchFromItsStart)
{
    WatchTheRematch(WatchFrom::MiddleOfRoundOne);
}

} // namespace
} // namespace application
