#pragma once

#include <utility>

#include "app/input/ControllerSettings.h"
#include "app/input/InputRootBase.h"
#include "app/input/platform/InputNodeImpl.h"
#include "app/input/platform/KeyboardStateSource.h"
#include "halde/HdRefCountablePtr.h"

namespace application::platform {

// The platform input root under the program's InputRoot. It starts SDL's
// joystick and game-controller subsystems (counted by SDL, so they live
// alongside the window's), owns the device node, polls it once per frame and
// per catch-up pass, scans for devices when one arrives and drops the lost
// ones when one is removed, and keeps the coin mode (which no device of this
// platform acts on). Without SDL's pad subsystems there is no input system.
class InputRootImpl final : public InputRootBase {
public:
    // On the program's controller settings and SDL's keyboard.
    InputRootImpl();
    // Makes the node and runs the first device scan on the calling thread.
    InputRootImpl(ControllerSettings& settings, KeyboardStateSource& keyboard);
    ~InputRootImpl() override;

    int GetStatus() const override { return m_Status; }
    bool IsReady() const override { return m_Status != kStatusNotReady && m_Node; }
    halde::HdRefCountablePtr<InputNode> GetNode(int which) override;
    std::pair<int, int> GetCoinMode() const override { return m_CoinMode; }
    void SetCoinMode(int first, int second) override { m_CoinMode = {first, second}; }
    void SetSeparateCoinSlot(bool /*separate*/) override {}
    bool PlatformQuery() override { return false; }
    void StepFrame() override { Poll(); }
    void StepExtraFrame() override { Poll(); }
    void PlatformNotify(int /*value*/) override {}
    void OnDeviceArrived() override;
    void OnDeviceRemoved() override;

    // The node, or null without an input system.
    InputNodeImpl* GetNodeImpl() const noexcept { return m_Node.Get(); }

private:
    void Poll();

    bool m_FlgSdlStarted = false;
    int m_Status = kStatusNotReady;
    halde::HdRefCountablePtr<InputNodeImpl> m_Node;
    std::pair<int, int> m_CoinMode{0, 0};
};

} // namespace application::platform
