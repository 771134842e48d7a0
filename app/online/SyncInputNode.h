#pragma once

#include <array>
#include <cstdint>

#include "app/input/CustomInputNode.h"
#include "app/input/Input.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class InputRoot;

// The online layer's synchronised input node: two devices whose words are the
// synchronised action words of players 0 and 1, read by the Inputs of ports
// -2 and -3. The input root steps it every frame, before the input hooks.
// There is no rollback match in this program yet, so the node answers as
// outside an online match: both words are 0 and no device is the local one.
class SyncInputNode final : public CustomInputNode {
public:
    static constexpr int kDeviceCount = 2;

    // Makes a node, installs it as the root's synchronised node (releasing
    // any earlier one) and gives its Inputs the ports -2 and -3.
    static halde::HdRefCountablePtr<SyncInputNode> Install(InputRoot& root);

    int GetDeviceCount() override { return kDeviceCount; }
    std::uint32_t GetButtons(int id) override;
    bool ConsumeCredit(int /*id*/) override { return false; }
    bool GetFlagA() override { return false; }
    bool GetFlagB() override { return false; }
    int GetCoinCount(int /*id*/) override { return 0; }
    int GetCreditCount(int /*id*/) override { return 0; }
    int GetCounter(int /*id*/) override { return 0; }
    // Only the local player's device rumbles; outside a match there is none.
    void Rumble(int /*strength*/, int /*id*/) override {}
    void StopRumble(int /*id*/) override {}
    bool IsConnected(int /*id*/) override { return true; }
    int GetDeviceKind(int /*id*/) override { return InputRootConstants::kDeviceKindXInputPad; }
    int GetLastCode(int /*id*/, int /*mode*/) override { return 0; }
    const std::uint8_t* GetRawState(int /*id*/, int /*mode*/) override { return nullptr; }

    // Outside a match only the Inputs' own words are refreshed.
    void OnInputFrame(InputRoot& root) override;
    void OnExtraFrame(InputRoot& root) override;

private:
    // The synchronised action words of players 0 and 1.
    std::array<std::uint32_t, kDeviceCount> m_SyncWords{};
};

} // namespace application
