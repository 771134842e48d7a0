// client_peer: one online client on ENet with a fixed peer directory, for the
// tests that run two programs against each other. It prints "port N" once its
// host is bound, waits for "go" on standard input, then sends a scripted
// stream of messages to one peer and checks the peer's stream as it arrives:
// every message once, in order per channel, byte for byte, from the right
// sender. It prints "done" when both streams are complete and keeps running
// (so that the session stays up and failures are reported as
// "session-failed ID state S") until "quit" or the end of standard input.
// With --expect-refusal it only checks that the peer refuses its session.
//
// Usage: client_peer --id ID --name TEXT [--port P] --peer ID=A.B.C.D:PORT ...
//                    --send-to ID --count N --seed S [--expect-refusal]
//
// An ID is a whole user id, or an account number of the plain layout
// (MakeUserId) when it fits in 32 bits.

#include "middleware/client/Client.h"
#include "middleware/client/ClientCallback.h"
#include "middleware/client/EnetPeerTransport.h"
#include "middleware/client/FixedPeerDirectory.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace middleware::client;

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr int kSendsPerTick = 40;
constexpr int kTickMs = 2;
constexpr int kStreamChannels[] = {0, 3, 4, 5, 6, 7, 8, 9};

struct Options {
    std::uint64_t m_Id = 0;
    std::string m_Name = "peer";
    std::uint16_t m_Port = 0;
    std::vector<std::pair<std::uint64_t, PeerEndpoint>> m_Peers;
    std::uint64_t m_SendTo = 0;
    int m_Count = 0;
    std::uint32_t m_Seed = 1;
    bool m_FlgExpectRefusal = false;
};

std::uint64_t Mix(std::uint64_t value)
{
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// The stream a sender sends and its receiver expects: message `index` of
// `sender`. Sizes run from 1 to 7,168 bytes on channels 0 and 3..9, with some
// of 24,600 bytes on channel 0.
struct PlannedMessage {
    int m_Channel;
    std::vector<std::uint8_t> m_Data;
};

PlannedMessage PlanMessage(std::uint64_t sender, std::uint32_t seed, int index)
{
    const std::uint64_t r = Mix(sender ^ (std::uint64_t{seed} << 32) ^ static_cast<std::uint64_t>(index));
    PlannedMessage message;
    std::size_t size = 0;
    if (index % 100 == 7) {
        message.m_Channel = 0;
        size = ClientNetworkingMessages::kMaxMessageBytesChannel0;
    } else {
        message.m_Channel = kStreamChannels[r % std::size(kStreamChannels)];
        // Mostly small, a fifth anywhere up to the maximum, some at it.
        const std::uint64_t pick = (r >> 8) % 25;
        const std::uint64_t upTo = pick < 5 ? ClientNetworkingMessages::kMaxMessageBytesOtherChannels : 2048;
        size = pick == 0 ? ClientNetworkingMessages::kMaxMessageBytesOtherChannels : 1 + (r >> 16) % upTo;
    }
    message.m_Data.resize(size);
    for (std::size_t i = 0; i < size; ++i) message.m_Data[i] = static_cast<std::uint8_t>((r >> (i % 56)) + i * 131);
    return message;
}

std::uint64_t ParseUserId(const std::string& text)
{
    const std::uint64_t value = std::stoull(text);
    return value > 0xFFFFFFFFull ? value : MakeUserId(static_cast<std::uint32_t>(value));
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--expect-refusal") {
            options.m_FlgExpectRefusal = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (key == "--id") {
            options.m_Id = ParseUserId(value);
        } else if (key == "--name") {
            options.m_Name = value;
        } else if (key == "--port") {
            options.m_Port = static_cast<std::uint16_t>(std::stoul(value));
        } else if (key == "--send-to") {
            options.m_SendTo = ParseUserId(value);
        } else if (key == "--count") {
            options.m_Count = std::stoi(value);
        } else if (key == "--seed") {
            options.m_Seed = static_cast<std::uint32_t>(std::stoul(value));
        } else if (key == "--peer") {
            const std::size_t equals = value.find('=');
            const std::optional<PeerEndpoint> endpoint =
                equals == std::string::npos ? std::nullopt : PeerEndpoint::Parse(value.substr(equals + 1));
            if (!endpoint) return false;
            options.m_Peers.emplace_back(ParseUserId(value.substr(0, equals)), *endpoint);
        } else {
            return false;
        }
    }
    return IsValidUserId(options.m_Id) && IsValidUserId(options.m_SendTo);
}

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Reads a line from standard input when one is there within `waitMs`; an
// empty optional otherwise, "" at the end of input.
std::optional<std::string> PollInputLine(int waitMs)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, waitMs) <= 0) return {};
    std::string line;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1) {
        if (c == '\n') return line;
        line += c;
    }
    return std::string();
}

class PeerRun {
public:
    PeerRun(Client& client, const Options& options)
        : m_Client(client), m_Options(options), m_Peer(options.m_SendTo),
          m_OnRequest(client.Callbacks(), [this](const SessionRequest& request) { OnRequest(request); }),
          m_OnFailed(client.Callbacks(), [this](const SessionFailed& failed) { OnFailed(failed); })
    {
        // The peer's stream, per channel in order.
        for (int index = 0; index < options.m_Count && !options.m_FlgExpectRefusal; ++index) {
            PlannedMessage message = PlanMessage(m_Peer, options.m_Seed, index);
            m_Expected[message.m_Channel].push_back(std::move(message.m_Data));
            ++m_ExpectedCount;
        }
    }

    // One tick of the program's network loop; false on a fault.
    bool Step()
    {
        SendSome();
        m_Client.RunCallbacks();
        return ReceiveAll();
    }

