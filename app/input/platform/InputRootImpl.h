#pragma once

#include <utility>

#include "app/input/InputRootBase.h"
#include "app/input/platform/InputNodeImpl.h"
#include "halde/HdRefCountablePtr.h"

namespace application::platform {

// The platform input root under the program's InputRoot: it owns the device
// node, polls it once per frame and per catch-up pass, and keeps the coin
// mode (which no device of this platform acts on).
class InputRootImpl final : public InputRootBase {
public:
    InputRootImpl();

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

private:
    void Poll();

    int m_Status = kStatusNotReady;
    halde::HdRefCountablePtr<InputNodeImpl> m_Node;
    std::pair<int, int> m_CoinMode{0, 0};
};

} // namespace application::platform
