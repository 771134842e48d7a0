#pragma once

#include <cstdint>
#include <memory>

#include "app/core/Renderer.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "tarn_test/HubFixtureRoom.h"
#include "tarn_test/ManualOnlineClock.h"
#include "tarn_test/RecordingRoomSession.h"

namespace tarn_test {

// The match layer playing member `local` of a room of `members` members on
// an in-process hub (member k's id is the same in every room made here),
// of `matchingType` (0 ranked, 1 player match), entered as lobby entry
// fills a room, over a recording room session whose socket is bound to
// member `peer`. Its procedure is stopped, so that frames run only the
// layer's own steps; the online clock stands still unless the test moves it.
class HubLayerRoom {
public:
    HubLayerRoom(int members, int local, std::int32_t matchingType, int peer)
    {
        HubFixtureRoom::Options options;
        options.m_MemberCount = members;
        options.m_LocalIndex = local;
        options.m_Option = HubFixtureRoom::RoomOption(matchingType, members);
        options.m_RoomSession = &m_Session;
        m_Room = std::make_unique<HubFixtureRoom>(options);
        m_Room->EnterLayer();
        m_Room->LocalClient().Init();
        m_Session.m_Peer = m_Room->Id(peer);
        Layer().SetProcedureForTesting(application::OnlineMatchingImpl::Procedure::None);
    }

    application::OnlineMatchingImpl& Layer() { return m_Room->Layer(); }
    HubFixtureRoom& Room() { return *m_Room; }
    RecordingRoomSession& Session() { return m_Session; }
    ManualOnlineClock& Clock() { return m_Clock; }
    std::uint64_t Id(int k) { return m_Room->Id(k); }
    // The layer's frame step (the end-of-frame hook).
    void Frame() { Layer().OnRendererEvent(application::Renderer::kHookEndOfFrame); }

private:
    ManualOnlineClock m_Clock;
    RecordingRoomSession m_Session;
    std::unique_ptr<HubFixtureRoom> m_Room;
};

} // namespace tarn_test
