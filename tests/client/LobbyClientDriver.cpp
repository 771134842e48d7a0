// lobby_client: the program's online client wired as the program wires it
// (TARN_LOBBY_SERVICE, TARN_HOME), driven line by line on standard input,
// for the tests that run a lobby service and several programs. It answers
// each command and prints what its callbacks deliver, one line each:
//
//   signed-in ID                 once logged on with its peer transport up
//   create TYPE CAPACITY    ->   created RESULT LOBBY
//   find                    ->   found COUNT LOBBY...
//   join LOBBY              ->   joined RESPONSE
//   set-data LOBBY KEY VALUE      (lobby data; the owner's)
//   set-member LOBBY KEY VALUE    (its own member data)
//   member-data LOBBY MEMBER KEY -> member-data VALUE
//   chat LOBBY TEXT
//   location                ->   location TEXT  (once there is one)
//   estimate TEXT           ->   estimate MS
//   send ID TEXT                  a peer message on channel 0
//   quit
// and as they come:
//   member LOBBY MEMBER CHANGE   chat LOBBY SENDER TEXT   message FROM TEXT
//   data LOBBY MEMBER            signed-out
//   port N                       the UDP port of its peer messages
//   log LINE                     each line the client logs

#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientCallback.h"
#include "middleware/client/service/ProgramLobbyService.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

using namespace middleware::client;

namespace {

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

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
    return std::string("quit");
}

class Driver {
public:
    explicit Driver(Client& client)
        : m_Client(client), m_Created(client.Callbacks()), m_Joined(client.Callbacks()), m_Found(client.Callbacks()),
          m_OnMember(client.Callbacks(),
                     [](const LobbyChatUpdate_t& update) {
                         Say("member " + std::to_string(update.m_ulSteamIDLobby) + " " +
                             std::to_string(update.m_ulSteamIDUserChanged) + " " +
                             std::to_string(update.m_rgfChatMemberStateChange));
                     }),
          m_OnData(client.Callbacks(),
                   [](const LobbyDataUpdate_t& update) {
                       Say("data " + std::to_string(update.m_ulSteamIDLobby) + " " +
                           std::to_string(update.m_ulSteamIDMember));
                   }),
          m_OnChat(client.Callbacks(), [this](const LobbyChatMsg_t& message) { OnChat(message); }),
          m_OnRequest(client.Callbacks(),
                      [this](const SessionRequest& request) {
                          m_Client.NetworkingMessages().AcceptSessionWithUser(request.m_Identity);
                      })
    {
    }

    // One tick: deliver callbacks, report what changed, read messages.
    void Step()
    {
        m_Client.RunCallbacks();
        // Signed in to the lobby service (its clock runs) with the peer
        // transport up.
        const bool signedIn = m_Client.User().BLoggedOn() && m_Client.HasTransport() &&
                              m_Client.Matchmaking().GetServerRealTime().has_value();
        if (signedIn != m_FlgSaidSignedIn) {
            Say(signedIn ? "signed-in " + std::to_string(m_Client.User().GetSteamID()) : std::string("signed-out"));
            m_FlgSaidSignedIn = signedIn;
        }
        if (m_FlgWantLocation) SayLocation();
        std::unique_ptr<PeerMessage> messages[8];
        const int count = m_Client.NetworkingMessages().ReceiveMessagesOnChannel(0, messages, 8);
        for (int i = 0; i < count; ++i) {
            Say("message " + std::to_string(messages[i]->m_Sender.m_SteamId) + " " +
                std::string(messages[i]->m_Data.begin(), messages[i]->m_Data.end()));
        }
    }

