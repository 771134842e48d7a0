// Two online_peer programs play the bundled demo battle against each other
// in a ranked room of tarn_lobby, their peer traffic through a relay that
// delays, reorders and drops datagrams: each signs in naming its relay
// socket as its ENet port, so the service's directory points the other
// through the relay; client 0 creates the room, client 1 finds and joins it
// and sends its ticket, whose seed is the battle's. Each runs the program's
// rollback session on the headless harness with its side of the recorded
// computer match as its device, and writes every confirmed frame's state
// hash to a file.

#include "RelayedProgramPair.h"
#include "RoomPeerPrograms.h"

#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/TemporaryFolder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application {
namespace {

using namespace std::chrono_literals;
using tarn_test::PipedChildProcess;

constexpr int kFrames = 1200;
// The demo's first round lasts about half a minute whatever the seed.
constexpr int kMinBattleFrames = 900;
constexpr int kExitFault = 3;
// Bounds for what a sanitizer build on a busy machine may take: the boot of
// both programs, and a match of kFrames frames played well below 60 frames
// a second.
constexpr auto kStartBound = 180s;
constexpr auto kMatchBound = 420s;
// A whole match of two or three rounds, its rounds' ends and the waits for
// confirmed inputs at each.
constexpr auto kWholeMatchBound = 1200s;
// More frames than any match lasts: the run stops at the match's end.
constexpr int kWholeMatchFrames = 30000;
constexpr auto kEndBound = 120s;

// What one program is told beyond its side.
struct ProgramPlan {
    int m_DivergeFrame = -1;
    int m_BattleAfterMs = 0;
};

// The lobby service of a pair and the programs' user folders.
struct BattleLobby {
    room_programs::LobbyProgram m_Lobby;
    std::array<tarn_test::TemporaryFolder, 2> m_Homes;
};

std::vector<std::string> BattleArguments(const BattleLobby& lobby, int client, std::uint16_t ownRelayPort,
                                         const std::string& hashFile, const ProgramPlan& plan, int frames)
{
    return {TARN_ONLINE_PEER, "--mode", "battle", "--client", std::to_string(client), "--lobby",
            lobby.m_Lobby.Address(), "--home", lobby.m_Homes[static_cast<std::size_t>(client)].Path().string(),
            "--name", client == 0 ? "Alice" : "Bruno", "--relay-port", std::to_string(ownRelayPort), "--frames",
            std::to_string(frames), "--words", TARN_DEMO_WORDS, "--hashes", hashFile, "--diverge-frame",
            std::to_string(plan.m_DivergeFrame), "--battle-after-ms", std::to_string(plan.m_BattleAfterMs)};
}

// Two battle programs (A creating the room and accepting as client 0, B
// joining and connecting as client 1) on their lobby service, their peer
// traffic through a relay: by default 50 ms each way, 10 ms jitter and 3 %
// loss, for kFrames confirmed frames.
class BattlePair final : private BattleLobby, public RelayedProgramPair {
public:
    BattlePair(const std::string& test, const ProgramPlan& a, const ProgramPlan& b,
               const tarn_test::UdpLinkRelay::Conditions& link = kDefaultLink, int frames = kFrames)
        : RelayedProgramPair("battle_" + test, link,
                             [this, a, b, frames](int client, std::uint16_t, std::uint16_t ownRelayPort,
                                                  const std::string& hashFile) {
                                 return BattleArguments(*this, client, ownRelayPort, hashFile, client == 0 ? a : b,
                                                        frames);
                             })
    {
    }

