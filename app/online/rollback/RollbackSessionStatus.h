#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace application {

// What the round-trip display reads of the rollback session: the match
// clock, the synchronised scene, the main match context's state, the three
// numbers it shows, a wait for the opponent and why the last match ended.
// Game thread only.
class RollbackSessionStatus {
public:
    virtual ~RollbackSessionStatus() = default;

    // Whether the match clock runs (from a start to the matching stop).
    virtual bool IsMatchClockRunning() const = 0;
    // The scene chosen at the session's start ("battle_scene", ...; empty
    // when none).
    virtual std::string_view GetSceneName() const = 0;
    // Whether the main match context is in its match state.
    virtual bool IsMainContextInMatch() const = 0;
    // The average round trip in milliseconds, -1 when none was measured.
    virtual std::int32_t GetRoundTripMs() const = 0;
    // The frames the remote side is predicted over (0 when not predicting).
    virtual std::int32_t GetRollbackFrames() const = 0;
    // The input delay shown, in frames (may be negative before a start).
    virtual std::int32_t GetDisplayedDelay() const = 0;
    // Frames run without a synchronised frame while a match runs: the match
    // waits for the opponent (0 while frames run).
    virtual std::int32_t GetWaitingFrames() const = 0;
    // Why the last match ended, in plain words, when it ended otherwise
    // than both sides agreed; empty otherwise. And the milliseconds since
    // it ended.
    virtual std::string GetAbnormalEndText() const = 0;
    virtual std::int64_t GetMsSinceEnd() const = 0;
};

} // namespace application
