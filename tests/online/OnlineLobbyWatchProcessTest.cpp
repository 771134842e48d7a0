// tarn_lobby with the game's statistics schema and three online_peer
// programs in one player-match lobby: A and B play the demo battle as the
// lobby match, choose a rematch of the same teams, and play it; C, a member
// of the lobby, watches the rematch on its own headless game with the
// replay fixture's watch script. C asks to watch before the rematch's
// battle starts in one case and in the middle of its first round in the
// other. C's replay record is the host A's (header and every frame to each
// round's last), B's agrees with it up to the round's decision, and C's
// playback decides the same rounds and winner from the seed the players'
// battles took. The players' confirmed simulations agree frame by frame
// (a digest of the fighters' health, position and gauges); one case
// compares C's fighters with them at every frame it played (the
// rollback session's state hash also covers the replay's own counters and
// the match's set-up, which differ between a player and a watcher). The
// peer traffic crosses a relay with latency and loss.
#include "LobbyMatchPrograms.h"

#include "tarn_test/CheckoutPaths.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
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
// sync frames at which the same state was taken.
constexpr int kFrameShiftBound = 3;

enum class WatchFrom { BeforeTheBattle, MiddleOfRoundOne };
// Whether C's fighters are compared with the players' at every frame it
// played (see the last case below).
enum class EveryFrame { NotCompared, Compared };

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
    // The sync frame at which the player saw the round decided.
    int m_End = 0;
    int m_Frames = 0;
    std::string m_Winner;
};

// One round of a record file (OnlinePeerWatch.h): its header and each
// frame's line.
struct RecordDump {
    std::string m_Header;
    std::vector<std::string> m_Frames;

    bool operator==(const RecordDump&) const = default;
};

std::vector<RecordDump> ReadRecordDump(const std::filesystem::path& path)
{
    std::vector<RecordDump> rounds;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("round ", 0) == 0) {
            rounds.push_back({line.substr(0, line.find(" frames ")), {}});
        } else if (!rounds.empty()) {
            rounds.back().m_Frames.push_back(line);
        }
    }
    return rounds;
}

// The sync frames of a round both players simulated from the same
// confirmed words: up to the earlier of their decisions.
int DecidedFrames(const RecordedRound& a, const RecordedRound& b)
{
    return std::max(0, std::min(a.m_End - a.m_Start, b.m_End - b.m_Start));
}

// A player's digest file: "FRAME DIGEST ENTRIES" per sync frame: the
// fighters' digest and the replay record's entries by then.
struct FrameDigests {
    std::map<int, std::string> m_Digests;
    std::map<int, std::size_t> m_Entries;
};

FrameDigests ReadFrameDigests(const std::filesystem::path& path)
{
    FrameDigests read;
    std::ifstream file(path);
    int frame = 0;
    std::string digest;
    std::size_t entries = 0;
    while (file >> frame >> digest >> entries) {
        read.m_Digests[frame] = digest;
        read.m_Entries[frame] = entries;
    }
    return read;
}

// The watcher's digest file: "ROUND PLAYED DIGEST" per played frame.
struct PlayedFrame {
    int m_Round = 0;
    int m_Played = 0;
    std::string m_Digest;
};

std::vector<PlayedFrame> ReadPlayedDigests(const std::filesystem::path& path)
{
    std::vector<PlayedFrame> frames;
    std::ifstream file(path);
    PlayedFrame frame;
    while (file >> frame.m_Round >> frame.m_Played >> frame.m_Digest) frames.push_back(frame);
    return frames;
}

int TotalFrames(const std::vector<RecordedRound>& rounds)
{
    int frames = 0;
    for (const RecordedRound& round : rounds) frames += round.m_Frames;
    return frames;
}

// C's played frames compared with a player's digests of the sync frame the
// round's recording began at plus the played count plus `shift`, each
// round's last recorded frame (its knock-out or time-over) included: the
// players and the watcher act it out at the same frame.
struct DigestComparison {
    int m_Mismatches = 0;
    int m_Compared = 0;
};