    // The user folder of program `client`.
    const std::filesystem::path& Home(std::size_t client) const { return m_Homes[client].Path(); }

private:
    static constexpr tarn_test::UdpLinkRelay::Conditions kDefaultLink{
        .m_DelayMs = 50, .m_JitterMs = 10, .m_LossPercent = 3, .m_Seed = 11};
};

// The lines of one program's complete match, read up to its "closed".
struct MatchLines {
    int m_WaitedFrames = -1;
    int m_HeldFrames = -1;
    int m_Confirmed = -1;
    int m_Compared = -1;
    int m_Mismatch = -2;
    int m_Rollbacks = -1;
    int m_Deepest = -1;
    std::vector<std::string> m_All;
};

::testing::AssertionResult ReadCompleteMatch(PipedChildProcess& program, MatchLines& match,
                                             std::chrono::seconds matchBound = kMatchBound)
{
    const auto fail = [&](const char* missing) {
        return ::testing::AssertionFailure() << "no \"" << missing << "\" after " << testing::PrintToString(match.m_All);
    };
    const std::optional<std::string> started = program.ReadLineStartingWith("match waited=", kStartBound, &match.m_All);
    if (!started ||
        std::sscanf(started->c_str(), "match waited=%d held=%d", &match.m_WaitedFrames, &match.m_HeldFrames) != 2) {
        return fail("match");
    }
    match.m_All.push_back(*started);
    const std::optional<std::string> stopped = program.ReadLineStartingWith("stopped ", matchBound, &match.m_All);
    if (!stopped || std::sscanf(stopped->c_str(), "stopped confirmed=%d compared=%d mismatch=%d", &match.m_Confirmed,
                                &match.m_Compared, &match.m_Mismatch) != 3) {
        return fail("stopped");
    }
    match.m_All.push_back(*stopped);
    const std::optional<std::string> rollbacks = program.ReadLineStartingWith("rollbacks ", 10s, &match.m_All);
    if (!rollbacks ||
        std::sscanf(rollbacks->c_str(), "rollbacks %d deepest %d", &match.m_Rollbacks, &match.m_Deepest) != 2) {
        return fail("rollbacks");
    }
    match.m_All.push_back(*rollbacks);
    if (!program.ReadLineStartingWith("closed", kEndBound, &match.m_All)) return fail("closed");
    return ::testing::AssertionSuccess();
}

// The seed the program's battle started with, from its "match" line; empty
// when it said none. (A ticket the joiner sent again under load brings a new
// seed after the first "seed" line: the match line has the one played.)
std::string MatchSeed(const MatchLines& match)
{
    const auto found = std::find_if(match.m_All.begin(), match.m_All.end(),
                                    [](const std::string& line) { return line.rfind("match waited=", 0) == 0; });
    if (found == match.m_All.end()) return {};
    const std::size_t at = found->find(" seed=");
    return at == std::string::npos ? std::string() : found->substr(at + 6);
}

// The first "m_health" element of side 0's controller in a battle archive.
std::string HealthOfSideZero(const std::string& xml)
{
    const std::size_t player = xml.find("<m_Player0");
    if (player == std::string::npos) return {};
    const std::size_t health = xml.find("<m_health", player);
    const std::size_t end = xml.find("</m_health>", health);
    if (health == std::string::npos || end == std::string::npos) return {};
    return xml.substr(health, end - health);
}

// Both programs play to the stop; the hash files agree over every frame both
// confirmed, every frame has a hash, the peers compared their hashes,
// rollbacks ran and no state was found different. `matches` gets both
// programs' lines.
void ExpectIdenticalMatches(const std::string& test, const ProgramPlan& b, std::vector<MatchLines>& matches)
{
    BattlePair pair(test, {}, b);
    ASSERT_TRUE(pair.Begin());
    matches.resize(2);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("program " + std::to_string(i));
        MatchLines& match = matches[i];
        ASSERT_TRUE(ReadCompleteMatch(pair[i], match));
        std::printf("program %zu: held %d and waited %d frames, confirmed %d, compared %d, rollbacks %d, deepest %d\n",
                    i, match.m_HeldFrames, match.m_WaitedFrames, match.m_Confirmed, match.m_Compared,
                    match.m_Rollbacks, match.m_Deepest);
        EXPECT_EQ(match.m_Mismatch, -1) << "no state was found different";
        EXPECT_GE(match.m_Compared, match.m_Confirmed - 60) << "the peers compared the hashes of the confirmed frames";
        EXPECT_GT(match.m_Rollbacks, 0) << "a 50 ms link with an input delay of 2 frames rolls back";
        EXPECT_LE(match.m_Deepest, 31);
        for (const std::string& line : match.m_All) {
            EXPECT_NE(line.rfind("fault", 0), 0u) << line;
            EXPECT_NE(line.rfind("error", 0), 0u) << line;
        }
    }
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(pair[i].Wait(kEndBound), std::optional<int>(0)) << i;
    // Both battles took the seed of the joiner's ticket.
    const std::vector<std::string> seeds = {MatchSeed(matches[0]), MatchSeed(matches[1])};
    EXPECT_NE(seeds[0], "");
    EXPECT_NE(seeds[0], "none");
    EXPECT_EQ(seeds[0], seeds[1]);

