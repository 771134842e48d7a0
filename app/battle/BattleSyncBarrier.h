#pragma once

#include <cstdint>

namespace application {

// The frames of a synchronised battle in which the match script writes into
// the battle what a rollback cannot undo: the round's end when a knock-out
// or the clock's end is acted out, and the steps the script takes after its
// waits (the next round's set-up and start, the match's end). The session
// simulates such a frame only once every input up to it is confirmed, so it
// is never simulated again: both sides make the write on the same state at
// the same frame, and every frame after it is saved, re-simulated and
// hashed like any other.
class BattleSyncBarrier {
public:
    static BattleSyncBarrier& GetInstance();

    // The script's next write comes in sync frame `frame` (its wait ends
    // there).
    void Request(std::int32_t frame) noexcept { m_RequestedFrame = frame; }
    // Forgets the request, as a new synchronised game starts.
    void Reset() noexcept { m_RequestedFrame = -1; }

    // Whether `frame` is one, answered from the battle's state before it is
    // simulated: the frame a fighter's knock-out or the round clock's end
    // takes effect in, or the frame the script asked for.
    bool IsBarrier(std::int32_t frame) const;

private:
    std::int32_t m_RequestedFrame = -1;
};

} // namespace application
