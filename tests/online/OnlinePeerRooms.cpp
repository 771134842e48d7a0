// online_peer's "rooms" mode: the program's client signed in to a lobby
// service (as the program connects it, with its own user folder), the
// program's online device with its network thread pumping the client, and
// the program's match layer on them, stepped at the end of every frame on
// this thread at 60 frames a second. Lines on standard input ask the layer
// for room requests; each answer is printed once the layer is no longer
// busy:
//
//   create TYPE [KEY=VALUE...]  ->  created ERROR LOBBY
//   search TYPE [KEY=VALUE...]  ->  found ERROR COUNT, then per room
//                                   room INDEX lobby=ID type=T members=N
//                                   ping=MS class=C name=ROOM NAME
//   join INDEX                  ->  joined ERROR LOBBY slot=K
//   slots                       ->  per filled slot
//                                   slot I id=ID self=S owner=O ready=R
//                                   ping=MS class=C name=NAME, then
//                                   "slots-end" (ping and class: the
//                                   local player's estimate of the member)
//   members N [owner=ID]        ->  members N, once the member table holds
//                                   N members, each other one with a ping
//                                   estimate, and (with owner=) member ID
//                                   in the owner's slot; an "error: "
//                                   line when that does not come within
//                                   the wait bound
//   ready                       ->  ready (once the lobby service has the
//                                   member data "game_play" = "ready")
//   leave                       ->  left ERROR
//   data KEY                    ->  data KEY VALUE (the room's lobby data)
//   quit                            the program lingers a second, so that
//                                   what it sent last is delivered, and
//                                   ends
//
// the match commands of a room's peer road (OnlinePeerRoomMatch.cpp), the
// lobby commands of a player-match lobby (OnlinePeerLobbyChat.cpp) and,
// with --hostile-member, the hostile member's (OnlinePeerHostileMember.h).
//
// The option keys are round, voice, level, net, vs, chara, people,
// complete, region (the room option's fields) and friends (the friends-only
// flag: the room's at creation, the search's in a search); a created room
// without "name=" takes the player's name. At the end of input the program
// quits as on "quit".

#include "OnlinePeer.h"
#include "OnlinePeerBattleRoom.h"
#include "OnlinePeerHostileMember.h"
#include "OnlinePeerRoomMatch.h"
#include "OnlinePeerLobbyChat.h"

#include "app/core/Renderer.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/services/SteamLeaderboardDetails.h"
#include "app/online/services/SteamStats.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/online/transport/OskContext.h"
#include "app/onlinebase/RoomOption.h"
#include "app/onlinebase/RoomSearchResult.h"

#include "middleware/client/Client.h"
#include "middleware/client/ClientCallback.h"
#include "middleware/client/EnetPeerTransport.h"
#include "middleware/client/LobbyConnection.h"
#include "middleware/client/service/ProgramLobbyService.h"
#include "tarn_test/CheckoutPaths.h"

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

using namespace application;
using namespace middleware::client;

namespace online_peer {
namespace {

// Sign-in (registration, the transport and the first ping location) ends
// within this many frames or the run fails.
constexpr int kSignInFrameBound = 60 * 60;
// Frames the program keeps running after "quit".
constexpr int kLingerFrames = 60;
// A "members" wait ends within this many frames.
constexpr int kMembersFrameBound = 60 * 90;
constexpr const char* kGamePlayKey = "game_play";
constexpr std::uint32_t kLoopback = 0x7F000001;

// A line from standard input when one is there; "quit" at its end.
std::optional<std::string> PollInputLine()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) <= 0) return {};
    std::string line;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1) {
        if (c == '\n') return line;
        line += c;
    }
    return std::string("quit");
}

bool IsSignedIn(Client& client)
{
    PingLocation location;
    return client.User().BLoggedOn() && client.HasTransport() && client.Matchmaking().GetServerRealTime() &&
           client.NetworkingUtils().GetLocalPingLocation(location) >= 0.0f;
}

