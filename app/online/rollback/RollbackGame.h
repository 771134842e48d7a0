#pragma once

#include "app/online/rollback/BattleStateParts.h"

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

    // Whether simulating `frameCount` may make a change that a rollback
    // cannot undo; the session then simulates it only once every input up to
    // it is confirmed, so that it is never simulated again. Asked before the
    // frame's first simulation; a game without such changes answers false.
    virtual bool NeedsConfirmedInputs(std::int32_t /*frameCount*/) { return false; }

    // A saved frame whose state hash differed from the peer's, as a desync
    // report tells it.
    struct FrameReport {
        std::int32_t m_Round = 0;
        std::int32_t m_Clock = 0; // the round clock in whole seconds
        BattleStateParts::Hashes m_PartHashes{};
        // The user file the frame's state was written to; empty when none.
        std::string m_ArchiveName;
    };
    // Describes saved frame `frameCount` for side `side`'s desync report and
    // writes its state into the user folder. False when the game no longer
    // keeps that frame's state (or keeps none): the report then names no
    // parts. Past the call the game's running state is as it was.
    virtual bool ReportFrame(std::int32_t /*frameCount*/, std::int32_t /*side*/, FrameReport& /*report*/)
    {
        return false;
    }
    // No report will ask for a frame before `frameCount`: what the game
    // keeps for them goes.
    virtual void ReleaseReportFrames(std::int32_t /*frameCount*/) {}
};

} // namespace application
