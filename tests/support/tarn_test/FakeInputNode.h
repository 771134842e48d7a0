#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/input/InputNode.h"
#include "app/input/InputRootConstants.h"

namespace tarn_test {

// An input node whose devices are set by the test: raw words, kinds,
// connection, the port that negative ports resolve to, and the cabinet's
// switch, counters, last codes and raw state block. Records rumbles and
// the devices told to stop rumbling.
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
    void SetFlagA(bool on) { m_FlgA = on; }
    void SetCounter(int id, int count) { m_Counters.at(static_cast<std::size_t>(id)) = count; }
    void SetCoinCount(int id, int count) { m_Coins.at(static_cast<std::size_t>(id)) = count; }
    void SetCreditCount(int id, int count) { m_Credits.at(static_cast<std::size_t>(id)) = count; }
    void SetLastCode(int id, int code) { m_LastCodes.at(static_cast<std::size_t>(id)) = code; }
    void SetControllerStyle(int id, int style) { m_Styles.at(static_cast<std::size_t>(id)) = style; }
    // The mode of the last GetLastCode call; -1 before any.
    int GetLastCodeMode() const { return m_LastCodeMode; }
    // A 256-byte block answered for every id and mode; null answers none.
    void SetRawState(const std::uint8_t* block) { m_RawState = block; }

    struct RumbleCall {
        int m_Strength;
        int m_Id;
    };
    const std::vector<RumbleCall>& GetRumbles() const { return m_Rumbles; }
    const std::vector<int>& GetStoppedRumbles() const { return m_StoppedRumbles; }

    int GetDeviceCount() override { return m_DeviceCount; }
    std::uint32_t GetButtons(int id) override { return m_Words.at(static_cast<std::size_t>(id)); }
    // Takes one of the device's credits when it has one.
    bool ConsumeCredit(int id) override
    {
        int& credits = m_Credits.at(static_cast<std::size_t>(id));
        if (credits <= 0) return false;
        --credits;
        return true;
    }
    bool GetFlagA() override { return m_FlgA; }
    bool GetFlagB() override { return false; }
    int GetCoinCount(int id) override { return m_Coins.at(static_cast<std::size_t>(id)); }
    int GetCreditCount(int id) override { return m_Credits.at(static_cast<std::size_t>(id)); }
    int GetCounter(int id) override { return m_Counters.at(static_cast<std::size_t>(id)); }
    void Rumble(int strength, int id) override { m_Rumbles.push_back({strength, id}); }
    void StopRumble(int id) override { m_StoppedRumbles.push_back(id); }
    bool IsConnected(int id) override { return m_Connected.at(static_cast<std::size_t>(id)); }
    int GetDeviceKind(int id) override { return m_Kinds.at(static_cast<std::size_t>(id)); }
    int GetControllerStyle(int id) override { return m_Styles.at(static_cast<std::size_t>(id)); }
    int GetLastCode(int id, int mode) override
    {
        m_LastCodeMode = mode;
        return m_LastCodes.at(static_cast<std::size_t>(id));
    }
    const std::uint8_t* GetRawState(int /*id*/, int /*mode*/) override { return m_RawState; }
    int ResolveUserID(int /*id*/, int port) override { return port < 0 && m_ResolvedPort >= 0 ? m_ResolvedPort : port; }

private:
    int m_DeviceCount;
    std::array<std::uint32_t, kMaxDevices> m_Words{};
    std::array<int, kMaxDevices> m_Kinds{};
    std::array<bool, kMaxDevices> m_Connected{};
    int m_ResolvedPort = -1;
    bool m_FlgA = false;
    std::array<int, kMaxDevices> m_Counters{};
    std::array<int, kMaxDevices> m_Coins{};
    std::array<int, kMaxDevices> m_Credits{};
    std::array<int, kMaxDevices> m_LastCodes{};
    std::array<int, kMaxDevices> m_Styles{};
    int m_LastCodeMode = -1;
    const std::uint8_t* m_RawState = nullptr;
    std::vector<RumbleCall> m_Rumbles;
    std::vector<int> m_StoppedRumbles;
};

} // namespace tarn_test
