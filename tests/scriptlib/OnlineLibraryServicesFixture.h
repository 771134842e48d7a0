#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TarnTestSupport.h"
#include "app/onlinebase/OnlineAccountData.h"
#include "app/scriptlib/OnlineLibraryConventions.h"
#include "tarn_test/FakeOnlineDevice.h"

namespace tarn_test {

// The main state with the Online table registered, on a scripted device of
// an online account named "Rin" whose play record is m_Data once the test
// lends it (LendPlayRecord).
class OnlineLibraryServicesFixture : public ::testing::Test, protected MainStateFixture {
protected:
    using Cases = std::vector<std::pair<std::string, std::string>>;

    OnlineLibraryServicesFixture()
    {
        m_Device.m_AccountStatus = application::OnlineDevice::kAccountOnline;
        m_Device.m_PlayerName = "Rin";
        m_Device.RegisterLuaLibrary(Main());
    }

    void LendPlayRecord(bool lend) { m_Device.m_PlayRecord = lend ? &m_Data : nullptr; }

    // Each chunk's first result as text.
    void Expect(const Cases& cases)
    {
        for (const auto& [chunk, expected] : cases) EXPECT_EQ(RunLua(chunk), expected) << chunk;
    }

    FakeOnlineDevice m_Device;
    application::ScopedOnlineLibraryDevice m_Install{m_Device};
    application::OnlineAccountData m_Data;
};

} // namespace tarn_test
