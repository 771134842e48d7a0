#include "middleware/client/ClientIdentity.h"

#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/PipedChildProcess.h"
#include "tarn_test/UdpLinkRelay.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client {
namespace {

using namespace std::chrono_literals;
using tarn_test::PipedChildProcess;
using tarn_test::UdpLinkRelay;

constexpr const char* kMessageCount = "2000";

std::vector<std::string> PeerArguments(int id, int sendTo, const std::string& peerEndpoint,
                                       const std::vector<std::string>& extra = {})
{
    std::vector<std::string> arguments = {TARN_CLIENT_PEER, "--id", std::to_string(id), "--name",
                                          "peer" + std::to_string(id), "--peer",
                                          std::to_string(sendTo) + "=" + peerEndpoint, "--send-to",
                                          std::to_string(sendTo), "--seed", "11"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// Reads the program's "port N" line.
std::uint16_t ReadPort(PipedChildProcess& program)
{
    const std::optional<std::string> line = program.ReadLineStartingWith("port ", 60s);
    return line ? static_cast<std::uint16_t>(std::stoul(line->substr(5))) : 0;
}

std::string Loopback(std::uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

// Two programs exchange their streams through a relay that delays, reorders
// and drops datagrams, and holds back each direction's first datagrams (the
// hello must still come before data: a receiver drops a connection whose
// data comes first). A third program that claims the second one's id is
// refused, and killing the second one fails the first one's session.
TEST(ClientPeerProcessTest, TwoProgramsExchangeTheirStreamsThroughALossyRelay)
{
    UdpLinkRelay relay(2, {.m_DelayMs = 30,
                           .m_JitterMs = 10,
                           .m_LossPercent = 5,
                           .m_Seed = 7,
                           .m_FirstDatagramsHeld = 3,
                           .m_FirstDatagramsDelayMs = 300});
    PipedChildProcess a(PeerArguments(1, 2, Loopback(relay.GetRelayPort(1)), {"--count", kMessageCount}));
    PipedChildProcess b(PeerArguments(2, 1, Loopback(relay.GetRelayPort(0)), {"--count", kMessageCount}));
    ASSERT_TRUE(a.IsStarted() && b.IsStarted());
    const std::uint16_t portA = ReadPort(a);
    const std::uint16_t portB = ReadPort(b);
    ASSERT_NE(portA, 0);
    ASSERT_NE(portB, 0);
    relay.SetProgramPort(0, portA);
    relay.SetProgramPort(1, portB);
    relay.Start();
    ASSERT_TRUE(a.WriteLine("go"));
    ASSERT_TRUE(b.WriteLine("go"));

    // The impostor claims B's id and goes straight to A, from its own endpoint.
    PipedChildProcess impostor(PeerArguments(2, 1, Loopback(portA), {"--count", "5", "--expect-refusal"}));
    ASSERT_NE(ReadPort(impostor), 0);
    ASSERT_TRUE(impostor.WriteLine("go"));
    const std::optional<std::string> refused = impostor.ReadLineStartingWith("session-failed", 60s);
    ASSERT_TRUE(refused) << "the impostor's session is refused";
    EXPECT_EQ(impostor.Wait(60s), std::optional<int>(0));

    std::vector<std::string> linesA;
    std::vector<std::string> linesB;
    ASSERT_TRUE(a.ReadLineStartingWith("done", 240s, &linesA)) << "A's lines: " << testing::PrintToString(linesA);
    ASSERT_TRUE(b.ReadLineStartingWith("done", 240s, &linesB)) << "B's lines: " << testing::PrintToString(linesB);
    EXPECT_TRUE(linesA.empty()) << testing::PrintToString(linesA);
    EXPECT_TRUE(linesB.empty()) << testing::PrintToString(linesB);
    EXPECT_GT(relay.GetLost(), 0);

    b.Kill();
    const std::optional<std::string> failed = a.ReadLineStartingWith("session-failed", 120s, &linesA);
    ASSERT_TRUE(failed) << "A hears of B's end within ENet's time-out";
    EXPECT_EQ(*failed, "session-failed " + std::to_string(MakeUserId(2)) + " state 5");
    ASSERT_TRUE(a.WriteLine("quit"));
    EXPECT_EQ(a.Wait(60s), std::optional<int>(0));
}

} // namespace
} // namespace middleware::client
