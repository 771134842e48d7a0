/*
 * Plays a lobby service by hand on a loopback socket and checks how the client takes a file
 * download whose announced size is over the limit. The service runs on a thread of its own: it
 * accepts a connection, sends a hello, answers registration and sign-in, and asks the test's
 * script for the frames of a download. The test thread signs a client in, issues the download and
 * pumps callbacks until the outcome arrives. The two threads share the service's atomic counters,
 * which show whether the client kept its first connection.
 */
#include "LobbyServiceFixture.h"

#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientIdentity.h"
#include "middleware/client/UserStatsRecords.h"
#include "middleware/client/lobby/LobbyFrame.h"
#include "middleware/client/lobby/LobbyWireRecords.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

using lobby::LobbyFrame;
using lobby::LobbyKind;

// A service by hand on a loopback socket: it signs any client in without
// checking and answers a download with the frames the test gives, so that
// answers no real service sends can be tried.
class HandService {
public:
    using Frames = std::vector<std::vector<std::uint8_t>>;
    // The frames that answer a download of this request id.
    using DownloadScript = std::function<Frames(std::uint32_t requestId)>;

    // The socket listens before the constructor returns, so a client may connect as soon as it has
    // the endpoint.
    explicit HandService(DownloadScript script) : m_Script(std::move(script))
    {
        m_Listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(kLoopback);
        ::bind(m_Listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(m_Listener, 4);
        // The address was bound with port 0, which lets the kernel pick a free port; getsockname
        // reads back which one it took.
        socklen_t size = sizeof address;
        ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_Port = ntohs(address.sin_port);
        // Started last, because Serve uses the listener at once from the other thread.
        m_Thread = std::thread([this] { Serve(); });
    }
    ~HandService()
    {
        // Serve sees the flag after at most one 20 ms poll. The listener is closed after the join,
        // since until then the thread may still poll it.
        m_FlgStop = true;
        m_Thread.join();
        ::close(m_Listener);
    }

    PeerEndpoint Endpoint() const { return {kLoopback, m_Port}; }
    int Downloads() const { return m_Downloads.load(); }
    int Connections() const { return m_Connections.load(); }

private:
    template <class Message>
    static void Send(int socket, const Message& message, std::uint32_t requestId)
    {
        SendBytes(socket, lobby::EncodeLobbyMessage(message, requestId));
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // could end the whole test process.
    static void SendBytes(int socket, const std::vector<std::uint8_t>& bytes)
    {
        ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    void Serve()
    {
        int connection = -1;
        lobby::LobbyFrameSplitter splitter;
        while (!m_FlgStop) {
            // One descriptor is watched at a time: the listener while there is no client, then
            // that client's connection. A second client would wait in the backlog until the first
            // is gone.
            pollfd fd{connection >= 0 ? connection : m_Listener, POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0) continue;
            if (connection < 0) {
                connection = ::accept(m_Listener, nullptr, nullptr);
                ++m_Connections;
                // A new connection starts with an empty splitter, so half a frame left from the
                // last one cannot run into its stream. The hello goes out before the client has
                // sent anything.
                splitter = {};
                Send(connection, lobby::HelloMessage{}, 0);
                continue;
            }
            std::uint8_t buffer[4096];
            const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
            // Zero means the client closed, a negative count an error; either way the loop goes
            // back to accepting, and a reconnect would raise m_Connections.
            if (count <= 0) {
                ::close(connection);
                connection = -1;
                continue;
            }
            splitter.Append(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(count)));
            // One read may bring several frames or part of one, so frames are taken until none is
            // complete.
            LobbyFrame frame;
            while (splitter.Next(frame)) Answer(connection, frame);
        }
        if (connection >= 0) ::close(connection);
    }

    void Answer(int socket, const LobbyFrame& frame)
    {
        // Each answer carries the request id of its frame, by which the client can match it to its
        // call. Kinds without a case get no answer.
        switch (static_cast<LobbyKind>(frame.m_Kind)) {
        case LobbyKind::Register: Send(socket, lobby::RegisterSaltMessage{}, frame.m_RequestId); return;
        case LobbyKind::RegisterHash: Send(socket, lobby::RegisteredMessage{kUser}, frame.m_RequestId); return;
        case LobbyKind::SignIn: Send(socket, lobby::SignInChallengeMessage{}, frame.m_RequestId); return;
        case LobbyKind::SignInAnswer:
            Send(socket, lobby::SignedInMessage{kUser, "hand", 1700000000}, frame.m_RequestId);
            return;
        case LobbyKind::Ping: {
            lobby::PingMessage ping;
            std::string fault;
            if (lobby::DecodeLobbyMessage(frame, ping, fault)) {
                Send(socket, lobby::PongMessage{ping.m_Stamp}, frame.m_RequestId);
            }
            return;
        }
        case LobbyKind::DownloadFile:
            // Counted before the frames are sent, so a test that has seen the outcome also sees
            // the count.
            ++m_Downloads;
            for (const auto& bytes : m_Script(frame.m_RequestId)) SendBytes(socket, bytes);
            return;
        default: return;
        }
    }

    static constexpr std::uint64_t kUser = MakeUserId(77);
    DownloadScript m_Script;
    int m_Listener = -1;
    std::uint16_t m_Port = 0;
    std::atomic<bool> m_FlgStop{false};
    std::atomic<int> m_Downloads{0};
    std::atomic<int> m_Connections{0};
    std::thread m_Thread;
};

constexpr std::uint64_t kFile = 0xABCDEF;

// The size is only what the head claims; no bytes come with it, so a test can announce far more
// than it sends.
std::vector<std::uint8_t> Head(std::uint32_t requestId, std::uint32_t size)
{
    return lobby::EncodeLobbyMessage(lobby::FileAnswerMessage{kResultOk, kFile, MakeUserId(5), "f", size}, requestId);
}

std::vector<std::uint8_t> Chunk(std::uint32_t requestId, std::uint32_t offset, std::size_t size)
{
    return lobby::EncodeLobbyMessage(lobby::FileChunkMessage{offset, std::string(size, 'x')}, requestId);
}

// A download whose head announces more than 1 MiB fails at once with its
// flag, the chunks that follow are skipped, and the connection stays; a
// download within the limit that follows arrives whole.
TEST(UserStatsConnectionTest, ADownloadAbove1MiBFailsBeforeItsBufferGrowsAndTheLinkStays)
{
    struct Case {
        const char* name;
        std::uint32_t announced;
        std::size_t chunkBytes; // sent after the head, in one chunk
        bool failed;
        std::int32_t size;
    };
    // The limit is 1048576 bytes. The first row announces 2097152 and the second 4294967295, the
    // largest value the field holds. Each row sends the same 1000 bytes, so the announced size
    // alone decides the outcome.
    const Case cases[] = {
        {"2 MiB announced", 2u << 20, 1000, true, 0},
        {"4 GiB announced", 0xFFFFFFFFu, 1000, true, 0},
        {"1000 bytes", 1000, 1000, false, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs on the service's thread. It holds c by reference, which is sound because the
        // service is destroyed before the loop moves to the next row.
        HandService service([&](std::uint32_t id) {
            return HandService::Frames{Head(id, c.announced), Chunk(id, 0, c.chunkBytes)};
        });
        TemporaryFolder folder;
        LobbyConnection::Settings settings;
        settings.m_Service = service.Endpoint();
        settings.m_UserFolder = folder.Path();
        settings.m_PersonaName = "hand";
        auto owned = std::make_unique<LobbyConnection>(std::move(settings));
        // Taken before the pointer is moved; the connection itself stays where it is, so the
        // reference holds while the client keeps the link.
        LobbyConnection& link = *owned;
        Client client;
        client.SetLobbyLink(std::move(owned));
        ASSERT_TRUE(WaitFor([&] { return link.IsSignedIn(); }));
        client.User().SetLoggedOn(true);

        std::optional<std::pair<RemoteStorageDownloadUGCResult_t, bool>> outcome;
        ClientCallResult<RemoteStorageDownloadUGCResult_t> holder(client.Callbacks());
        holder.Set(client.UserStats().UGCDownload(kFile, 0),
                   [&](const RemoteStorageDownloadUGCResult_t& r, bool io) { outcome = {r, io}; });
        // The record is handed over inside RunCallbacks, so the wait has to pump each time it
        // looks.
        ASSERT_TRUE(WaitFor([&] {
            client.RunCallbacks();
            return outcome.has_value();
        }));
        EXPECT_EQ(outcome->second, c.failed);
        EXPECT_EQ(outcome->first.m_nSizeInBytes, c.size);
        EXPECT_EQ(outcome->first.m_eResult, c.failed ? kResultLimitExceeded : kResultOk);

        // The same link carries the next download: nothing was lost.
        outcome.reset();
        // The script answers with the same frames as before. What counts here is that an outcome
        // arrives at all after the skipped chunk.
        holder.Set(client.UserStats().UGCDownload(kFile, 0),
                   [&](const RemoteStorageDownloadUGCResult_t& r, bool io) { outcome = {r, io}; });
        ASSERT_TRUE(WaitFor([&] {
            client.RunCallbacks();
            return outcome.has_value();
        }));
        EXPECT_EQ(service.Downloads(), 2);
        EXPECT_TRUE(link.IsSignedIn());
        // Being signed in could also follow a reconnect; a count of 1 rules that out.
        EXPECT_EQ(service.Connections(), 1);
    }
}

} // namespace
} // namespace middleware::client::test
