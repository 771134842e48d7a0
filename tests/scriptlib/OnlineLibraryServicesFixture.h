#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TarnTestSupport.h"
#include "app/online/OnlineAccountData.h"
#include "app/online/transport/OnlineDevice.h"
#include "app/scriptlib/OnlineLibraryConventions.h"

namespace tarn_test {

// An online device whose account answers are what the test set; while it
// lives the scripts' Online table uses it. Its play record is lent only
// while m_FlgHasPlayRecord is set.
class ScriptedOnlineDevice final : public application::OnlineDevice {
public:
    int GetStatus() const override { return kStatusIdle; }
    int GetLastError() const override { return kLastErrorNone; }
    int Up() override { return kStatusIdle; }
    int Down() override { return kStatusIdle; }
    void AccountPlayableConfirm(int) override {}
    void AccountConfirm(int) override {}
    int GetAccountStatus() const override { return kAccountOnline; }
    bool IsAccountPlayable() const override { return true; }
    int GetAccountLastError() const override { return 0; }
    void GetLocalPlayerName(std::string& name) const override { name = m_PlayerName; }
    application::OnlineAccountData* GetLocalPlayRecord() const override
    {
        return m_FlgHasPlayRecord ? &m_Data : nullptr;
    }
    bool IsInviteAccepted() const override { return false; }
    int GetIdleAccountInviteAccepted() const override { return -1; }
    int GetAnyAccountInviteAccepted() const override { return -1; }
    void ShowGamerCardUI(int, std::uint64_t) override {}
    bool IsGamerCardUIShown() const override { return false; }
    bool IsGuestUser() const override { return false; }
    void OnPlayerInputsChanged() override {}

    std::string m_PlayerName = "Rin";
    bool m_FlgHasPlayRecord = false;
    mutable application::OnlineAccountData m_Data;

private:
    application::ScopedOnlineLibraryDevice m_Install{*this};
};

// The main state with the Online table registered, on a scripted device.
class OnlineLibraryServicesFixture : public ::testing::Test, protected MainStateFixture {
protected:
    using Cases = std::vector<std::pair<std::string, std::string>>;

    OnlineLibraryServicesFixture() { m_Device.RegisterLuaLibrary(Main()); }

    // Each chunk's first result as text.
    void Expect(const Cases& cases)
    {
        for (const auto& [chunk, expected] : cases) EXPECT_EQ(RunLua(chunk), expected) << chunk;
    }

    ScriptedOnlineDevice m_Device;
};

} // namespace tarn_test
