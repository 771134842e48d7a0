// The match commands of online_peer's "rooms" mode. Each line asks the
// program's match layer for one step of a room's peer road and is answered
// at once; "await" answers once the layer shows the state it names:
//
//   connect                     ->  connect asked (DoConnectSession: the
//                                   ticket goes to the peer as message 14)
//   exchange                    ->  exchange asked (DoExchangeRoomMemberInfo)
//   player-data                 ->  player-data SENT (1 when the game player
//                                   data was held for the peer)
//   sync                        ->  sync asked (DoStartGameSync)
//   stop                        ->  stop asked (DoStopGameSync)
//   profile A B C COLOUR        ->  profile set: the online team's three
//                                   characters and the value of every
//                                   colour of character 0, slot 0
//   await session S             ->  reached session S (the rollback
//                                   session's main state S)
//   await authenticated         ->  reached authenticated (the peer's
//                                   ticket, or this side's, was accepted)
//   await members-exchanged     ->  reached members-exchanged (the peer's
//                                   member record arrived)
//   await player-data           ->  reached player-data (the peer's game
//                                   player data arrived)
//   await sync G                ->  reached sync G (the game-sync state)
//   await procedure NAME        ->  reached procedure NAME
//   await excluded              ->  reached excluded (the peer's check of
//                                   this side timed out: the flag, or once
//                                   the room was left for it, its error)
//   await check-published ID    ->  reached check-published ID (this side
//                                   published that its check of ID timed
//                                   out, in its member data)
//   state                       ->  state procedure=NAME session=S sync=G
//                                   error=E authenticated=A closes=N
//                                   lobby=L path=S,S,... (closes: the times
//                                   the rollback session began to close;
//                                   path: its states as the frames saw them)
//   peer                        ->  peer name=NAME team=A,B,C colour=V
//                                   (the peer's record and game player data)
//
// An "await" that is not reached within its bound answers "error: ...".
// Every ticket verdict the client hears prints "verdict ID N".

#include "OnlinePeerRoomMatch.h"

#include "OnlinePeer.h"

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/onlinebase/GamePlayerData.h"
#include "app/onlinebase/LobbyDataKeys.h"
#include "app/save/OwnerSetting.h"

#include "middleware/client/Client.h"
#include "middleware/client/ClientCallback.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

using namespace application;
using namespace middleware::client;

namespace online_peer {

namespace {

// An "await" ends within this many frames: a peer's ticket check waits up
// to 10 s and a refused session is retried for 20 s before it closes.
constexpr int kAwaitFrameBound = 60 * 90;

const char* ProcedureName(OnlineMatchingImpl::Procedure procedure)
{
    using Procedure = OnlineMatchingImpl::Procedure;
    switch (procedure) {
    case Procedure::Idle: return "Idle";
    case Procedure::CreateRoom: return "CreateRoom";
    case Procedure::SearchRoom: return "SearchRoom";
    case Procedure::JoinRoom: return "JoinRoom";
    case Procedure::SessionConnect: return "SessionConnect";
    case Procedure::SessionAccept: return "SessionAccept";
    case Procedure::InRoom: return "InRoom";
    case Procedure::InGame: return "InGame";
    case Procedure::GameEnding: return "GameEnding";
    case Procedure::LobbyConnect: return "LobbyConnect";
    case Procedure::None: return "None";
    }
    return "?";
}

} // namespace

class RoomMatchCommands::Detail {
public:
    Detail(Client& client, OnlineMatchingImpl& layer)
        : m_Client(client), m_Layer(layer),
          m_OnVerdict(client.Callbacks(), [](const ValidateAuthTicketResponse_t& verdict) {
              // The network thread: one line, written whole.
              Say("verdict " + std::to_string(verdict.m_SteamID) + " " +
                  std::to_string(verdict.m_eAuthSessionResponse));
          })
    {
    }