    bool IsDone() const { return m_Sent == m_Options.m_Count && m_ReceivedCount == m_ExpectedCount; }
    bool WasRefused() const { return m_FlgFailed; }

private:
    void OnRequest(const SessionRequest& request)
    {
        m_Client.NetworkingMessages().AcceptSessionWithUser(request.m_Identity);
    }
    void OnFailed(const SessionFailed& failed)
    {
        // Before both streams are complete only a refusal is expected.
        if (!IsDone() && !m_Options.m_FlgExpectRefusal) m_FlgFault = true;
        m_FlgFailed = true;
        const int state = m_Client.NetworkingMessages().GetSessionConnectionInfo(failed.m_Identity);
        Say("session-failed " + std::to_string(failed.m_Identity.m_SteamId) + " state " + std::to_string(state));
        // The reason goes to standard error, for a failure's reader; the test
        // reads the line above.
        std::fprintf(stderr,
                     "client_peer %" PRIu64 ": session ended with reason %d after %d of %d messages received\n",
                     m_Options.m_Id, static_cast<int>(failed.m_Reason), m_ReceivedCount, m_ExpectedCount);
    }

    void SendSome()
    {
        ClientNetworkingMessages& messages = m_Client.NetworkingMessages();
        for (int i = 0; i < kSendsPerTick && m_Sent < m_Options.m_Count && !m_FlgFailed; ++i) {
            const PlannedMessage message = PlanMessage(m_Client.User().GetSteamID(), m_Options.m_Seed, m_Sent);
            const int result = messages.SendMessageToUser(NetworkingIdentity::FromSteamId(m_Peer),
                                                          message.m_Data.data(),
                                                          static_cast<std::uint32_t>(message.m_Data.size()),
                                                          ClientNetworkingMessages::kSendFlagsReliableNoNagle,
                                                          message.m_Channel);
            if (result != ClientNetworkingMessages::kResultOk) {
                Say("error: send " + std::to_string(m_Sent) + " refused with " + std::to_string(result));
                m_FlgFault = true;
                return;
            }
            ++m_Sent;
        }
    }

    bool ReceiveAll()
    {
        for (int channel = 0; channel < ClientNetworkingMessages::kChannelCount; ++channel) {
            std::unique_ptr<PeerMessage> batch[32];
            int count = 0;
            while ((count = m_Client.NetworkingMessages().ReceiveMessagesOnChannel(channel, batch, 32)) > 0) {
                for (int i = 0; i < count; ++i) {
                    if (!Check(*batch[i])) return false;
                    batch[i].reset();
                }
            }
        }
        return !m_FlgFault;
    }

    bool Check(const PeerMessage& message)
    {
        const std::string where = "message " + std::to_string(m_ReceivedCount) + " on channel " +
                                  std::to_string(message.m_Channel);
        if (message.m_Sender.m_SteamId != m_Peer) {
            Say("error: " + where + " from " + std::to_string(message.m_Sender.m_SteamId));
            return false;
        }
        std::deque<std::vector<std::uint8_t>>& expected = m_Expected[message.m_Channel];
        if (expected.empty()) {
            Say("error: " + where + " beyond the stream");
            return false;
        }
        if (expected.front() != message.m_Data) {
            Say("error: " + where + " differs (" + std::to_string(message.m_Data.size()) + " bytes, expected " +
                std::to_string(expected.front().size()) + ")");
            return false;
        }
        expected.pop_front();
        ++m_ReceivedCount;
        return true;
    }

    Client& m_Client;
    const Options& m_Options;
    const std::uint64_t m_Peer;
    ClientCallback<SessionRequest> m_OnRequest;
    ClientCallback<SessionFailed> m_OnFailed;
    std::array<std::deque<std::vector<std::uint8_t>>, ClientNetworkingMessages::kChannelCount> m_Expected;
    int m_ExpectedCount = 0;
    int m_ReceivedCount = 0;
    int m_Sent = 0;
    bool m_FlgFailed = false;
    bool m_FlgFault = false;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs("usage: client_peer --id ID --name TEXT [--port P] --peer ID=A.B.C.D:PORT ... --send-to ID "
                   "--count N --seed S [--expect-refusal]\n",
                   stderr);
        return 2;
    }
    auto directory = std::make_shared<FixedPeerDirectory>();
    for (const auto& [id, endpoint] : options.m_Peers) directory->Add(id, endpoint);
    auto transport = std::make_unique<EnetPeerTransport>(options.m_Id, options.m_Name,
                                                         PeerEndpoint{kLoopback, options.m_Port}, directory);
    if (!transport->IsUp()) {
        Say("error: no host on port " + std::to_string(options.m_Port));
        return 1;
    }
    const std::uint16_t port = transport->GetBoundPort();

    Client& client = Client::GetInstance();
    client.SetWarningMessageHook([](int, const char* text) { std::fputs(text, stderr); });
    if (!client.Init() || !client.SetTransport(std::move(transport))) return 1;
    Say("port " + std::to_string(port));

    std::optional<std::string> line;
    while (!(line = PollInputLine(-1)) || (*line != "go" && !line->empty())) {
    }
    if (line->empty()) return 1;

    PeerRun run(client, options);
    bool saidDone = false;
    for (;;) {
        if (!run.Step()) return 1;
        if (options.m_FlgExpectRefusal && run.WasRefused()) return 0;
        if (!saidDone && run.IsDone()) {
            Say("done");
            saidDone = true;
        }
        const std::optional<std::string> input = PollInputLine(kTickMs);
        if (input && (input->empty() || *input == "quit")) break;
    }
    client.Shutdown();
    return saidDone ? 0 : 1;
}
