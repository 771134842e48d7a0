/*
 * Starts two copies of the peer program in toy mode, joined by a lossy relay, and judges them by
 * their printed lines, exit statuses and hash files. ToyArguments builds each command line and
 * ToyPair hands it to the relayed pair, which starts the programs on Begin. One test expects equal
 * state hashes, the other changes the state on one side and expects both to report it.
 */
#include "RelayedProgramPair.h"
#include "tarn_test/CheckoutPaths.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSessionValue = "3735928559";
constexpr int kExitFault = 3;

// The ids mirror each other: client 0 is id 1 with peer 2, client 1 is id 2 with peer 1. The peer
// entry carries the relay's port, so the traffic passes through the relay.
std::vector<std::string> ToyArguments(int client, std::uint16_t relayPort, const std::string& hashFile, int frames,
                                      int divergeFrame)
{
    const int id = 1 + client;
    const int peer = 2 - client;
    return {TARN_ONLINE_PEER, "--mode", "toy", "--client", std::to_string(client), "--id", std::to_string(id),
            "--name", "peer" + std::to_string(id), "--peer",
            std::to_string(peer) + "=127.0.0.1:" + std::to_string(relayPort), "--session-value", kSessionValue,
            "--frames", std::to_string(frames), "--words", TARN_DEMO_WORDS, "--hashes", hashFile, "--fixed-delay",
            "2", "--diverge-frame", std::to_string(divergeFrame)};
}

// Two toy programs through a relay of 50 ms each way, 10 ms jitter and 5 %
// loss.
class ToyPair final : public RelayedProgramPair {
public:
    ToyPair(const std::string& test, int frames, int divergeFrame)
        : RelayedProgramPair("toy_" + test, {.m_DelayMs = 50, .m_JitterMs = 10, .m_LossPercent = 5, .m_Seed = 9},
                             [=](int client, std::uint16_t relayPort, std::uint16_t, const std::string& hashFile) {
                                 // Only client 0 gets the diverge frame; client 1 gets -1, so the
                                 // two states can come apart.
                                 return ToyArguments(client, relayPort, hashFile, frames,
                                                     client == 0 ? divergeFrame : -1);
                             })
    {
    }
};

// The lines are awaited in the order the program prints them. The expected delay of 2 is the fixed
// delay from the arguments.
TEST(OnlinePeerToyProcessTest, TwoProgramsPlayTheTestGameToIdenticalHashes)
{
    ToyPair pair("equal", 1800, -1);
    ASSERT_TRUE(pair.Begin());
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("program " + std::to_string(i));
        std::vector<std::string> lines;
        ASSERT_TRUE(pair[i].ReadLineStartingWith("start delay=2", 120s, &lines)) << testing::PrintToString(lines);
        ASSERT_TRUE(pair[i].ReadLineStartingWith("stopped ", 420s, &lines)) << testing::PrintToString(lines);
        const std::optional<std::string> rollbacks = pair[i].ReadLineStartingWith("rollbacks ", 10s, &lines);
        ASSERT_TRUE(rollbacks) << testing::PrintToString(lines);
        int count = 0;
        int deepest = 0;
        ASSERT_EQ(std::sscanf(rollbacks->c_str(), "rollbacks %d deepest %d", &count, &deepest), 2);
        // 50 ms each way is about three frames at 60 a second, more than the two frames of input
        // delay, so some inputs must be predicted and corrected.
        EXPECT_GT(count, 0) << *rollbacks;
        EXPECT_LE(deepest, 31) << *rollbacks;
        ASSERT_TRUE(pair[i].ReadLineStartingWith("closed", 60s, &lines)) << testing::PrintToString(lines);
    }
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(pair[i].Wait(60s), std::optional<int>(0));

    const std::vector<std::string> first = pair.ReadHashes(0);
    const std::vector<std::string> second = pair.ReadHashes(1);
    ASSERT_GE(first.size(), 1800u);
    ASSERT_GE(second.size(), 1800u);
    // The files may differ in length, so only the frames both sides confirmed are compared, at
    // least 1800 after the checks above.
    const std::size_t common = std::min(first.size(), second.size());
    for (std::size_t frame = 0; frame < common; ++frame) ASSERT_EQ(first[frame], second[frame]) << frame;
}

TEST(OnlinePeerToyProcessTest, AStateChangedOnOneSideIsFoundAtItsFrameByBoth)
{
    ToyPair pair("diverge", 1800, 599);
    ASSERT_TRUE(pair.Begin());
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("program " + std::to_string(i));
        std::vector<std::string> lines;
        const std::optional<std::string> fault = pair[i].ReadLineStartingWith("fault ", 120s, &lines);
        ASSERT_TRUE(fault) << testing::PrintToString(lines);
        // The change is made at frame 599 and both programs must name frame 600, including the one
        // whose own state was left alone.
        EXPECT_NE(fault->find("mismatch=600"), std::string::npos) << *fault;
    }
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(pair[i].Wait(60s), std::optional<int>(kExitFault));
}

} // namespace
} // namespace application
