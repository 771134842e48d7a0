#pragma once

// The demo battle as a player-match lobby's match, for online_peer's
// "rooms" mode: the battle mode's run on a road of the lobby's own.

#include <functional>
#include <string>

namespace application {
class OnlineMatchingImpl;
}

namespace online_peer {

// What the test asks of a lobby battle beyond its run: the replay record's
// rounds written to a file at its end (OnlinePeerWatch.h; none when empty)
// and the fighters' digest of each sync frame to that path + ".fighters",
// a "confirmed N" line once frame N is confirmed (-1: none), and the
// queues' reports.
struct LobbyBattleExtras {
    std::string m_RecordFile;
    int m_SayConfirmedAt = -1;
    // Above 0: every this many confirmed frames the battle says what its
    // queues hold (SayQueues, OnlinePeerHostile.h), and before this side
    // ends its game "lobby before-end own=C peer=D others=N": its rematch
    // choices then and the lobby chat entries of members other than the
    // partner that arrived during the battle.
    int m_SayQueuesEvery = 0;
};

// The pair's players are connected and authenticated on `layer`: this side
// plays its side of the recorded words `wordsFile` (the first player side
// 0; one round wins), writes each confirmed frame's hash to `hashFile`,
// stops after `frames` confirmed frames or at the match's end, and books
// the game as the game scripts end an online game ("winner W", "booked B").
// Before the booking each recorded round is said as "recorded round R
// start=S end=E frames=N winner=W" (the sync frames its keys began at and
// this side saw it decided at, the entries stored, its winner or -1). True when the run was complete.
bool PlayLobbyBattle(application::OnlineMatchingImpl& layer, const std::string& wordsFile,
                     const std::string& hashFile, int frames, const std::function<void()>& endOfFrame,
                     const LobbyBattleExtras& extras = {});

} // namespace online_peer
