#pragma once

#include <cstdint>
#include <map>

#include "app/input/Input.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// A source of Inputs for one family of devices, numbered by device id from 0
// to GetDeviceCount() - 1. It hands out one Input per id and refreshes them
// all in Update.
class InputNode : public halde::HdRefCountable<InputNode, int> {
public:
    InputNode() = default;
    // Clears the owner of every Input it made, then releases them.
    ~InputNode() override;

    virtual int GetDeviceCount() = 0;
    // The device's raw word now.
    virtual std::uint32_t GetButtons(int id) = 0;
    // Takes one credit from a cabinet's coin counter.
    virtual bool ConsumeCredit(int id) = 0;
    virtual bool GetFlagA() = 0;
    virtual bool GetFlagB() = 0;
    virtual int GetCoinCount(int id) = 0;
    virtual int GetCreditCount(int id) = 0;
    virtual int GetCounter(int id) = 0;
    // Strength 1 is the weak pattern, any other value the strong one.
    virtual void Rumble(int strength, int id) = 0;
    virtual void StopRumble(int id) = 0;
    virtual bool IsConnected(int id) = 0;
    // One of the kDeviceKind values of InputRootConstants.
    virtual int GetDeviceKind(int id) = 0;
    virtual int GetControllerStyle(int /*id*/) { return 0; }
    // The code of the last pressed control.
    virtual int GetLastCode(int id, int mode) = 0;
    // A 256-byte raw state block, or none.
    virtual const std::uint8_t* GetRawState(int id, int mode) = 0;
    // The user id (player port) that an Input of this node plays as: the
    // port itself for every local node; the online node maps a negative port
    // to the local player's port.
    virtual int ResolveUserID(int /*id*/, int port) { return port; }
    virtual int GetKeyboardWord(int /*mode*/) { return 0; }

    // The Input of a device id (made on first request); none for an id out
    // of range.
    halde::HdRefCountablePtr<Input> GetInput(int id);

    // Every Input, in id order, takes the device's new raw word (the old one
    // becomes the previous word), connected flag and kind.
    void Update();

private:
    std::map<int, halde::HdRefCountablePtr<Input>> m_Inputs;
};

} // namespace application