    bool Command(const std::string& command, std::istringstream& words, const std::string& line)
    {
        if (command == "connect") {
            m_Layer.DoConnectSession();
            Say("connect asked");
        } else if (command == "exchange") {
            m_Layer.DoExchangeRoomMemberInfo();
            Say("exchange asked");
        } else if (command == "player-data") {
            Say(std::string("player-data ") + (m_Layer.ExchangeGamePlayerData() ? "1" : "0"));
        } else if (command == "sync") {
            m_Layer.DoStartGameSync();
            Say("sync asked");
        } else if (command == "stop") {
            m_Layer.DoStopGameSync();
            Say("stop asked");
        } else if (command == "profile") {
            SetProfile(words, line);
        } else if (command == "await") {
            StartAwait(words, line);
        } else if (command == "state") {
            SayState();
        } else if (command == "peer") {
            SayPeer();
        } else {
            return false;
        }
        return true;
    }

    bool IsWaiting() const { return static_cast<bool>(m_Await); }

    void EndOfFrame()
    {
        const std::int32_t state = SessionState();
        if (state != m_LastSessionState) {
            if (IsClosing(state) && !IsClosing(m_LastSessionState)) ++m_Closes;
            m_Path += (m_Path.empty() ? "" : ",") + std::to_string(state);
        }
        m_LastSessionState = state;
        if (!m_Await) return;
        if (m_Await()) {
            Say("reached " + m_AwaitName);
            m_Await = nullptr;
        } else if (++m_AwaitFrames >= kAwaitFrameBound) {
            Say("error: " + m_AwaitName + " not reached");
            SayState();
            m_Await = nullptr;
        }
    }

private:
    static bool IsClosing(std::int32_t state)
    {
        return state == OSK_MATCH_NSS_CLOSING || state == OSK_MATCH_NSS_CLOSE;
    }

    std::int32_t SessionState() const
    {
        ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
        return m_Layer.GetSession().GetMainState();
    }

    void SetProfile(std::istringstream& words, const std::string& line)
    {
        std::array<std::int32_t, OwnerSetting::kOnlineTeamSize> team{};
        std::uint32_t colour = 0;
        if (!(words >> team[0] >> team[1] >> team[2] >> colour) || colour > CustomizeColor::kMaxValue) {
            Say("error: profile needs three characters and a colour value: " + line);
            return;
        }
        OwnerSetting& settings = OwnerSetting::GetInstance();
        for (int i = 0; i < OwnerSetting::kOnlineTeamSize; ++i) {
            settings.SetOnlineTeamEntry(i, {team[static_cast<std::size_t>(i)], 0, false});
        }
        if (OwnerSetting::CustomColor* set = settings.FindCustomColor(0, 0)) set->m_Values.fill(colour);
        Say("profile set");
    }

