/*
 * Provides a blocking TCP client for tests of the lobby service, which can send well-formed
 * messages as well as arbitrary bytes. Outgoing messages are encoded and written straight to the
 * socket; incoming bytes pass through a splitter that turns them into frames. A test starts with
 * Greet, SignInAsNew or SignInAs, the last two of which greet by themselves, and then uses Ask or
 * pairs Send with NextAnswer. Failures are reported through GoogleTest assertions.
 */
#pragma once

#include "middleware/client/PeerDirectory.h"
#include "middleware/client/lobby/LobbyFrame.h"
#include "middleware/client/lobby/LobbyMessages.h"
#include "middleware/client/lobby/LobbySignIn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {

using namespace lobby;

// A client that speaks the wire by hand, so that it can break it.
class RawClient {
public:
    // From `source` (another loopback address, say) when given.
    explicit RawClient(const PeerEndpoint& service, std::uint32_t source = 0)
    {
        m_Socket = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so the system picks a free one and only the address is fixed.
        if (source != 0) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(source);
            ::bind(m_Socket, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // PeerEndpoint holds host byte order, while the socket call wants network order.
        address.sin_port = htons(service.m_Port);
        address.sin_addr.s_addr = htonl(service.m_Address);
        // After a failed connect the local port stays 0, and the first send is what fails the
        // test.
        if (::connect(m_Socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
        sockaddr_in local{};
        socklen_t size = sizeof local;
        ::getsockname(m_Socket, reinterpret_cast<sockaddr*>(&local), &size);
        // The system chooses the port, so it can be read only once the socket is connected.
        m_LocalPort = ntohs(local.sin_port);
    }
    ~RawClient() { ::close(m_Socket); }
    // A copy would close the same descriptor a second time.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // "127.0.0.1:PORT" as the service's log names this connection.
    std::string LogName() const { return "127.0.0.1:" + std::to_string(m_LocalPort); }
    // The descriptor stays owned by this object, so callers must not close it.
    int GetSocket() const noexcept { return m_Socket; }

    // The bytes need not form a valid frame. MSG_NOSIGNAL turns a write to a closed connection
    // into an error that fails the test, where SIGPIPE would end the whole process.
    void SendBytes(const std::vector<std::uint8_t>& bytes)
    {
        ASSERT_EQ(::send(m_Socket, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    template <class Message>
    void Send(const Message& message, std::uint32_t requestId = 1)
    {
        SendBytes(EncodeLobbyMessage(message, requestId));
    }

    // The next frame other than pings and events; empty when the connection
    // closed or nothing came in time.
    std::optional<LobbyFrame> NextAnswer()
    {
        for (;;) {
            LobbyFrame frame;
            if (!NextFrame(frame)) return {};
            if (frame.m_Kind == static_cast<std::uint16_t>(LobbyKind::Ping)) continue;
            // Relies on the event kinds lying in one unbroken range of LobbyKind. An event
            // numbered outside it would be returned as if it were an answer.
            if (frame.m_Kind >= static_cast<std::uint16_t>(LobbyKind::MemberChange) &&
                frame.m_Kind <= static_cast<std::uint16_t>(LobbyKind::TicketVerdict)) {
                continue;
            }
            return frame;
        }
    }
    // Whether the service closed the connection (reading ends).
    bool WaitClosed()
    {
        // Reads and drops whatever still comes. The result is false when reading stopped for
        // another reason, a silence of 30 seconds or a stream the splitter rejects.
        LobbyFrame frame;
        while (NextFrame(frame)) {
        }
        return m_FlgClosed;
    }

    // The hello each way; then registered and signed in as a new account.
    void Greet()
    {
        Send(HelloMessage{}, 0);
        const std::optional<LobbyFrame> hello = NextAnswer();
        ASSERT_TRUE(hello && hello->m_Kind == static_cast<std::uint16_t>(LobbyKind::Hello));
    }
    // Registers by asking for a salt and sending back the hash of the salted key, so the key
    // itself does not travel. The sign-in then follows on the same connection without a second
    // hello.
    std::uint64_t SignInAsNew()
    {
        Greet();
        Send(RegisterMessage{});
        RegisterSaltMessage salt;
        Decode(NextAnswer(), salt);
        Send(RegisterHashMessage{HashSignInKey(salt.m_Salt, Key())});
        RegisteredMessage registered;
        Decode(NextAnswer(), registered);
        return SignIn(registered.m_UserId);
    }
    // Signs in as an account registered before (by any raw client: they
    // share one key); 0 when the service refused.
    std::uint64_t SignInAs(std::uint64_t user)
    {
        Greet();
        return SignIn(user);
    }

    // Returns its result through `message` because fatal assertions need a function returning
    // void. They leave only this function, so the caller goes on with the message as it was.
    template <class Message>
    static void Decode(const std::optional<LobbyFrame>& frame, Message& message)
    {
        std::string fault;
        ASSERT_TRUE(frame) << "no answer";
        ASSERT_TRUE(DecodeLobbyMessage(*frame, message, fault)) << fault;
    }

    // The answer to a request, decoded; fails the test otherwise.
    template <class Answer, class Request>
    Answer Ask(const Request& request, std::uint32_t requestId = 1)
    {
        Send(request, requestId);
        Answer answer{};
        const std::optional<LobbyFrame> frame = NextAnswer();
        // EXPECT, since this function returns a value. An answer under another request id fails
        // the test but is still decoded.
        EXPECT_TRUE(frame && frame->m_RequestId == requestId) << "no answer under request " << requestId;
        Decode(frame, answer);
        return answer;
    }

private:
    // The same fixed key for each raw client, so one can sign in to an account that another
    // registered.
    static SignInKey Key()
    {
        SignInKey key{};
        key.fill(0x5A);
        return key;
    }

    // Expects the greeting to be done. The service sends a salt and a challenge; the salted key
    // hash, which registration also sent, is combined with the challenge to form the answer.
    std::uint64_t SignIn(std::uint64_t user)
    {
        Send(SignInMessage{user});
        SignInChallengeMessage challenge;
        Decode(NextAnswer(), challenge);
        const Digest answer = AnswerChallenge(HashSignInKey(challenge.m_Salt, Key()), challenge.m_Challenge);
        Send(SignInAnswerMessage{answer, 0, "raw"});
        SignedInMessage signedIn;
        Decode(NextAnswer(), signedIn);
        return signedIn.m_UserId;
    }

    // Hands out frames already buffered before it reads again, since one read may bring several
    // frames or only part of one.
    bool NextFrame(LobbyFrame& frame)
    {
        while (!m_Splitter.Next(frame)) {
            if (m_FlgClosed || !m_Splitter.IsGood()) return false;
            pollfd input{m_Socket, POLLIN, 0};
            // The 30 seconds start anew with each wait, so they bound the silence and not the
            // whole call. A timeout does not mark the connection closed.
            if (::poll(&input, 1, 30000) <= 0) return false;
            std::uint8_t chunk[65536];
            const ssize_t got = ::recv(m_Socket, chunk, sizeof chunk, 0);
            // Zero is an orderly end and a negative result an error such as a reset; both count as
            // closed.
            if (got <= 0) {
                m_FlgClosed = true;
                return false;
            }
            m_Splitter.Append(std::span(chunk, static_cast<std::size_t>(got)));
        }
        return true;
    }

    int m_Socket = -1;
    std::uint16_t m_LocalPort = 0;
    // Keeps unfinished and surplus bytes between calls, so a frame that arrived together with an
    // earlier one is not lost.
    LobbyFrameSplitter m_Splitter;
    bool m_FlgClosed = false;
};

} // namespace middleware::client::test
