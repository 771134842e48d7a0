#pragma once

#include <cstdint>

namespace application {

// What input readers of the synchronised ports (-2, -3) ask the online layer.
// Until the online layer installs its own answers, the program's answers are
// those of a program in no online room and no watched game.
class OnlineInputState {
public:
    virtual ~OnlineInputState() = default;

    // The installed answers, or the offline ones.
    static OnlineInputState& GetInstance();
    // Main thread, at start-up; null restores the offline answers.
    static void Install(OnlineInputState* state) noexcept;

    // In a room: a session exists or the layer is busy, and the room has members.
    virtual bool IsInOnlineRoom() const = 0;
    // The rollback synchronisation of a game is running.
    virtual bool IsGameSyncRunning() const = 0;
    // The synchronisation makes this frame wait.
    virtual bool IsSyncWaitFrame() const = 0;
    // The watched game's input is unavailable: readers in watch mode clear.
    virtual bool IsWatchInputBlocked() const = 0;
    // The recorded action word of player 0 or 1 of the watched game at a frame.
    virtual std::uint32_t GetWatchGameInput(int player, int frame) = 0;
};

} // namespace application