    void StartAwait(std::istringstream& words, const std::string& line)
    {
        std::string what;
        words >> what;
        std::string argument;
        words >> argument;
        m_AwaitName = argument.empty() ? what : what + " " + argument;
        m_AwaitFrames = 0;
        const auto number = [&argument]() -> std::optional<std::int32_t> {
            try {
                return std::stoi(argument);
            } catch (const std::logic_error&) {
                return std::nullopt;
            }
        };
        ClientCallbacks& callbacks = m_Client.Callbacks();
        OnlineMatchingImpl& layer = m_Layer;
        if (what == "session" && number()) {
            m_Await = [this, state = *number()] { return SessionState() == state; };
        } else if (what == "sync" && number()) {
            m_Await = [&callbacks, &layer, state = *number()] {
                ClientCallbacks::ScopedLock lock(callbacks);
                return layer.GameSyncForTesting().m_State == state;
            };
        } else if (what == "authenticated") {
            m_Await = [&callbacks, &layer] {
                ClientCallbacks::ScopedLock lock(callbacks);
                return layer.PeerForTesting().m_FlgPeerAuthenticated;
            };
        } else if (what == "members-exchanged") {
            m_Await = [&callbacks, &layer] {
                ClientCallbacks::ScopedLock lock(callbacks);
                return layer.GetPeerMemberInfo().m_Present != 0 && layer.IsDataExchanged();
            };
        } else if (what == "player-data") {
            m_Await = [&layer] { return layer.IsGamePlayerDataExchanged(); };
        } else if (what == "procedure" && !argument.empty()) {
            m_Await = [&callbacks, &layer, argument] {
                ClientCallbacks::ScopedLock lock(callbacks);
                return argument == ProcedureName(layer.GetProcedureForTesting());
            };
        } else if (what == "excluded") {
            // The flag lives only until the room is left, which may come
            // within the same frame on a slow machine; the error stays.
            m_Await = [&callbacks, &layer] {
                ClientCallbacks::ScopedLock lock(callbacks);
                return layer.RoomForTesting().m_FlgExcludedByCheck ||
                       layer.GetLastError() == OnlineMatchingImpl::kErrorExcludedByCheck;
            };
        } else if (what == "check-published" && !argument.empty()) {
            // Read every frame: the member data goes with the room, which
            // this side leaves soon after the peer excluded itself.
            m_Await = [this, &callbacks, &layer, argument] {
                ClientCallbacks::ScopedLock lock(callbacks);
                const std::uint64_t lobby = layer.GetLobbyId();
                return m_Client.Matchmaking().GetLobbyMemberData(lobby, m_Client.User().GetSteamID(),
                                                                 MemberDataKeys::kCheckTimedOutId) == argument;
            };
        } else {
            Say("error: unknown await: " + line);
        }
    }

    void SayState()
    {
        ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
        Say(std::string("state procedure=") + ProcedureName(m_Layer.GetProcedureForTesting()) +
            " session=" + std::to_string(m_Layer.GetSession().GetMainState()) +
            " sync=" + std::to_string(m_Layer.GameSyncForTesting().m_State) +
            " error=" + std::to_string(m_Layer.GetLastError()) +
            " authenticated=" + std::to_string(m_Layer.PeerForTesting().m_FlgPeerAuthenticated ? 1 : 0) +
            " closes=" + std::to_string(m_Closes) + " lobby=" + std::to_string(m_Layer.GetLobbyId()) +
            " path=" + m_Path);
    }

    void SayPeer()
    {
        ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
        std::string team = "none";
        std::string colour = "none";
        if (const std::optional<GamePlayerData> data = GamePlayerData::Read(m_Layer.GetPeerGamePlayerData())) {
            const OnlineTeamEntries entries = data->GetTeam();
            team = std::to_string(entries[0].m_AvatarID) + "," + std::to_string(entries[1].m_AvatarID) + "," +
                   std::to_string(entries[2].m_AvatarID);
            colour = std::to_string(data->GetColor(0, 0).m_Values[0]);
        }
        Say("peer name=" + m_Layer.GetPeerMemberInfo().GetPlayerName() + " team=" + team + " colour=" + colour);
    }

    Client& m_Client;
    OnlineMatchingImpl& m_Layer;
    ClientCallback<ValidateAuthTicketResponse_t> m_OnVerdict;
    std::function<bool()> m_Await;
    std::string m_AwaitName;
    int m_AwaitFrames = 0;
    std::int32_t m_LastSessionState = OSK_MATCH_NSS_NONE;
    int m_Closes = 0;
    // The session's states, each change once a frame saw it.
    std::string m_Path;
};

RoomMatchCommands::RoomMatchCommands(Client& client, OnlineMatchingImpl& layer)
    : m_Detail(std::make_unique<Detail>(client, layer))
{
}

RoomMatchCommands::~RoomMatchCommands() = default;

bool RoomMatchCommands::Command(const std::string& command, std::istringstream& words, const std::string& line)
{
    return m_Detail->Command(command, words, line);
}

bool RoomMatchCommands::IsWaiting() const { return m_Detail->IsWaiting(); }

void RoomMatchCommands::EndOfFrame() { m_Detail->EndOfFrame(); }

} // namespace online_peer
