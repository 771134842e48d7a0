#include "tarn_test/PipedChildProcess.h"
#include "tarn_test/UdpLinkRelay.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application {
namespace {

using namespace std::chrono_literals;
using tarn_test::PipedChildProcess;
using tarn_test::UdpLinkRelay;

constexpr const char* kSessionValue = "3735928559";
constexpr int kExitFault = 3;

// In the temporary folder, named after the test, the client and this
// process: another run of the suite at the same time writes its own.
std::string HashFile(const std::string& test, int client)
{
    return testing::TempDir() + "toy_" + test + "_" + std::to_string(::getpid()) + "_" + std::to_string(client) +
           ".txt";
}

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

std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// Two toy programs through a relay of 50 ms each way, 10 ms jitter and 5 %
// loss, started and released together.
class ToyPair {
public:
    ToyPair(const std::string& test, int frames, int divergeFrame)
        : m_Test(test), m_Relay(2, {.m_DelayMs = 50, .m_JitterMs = 10, .m_LossPercent = 5, .m_Seed = 9})
    {
        for (int client = 0; client < 2; ++client) {
            m_Programs.push_back(std::make_unique<PipedChildProcess>(ToyArguments(
                client, m_Relay.GetRelayPort(1 - client), HashFile(test, client), frames,
                client == 0 ? divergeFrame : -1)));
        }
    }

    bool Begin()
    {
        for (int i = 0; i < 2; ++i) {
            if (!m_Programs[static_cast<std::size_t>(i)]->IsStarted()) return false;
            const std::optional<std::string> line =
                m_Programs[static_cast<std::size_t>(i)]->ReadLineStartingWith("port ", 60s);
            if (!line) return false;
            m_Relay.SetProgramPort(i, static_cast<std::uint16_t>(std::stoul(line->substr(5))));
        }
        m_Relay.Start();
        for (auto& program : m_Programs) {
            if (!program->WriteLine("go")) return false;
        }
        return true;
    }

    // The programs end first; the hash files stay when the test failed.
    ~ToyPair()
    {
        m_Programs.clear();
        if (::testing::Test::HasFailure()) return;
        for (int client = 0; client < 2; ++client) std::remove(HashFile(m_Test, client).c_str());
    }
    ToyPair(const ToyPair&) = delete;
    ToyPair& operator=(const ToyPair&) = delete;

    PipedChildProcess& operator[](std::size_t index) { return *m_Programs.at(index); }

private:
    std::string m_Test;
    UdpLinkRelay m_Relay;
    std::vector<std::unique_ptr<PipedChildProcess>> m_Programs;
};

TEST(OnlinePeerToyProcessTest, TwoProgramsPlayTheTestGameToIdenticalHashes)
{
    ToyPair pair("equal", 1800, -1);
    ASSERT_TRUE(pair.Begin());
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("program " + std::to_string(i));
        std::vector<std::string> lines;
        ASSERT_TRUE(pair[i].ReadLineStartingWith("start delay=2", 120s, &lines)) << testing::PrintToString(lines);
        ASSERT_TRUE(pair[i].ReadLineStartingWith("stopped ", 180s, &lines)) << testing::PrintToString(lines);
        const std::optional<std::string> rollbacks = pair[i].ReadLineStartingWith("rollbacks ", 10s, &lines);
        ASSERT_TRUE(rollbacks) << testing::PrintToString(lines);
        int count = 0;
        int deepest = 0;
        ASSERT_EQ(std::sscanf(rollbacks->c_str(), "rollbacks %d deepest %d", &count, &deepest), 2);
        EXPECT_GT(count, 0) << *rollbacks;
        EXPECT_LE(deepest, 31) << *rollbacks;
        ASSERT_TRUE(pair[i].ReadLineStartingWith("closed", 60s, &lines)) << testing::PrintToString(lines);
    }
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(pair[i].Wait(60s), std::optional<int>(0));

    const std::vector<std::string> first = ReadLines(HashFile("equal", 0));
    const std::vector<std::string> second = ReadLines(HashFile("equal", 1));
    ASSERT_GE(first.size(), 1800u);
    ASSERT_GE(second.size(), 1800u);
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
        EXPECT_NE(fault->find("mismatch=600"), std::string::npos) << *fault;
    }
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(pair[i].Wait(60s), std::optional<int>(kExitFault));
}

} // namespace
} // namespace application
