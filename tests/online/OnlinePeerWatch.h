#pragma once

// A lobby member watching the lobby match two others play, for online_peer's
// "rooms" mode: the bundled game on the headless harness plays the watched
// match back with the replay fixture's watch script as its frames arrive
// through the program's match layer, and the replay record it built is
// written out for comparison with the players'.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace application {
class OnlineMatchingImpl;
}

namespace online_peer {

// Writes the replay record's rounds 0 to its final round to `path`, one
// block per round: "round R header HEX frames N" (the round header's 40
// bytes) and then N lines "F HEX0 HEX1" (both sides' stored entries of
// frame F), N being lastFrames[R] (0 for a round the list does not reach).
// False (said) when there is no record or the file cannot be written.
bool WriteReplayRecordDump(const std::string& path, const std::vector<std::int32_t>& lastFrames);

// A digest of what the fighters are now, as the words played them: each
// side's health, body position, gauges and combo count. A player and a
// watcher who play the same frames from the same start agree on it; the
// rollback session's state hash covers more (the replay's own counters, the
// match's set-up in the battle profile), which differ between the two
// roles. 0 outside a battle.
std::uint32_t FighterStateDigest();

class WatchRun {
public:
    // The game boots to its title with the watch script; `layer` answers
    // the game's questions about the watched match while the run lives.
    explicit WatchRun(application::OnlineMatchingImpl& layer);
    ~WatchRun();
    WatchRun(const WatchRun&) = delete;
    WatchRun& operator=(const WatchRun&) = delete;

    // False (said) when the game did not boot.
    bool Boot();
    // Asks to watch member `member`; the record goes to `recordFile` and the
    // fighters' digest at the start of every frame played to `digestFile`
    // ("R F DIGEST": round index, frames played in the round, eight hex
    // digits) at the end.
    bool Watch(int member, const std::string& recordFile, const std::string& digestFile);
    // One frame of the game; after the layer's frame step. Says the end
    // ("watched complete" or "watched failed: ...") once.
    void Step();
    bool IsDone() const;

private:
    class Detail;
    std::unique_ptr<Detail> m_Detail;
};

} // namespace online_peer