// The KEY=VALUE words of a command, applied to a room option; false for an
// unknown key or a value that is not a number.
bool ApplyOptionWords(std::istringstream& words, RoomOption& option, bool& friendsOnly,
                      std::optional<std::string>& name)
{
    const std::map<std::string, std::int32_t RoomOption::*> fields = {
        {"round", &RoomOption::m_RoundTime},    {"voice", &RoomOption::m_VoiceChat},
        {"level", &RoomOption::m_PlayerLevel},  {"net", &RoomOption::m_NetLevel},
        {"vs", &RoomOption::m_VsMode},          {"chara", &RoomOption::m_CharacterMode},
        {"people", &RoomOption::m_PeopleCapacity}, {"complete", &RoomOption::m_BattleComplete},
        {"region", &RoomOption::m_Region},
    };
    std::string word;
    while (words >> word) {
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) return false;
        const std::string key = word.substr(0, equals);
        const std::string value = word.substr(equals + 1);
        if (key == "name") {
            name = value;
            continue;
        }
        try {
            if (key == "friends") {
                friendsOnly = std::stoi(value) != 0;
                continue;
            }
            const auto field = fields.find(key);
            if (field == fields.end()) return false;
            option.*(field->second) = std::stoi(value);
        } catch (const std::logic_error&) {
            return false;
        }
    }
    return true;
}

class RoomsRun {
public:
    RoomsRun(Client& client, const Options& options)
        : m_Client(client), m_Layer(MakeWiring(client)),
          m_OnData(client.Callbacks(), [this](const LobbyDataUpdate_t& update) { OnLobbyData(update); })
    {
        m_Lobby.SetSayQueuesEvery(options.m_SayQueuesEvery);
        if (options.m_FlgHostileMember) m_Hostile = std::make_unique<HostileMember>(m_Client, m_Layer);
    }

    bool Run(const std::function<void()>& endOfFrame)
    {
        m_Lobby.SetEndOfFrame(endOfFrame);
        FramePacer pacer;
        for (int linger = 0; linger < kLingerFrames;) {
            if (m_FlgQuitting) {
                ++linger;
            } else if (const std::optional<std::string> line = PollInputLine()) {
                Command(*line);
                // A command may run frames of its own (the lobby battle): the
                // pace starts again from now instead of catching up.
                pacer = FramePacer();
            }
            OnlinePlayAccountImpl::GetInstance().UpdateLogOn();
            // No game steps the synchronised input node here: the frame's
            // session step (poll, step with an empty word in a match) runs
            // where the node's input step would.
            static_cast<OnlineMatchingBase&>(m_Layer).StepFrame(0);
            m_Layer.OnRendererEvent(Renderer::kHookEndOfFrame);
            // No renderer runs the frame's hook lists here: the statistics
            // that arrived go to the progress record as hook 5 would.
            SteamStats::GetInstance().OnRendererEvent(SteamStats::kApplyHook);
            Report();
            m_Match.EndOfFrame();
            m_Lobby.EndOfFrame();
            if (m_Hostile) m_Hostile->EndOfFrame();
            endOfFrame();
            pacer.Wait();
        }
        return true;
    }

private:
    enum class Waiting { Nothing, Create, Search, Join, Leave, Ready, Members };

    static OnlineMatchingImpl::Wiring MakeWiring(Client& client)
    {
        OnlineMatchingImpl::Wiring wiring;
        wiring.m_Client = &client;
        wiring.m_Stack = &OskContext::GetInstance();
        return wiring;
    }

    // The lobby service echoes a member's data to every member, the setter
    // too, after it took it: the echo of the own "game_play" says the
    // service has "ready". Runs on the network thread.
    void OnLobbyData(const LobbyDataUpdate_t& update)
    {
        const std::uint64_t self = m_Client.User().GetSteamID();
        if (update.m_ulSteamIDMember != self) return;
        if (m_Client.Matchmaking().GetLobbyMemberData(update.m_ulSteamIDLobby, self, kGamePlayKey) == "ready") {
            m_FlgReadyEchoed.store(true, std::memory_order_release);
        }
    }

