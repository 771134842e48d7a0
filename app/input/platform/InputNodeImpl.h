#pragma once

#include <cstdint>

#include "app/input/InputNode.h"
#include "app/input/InputRootConstants.h"

namespace application::platform {

// The device node of the platform input layer: device ids 0 and 1, one per
// local player. Each player's word comes from that player's keyboard or pad.
// No keyboard or pad is opened yet, so both players read 0 and the node is
// ready after its first poll, as with a machine without devices.
class InputNodeImpl final : public InputNode, public InputRootConstants {
public:
    static constexpr int kDeviceCount = 2;

    int GetDeviceCount() override { return kDeviceCount; }
    std::uint32_t GetButtons(int /*id*/) override { return 0; }
    bool ConsumeCredit(int /*id*/) override { return true; }
    bool GetFlagA() override { return false; }
    bool GetFlagB() override { return false; }
    int GetCoinCount(int /*id*/) override { return 0; }
    int GetCreditCount(int /*id*/) override { return 0; }
    int GetCounter(int /*id*/) override { return 0; }
    void Rumble(int /*strength*/, int /*id*/) override {}
    void StopRumble(int /*id*/) override {}
    bool IsConnected(int /*id*/) override { return false; }
    // Without a pad a player reads the keyboard.
    int GetDeviceKind(int /*id*/) override { return kDeviceKindKeyboard; }
    int GetLastCode(int /*id*/, int /*mode*/) override { return 0; }
    const std::uint8_t* GetRawState(int /*id*/, int /*mode*/) override { return nullptr; }

    // Polls every device; the node is ready once every listed pad has
    // reported connected, which an empty list does at once.
    void Poll();
    bool IsReady() const noexcept { return m_Ready != 0; }

private:
    int m_Ready = 0;
};

} // namespace application::platform
