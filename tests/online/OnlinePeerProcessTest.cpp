#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/PipedChildProcess.h"
#include "tarn_test/UdpLinkRelay.h"

#include <chrono>
#include <cmath>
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

constexpr int kOneWayMs = 40;
constexpr int kMessages = 600;
constexpr const char* kSessionValue = "3735928559";

std::vector<std::string> SessionArguments(int client, const std::string& peerEndpoint)
{
    const int id = 1 + client;
    const int peer = 2 - client;
    return {TARN_ONLINE_PEER, "--mode", "session", "--client", std::to_string(client), "--id", std::to_string(id),
            "--name", "peer" + std::to_string(id), "--peer", std::to_string(peer) + "=" + peerEndpoint,
            "--session-value", kSessionValue, "--messages", std::to_string(kMessages)};
}

std::uint16_t ReadPort(PipedChildProcess& program)
{
    const std::optional<std::string> line = program.ReadLineStartingWith("port ", 60s);
    return line ? static_cast<std::uint16_t>(std::stoul(line->substr(5))) : 0;
}

std::string Loopback(std::uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

// Reads the program's lines up to one that starts with `prefix`; the lines
// before it are kept for the failure message.
std::optional<std::string> Expect(PipedChildProcess& program, const std::string& prefix,
                                  std::vector<std::string>& lines)
{
    return program.ReadLineStartingWith(prefix, 120s, &lines);
}

// Two programs run a match session through a relay that delays, reorders
// and drops datagrams: both get ready with a delay no smaller than the
// relay's round trip in frames, both start, each stream of user messages
// arrives whole and in order, the stop is agreed, the contexts close and
// terminate and the devices go down.
TEST(OnlinePeerProcessTest, TwoProgramsRunAMatchSessionThroughALossyRelay)
{
    UdpLinkRelay relay(2, {.m_DelayMs = kOneWayMs, .m_JitterMs = 10, .m_LossPercent = 3, .m_Seed = 5});
    std::vector<std::unique_ptr<PipedChildProcess>> programs;
    programs.push_back(std::make_unique<PipedChildProcess>(SessionArguments(0, Loopback(relay.GetRelayPort(1)))));
    programs.push_back(std::make_unique<PipedChildProcess>(SessionArguments(1, Loopback(relay.GetRelayPort(0)))));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(programs[i]->IsStarted());
        const std::uint16_t port = ReadPort(*programs[i]);
        ASSERT_NE(port, 0);
        relay.SetProgramPort(i, port);
    }
    relay.Start();
    for (auto& program : programs) ASSERT_TRUE(program->WriteLine("go"));

    // The frames of the relay's shortest round trip at 59.94 frames a second.
    const int minimumFrames = static_cast<int>(std::ceil(2 * kOneWayMs * 59.94 / 1000));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("program " + std::to_string(i));
        std::vector<std::string> lines;
        ASSERT_TRUE(Expect(*programs[i], "device up", lines)) << testing::PrintToString(lines);
        const std::optional<std::string> ready = Expect(*programs[i], "ready ", lines);
        ASSERT_TRUE(ready) << testing::PrintToString(lines);
        const int delay = std::stoi(ready->substr(ready->find("delay=") + 6));
        EXPECT_GE(delay, minimumFrames) << *ready;
        EXPECT_LE(delay, 20) << *ready;
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("program " + std::to_string(i));
        std::vector<std::string> lines;
        const std::vector<std::string> steps = {"match",   "exchanged " + std::to_string(kMessages), "stop agreed",
                                                "goodbye", "closed",                                  "device down"};
        for (const std::string& step : steps) {
            ASSERT_TRUE(Expect(*programs[i], step, lines)) << step << ": " << testing::PrintToString(lines);
        }
        EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
    }
    for (auto& program : programs) EXPECT_EQ(program->Wait(60s), std::optional<int>(0));
    EXPECT_GT(relay.GetLost(), 0);
}

} // namespace
} // namespace application
