#pragma once

#include <utility>

#include "app/input/InputNode.h"
#include "app/input/InputRootConstants.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// The interface of an input root: the program's InputRoot and the platform
// root under it, to which the InputRoot forwards most operations.
class InputRootBase : public InputRootConstants {
public:
    InputRootBase() = default;
    InputRootBase(const InputRootBase&) = delete;
    InputRootBase& operator=(const InputRootBase&) = delete;
    virtual ~InputRootBase() = default;

    // kStatusNotReady, kStatusReady or kStatusNoInputSystem.
    virtual int GetStatus() const = 0;
    // The status is not "not ready" and a device node exists.
    virtual bool IsReady() const = 0;
    // which 0: the device node (a new reference); other values: none.
    virtual halde::HdRefCountablePtr<InputNode> GetNode(int which) = 0;
    virtual std::pair<int, int> GetCoinMode() const = 0;
    virtual void SetCoinMode(int first, int second) = 0;
    virtual void SetSeparateCoinSlot(bool separate) = 0;
    virtual bool PlatformQuery() = 0;
    virtual void StepFrame() = 0;
    virtual void StepExtraFrame() = 0;
    virtual void PlatformNotify(int value) = 0;
    virtual void OnDeviceArrived() {}
    virtual void OnDeviceRemoved() {}
};

} // namespace application
