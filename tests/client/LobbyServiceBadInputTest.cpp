#include "LobbyServiceFixture.h"
#include "RawLobbyClient.h"

#include "middleware/client/lobby/LobbyFrame.h"
#include "middleware/client/lobby/LobbyMessages.h"
#include "middleware/client/lobby/LobbySignIn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

using namespace lobby;

std::vector<std::uint8_t> LengthOnly(std::uint32_t length)
{
    return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24), 0, 0, 0, 0, 0, 0};
}

struct ClosingCase {
    const char* m_Name;
    bool m_FlgGreet; // the hello goes first
    std::vector<std::uint8_t> m_Bytes;
    const char* m_Logged;
};

// Each closes the connection with one log line naming the fault.
TEST(LobbyServiceBadInputTest, BrokenFramesUnknownKindsAndEarlyRequestsCloseTheConnection)
{
    RunningService service;
    LobbyFrameWriter overrun;
    overrun.U16(9);
    overrun.Bytes(std::vector<std::uint8_t>{'T', 'A', 'R'});
    const std::vector<ClosingCase> cases = {
        {"length 5", false, LengthOnly(5), "bad frame: frame length 5 outside 6..65536"},
        {"length 65,537", true, LengthOnly(65537), "bad frame: frame length 65537 outside 6..65536"},
        {"a string overrunning its frame", false, overrun.Finish(static_cast<std::uint16_t>(LobbyKind::Hello), 0),
         "overruns the frame"},
        {"an unknown kind", true, LobbyFrameWriter().Finish(0x7777, 1), "unknown kind 30583"},
        {"a request before sign-in", true, EncodeLobbyMessage(CreateLobbyMessage{2, 4}, 1), "kind 32 before sign-in"},
        {"a join before sign-in", true, EncodeLobbyMessage(JoinLobbyMessage{1}, 1), "kind 33 before sign-in"},
    };
    for (const ClosingCase& closing : cases) {
        SCOPED_TRACE(closing.m_Name);
        RawClient client(service.Endpoint());
        if (closing.m_FlgGreet) client.Greet();
        client.SendBytes(closing.m_Bytes);
        EXPECT_TRUE(client.WaitClosed());
        ASSERT_TRUE(WaitFor([&] { return service.Log().Count(client.LogName()) == 1; }));
        EXPECT_EQ(service.Log().Count(client.LogName() + " closed: "), 1u);
        EXPECT_EQ(service.Log().Count(closing.m_Logged), 1u) << closing.m_Logged;
    }
}

TEST(LobbyServiceBadInputTest, AWrongSignInAnswerIsRefusedWithItsCode)
{
    RunningService service;
    RawClient owner(service.Endpoint());
    const std::uint64_t user = owner.SignInAsNew();
    RawClient impostor(service.Endpoint());
    impostor.Greet();
    impostor.Send(SignInMessage{user});
    SignInChallengeMessage challenge;
    RawClient::Decode(impostor.NextAnswer(), challenge);
    impostor.Send(SignInAnswerMessage{{}, 0, "impostor"});
    RefusalMessage refusal;
    RawClient::Decode(impostor.NextAnswer(), refusal);
    EXPECT_EQ(refusal.m_Code, static_cast<std::uint16_t>(LobbyRefusalCode::WrongAnswer));
    // The connection stays, signed out.
    impostor.Send(PingMessage{5}, 9);
    PongMessage pong;
    RawClient::Decode(impostor.NextAnswer(), pong);
    EXPECT_EQ(pong.m_Stamp, 5u);
    EXPECT_EQ(service.Log().Count(impostor.LogName() + " refused: wrong sign-in answer"), 1u);
}

struct RefusedCase {
    const char* m_Name;
    std::function<void(RawClient&, std::uint64_t lobby)> m_Send;
    LobbyRefusalCode m_Code;
    const char* m_Logged;
};

