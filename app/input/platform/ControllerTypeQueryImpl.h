#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "app/input/ControllerTypeQuery.h"

namespace application::platform {

// The controller types of the open XInput-class pads, by gamepad index, for
// the controller settings, which name pads and their buttons after them.
// An XInput-class pad takes the lowest free gamepad index when it is made
// and keeps it for its life, whatever its place in the pad list, as a pad
// keeps its XInput user index; DirectInput-class pads have none, so their
// buttons are generic.
//
// Pads come and go on the start-up and game threads while the settings may
// be asked on another, so every operation takes the table's lock.
class ControllerTypeQueryImpl final : public ControllerTypeQuery {
public:
    // The lowest free gamepad index now naming a controller of that handle
    // (non-zero) and type; -1 when all are taken.
    int Publish(std::uint64_t handle, int type);
    void Withdraw(int gamepadIndex);

    void RunFrame() override {}
    std::uint64_t GetControllerForGamepadIndex(int index) override;
    int GetInputTypeForHandle(std::uint64_t handle) override;

private:
    struct Entry {
        std::uint64_t m_Handle = 0;
        int m_Type = 0;
    };

    std::mutex m_Mutex;
    std::array<Entry, kGamepadIndexCount> m_Entries{};
};

} // namespace application::platform
