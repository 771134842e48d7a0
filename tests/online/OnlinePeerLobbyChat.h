#pragma once

// The lobby commands of online_peer's "rooms" mode: a player-match lobby's
// social road (detail records, match offers and their answers, the decided
// pair at the owner, the lobby match's start and end, the rematch choice)
// driven through the match layer, with waits for the states it reaches.

#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace application {
class OnlineMatchingImpl;
}
namespace middleware::client {
class Client;
}

namespace online_peer {

class LobbyChatCommands {
public:
    LobbyChatCommands(middleware::client::Client& client, application::OnlineMatchingImpl& layer);
    ~LobbyChatCommands();
    LobbyChatCommands(const LobbyChatCommands&) = delete;
    LobbyChatCommands& operator=(const LobbyChatCommands&) = delete;

    // Runs `command` (the rest of the line in `words`); false for a command
    // it does not know, `words` then as it was.
    bool Command(const std::string& command, std::istringstream& words, const std::string& line);
    // A wait is waiting for its state.
    bool IsWaiting() const;
    // What the program runs at the end of each frame (its device's step),
    // which the battle's frame loop runs too.
    void SetEndOfFrame(std::function<void()> endOfFrame);
    // The lobby battles say what their queues hold every this many
    // confirmed frames (0: never; OnlinePeerLobbyBattle.h).
    void SetSayQueuesEvery(int every);
    // Once a frame after the layer's step: answers the waiting wait.
    void EndOfFrame();

private:
    class Detail;
    std::unique_ptr<Detail> m_Detail;
};

} // namespace online_peer
