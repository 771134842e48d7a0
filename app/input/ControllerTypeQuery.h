#pragma once

#include <cstdint>

namespace application {

// Which of the gamepad indexes 0 to 3 have a controller and of what type, as
// the online client's input service reports them; the controller settings
// name pads after their type. Until that service exists, no index has one.
class ControllerTypeQuery {
public:
    // Controller types as the client numbers them.
    static constexpr int kTypeSteamController = 1;
    static constexpr int kTypeXbox360Controller = 2;
    static constexpr int kTypeXboxOneController = 3;
    static constexpr int kTypeGenericDirectInput = 4;
    static constexpr int kTypePS4Controller = 5;
    static constexpr int kTypeSwitchProController = 10;
    static constexpr int kTypePS5Controller = 13;

    static constexpr int kGamepadIndexCount = 4;

    // The query that knows no controller.
    static ControllerTypeQuery& GetNone();

    virtual ~ControllerTypeQuery() = default;

    // Brings the controller list up to date.
    virtual void RunFrame() = 0;
    // The controller's handle at a gamepad index; 0 for none.
    virtual std::uint64_t GetControllerForGamepadIndex(int index) = 0;
    virtual int GetInputTypeForHandle(std::uint64_t handle) = 0;
};

} // namespace application
