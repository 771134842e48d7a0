#pragma once

namespace application {

// The online device: brings online play up and down. Offline it stays idle,
// and nothing but FinishClose ends a close it was asked for.
class OskDevice {
public:
    // Device states.
    static constexpr int kStateIdle = 0;
    static constexpr int kStateClosing = 3;
    static constexpr int kStateError = 4;

    static OskDevice& GetInstance();

    OskDevice(const OskDevice&) = delete;
    OskDevice& operator=(const OskDevice&) = delete;

    // Starts closing a device that is not idle; closing from the error state
    // also asks for a restart of the network interface. An idle device is
    // left alone, so the frame loop's wait for the close ends at once.
    void RequestClose() noexcept;

    // The device state; the frame loop keeps stepping frames while it is
    // closing.
    int GetState() const noexcept { return m_State; }

    // Ends a close: closing becomes idle.
    void FinishClose() noexcept;

    bool IsRestartRequested() const noexcept { return m_FlgRestart; }

    // Puts the device into a state with no restart pending.
    void SetStateForTesting(int state) noexcept
    {
        m_State = state;
        m_FlgRestart = false;
    }

private:
    OskDevice() = default;

    int m_State = kStateIdle;
    bool m_FlgRestart = false;
};

} // namespace application