    const std::vector<std::string> first = pair.ReadHashes(0);
    const std::vector<std::string> second = pair.ReadHashes(1);
    const std::size_t common = std::min(first.size(), second.size());
    EXPECT_GE(common, static_cast<std::size_t>(std::min(matches[0].m_Confirmed, matches[1].m_Confirmed)));
    // Every frame of the battle scene is saved and hashed (0 means no save).
    // The seed the peers agree on is new in every run: a first round that
    // ends before the stop leaves the battle scene, and the frames after it
    // have no hash. The battle's frames agree, and it ran most of the match.
    const auto hashed = [](const std::string& line) { return line.find(" 00000000") == std::string::npos; };
    std::size_t battleFrames = 0;
    while (battleFrames < common && hashed(first[battleFrames]) && hashed(second[battleFrames])) ++battleFrames;
    EXPECT_GE(battleFrames, static_cast<std::size_t>(kMinBattleFrames));
    for (std::size_t frame = 0; frame < battleFrames; ++frame) {
        ASSERT_EQ(first[frame], second[frame]) << "frame " << frame;
    }
}

TEST(OnlinePeerBattleProcessTest, TwoProgramsPlayTheDemoBattleToIdenticalHashes)
{
    std::vector<MatchLines> matches;
    ExpectIdenticalMatches("together", {}, matches);
}

// Program B starts its battle a second after A: A's battle is held at its
// first frame until both sessions are in their match, and both play the
// same frames.
TEST(OnlinePeerBattleProcessTest, ProgramsStartingTheBattleASecondApartAgreeAllTheSame)
{
    std::vector<MatchLines> matches;
    ExpectIdenticalMatches("apart", {.m_BattleAfterMs = 1000}, matches);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_GE(matches[0].m_HeldFrames, 30) << "A's battle was held for B";
}

// Program B changes a fighter's health whenever it simulates frame 599,
// re-simulations included: both find the state of frame 600 different, name
// side 0's fighter as the part that differs, write their state of that frame
// into their user folders and end the match on that fault.
TEST(OnlinePeerBattleProcessTest, AFighterChangedOnOneSideIsFoundAtItsFrameByBoth)
{
    BattlePair pair("diverge", {}, {.m_DivergeFrame = 599});
    ASSERT_TRUE(pair.Begin());
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("program " + std::to_string(i));
        std::vector<std::string> lines;
        const std::optional<std::string> fault = pair[i].ReadLineStartingWith("fault ", kMatchBound, &lines);
        ASSERT_TRUE(fault) << testing::PrintToString(lines);
        EXPECT_NE(fault->find("mismatch=600"), std::string::npos) << *fault;
        const std::string archive = "desync/frame600_side" + std::to_string(i) + ".xml";
        EXPECT_NE(fault->find(" archive=" + archive + " "), std::string::npos) << *fault;
        const std::size_t differs = fault->find(" differs=");
        ASSERT_NE(differs, std::string::npos) << *fault;
        EXPECT_EQ(fault->substr(differs + 9), "fighter 0") << *fault;
        if (i == 1) {
            int changes = 0;
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(std::sscanf(lines.back().c_str(), "health changed %d", &changes), 1) << lines.back();
            EXPECT_GE(changes, 1) << "B simulated frame 599 at least once";
        }
    }
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(pair[i].Wait(kEndBound), std::optional<int>(kExitFault)) << i;
    const std::vector<std::string> first = pair.ReadHashes(0);
    const std::vector<std::string> second = pair.ReadHashes(1);
    ASSERT_GE(first.size(), 600u);
    ASSERT_GE(second.size(), 600u);
    for (std::size_t frame = 0; frame < 600; ++frame) ASSERT_EQ(first[frame], second[frame]) << "frame " << frame;
    if (first.size() > 600 && second.size() > 600) {
        EXPECT_NE(first[600], second[600]);
    }
    // Each side's archive of frame 600 holds its own health of side 0.
    std::array<std::string, 2> healths;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::filesystem::path file = pair.Home(i) / "desync" / ("frame600_side" + std::to_string(i) + ".xml");
        std::ifstream in(file);
        ASSERT_TRUE(in) << file;
        const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(xml.rfind("</battle_scene>"), xml.find("</battle_scene>")) << "one whole archive";
        EXPECT_NE(xml.find("</battle_scene>"), std::string::npos) << file;
        healths[i] = HealthOfSideZero(xml);
        EXPECT_NE(healths[i], "") << file;
    }
    EXPECT_NE(healths[0], healths[1]);
}

// The line of a program's match rounds ("rounds 1:<end>:<ko|time>:<winner>
// ... winner=<side>"); empty without one.
std::string RoundsLine(const MatchLines& match)
{
    for (const std::string& line : match.m_All) {
        if (line.rfind("rounds ", 0) == 0) return line;
    }
    return {};
}

struct LinkCase {
    const char* m_Name;
    tarn_test::UdpLinkRelay::Conditions m_Link;
};

class OnlinePeerWholeMatchTest : public ::testing::TestWithParam<LinkCase> {};