    void Command(const std::string& line)
    {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if ((m_Waiting != Waiting::Nothing || m_Match.IsWaiting() || m_Lobby.IsWaiting()) && command != "quit") {
            Say("error: busy with the last command: " + line);
            return;
        }
        if (command == "quit") {
            m_FlgQuitting = true;
        } else if (command == "create" || command == "search") {
            StartRoomRequest(command == "create", words, line);
        } else if (command == "join") {
            int index = -2;
            if (!(words >> index)) {
                Say("error: join needs a result index: " + line);
                return;
            }
            m_Layer.DoJoinRoom(index);
            m_Waiting = Waiting::Join;
        } else if (command == "slots") {
            SaySlots();
        } else if (command == "members") {
            StartMembersWait(words, line);
        } else if (command == "ready") {
            m_FlgReadyEchoed.store(false, std::memory_order_release);
            m_Layer.DoGameReady(true);
            m_Waiting = Waiting::Ready;
        } else if (command == "leave") {
            m_Layer.DoLeaveRoom();
            m_Waiting = Waiting::Leave;
        } else if (command == "data") {
            std::string key;
            words >> key;
            Say("data " + key + " " + m_Client.Matchmaking().GetLobbyData(m_Layer.GetLobbyId(), key));
        } else if (!m_Lobby.Command(command, words, line) && !m_Match.Command(command, words, line) &&
                   !(m_Hostile && m_Hostile->Command(command, words, line))) {
            Say("error: unknown command " + line);
        }
    }

    void StartRoomRequest(bool create, std::istringstream& words, const std::string& line)
    {
        std::int32_t type = RoomOption::kMatchingTypeNone;
        if (!(words >> type)) {
            Say("error: a room type is needed: " + line);
            return;
        }
        RoomOption option;
        option.Init(type);
        bool friendsOnly = false;
        std::optional<std::string> name;
        if (!ApplyOptionWords(words, option, friendsOnly, name)) {
            Say("error: bad option in " + line);
            return;
        }
        if (create) {
            option.m_FlgFriendsOnly = friendsOnly;
            option.SetName(name, [] { return OnlinePlayAccountImpl::GetInstance().GetPlayerName(); });
            m_Layer.DoCreateRoom(option);
            m_Waiting = Waiting::Create;
        } else {
            m_Layer.DoSearchRoom(option, 10, friendsOnly ? 1 : 0);
            m_Waiting = Waiting::Search;
        }
    }

    void StartMembersWait(std::istringstream& words, const std::string& line)
    {
        int count = 0;
        std::string owner;
        if (!(words >> count) || count < 1 || count > OnlineMatchingMemberTable::kSlotCount) {
            Say("error: members needs a count of 1 to 9: " + line);
            return;
        }
        m_WaitOwner = 0;
        if (words >> owner) {
            try {
                if (owner.rfind("owner=", 0) != 0) throw std::invalid_argument(owner);
                m_WaitOwner = std::stoull(owner.substr(6));
            } catch (const std::logic_error&) {
                Say("error: bad owner in " + line);
                return;
            }
        }
        m_WaitCount = count;
        m_WaitFrames = 0;
        m_Waiting = Waiting::Members;
    }

    // Whether the member table shows what the "members" wait asks for.
    bool MembersArrived()
    {
        ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
        const OnlineMatchingMemberTable& members = m_Layer.MembersForTesting();
        int count = 0;
        for (int slot = 0; slot < OnlineMatchingMemberTable::kSlotCount; ++slot) {
            const auto index = static_cast<std::size_t>(slot);
            if (members.m_MemberIds[index] == 0) continue;
            ++count;
            const bool self = members.m_MemberStatus[index].m_FlgSelf != 0;
            if (!self && members.m_MemberInfo[index].m_MeasuredDelay == 0) return false;
        }
        if (count != m_WaitCount) return false;
        if (m_WaitOwner == 0) return true;
        const auto ownerSlot = static_cast<std::size_t>(members.m_OwnerSlot);
        return ownerSlot < members.m_MemberIds.size() && members.m_MemberIds[ownerSlot] == m_WaitOwner &&
               members.m_MemberStatus[ownerSlot].m_FlgOwner != 0;
    }

