#include "LobbyServiceFixture.h"

#include "middleware/client/ClientIdentity.h"
#include "middleware/client/LobbyAccountFile.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The newest account's key as the account file holds it: the last 64 hex
// digits of its first line.
std::string KeyText(const std::filesystem::path& folder, const PeerEndpoint& service)
{
    LobbyAccountFile account(folder, service);
    std::string fault;
    if (!account.Load(fault)) return {};
    const std::string text = ReadFile(account.GetPath());
    const std::size_t end = text.find('\n');
    return end == std::string::npos || end < 64 ? std::string() : text.substr(end - 64, 64);
}

TEST(LobbyConnectionTest, AFolderRegistersOnceAndANewFolderGetsANewAccount)
{
    RunningService service;
    ASSERT_TRUE(service.IsListening());
    TemporaryFolder first;
    TemporaryFolder second;
    std::uint64_t firstId = 0;
    {
        LinkProbe probe(service.Endpoint(), first.Path(), "First");
        ASSERT_TRUE(probe.WaitSignedIn());
        firstId = probe.Id();
        EXPECT_TRUE(IsValidUserId(firstId));
        ASSERT_TRUE(probe.Link().GetServerRealTime());
    }
    LinkProbe again(service.Endpoint(), first.Path(), "First");
    LinkProbe other(service.Endpoint(), second.Path(), "Second");
    ASSERT_TRUE(again.WaitSignedIn());
    ASSERT_TRUE(other.WaitSignedIn());
    EXPECT_EQ(again.Id(), firstId);
    EXPECT_NE(other.Id(), firstId);
    EXPECT_EQ(service.Accounts().size(), 2u);

    // The key file is the user's alone, and its key shows in no log line.
    LobbyAccountFile account(first.Path(), service.Endpoint());
    struct stat status {};
    ASSERT_EQ(::stat(account.GetPath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const std::string key = KeyText(first.Path(), service.Endpoint());
    ASSERT_EQ(key.size(), 64u);
    for (const std::string& line : service.Log().Lines()) EXPECT_EQ(line.find(key), std::string::npos) << line;
    for (const std::string& line : again.Warnings().Lines()) EXPECT_EQ(line.find(key), std::string::npos) << line;
}

TEST(LobbyConnectionTest, AWrongKeyIsRefusedAndStaysSignedOut)
{
    RunningService service;
    TemporaryFolder folder;
    std::uint64_t id = 0;
    {
        LinkProbe probe(service.Endpoint(), folder.Path(), "Owner");
        ASSERT_TRUE(probe.WaitSignedIn());
        id = probe.Id();
    }
    // Another key under the same id and salt: what someone who only knows
    // the id has.
    LobbyAccountFile account(folder.Path(), service.Endpoint());
    std::string text = ReadFile(account.GetPath());
    const std::string key = KeyText(folder.Path(), service.Endpoint());
    ASSERT_EQ(key.size(), 64u);
    text.replace(text.find(key), key.size(), std::string(64, key[0] == 'a' ? 'b' : 'a'));
    {
        std::ofstream file(account.GetPath(), std::ios::binary | std::ios::trunc);
        file << text;
    }

    LinkProbe impostor(service.Endpoint(), folder.Path(), "Impostor");
    ASSERT_TRUE(WaitFor([&] { return impostor.Warnings().Count("staying signed out") == 1; }));
    EXPECT_EQ(impostor.Warnings().Count("wrong sign-in answer"), 1u);
    EXPECT_TRUE(impostor.Recorder().SignedIn().empty());
    EXPECT_FALSE(impostor.Link().IsSignedIn());
    EXPECT_EQ(service.Log().Count("refused: wrong sign-in answer for user " + std::to_string(id)), 1u);
    EXPECT_EQ(service.Accounts().size(), 1u);
}

TEST(LobbyConnectionTest, ASecondSignInSignsTheFirstOutWhichStaysOut)
{
    RunningService service;
    TemporaryFolder folder;
    LinkProbe first(service.Endpoint(), folder.Path(), "First");
    ASSERT_TRUE(first.WaitSignedIn());
    LinkProbe second(service.Endpoint(), folder.Path(), "Second");
    ASSERT_TRUE(second.WaitSignedIn());
    EXPECT_EQ(second.Id(), first.Id());
    ASSERT_TRUE(WaitFor([&] { return first.Recorder().SignedOut() == 1; }));
    EXPECT_FALSE(first.Link().IsSignedIn());
    EXPECT_EQ(first.Warnings().Count("signed in from another connection; staying signed out"), 1u);
    EXPECT_EQ(service.Log().Count("signed out: user " + std::to_string(first.Id()) + " signed in from"), 1u);

    // The second one works on; the first does not come back meanwhile.
    second.Link().CreateLobby(1, 2, 4);
    const std::optional<LobbyAnswer> created = second.Await(1);
    ASSERT_TRUE(created);
    EXPECT_EQ(std::get<lobby::LobbyCreateAnswer>(*created).m_Result, lobby::kCreateOk);
    EXPECT_EQ(first.Recorder().SignedIn().size(), 1u);
    EXPECT_EQ(first.Warnings().Count("signed in to"), 1u);
}

// Two links meet in a lobby: the answers carry the lobby whole, events go
// to the members in the service's order, chat reaches its sender too.
TEST(LobbyConnectionTest, TwoLinksMeetInALobby)
{
    RunningService service;
    TemporaryFolder ownerFolder;
    TemporaryFolder guestFolder;
    LinkProbe owner(service.Endpoint(), ownerFolder.Path(), "Owner");
    auto guestProbe = std::make_unique<LinkProbe>(service.Endpoint(), guestFolder.Path(), "Guest");
    LinkProbe& guest = *guestProbe;
    ASSERT_TRUE(owner.WaitSignedIn());
    ASSERT_TRUE(guest.WaitSignedIn());

    owner.Link().CreateLobby(1, 2, 0);
    const std::optional<LobbyAnswer> created = owner.Await(1);
    ASSERT_TRUE(created);
    const auto& create = std::get<lobby::LobbyCreateAnswer>(*created);
    ASSERT_EQ(create.m_Result, lobby::kCreateOk);
    const std::uint64_t lobbyId = create.m_Lobby.m_Id;
    EXPECT_TRUE(IsValidLobbyId(lobbyId));
    EXPECT_EQ(create.m_Lobby.m_Capacity, 9);
    owner.Link().SetLobbyData(lobbyId, "mode", "versus");
    owner.Link().SetMemberData(lobbyId, "location", std::string(1023, 'x'));
    // The sets are done once their updates came back.
    ASSERT_TRUE(WaitFor([&] { return owner.Recorder().EventsOf<lobby::LobbyDataEvent>().size() == 2; }));

    guest.Link().SearchLobbies(2, {});
    const std::optional<LobbyAnswer> found = guest.Await(2);
    ASSERT_TRUE(found);
    const auto& search = std::get<lobby::LobbySearchAnswer>(*found);
    ASSERT_EQ(search.m_Lobbies.size(), 1u);
    EXPECT_EQ(search.m_Lobbies[0].m_Id, lobbyId);
    EXPECT_EQ(search.m_Lobbies[0].m_Data.at("mode"), "versus");
    EXPECT_EQ(search.m_Lobbies[0].m_MemberCount, 1);

    guest.Link().JoinLobby(3, lobbyId);
    const std::optional<LobbyAnswer> joined = guest.Await(3);
    ASSERT_TRUE(joined);
    const auto& join = std::get<lobby::LobbyJoinAnswer>(*joined);
    ASSERT_EQ(join.m_Response, lobby::kEnterSuccess);
    ASSERT_EQ(join.m_Lobby.m_Members.size(), 2u);
    EXPECT_EQ(join.m_Lobby.m_Owner, owner.Id());
    EXPECT_EQ(join.m_Lobby.m_Members[0].m_PersonaName, "Owner");
    EXPECT_EQ(join.m_Lobby.m_Members[0].m_Data.at("location"), std::string(1023, 'x'));

    ASSERT_TRUE(WaitFor([&] { return !owner.Recorder().EventsOf<lobby::LobbyMemberEvent>().empty(); }));
    const lobby::LobbyMemberEvent entered = owner.Recorder().EventsOf<lobby::LobbyMemberEvent>()[0];
    EXPECT_EQ(entered.m_Member, guest.Id());
    EXPECT_EQ(entered.m_PersonaName, "Guest");
    EXPECT_EQ(entered.m_Change, lobby::kMemberEntered);

    guest.Link().SendChat(lobbyId, {'h', 'i'});
    for (LinkProbe* probe : {&owner, &guest}) {
        ASSERT_TRUE(WaitFor([&] { return probe->Recorder().EventsOf<lobby::LobbyChatEvent>().size() == 1; }));
        const lobby::LobbyChatEvent chat = probe->Recorder().EventsOf<lobby::LobbyChatEvent>()[0];
        EXPECT_EQ(chat.m_Sender, guest.Id());
        EXPECT_EQ(chat.m_Entry, (std::vector<std::uint8_t>{'h', 'i'}));
    }

    // A lost connection is 0x4 at the others.
    const std::uint64_t guestId = guest.Id();
    guestProbe.reset();
    ASSERT_TRUE(WaitFor([&] { return owner.Recorder().EventsOf<lobby::LobbyMemberEvent>().size() == 2; }));
    const lobby::LobbyMemberEvent lost = owner.Recorder().EventsOf<lobby::LobbyMemberEvent>()[1];
    EXPECT_EQ(lost.m_Member, guestId);
    EXPECT_EQ(lost.m_Change, lobby::kMemberDisconnected);
    EXPECT_EQ(lost.m_Owner, owner.Id());
}

TEST(LobbyConnectionTest, LosingTheServiceFailsTheCallsInFlightAndSignsInAgainWhenItReturns)
{
    RunningService service;
    TemporaryFolder folder;
    LinkProbe probe(service.Endpoint(), folder.Path(), "Player");
    ASSERT_TRUE(probe.WaitSignedIn());
    const std::uint64_t id = probe.Id();
    const std::uint16_t port = service.Endpoint().m_Port;

    service.Stop();
    ASSERT_TRUE(WaitFor([&] { return probe.Recorder().SignedOut() == 1; }));
    EXPECT_FALSE(probe.Link().IsSignedIn());
    EXPECT_FALSE(probe.Link().GetServerRealTime());
    // Signed out, a call answers empty.
    probe.Link().JoinLobby(7, 0x0180000400000001ull);
    EXPECT_FALSE(probe.Await(7));

    service.Start(port);
    ASSERT_TRUE(service.IsListening());
    ASSERT_TRUE(probe.WaitSignedIn(2));
    EXPECT_EQ(probe.Id(), id);
}

// A user's address goes to the members of its lobbies, and stays known to
// them after the lobby (their session goes on) while both are signed in.
TEST(LobbyConnectionTest, ThePeerDirectoryResolvesSignedInUsersThroughTheService)
{
    RunningService service;
    TemporaryFolder aFolder;
    TemporaryFolder bFolder;
    LinkProbe a(service.Endpoint(), aFolder.Path(), "A", 40001);
    auto bProbe = std::make_unique<LinkProbe>(service.Endpoint(), bFolder.Path(), "B", 40002);
    LinkProbe& b = *bProbe;
    ASSERT_TRUE(a.WaitSignedIn());
    ASSERT_TRUE(b.WaitSignedIn());
    const std::shared_ptr<const PeerDirectory> directory = a.Link().GetPeerDirectory();
    EXPECT_FALSE(directory->Resolve(b.Id())) << "no lobby shared yet";
    EXPECT_EQ(service.Log().Count("refused: resolve peer: a user in none of its lobbies"), 1u);
    const std::uint64_t lobbyId = ShareLobby(a, {&b});
    ASSERT_NE(lobbyId, 0u);
    EXPECT_EQ(directory->Resolve(b.Id()), (PeerEndpoint{kLoopback, 40002}));
    a.Link().LeaveLobby(lobbyId);
    b.Link().LeaveLobby(lobbyId);
    // B's leave reaches the service ahead of its question.
    EXPECT_EQ(b.Link().ResolvePeer(a.Id()), (PeerEndpoint{kLoopback, 40001}));
    EXPECT_TRUE(directory->CheckHello(b.Id(), {kLoopback, 40002}));
    EXPECT_FALSE(directory->CheckHello(b.Id(), {kLoopback, 40003}));
    EXPECT_FALSE(directory->Resolve(MakeUserId(999)));

    // A signed-out id resolves to nothing.
    const std::uint64_t bId = b.Id();
    bProbe.reset();
    EXPECT_TRUE(WaitFor([&] { return !directory->Resolve(bId); }));
}

// The machine's first IPv4 address that is not loopback; 0 when it has none.
std::uint32_t FindLanAddress()
{
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return 0;
    std::uint32_t found = 0;
    for (const ifaddrs* entry = interfaces; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        const std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        if ((address >> 24) != 127) found = address;
    }
    ::freeifaddrs(interfaces);
    return found;
}

// A host registered from loopback is on this machine only: a client that
// came over the LAN does not get it; loopback clients get everybody.
TEST(LobbyConnectionTest, ALoopbackRegistrationResolvesOnlyForLoopbackClients)
{
    const std::uint32_t lan = FindLanAddress();
    if (lan == 0) GTEST_SKIP() << "no IPv4 address besides loopback";
    RunningService service(0, 0); // every address
    ASSERT_TRUE(service.IsListening());
    const std::uint16_t port = service.Endpoint().m_Port;
    TemporaryFolder localFolder;
    TemporaryFolder otherLocalFolder;
    TemporaryFolder lanFolder;
    LinkProbe local({kLoopback, port}, localFolder.Path(), "Local", 40001);
    LinkProbe otherLocal({kLoopback, port}, otherLocalFolder.Path(), "OtherLocal", 40003);
    LinkProbe remote({lan, port}, lanFolder.Path(), "Remote", 40002);
    ASSERT_TRUE(local.WaitSignedIn());
    ASSERT_TRUE(otherLocal.WaitSignedIn());
    ASSERT_TRUE(remote.WaitSignedIn());
    ASSERT_NE(ShareLobby(local, {&otherLocal, &remote}), 0u);

    EXPECT_FALSE(remote.Link().ResolvePeer(local.Id()));
    EXPECT_EQ(remote.Link().ResolvePeer(otherLocal.Id()), std::nullopt);
    EXPECT_EQ(otherLocal.Link().ResolvePeer(local.Id()), (PeerEndpoint{kLoopback, 40001}));
    EXPECT_EQ(local.Link().ResolvePeer(remote.Id()), (PeerEndpoint{lan, 40002}));
}

// A listening socket that plays a broken service by hand.
class FakeService {
public:
    FakeService()
    {
        m_Listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(kLoopback);
        ::bind(m_Listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(m_Listener, 4);
        socklen_t size = sizeof address;
        ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_Port = ntohs(address.sin_port);
    }
    ~FakeService() { ::close(m_Listener); }

    PeerEndpoint Endpoint() const { return {kLoopback, m_Port}; }
    // The next connection, or -1 when none came within 30 s.
    int Accept()
    {
        pollfd listener{m_Listener, POLLIN, 0};
        if (::poll(&listener, 1, 30000) <= 0) return -1;
        return ::accept(m_Listener, nullptr, nullptr);
    }

private:
    int m_Listener = -1;
    std::uint16_t m_Port = 0;
};

// A malformed frame from the service is a lost service, logged once; the
// link comes back, and a service that stays broken is not logged again.
TEST(LobbyConnectionTest, AMalformedFrameFromTheServiceLosesItAndIsLoggedOnce)
{
    FakeService service;
    TemporaryFolder folder;
    LinkProbe probe(service.Endpoint(), folder.Path(), "Player");
    const int first = service.Accept();
    ASSERT_GE(first, 0);
    const std::vector<std::uint8_t> hello = lobby::EncodeLobbyMessage(lobby::HelloMessage{}, 0);
    ASSERT_EQ(::send(first, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
    // A frame length below the header's.
    const std::vector<std::uint8_t> broken = {3, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(::send(first, broken.data(), broken.size(), MSG_NOSIGNAL), static_cast<ssize_t>(broken.size()));
    ASSERT_TRUE(WaitFor([&] { return probe.Warnings().Count("signing in again later") == 1; }));
    EXPECT_EQ(probe.Warnings().Count("bad frame: frame length 3 outside 6..65536"), 1u);
    ::close(first);

    const int second = service.Accept();
    ASSERT_GE(second, 0);
    ::close(second);
    const int third = service.Accept();
    ASSERT_GE(third, 0);
    ::close(third);
    EXPECT_EQ(probe.Warnings().Count(service.Endpoint().ToString()), 1u);
    EXPECT_TRUE(probe.Recorder().SignedIn().empty());
}

} // namespace
} // namespace middleware::client::test