// Both programs play the whole match, its recorded words played again from
// their start once they end, so that every round is fought. Its rounds end by
// knock-outs (and maybe on the clock); each side acts every round's end out
// at the same frame, both name the same rounds and the same winner, and
// every confirmed frame hashes alike, the knock-outs, the rounds' ends and
// the next rounds' starts included.
void PlayWholeMatch(const LinkCase& c)
{
    BattlePair pair(std::string("match_") + c.m_Name, {}, {}, c.m_Link, kWholeMatchFrames);
    ASSERT_TRUE(pair.Begin());
    std::vector<MatchLines> matches(2);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("program " + std::to_string(i));
        MatchLines& match = matches[i];
        ASSERT_TRUE(ReadCompleteMatch(pair[i], match, kWholeMatchBound));
        std::printf("program %zu: confirmed %d, compared %d, rollbacks %d, deepest %d; %s\n", i, match.m_Confirmed,
                    match.m_Compared, match.m_Rollbacks, match.m_Deepest, RoundsLine(match).c_str());
        EXPECT_EQ(match.m_Mismatch, -1) << "no state was found different";
        EXPECT_GE(match.m_Compared, match.m_Confirmed - 60) << "the peers compared the hashes of the confirmed frames";
        for (const std::string& line : match.m_All) {
            EXPECT_NE(line.rfind("fault", 0), 0u) << line;
            EXPECT_NE(line.rfind("error", 0), 0u) << line;
        }
    }
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(pair[i].Wait(kEndBound), std::optional<int>(0)) << i;

    const std::string rounds = RoundsLine(matches[0]);
    EXPECT_EQ(rounds, RoundsLine(matches[1])) << "both sides ended the same rounds at the same frames";
    EXPECT_NE(rounds.find(":ko:"), std::string::npos) << "a knock-out ended a round: " << rounds;
    EXPECT_NE(rounds.find(" 2:"), std::string::npos) << "a second round was fought: " << rounds;
    EXPECT_EQ(rounds.find("winner=nil"), std::string::npos) << "the match was decided: " << rounds;

    const std::vector<std::string> first = pair.ReadHashes(0);
    const std::vector<std::string> second = pair.ReadHashes(1);
    const std::size_t common = std::min(first.size(), second.size());
    EXPECT_GE(common, static_cast<std::size_t>(std::min(matches[0].m_Confirmed, matches[1].m_Confirmed)));
    std::size_t hashed = 0;
    for (std::size_t frame = 0; frame < common; ++frame) {
        ASSERT_EQ(first[frame], second[frame]) << "frame " << frame;
        if (first[frame].find(" 00000000") == std::string::npos) ++hashed;
    }
    EXPECT_GE(hashed, common - 60) << "every frame of the battle was hashed";
}

TEST_P(OnlinePeerWholeMatchTest, AMatchOfKnockOutsPlaysToItsEndWithTheSameStatesAndWinner) { PlayWholeMatch(GetParam()); }

// Not run by the suite: the same match on the link that TARN_MATCH_LINK
// names, "DELAY,DELAY_FROM_FIRST,JITTER,LOSS,SEED" (milliseconds, percent;
// DELAY_FROM_FIRST -1 for an even link), for measuring a grid of links with
// tests/online/match-grid.
TEST(OnlinePeerWholeMatchGrid, DISABLED_AMatchOnTheLinkTheEnvironmentNames)
{
    const char* link = std::getenv("TARN_MATCH_LINK");
    ASSERT_NE(link, nullptr) << "TARN_MATCH_LINK is not set";
    LinkCase c{"grid", {}};
    unsigned seed = 0;
    ASSERT_EQ(std::sscanf(link, "%d,%d,%d,%d,%u", &c.m_Link.m_DelayMs, &c.m_Link.m_DelayFromFirstMs,
                          &c.m_Link.m_JitterMs, &c.m_Link.m_LossPercent, &seed),
              5)
        << link;
    c.m_Link.m_Seed = seed;
    PlayWholeMatch(c);
}

INSTANTIATE_TEST_SUITE_P(
    Links, OnlinePeerWholeMatchTest,
    ::testing::Values(LinkCase{"even30", {.m_DelayMs = 30, .m_JitterMs = 20, .m_LossPercent = 3, .m_Seed = 5}},
                      LinkCase{"even60", {.m_DelayMs = 60, .m_JitterMs = 20, .m_LossPercent = 3, .m_Seed = 6}},
                      LinkCase{"uneven20_120",
                               {.m_DelayMs = 120, .m_DelayFromFirstMs = 20, .m_JitterMs = 20, .m_LossPercent = 3,
                                .m_Seed = 7}}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.m_Name); });

} // namespace
} // namespace application