    // The answer of the "members" wait, or its error at the bound.
    void ReportMembers()
    {
        if (MembersArrived()) {
            m_Waiting = Waiting::Nothing;
            Say("members " + std::to_string(m_WaitCount));
        } else if (++m_WaitFrames >= kMembersFrameBound) {
            m_Waiting = Waiting::Nothing;
            Say("error: the member table did not reach " + std::to_string(m_WaitCount) + " members");
            SaySlots();
        }
    }

    // The answer of the waiting command, once the layer has it.
    void Report()
    {
        if (m_Waiting == Waiting::Nothing) return;
        if (m_Waiting == Waiting::Members) {
            ReportMembers();
            return;
        }
        if (m_Waiting == Waiting::Ready) {
            if (!m_FlgReadyEchoed.load(std::memory_order_acquire)) return;
            m_Waiting = Waiting::Nothing;
            Say("ready");
            return;
        }
        if (m_Layer.IsBusy()) return;
        const std::string error = std::to_string(m_Layer.GetLastError());
        switch (m_Waiting) {
        case Waiting::Create: Say("created " + error + " " + std::to_string(m_Layer.GetLobbyId())); break;
        case Waiting::Search: SayResults(error); break;
        case Waiting::Join:
            Say("joined " + error + " " + std::to_string(m_Layer.GetLobbyId()) +
                " slot=" + std::to_string(m_Layer.GetLocalMemberIndex()));
            break;
        case Waiting::Leave: Say("left " + error); break;
        case Waiting::Nothing:
        case Waiting::Ready:
        case Waiting::Members: break;
        }
        m_Waiting = Waiting::Nothing;
    }

    void SayResults(const std::string& error)
    {
        const int count = m_Layer.GetSearchResultCount();
        Say("found " + error + " " + std::to_string(count));
        for (int i = 0; i < count; ++i) {
            const RoomSearchResult result = m_Layer.GetSearchResult(i);
            Say("room " + std::to_string(i) + " lobby=" + std::to_string(result.m_LobbyId) +
                " type=" + std::to_string(result.m_Option.m_MatchingType) +
                " members=" + std::to_string(result.m_Option.m_PeopleNumber) +
                " ping=" + std::to_string(result.m_PingMs) +
                " class=" + std::to_string(result.m_Detail.m_DelayLevel) + " name=" + result.m_Option.m_RoomName);
        }
    }

    void SaySlots()
    {
        ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
        const OnlineMatchingMemberTable& members = m_Layer.MembersForTesting();
        for (int slot = 0; slot < OnlineMatchingMemberTable::kSlotCount; ++slot) {
            const auto index = static_cast<std::size_t>(slot);
            const std::uint64_t id = members.m_MemberIds[index];
            if (id == 0) continue;
            const OnlineMemberInfo& record = members.m_MemberInfo[index];
            const OnlineMemberStatus& status = members.m_MemberStatus[index];
            Say("slot " + std::to_string(slot) + " id=" + std::to_string(id) +
                " self=" + std::to_string(status.m_FlgSelf) + " owner=" + std::to_string(status.m_FlgOwner) +
                " ready=" + std::to_string(record.m_ReadyState) + " ping=" + std::to_string(record.m_MeasuredDelay) +
                " class=" + std::to_string(record.m_NetLevel) + " name=" + record.GetPlayerName());
        }
        Say("slots-end");
    }

    Client& m_Client;
    OnlineMatchingImpl m_Layer;
    RoomMatchCommands m_Match{m_Client, m_Layer};
    LobbyChatCommands m_Lobby{m_Client, m_Layer};
    // The hostile member's commands (--hostile-member); null otherwise.
    std::unique_ptr<HostileMember> m_Hostile;
    ClientCallback<LobbyDataUpdate_t> m_OnData;
    std::atomic<bool> m_FlgReadyEchoed{false};
    Waiting m_Waiting = Waiting::Nothing;
    // The "members" wait: the count, the owner (0 any) and the frames so far.
    int m_WaitCount = 0;
    std::uint64_t m_WaitOwner = 0;
    int m_WaitFrames = 0;
    bool m_FlgQuitting = false;
};

void WarnOnStandardError(const std::string& line) { std::fputs(line.c_str(), stderr); }