DigestComparison CompareDigests(const std::vector<PlayedFrame>& played, const std::vector<RecordedRound>& rounds,
                                const std::map<int, std::string>& digests, int shift)
{
    DigestComparison result;
    for (const PlayedFrame& frame : played) {
        if (frame.m_Round < 0 || static_cast<std::size_t>(frame.m_Round) >= rounds.size()) {
            ++result.m_Mismatches;
            continue;
        }
        const std::size_t round = static_cast<std::size_t>(frame.m_Round);
        if (frame.m_Played >= rounds[round].m_Frames) continue;
        ++result.m_Compared;
        const auto digest = digests.find(rounds[round].m_Start + frame.m_Played + shift);
        if (digest == digests.end() || digest->second != frame.m_Digest) ++result.m_Mismatches;
    }
    return result;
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

// A player's lines of the rematch from its start to its end.
struct PlayedRematch {
    std::string m_Seed;
    std::vector<RecordedRound> m_Rounds;
    std::string m_Winner;
};

// The seed of a player's match ("match waited=W held=H seed=S").
void ReadMatchStart(RoomPeer& peer, PlayedRematch& played)
{
    const std::optional<std::string> started = peer.Expect("match waited=");
    ASSERT_TRUE(started) << peer.Skipped();
    played.m_Seed = ReadFields(*started)["seed"];
}

void ReadRematchEnd(RoomPeer& peer, PlayedRematch& played)
{
    if (played.m_Seed.empty()) {
        ASSERT_NO_FATAL_FAILURE(ReadMatchStart(peer, played));
    }
    const std::optional<std::string> stopped = peer.Expect("stopped confirmed=");
    ASSERT_TRUE(stopped) << peer.Skipped();
    EXPECT_NE(stopped->find(" mismatch=-1"), std::string::npos) << *stopped;
    // One round wins: the rounds go on until one has a winner.
    for (std::size_t round = 1;; ++round) {
        const std::optional<std::string> line = peer.Expect("recorded round " + std::to_string(round) + " ");
        ASSERT_TRUE(line) << peer.Skipped();
        std::map<std::string, std::string> fields = ReadFields(*line);
        played.m_Rounds.push_back(
            {std::stoi(fields["start"]), std::stoi(fields["end"]), std::stoi(fields["frames"]), fields["winner"]});
        if (fields["winner"] != "-1") break;
    }
    const std::optional<std::string> winner = peer.Expect("winner ");
    ASSERT_TRUE(winner) << peer.Skipped();
    played.m_Winner = *winner;
    EXPECT_EQ(peer.Expect("booked "), "1") << peer.Skipped();
    ASSERT_EQ(peer.Expect("battle "), "complete") << peer.Skipped();
}

// A failed case keeps the files it compared in the test's temporary
// folder.
void KeepFilesOnFailure(const TemporaryFolder& folder, const std::string& name)
{
    if (!::testing::Test::HasFailure()) return;
    std::error_code error;
    const std::filesystem::path kept = std::filesystem::path(::testing::TempDir()) / ("watch-" + name);
    std::filesystem::create_directories(kept, error);
    std::filesystem::copy(folder.Path(), kept,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          error);
    std::cerr << "files kept in " << kept << "\n";
}

// Keeps the case's files when it failed, however it ends.
class KeptOnFailure {
public:
    KeptOnFailure(const TemporaryFolder& folder, std::string name) : m_Folder(folder), m_Name(std::move(name)) {}
    ~KeptOnFailure() { KeepFilesOnFailure(m_Folder, m_Name); }
    KeptOnFailure(const KeptOnFailure&) = delete;
    KeptOnFailure& operator=(const KeptOnFailure&) = delete;

private:
    const TemporaryFolder& m_Folder;
    std::string m_Name;
};

void WatchTheRematch(WatchFrom from, EveryFrame everyFrame = EveryFrame::NotCompared)
{
    PlayerMatchLobby lobby(LossyLinks());
    ASSERT_TRUE(lobby.Enter());
    ASSERT_NO_FATAL_FAILURE(lobby.DecidePair());
    ASSERT_NO_FATAL_FAILURE(lobby.Connect());
    RoomPeer& a = lobby.a;
    RoomPeer& b = *lobby.b;
    RoomPeer& c = lobby.c;
    TemporaryFolder folder;
    const KeptOnFailure kept(folder, from == WatchFrom::BeforeTheBattle ? "before" : "middle");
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
    PlayedRematch playedA;
    PlayedRematch playedB;
    ASSERT_TRUE(a.Expect("battle scene")) << a.Skipped();
    if (from == WatchFrom::MiddleOfRoundOne) {
        ASSERT_NO_FATAL_FAILURE(ReadMatchStart(a, playedA));
        ASSERT_TRUE(a.Expect("confirmed " + std::to_string(kMidRoundFrame))) << a.Skipped();
    }
    const std::string watch = "watch 1 " + (folder.Path() / "c-record.txt").string() + " " +
                              (folder.Path() / "c-fighters.txt").string();
    ASSERT_EQ(Ask(c, watch, "watch asked "), "1") << c.Skipped();

    ASSERT_NO_FATAL_FAILURE(ReadRematchEnd(a, playedA));
    ASSERT_NO_FATAL_FAILURE(ReadRematchEnd(b, playedB));
    ASSERT_EQ(playedA.m_Seed, playedB.m_Seed);
    ASSERT_EQ(playedA.m_Winner, playedB.m_Winner);
    ASSERT_NE(playedA.m_Winner, "none") << "the recorded match's first round ends in a knock-out";

    // C played the match back to its end, from the players' seed.
    const std::optional<std::string> started = c.Expect("watch started ");
    ASSERT_TRUE(started) << c.Skipped();
    EXPECT_EQ(ReadFields(*started)["seed"], playedA.m_Seed);
    std::vector<std::map<std::string, std::string>> watchedRounds;
    for (std::size_t round = 1; round <= playedA.m_Rounds.size(); ++round) {
        const std::optional<std::string> line = c.Expect("watched round " + std::to_string(round) + " ");
        ASSERT_TRUE(line) << c.Skipped();
        watchedRounds.push_back(ReadFields(*line));
    }
    EXPECT_EQ(c.Expect("watched winner "), playedA.m_Winner) << c.Skipped();
    ASSERT_EQ(c.Expect("watched "), "complete") << c.Skipped();

    // The same rounds with the same results, and the same record of them:
    // each round's header and both sides' words to its last frame, as the
    // host A recorded them. Each player stops recording soon after the
    // round was decided, once its own confirmed frames show it, so B's
    // record goes on with the frames it simulated past its decision, which
    // no rollback corrects: the two agree up to the earlier decision.
    for (std::size_t round = 0; round < playedA.m_Rounds.size(); ++round) {
        const RecordedRound& recorded = playedA.m_Rounds[round];
        EXPECT_EQ(playedB.m_Rounds.at(round).m_Winner, recorded.m_Winner) << round;
        EXPECT_EQ(watchedRounds[round]["last"], std::to_string(recorded.m_Frames)) << round;
        EXPECT_EQ(watchedRounds[round]["winner"], recorded.m_Winner) << round;
    }
    const std::vector<RecordDump> recordA = ReadRecordDump(folder.Path() / "a-record.txt");
    ASSERT_EQ(recordA.size(), playedA.m_Rounds.size());
    EXPECT_EQ(ReadRecordDump(folder.Path() / "c-record.txt"), recordA);
    // The two players' confirmed simulations agree on every frame of the
    // round up to the earlier decision, and their records on the entries
    // recorded up to it (a frame the battle holds, as in a hit's pause,
    // records none).
    FrameDigests fightersA = ReadFrameDigests(folder.Path() / "a-record.txt.fighters");
    FrameDigests fightersB = ReadFrameDigests(folder.Path() / "b-record.txt.fighters");
    ASSERT_FALSE(fightersA.m_Digests.empty());
    const std::vector<RecordDump> recordB = ReadRecordDump(folder.Path() / "b-record.txt");
    ASSERT_EQ(recordB.size(), recordA.size());
    for (std::size_t round = 0; round < recordA.size(); ++round) {
        const int start = playedA.m_Rounds[round].m_Start;
        const int decided = DecidedFrames(playedA.m_Rounds[round], playedB.m_Rounds.at(round));
        ASSERT_GT(decided, 0) << round;
        for (int frame = start; frame < start + decided; ++frame) {
            ASSERT_EQ(fightersB.m_Digests[frame], fightersA.m_Digests[frame]) << "frame " << frame;
            ASSERT_EQ(fightersB.m_Entries[frame], fightersA.m_Entries[frame]) << "frame " << frame;
        }
        EXPECT_EQ(recordB[round].m_Header, recordA[round].m_Header) << round;
        const std::size_t entries = fightersA.m_Entries[start + decided - 1];
        ASSERT_GT(entries, 0u) << round;
        ASSERT_GE(recordA[round].m_Frames.size(), entries) << round;
        ASSERT_GE(recordB[round].m_Frames.size(), entries) << round;
        for (std::size_t frame = 0; frame < entries; ++frame) {
            ASSERT_EQ(recordB[round].m_Frames[frame], recordA[round].m_Frames[frame]) << round << " " << frame;
        }
    }

    // C's fighters at every frame it played are the players' at the same
    // frame of the match as their confirmed simulation had it: the frame at
    // which the round's recording began plus the frames played (one fixed
    // shift for the whole match, as the recording and the playback count
    // their frames).
    if (everyFrame == EveryFrame::Compared) {
        const std::vector<PlayedFrame> played = ReadPlayedDigests(folder.Path() / "c-fighters.txt");
        ASSERT_FALSE(played.empty());
        std::optional<int> shift;
        DigestComparison best;
        best.m_Mismatches = std::numeric_limits<int>::max();
        for (int s = -kFrameShiftBound; s <= kFrameShiftBound && !shift; ++s) {
            const DigestComparison comparison = CompareDigests(played, playedA.m_Rounds, fightersA.m_Digests, s);
            if (comparison.m_Mismatches < best.m_Mismatches) best = comparison;
            if (comparison.m_Mismatches == 0) shift = s;
        }
        ASSERT_TRUE(shift) << "no frame shift gives C's fighters; at best " << best.m_Mismatches << " of "
                           << best.m_Compared << " compared frames differ";
        // C played every round up to its last recorded frame.
        EXPECT_GE(best.m_Compared, TotalFrames(playedA.m_Rounds));
    }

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

// C's fighters are the players' at every frame it played: C plays every
// frame once, drawn, releasing the scene advance lock at each and holding
// the battle with it while the next frames' data has not arrived (a held
// frame leaves the battle as it was: tests/replay/ReplayWatchHoldTest.cpp).
// The players build their fighters' command tables before their room marks
// its game started, with the same input timing as the watcher
// (tests/battle/CommandBuildConditionsTest.cpp): a special command is
// taken at the same frame on both.
TEST(OnlineLobbyWatchProcessTest, TheWatchersFightersAreThePlayersAtEveryFrame)
{
    WatchTheRematch(WatchFrom::BeforeTheBattle, EveryFrame::Compared);
}

} // namespace
} // namespace application
