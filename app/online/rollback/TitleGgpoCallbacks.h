#pragma once

#include <cstdint>
#include <functional>

namespace application {

// An event the synchroniser's owner may be told about. Code 1005 asks the
// session to wait `m_FramesAhead` frames (the synchroniser itself raises
// no events).
struct TitleGgpoEvent {
    static constexpr std::int32_t kCodeTimeSync = 1005;
    std::int32_t m_Code = 0;
    std::int32_t m_FramesAhead = 0;
};

// The game callbacks of a rollback synchroniser, in the order the session
// hands them over. The synchroniser calls only save, load, free and advance;
// begin game, log game state and on event are kept for the session.
struct TitleGgpoCallbacks {
    std::function<bool()> m_BeginGame;
    // Saves the state of `frame` into a block the game allocates: the block,
    // its length and the game's 32-bit hash of the state (0: nothing saved,
    // not compared). Leaving the block null saves nothing.
    std::function<bool(std::uint8_t** buffer, std::int32_t* length, std::uint32_t* checksum, std::int32_t frame)>
        m_SaveGameState;
    // Restores a saved block; false when the state could not be restored.
    std::function<bool(std::uint8_t* buffer, std::int32_t length)> m_LoadGameState;
    std::function<bool(const char* name, const std::uint8_t* buffer, std::int32_t length)> m_LogGameState;
    // Releases a block the save callback made.
    std::function<void(void* buffer)> m_FreeBuffer;
    // Re-simulates one frame during a rollback (the flags are 0): the owner
    // advances the frame count and saves the new frame through the
    // synchroniser.
    std::function<bool(std::int32_t flags)> m_AdvanceFrame;
    std::function<bool(const TitleGgpoEvent& event)> m_OnEvent;
};

} // namespace application