// The program's lobby connection, except that the ENet port the client
// names at its sign-in is the relay socket that stands for this program:
// the service's directory then points the peer through the relay, and the
// hello check against it expects the peer from the peer's relay socket.
bool ConnectThroughRelay(Client& client, const Options& options)
{
    const std::optional<PeerEndpoint> service = PeerEndpoint::Parse(options.m_LobbyService);
    if (!service) return false;
    LobbyConnection::Settings settings;
    settings.m_Service = *service;
    settings.m_UserFolder = options.m_Home;
    settings.m_PersonaName = options.m_Name;
    settings.m_Warn = WarnOnStandardError;
    auto connection = std::make_unique<LobbyConnection>(std::move(settings));
    LobbyConnection* link = connection.get();
    // The port named at the first sign-in, which makes the transport; later
    // sign-ins (the link's thread) name the same one, 0 when it failed.
    auto named = std::make_shared<std::optional<std::uint16_t>>();
    connection->SetPeerPortSource([&client, link, named, name = options.m_Name,
                                   relayPort = options.m_RelayPort](std::uint64_t userId) -> std::uint16_t {
        if (*named) return **named;
        *named = std::uint16_t{0};
        auto transport =
            std::make_unique<EnetPeerTransport>(userId, name, PeerEndpoint{kLoopback, 0}, link->GetPeerDirectory());
        if (!transport->IsUp()) return 0;
        const std::uint16_t bound = transport->GetBoundPort();
        if (!client.SetTransport(std::move(transport))) return 0;
        Say("port " + std::to_string(bound));
        *named = relayPort;
        return relayPort;
    });
    return client.SetLobbyLink(std::move(connection));
}

} // namespace

bool SignInToLobbyService(const Options& options)
{
    // The program reads its user folder, its lobby service and its player
    // name from the environment; nothing runs on another thread yet.
    ::setenv("TARN_HOME", options.m_Home.c_str(), 1);
    ::setenv("TARN_LOBBY_SERVICE", options.m_LobbyService.c_str(), 1);
    ::setenv("TARN_PLAYER_NAME", options.m_Name.c_str(), 1);
    // As the game program, it runs in its data folder, where the client
    // reads the statistics schema (online/schema.txt).
    std::error_code entered;
    std::filesystem::current_path(TARN_DATA_DIR, entered);
    if (entered) {
        Say(std::string("error: cannot enter the data folder ") + TARN_DATA_DIR);
        return false;
    }
    Client& client = Client::GetInstance();
    client.SetWarningMessageHook([](int, const char* text) { std::fputs(text, stderr); });
    if (!client.Init()) return false;
    client.Matchmaking().SetUnregisteredTicketsForTesting(options.m_TicketFault == "unregistered");
    client.Matchmaking().SetDropVerdictsForTesting(options.m_TicketFault == "drop-verdicts");
    const bool connected = options.m_RelayPort != 0 ? ConnectThroughRelay(client, options)
                                                    : service::ConnectProgramClient(client, WarnOnStandardError);
    if (!connected) {
        Say("error: no lobby service");
        return false;
    }
    // Until the device's network thread pumps the client, this thread does.
    FramePacer pacer;
    for (int frame = 0; frame < kSignInFrameBound; ++frame) {
        client.RunCallbacks();
        if (IsSignedIn(client)) {
            Say("signed-in " + std::to_string(client.User().GetSteamID()));
            return true;
        }
        pacer.Wait();
    }
    Say("error: not signed in to " + options.m_LobbyService);
    return false;
}

bool RunRooms(const Options& options, const std::function<void()>& endOfFrame)
{
    // As the program's start-up: the board finder asks for the user's
    // statistics once every board is known. The account built after the
    // sign-in reads the signed-in id and name.
    SteamLeaderboardDetails::GetInstance().SetStatsRequester(&SteamStats::GetInstance());
    OnlinePlayAccountImpl::GetInstance().UpdateLogOn();
    bool complete = false;
    {
        RoomsRun run(Client::GetInstance(), options);
        complete = run.Run(endOfFrame);
    }
    // The lobby battles' game goes after the layer it played under.
    ReleaseBattleGame();
    return complete;
}

} // namespace online_peer