// A signed-in client's requests the rules refuse: each answered with its
// code, logged once per connection and fault however often it comes, and
// nothing changes for the lobby's owner.
TEST(LobbyServiceBadInputTest, RefusedRequestsAnswerACodeAndChangeNothing)
{
    RunningService service;
    TemporaryFolder folder;
    LinkProbe owner(service.Endpoint(), folder.Path(), "Owner");
    ASSERT_TRUE(owner.WaitSignedIn());
    owner.Link().CreateLobby(1, 2, 4);
    const std::optional<LobbyAnswer> created = owner.Await(1);
    ASSERT_TRUE(created);
    const std::uint64_t lobbyId = std::get<LobbyCreateAnswer>(*created).m_Lobby.m_Id;
    owner.Link().CreateLobby(2, 2, 4);
    ASSERT_TRUE(owner.Await(2));
    const std::uint64_t otherLobby = std::get<LobbyCreateAnswer>(*owner.Await(2)).m_Lobby.m_Id;

    RawClient raw(service.Endpoint());
    raw.SignInAsNew();
    raw.Send(JoinLobbyMessage{lobbyId}, 3);
    for (std::optional<LobbyFrame> frame = raw.NextAnswer();
         frame && frame->m_Kind != static_cast<std::uint16_t>(LobbyKind::JoinAnswer); frame = raw.NextAnswer()) {
    }
    ASSERT_TRUE(WaitFor([&] { return owner.Recorder().EventsOf<LobbyMemberEvent>().size() == 1; }));
    const std::vector<LobbyEvent> ownerEventsBefore = owner.Recorder().Events();
    const std::size_t accountsBefore = service.Accounts().size();

    const std::vector<RefusedCase> cases = {
        {"lobby data by a member who is not the owner",
         [](RawClient& c, std::uint64_t lobby) { c.Send(SetLobbyDataMessage{lobby, "mode", "mine"}); },
         LobbyRefusalCode::NotOwner, "set lobby data: "},
        {"member data in a lobby one is not in",
         [&](RawClient& c, std::uint64_t) { c.Send(SetMemberDataMessage{otherLobby, "k", "v"}); },
         LobbyRefusalCode::NotInLobby, "set member data: "},
        {"a key of 256 bytes",
         [](RawClient& c, std::uint64_t lobby) { c.Send(SetMemberDataMessage{lobby, std::string(256, 'k'), "v"}); },
         LobbyRefusalCode::TooLong, "set member data: "},
        {"a value of 4,097 bytes",
         [](RawClient& c, std::uint64_t lobby) { c.Send(SetMemberDataMessage{lobby, "k", std::string(4097, 'v')}); },
         LobbyRefusalCode::TooLong, "set member data: "},
        {"chat of 3,073 bytes",
         [](RawClient& c, std::uint64_t lobby) { c.Send(SendChatMessage{lobby, std::string(3073, 'c')}); },
         LobbyRefusalCode::TooLong, "chat: "},
        {"33 search filters",
         [](RawClient& c, std::uint64_t) {
             SearchLobbiesMessage search;
             search.m_Filters.assign(33, WireFilter{"k", 1, 0});
             c.Send(search);
         },
         LobbyRefusalCode::TooMany, "search: "},
    };
    for (const RefusedCase& refused : cases) {
        SCOPED_TRACE(refused.m_Name);
        for (int time = 0; time < 2; ++time) {
            refused.m_Send(raw, lobbyId);
            RefusalMessage refusal;
            RawClient::Decode(raw.NextAnswer(), refusal);
            EXPECT_EQ(refusal.m_Code, static_cast<std::uint16_t>(refused.m_Code)) << refusal.m_Text;
        }
        const std::vector<std::string> lines = service.Log().Lines();
        std::size_t count = 0;
        for (const std::string& line : lines) {
            count += line.find(raw.LogName() + " refused: " + refused.m_Logged) != std::string::npos ? 1 : 0;
        }
        EXPECT_GE(count, 1u);
    }
    // One line per fault: as many lines as distinct faults, never two for one.
    std::vector<std::string> refusedLines;
    for (const std::string& line : service.Log().Lines()) {
        if (line.find(raw.LogName() + " refused: ") != std::string::npos) refusedLines.push_back(line);
    }
    std::vector<std::string> distinct = refusedLines;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(distinct.size(), refusedLines.size());

    // The owner's view: nothing arrived, nothing is stored anew.
    raw.Send(PingMessage{1}, 99);
    PongMessage pong;
    RawClient::Decode(raw.NextAnswer(), pong);
    owner.Link().ResolvePeer(0);
    EXPECT_EQ(owner.Recorder().Events(), ownerEventsBefore);
    EXPECT_EQ(service.Accounts().size(), accountsBefore);
}

// A client that sends requests and never reads their answers is closed once
// 8 MiB wait for it, with one line; the service goes on for the others.
TEST(LobbyServiceBadInputTest, AClientThatReadsNothingIsClosedBeforeItsAnswersPileUp)
{
    RunningService service;
    RawClient raw(service.Endpoint());
    raw.SignInAsNew();
    raw.Send(CreateLobbyMessage{2, 4}, 1);
    std::optional<LobbyFrame> frame = raw.NextAnswer();
    while (frame && frame->m_Kind != static_cast<std::uint16_t>(LobbyKind::CreateAnswer)) frame = raw.NextAnswer();
    CreateAnswerMessage created;
    RawClient::Decode(frame, created);
    // About 12 KiB of lobby data travel with every answer to a data request.
    for (const char* key : {"a", "b", "c"}) {
        raw.Send(SetLobbyDataMessage{created.m_LobbyId, key, std::string(4000, 'v')}, 2);
        ASSERT_TRUE(raw.NextAnswer());
    }
    for (int request = 0; request < 4000; ++request) raw.Send(RequestLobbyDataMessage{created.m_LobbyId}, 3);
    EXPECT_TRUE(raw.WaitClosed());
    ASSERT_TRUE(WaitFor([&] { return service.Log().Count(raw.LogName() + " closed: the client reads nothing") == 1; }));

    RawClient next(service.Endpoint());
    EXPECT_NE(next.SignInAsNew(), 0u);
}

} // namespace
} // namespace middleware::client::test
