#pragma once

// The ranked room of online_peer's "battle" mode: the program's match layer
// on the signed-in client takes both programs to a connected and
// authenticated peer session (client 0 creates the room and accepts,
// client 1 finds and joins it, connects and sends its ticket), and is then
// the match layer the battle plays under.

#include "OnlinePeer.h"

#include <memory>

namespace application {
class OnlineMatchingImpl;
}

namespace online_peer {

class BattleRoom {
public:
    explicit BattleRoom(const Options& options);
    ~BattleRoom();
    BattleRoom(const BattleRoom&) = delete;
    BattleRoom& operator=(const BattleRoom&) = delete;

    // One frame of the room's road before the battle: the next request once
    // the one before was answered. False (said) when a request failed.
    bool Step();
    // The peer session is connected and the peer authenticated.
    bool IsReady() const;
    // The layer's frame step (the end-of-frame hook).
    void EndOfFrame();
    // Asks the layer to leave the room; true once it has, its session and
    // socket gone.
    void Leave();
    bool HasLeft() const;

    application::OnlineMatchingImpl& Layer();

private:
    class Detail;
    std::unique_ptr<Detail> m_Detail;
};

} // namespace online_peer
