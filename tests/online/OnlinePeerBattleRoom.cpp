// The ranked room of online_peer's "battle" mode. Client 0 creates a ranked
// room; client 1 searches until it finds one (the test's lobby service has
// no other), joins it, and once its session is connected sends its ticket.
// The layer's own procedures open the room's socket and connect the
// rollback session (client 1 connects, client 0 accepts); the ticket's seed
// is the battle's on both sides. Each step is said once:
//   room created LOBBY | room joined LOBBY, session ready, authenticated,
//   seed S (the battle's).

#include "OnlinePeerBattleRoom.h"

#include "app/battle/BattlerNode.h"
#include "app/input/OnlineInputState.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/onlinebase/OnlineMatchingInputState.h"
#include "app/onlinebase/RoomOption.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/core/Renderer.h"

#include "middleware/client/Client.h"

#include <cstdint>
#include <optional>
#include <string>

using namespace application;
using middleware::client::Client;
using middleware::client::ClientCallbacks;

namespace online_peer {

namespace {

// A search that finds no room is asked again after this many frames.
constexpr int kSearchAgainFrames = 60;

OnlineMatchingImpl::Wiring MakeWiring()
{
    OnlineMatchingImpl::Wiring wiring;
    wiring.m_Client = &Client::GetInstance();
    wiring.m_Stack = &OskContext::GetInstance();
    return wiring;
}

} // namespace

class BattleRoom::Detail {
public:
    explicit Detail(const Options& options) : m_Options(options)
    {
        // The ports of the synchronised players read the installed layer.
        OnlineInputState::Install(&OnlineMatchingInputState::GetInstance());
    }

    bool Step()
    {
        OnlinePlayAccountImpl::GetInstance().UpdateLogOn();
        if (m_Layer.IsBusy()) return true;
        switch (m_Stage) {
        case Stage::Request: Request(); return true;
        case Stage::Answer: return TakeAnswer();
        case Stage::Connect:
            if (SessionState() != OSK_MATCH_NSS_READY) return true;
            Say("session ready");
            if (m_Options.m_Client == 1) m_Layer.DoConnectSession();
            m_Stage = Stage::Authenticate;
            return true;
        case Stage::Authenticate:
            if (!IsAuthenticated()) return true;
            Say("authenticated");
            SaySeed();
            m_Stage = Stage::Ready;
            return true;
        case Stage::Wait:
            if (++m_WaitFrames >= kSearchAgainFrames) m_Stage = Stage::Request;
            return true;
        case Stage::Ready: return true;
        }
        return true;
    }

    bool IsReady() const { return m_Stage == Stage::Ready; }

    void EndOfFrame() { m_Layer.OnRendererEvent(Renderer::kHookEndOfFrame); }

    void Leave() { m_Layer.DoLeaveRoom(); }

    bool HasLeft() const
    {
        ClientCallbacks::ScopedLock lock(Client::GetInstance().Callbacks());
        const OnlineMatchingImpl::Procedure procedure = m_Layer.GetProcedureForTesting();
        const bool ended =
            procedure == OnlineMatchingImpl::Procedure::None || procedure == OnlineMatchingImpl::Procedure::Idle;
        return ended && !m_Layer.IsBusy() && m_Layer.GetLobbyId() == 0;
    }

    OnlineMatchingImpl& Layer() { return m_Layer; }

private:
    enum class Stage { Request, Answer, Wait, Connect, Authenticate, Ready };

    void Request()
    {
        RoomOption option;
        option.Init(RoomOption::kMatchingTypeRank);
        option.m_PeopleCapacity = 0;
        if (m_Options.m_Client == 0) {
            option.SetName(std::nullopt, [] { return OnlinePlayAccountImpl::GetInstance().GetPlayerName(); });
            m_Layer.DoCreateRoom(option);
        } else {
            m_Layer.DoSearchRoom(option, 10, 0);
        }
        m_Stage = Stage::Answer;
    }

    bool TakeAnswer()
    {
        const int error = m_Layer.GetLastError();
        const std::string lobby = std::to_string(m_Layer.GetLobbyId());
        if (m_Options.m_Client == 0 || m_FlgJoining) {
            if (error != OnlineMatchingImpl::kErrorNone) {
                Say("error: the room was not " + std::string(m_FlgJoining ? "joined" : "created") + " (error " +
                    std::to_string(error) + ")");
                return false;
            }
            Say(std::string(m_FlgJoining ? "room joined " : "room created ") + lobby);
            m_Stage = Stage::Connect;
            return true;
        }
        if (m_Layer.GetSearchResultCount() == 0) {
            m_WaitFrames = 0;
            m_Stage = Stage::Wait;
            return true;
        }
        m_Layer.DoJoinRoom(0);
        m_FlgJoining = true;
        return true;
    }

    std::int32_t SessionState() const
    {
        ClientCallbacks::ScopedLock lock(Client::GetInstance().Callbacks());
        return m_Layer.GetSession().GetMainState();
    }

    // The battle seed the peers agreed with the joiner's ticket.
    static void SaySeed()
    {
        const std::optional<std::uint32_t> seed = BattlerNode::GetAgreedBattleSeed();
        Say(seed ? "seed " + std::to_string(*seed) : std::string("error: no battle seed agreed"));
    }

    bool IsAuthenticated()
    {
        ClientCallbacks::ScopedLock lock(Client::GetInstance().Callbacks());
        return m_Layer.PeerForTesting().m_FlgPeerAuthenticated;
    }

    const Options& m_Options;
    OnlineMatchingImpl m_Layer{MakeWiring()};
    ScopedOnlineMatching m_Install{m_Layer};
    Stage m_Stage = Stage::Request;
    bool m_FlgJoining = false;
    int m_WaitFrames = 0;
};

BattleRoom::BattleRoom(const Options& options) : m_Detail(std::make_unique<Detail>(options)) {}

BattleRoom::~BattleRoom() = default;

bool BattleRoom::Step() { return m_Detail->Step(); }

bool BattleRoom::IsReady() const { return m_Detail->IsReady(); }

void BattleRoom::EndOfFrame() { m_Detail->EndOfFrame(); }

void BattleRoom::Leave() { m_Detail->Leave(); }

bool BattleRoom::HasLeft() const { return m_Detail->HasLeft(); }

OnlineMatchingImpl& BattleRoom::Layer() { return m_Detail->Layer(); }

} // namespace online_peer
