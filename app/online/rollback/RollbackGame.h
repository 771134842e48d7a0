#pragma once

#include <cstdint>
#include <string>

namespace application {

// The game a rollback session synchronises, behind the four callbacks the
// synchroniser calls and the name the session shows: the session knows
// frames and inputs, the game knows its state. Every gate (which scene runs,
// whether the round has ended) lives behind this interface. All calls come
// from the game thread.
class RollbackGame {
public:
    // One saved frame: a block allocated with malloc at exactly `m_Length`
    // bytes, owned by the session until it hands it back to FreeFrame, and
    // the 32-bit hash the peers compare (0 = nothing to compare).
    struct SavedFrame {
        std::uint8_t* m_Block = nullptr;
        std::int32_t m_Length = 0;
        std::uint32_t m_Hash = 0;
    };

    virtual ~RollbackGame() = default;

    // Chooses what this match synchronises when the session starts and
    // answers its name; empty when nothing that can be synchronised runs.
    virtual std::string ChooseName() = 0;

    // Saves the state after `frameCount` frames of the session. False when
    // nothing is saved (`saved` is left empty then).
    virtual bool SaveFrame(std::int32_t frameCount, SavedFrame& saved) = 0;

    // Puts back a state that SaveFrame gave; `block` may be null with length
    // 0 when nothing was saved for that frame. False when the state could not
    // be put back (the match cannot go on identically then).
    virtual bool LoadFrame(std::int32_t frameCount, const std::uint8_t* block, std::int32_t length) = 0;

    // Releases a block that SaveFrame gave (null is allowed).
    virtual void FreeFrame(std::uint8_t* block) = 0;

    // Simulates the frame after `frameCount` again during a rollback, with
    // the inputs the session has published for it.
    virtual void AdvanceFrame(std::int32_t frameCount) = 0;
};

} // namespace application
