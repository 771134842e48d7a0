#pragma once

#include <string>
#include <utility>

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

    // The local account's status; kAccountReady when the account and its
    // player name are available. Offline there is no account.
    static constexpr int kAccountNone = 0;
    static constexpr int kAccountReady = 2;
    int GetAccountStatus() const noexcept { return m_AccountStatus; }
    // The local player's name; empty without an account.
    const std::string& GetPlayerName() const noexcept { return m_PlayerName; }

    // Gives the device an account (tests).
    void SetAccountForTesting(int status, std::string name)
    {
        m_AccountStatus = status;
        m_PlayerName = std::move(name);
    }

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
    int m_AccountStatus = kAccountNone;
    std::string m_PlayerName;
};

} // namespace application