    bool Run(const std::string& line)
    {
        std::istringstream words(line);
        std::string command;
        words >> command;
        ClientMatchmaking& matchmaking = m_Client.Matchmaking();
        std::uint64_t lobby = 0;
        if (command == "quit") return false;
        if (command == "create") {
            std::int32_t type = 0;
            std::int32_t capacity = 0;
            words >> type >> capacity;
            m_Created.Set(matchmaking.CreateLobby(type, capacity), [](const LobbyCreated_t& created, bool failed) {
                Say("created " + std::to_string(failed ? -1 : created.m_eResult) + " " +
                    std::to_string(created.m_ulSteamIDLobby));
            });
        } else if (command == "find") {
            m_Found.Set(matchmaking.RequestLobbyList(), [this](const LobbyMatchList_t& list, bool failed) {
                std::string text = "found " + std::to_string(failed ? 0 : list.m_nLobbiesMatching);
                for (std::uint32_t i = 0; !failed && i < list.m_nLobbiesMatching; ++i) {
                    // Appended in two steps: gcc 12 at -O3 misreads `" " + string` as an overlapping copy.
                    text += ' ';
                    text += std::to_string(m_Client.Matchmaking().GetLobbyByIndex(static_cast<std::int32_t>(i)));
                }
                Say(text);
            });
        } else if (command == "join" && words >> lobby) {
            m_Joined.Set(matchmaking.JoinLobby(lobby), [](const LobbyEnter_t& entered, bool failed) {
                Say("joined " + std::to_string(failed ? 0 : entered.m_EChatRoomEnterResponse));
            });
        } else if ((command == "set-data" || command == "set-member") && words >> lobby) {
            std::string key;
            std::string value;
            words >> key >> value;
            if (command == "set-data") {
                matchmaking.SetLobbyData(lobby, key, value);
            } else {
                matchmaking.SetLobbyMemberData(lobby, key, value);
            }
        } else if (command == "member-data" && words >> lobby) {
            std::uint64_t member = 0;
            std::string key;
            words >> member >> key;
            Say("member-data " + matchmaking.GetLobbyMemberData(lobby, member, key));
        } else if (command == "chat" && words >> lobby) {
            std::string text;
            words >> text;
            matchmaking.SendLobbyChatMsg(lobby, text.data(), static_cast<std::int32_t>(text.size()));
        } else if (command == "location") {
            m_FlgWantLocation = true;
        } else if (command == "estimate") {
            std::string text;
            words >> text;
            PingLocation mine;
            PingLocation theirs;
            m_Client.NetworkingUtils().GetLocalPingLocation(mine);
            const bool parsed = m_Client.NetworkingUtils().ParsePingLocationString(text.c_str(), theirs);
            const int estimate =
                parsed ? m_Client.NetworkingUtils().EstimatePingTimeBetweenTwoLocations(mine, theirs) : -1;
            Say("estimate " + std::to_string(estimate));
        } else if (command == "send") {
            std::uint64_t to = 0;
            std::string text;
            words >> to >> text;
            const int result = m_Client.NetworkingMessages().SendMessageToUser(
                NetworkingIdentity::FromSteamId(to), text.data(), static_cast<std::uint32_t>(text.size()),
                ClientNetworkingMessages::kSendFlagsReliableNoNagle, 0);
            if (result != ClientNetworkingMessages::kResultOk) Say("send-refused " + std::to_string(result));
        } else {
            Say("error: unknown command " + line);
        }
        return true;
    }

private:
    void OnChat(const LobbyChatMsg_t& message)
    {
        char text[4096];
        std::uint64_t sender = 0;
        std::int32_t type = 0;
        const std::int32_t size = m_Client.Matchmaking().GetLobbyChatEntry(
            message.m_ulSteamIDLobby, static_cast<std::int32_t>(message.m_iChatID), &sender, text, sizeof text, &type);
        Say("chat " + std::to_string(message.m_ulSteamIDLobby) + " " + std::to_string(sender) + " " +
            std::string(text, static_cast<std::size_t>(size > 0 ? size : 0)));
    }

    void SayLocation()
    {
        PingLocation location;
        m_Client.NetworkingUtils().GetLocalPingLocation(location);
        if (!location.IsValid()) return;
        char text[PingLocation::kMaxTextBytes + 1];
        m_Client.NetworkingUtils().ConvertPingLocationToString(location, text, sizeof text);
        Say(std::string("location ") + text);
        m_FlgWantLocation = false;
    }

    Client& m_Client;
    ClientCallResult<LobbyCreated_t> m_Created;
    ClientCallResult<LobbyEnter_t> m_Joined;
    ClientCallResult<LobbyMatchList_t> m_Found;
    ClientCallback<LobbyChatUpdate_t> m_OnMember;
    ClientCallback<LobbyDataUpdate_t> m_OnData;
    ClientCallback<LobbyChatMsg_t> m_OnChat;
    ClientCallback<SessionRequest> m_OnRequest;
    bool m_FlgSaidSignedIn = false;
    bool m_FlgWantLocation = false;
};

} // namespace

int main()
{
    Client& client = Client::GetInstance();
    client.SetWarningMessageHook([](int, const char* text) { std::fputs(text, stderr); });
    if (!client.Init()) return 1;
    const auto warn = [](const std::string& line) {
        std::fputs(line.c_str(), stderr);
        Say("log " + line.substr(0, line.size() - 1));
        constexpr char kPortLine[] = "lobby: peer messages on UDP port ";
        if (line.rfind(kPortLine, 0) == 0) {
            Say("port " + line.substr(sizeof kPortLine - 1, line.size() - sizeof kPortLine));
        }
    };
    if (!service::ConnectProgramClient(client, warn)) {
        Say("error: no lobby service");
        return 1;
    }
    {
        Driver driver(client);
        for (;;) {
            driver.Step();
            const std::optional<std::string> line = PollInputLine(2);
            if (line && !driver.Run(*line)) break;
        }
    }
    client.Shutdown();
    return 0;
}
