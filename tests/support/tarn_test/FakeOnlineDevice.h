#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/online/transport/OnlineDevice.h"

namespace tarn_test {

// An online device whose answers the test sets and whose calls it records:
// Up and Down count, the confirmations keep the user ids they were given.
// The scripts' Online table works on it while a ScopedOnlineLibraryDevice
// holds it.
class FakeOnlineDevice final : public application::OnlineDevice {
public:
    int GetStatus() const override { return m_Status; }
    int GetLastError() const override { return m_LastError; }
    int Up() override
    {
        ++m_UpCount;
        return m_Status;
    }
    int Down() override
    {
        ++m_DownCount;
        return m_Status;
    }
    void AccountPlayableConfirm(int userId) override { m_PlayableConfirmUsers.push_back(userId); }
    void AccountConfirm(int userId) override { m_ConfirmUsers.push_back(userId); }
    int GetAccountStatus() const override { return m_AccountStatus; }
    bool IsAccountPlayable() const override { return m_FlgAccountPlayable; }
    int GetAccountLastError() const override { return m_AccountLastError; }
    void GetLocalPlayerName(std::string& name) const override { name = m_PlayerName; }
    application::OnlineAccountData* GetLocalPlayRecord() const override { return m_PlayRecord; }
    bool IsInviteAccepted() const override { return false; }
    int GetIdleAccountInviteAccepted() const override { return -1; }
    int GetAnyAccountInviteAccepted() const override { return -1; }
    void ShowGamerCardUI(int, std::uint64_t) override {}
    bool IsGamerCardUIShown() const override { return m_FlgGamerCardUIShown; }
    bool IsGuestUser() const override { return false; }
    void OnPlayerInputsChanged() override {}

    int m_Status = kStatusIdle;
    int m_LastError = kLastErrorNone;
    int m_AccountStatus = kAccountIdle;
    bool m_FlgAccountPlayable = false;
    int m_AccountLastError = 0;
    bool m_FlgGamerCardUIShown = false;
    std::string m_PlayerName = "unknown";
    // The play record lent to the scripts; none unless the test gives one.
    application::OnlineAccountData* m_PlayRecord = nullptr;
    int m_UpCount = 0;
    int m_DownCount = 0;
    std::vector<int> m_PlayableConfirmUsers;
    std::vector<int> m_ConfirmUsers;
};

} // namespace tarn_test
