#pragma once

// The demo battle as a player-match lobby's match, for online_peer's
// "rooms" mode: the battle mode's run on a road of the lobby's own.

#include <functional>
#include <string>

namespace application {
class OnlineMatchingImpl;
}

namespace online_peer {

// The pair's players are connected and authenticated on `layer`: this side
// plays its side of the recorded words `wordsFile` (the first player side
// 0; one round wins), writes each confirmed frame's hash to `hashFile`,
// stops after `frames` confirmed frames or at the match's end, and books
// the game as the game scripts end an online game ("winner W", "booked B").
// True when the run was complete.
bool PlayLobbyBattle(application::OnlineMatchingImpl& layer, const std::string& wordsFile,
                     const std::string& hashFile, int frames, const std::function<void()>& endOfFrame);

} // namespace online_peer
