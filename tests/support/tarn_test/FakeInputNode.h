#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/input/InputNode.h"
#include "app/input/InputRootConstants.h"

namespace tarn_test {

// An input node whose devices are set by the test: raw words, kinds,
// connection, and the port that negative ports resolve to. Records rumbles.
class FakeInputNode final : public application::InputNode {
public:
    static constexpr int kMaxDevices = 4;

    explicit FakeInputNode(int deviceCount = 2) : m_DeviceCount(deviceCount)
    {
        m_Kinds.fill(application::InputRootConstants::kDeviceKindKeyboard);
    }

    void SetButtons(int id, std::uint32_t word) { m_Words.at(static_cast<std::size_t>(id)) = word; }
    void SetDeviceKind(int id, int kind) { m_Kinds.at(static_cast<std::size_t>(id)) = kind; }
    void SetConnected(int id, bool connected) { m_Connected.at(static_cast<std::size_t>(id)) = connected; }
    // Negative ports resolve to this port (-1 leaves ports unchanged).
    void SetResolvedPort(int port) { m_ResolvedPort = port; }

    struct RumbleCall {
        int m_Strength;
        int m_Id;
    };
    const std::vector<RumbleCall>& GetRumbles() const { return m_Rumbles; }

    int GetDeviceCount() override { return m_DeviceCount; }
    std::uint32_t GetButtons(int id) override { return m_Words.at(static_cast<std::size_t>(id)); }
    bool ConsumeCredit(int /*id*/) override { return true; }
    bool GetFlagA() override { return false; }
    bool GetFlagB() override { return false; }
    int GetCoinCount(int /*id*/) override { return 0; }
    int GetCreditCount(int /*id*/) override { return 0; }
    int GetCounter(int /*id*/) override { return 0; }
    void Rumble(int strength, int id) override { m_Rumbles.push_back({strength, id}); }
    void StopRumble(int /*id*/) override {}
    bool IsConnected(int id) override { return m_Connected.at(static_cast<std::size_t>(id)); }
    int GetDeviceKind(int id) override { return m_Kinds.at(static_cast<std::size_t>(id)); }
    int GetLastCode(int /*id*/, int /*mode*/) override { return 0; }
    const std::uint8_t* GetRawState(int /*id*/, int /*mode*/) override { return nullptr; }
    int ResolveUserID(int /*id*/, int port) override { return port < 0 && m_ResolvedPort >= 0 ? m_ResolvedPort : port; }

private:
    int m_DeviceCount;
    std::array<std::uint32_t, kMaxDevices> m_Words{};
    std::array<int, kMaxDevices> m_Kinds{};
    std::array<bool, kMaxDevices> m_Connected{};
    int m_ResolvedPort = -1;
    std::vector<RumbleCall> m_Rumbles;
};

} // namespace tarn_test
