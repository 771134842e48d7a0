#pragma once

// The ranked room of online_peer's "battle" mode: the program's match layer
// on the signed-in client takes both programs to a connected and
// authenticated peer session (client 0 creates the room and accepts,
// client 1 finds and joins it, connects and sends its ticket), and is then
// the match layer the battle plays under.

#include "OnlinePeer.h"

#include <functional>
#include <memory>

namespace application {
class OnlineMatchingImpl;
}

namespace online_peer {

// The road the battle plays under: what takes both programs to an
// authenticated peer session, and what ends the battle's room afterwards.
class BattleRoad {
public:
    virtual ~BattleRoad() = default;

    // One frame of the road before the battle: the next request once the
    // one before was answered. False (said) when a request failed.
    virtual bool Step() = 0;
    // The peer session is connected and the peer authenticated.
    virtual bool IsReady() const = 0;
    // The layer's frame step (the end-of-frame hook).
    virtual void EndOfFrame() = 0;
    // Asks for the road's end after the battle; true once it is over.
    virtual void Leave() = 0;
    virtual bool HasLeft() const = 0;

    virtual application::OnlineMatchingImpl& Layer() = 0;
};

class BattleRoom final : public BattleRoad {
public:
    explicit BattleRoom(const Options& options);
    ~BattleRoom() override;
    BattleRoom(const BattleRoom&) = delete;
    BattleRoom& operator=(const BattleRoom&) = delete;

    bool Step() override;
    bool IsReady() const override;
    void EndOfFrame() override;
    // Asks the layer to leave the room; true once it has, its session and
    // socket gone.
    void Leave() override;
    bool HasLeft() const override;

    application::OnlineMatchingImpl& Layer() override;

private:
    class Detail;
    std::unique_ptr<Detail> m_Detail;
};

// The "battle" mode's run of the demo battle under the road `makeRoad`
// makes (once the game's harness is there). The game boots at the first
// run and stays for the next until ReleaseBattleGame.
MatchResult RunBattleOnRoad(const Options& options, const std::function<std::unique_ptr<BattleRoad>()>& makeRoad,
                            const std::function<void()>& endOfFrame);
void ReleaseBattleGame();

} // namespace online_peer
