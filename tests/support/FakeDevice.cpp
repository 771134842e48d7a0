#include "tarn_test/FakeDevice.h"

#include <cstdint>
#include <utility>

namespace tarn_test {

void FakeDevice::PostQuit(int value)
{
    m_QuitValue = value;
    m_FlgQuitPosted = true;
}

void FakeDevice::QuitAfterPumps(int pumps, int value)
{
    m_QuitValue = value;
    m_QuitAfterPumps = pumps;
}

void FakeDevice::Lose(int lostChecks)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_State = State::kLost;
    m_LostChecksLeft = lostChecks;
}

void FakeDevice::FailChecks()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_State = State::kFailed;
}

std::vector<std::string> FakeDevice::TakeCalls()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return std::exchange(m_Calls, {});
}

std::vector<halde::HdClearRecord> FakeDevice::GetClears() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Clears;
}

bool FakeDevice::PumpMessage()
{
    if (++m_PumpCount == m_QuitAfterPumps) m_FlgQuitPosted = true;
    if (!m_FlgQuitPosted.exchange(false)) return false;
    // The exit code keeps the low 16 bits of the quit value, sign-extended.
    m_ExitCode = static_cast<std::int16_t>(m_QuitValue & 0xFFFF);
    return true;
}

int FakeDevice::Check(bool reset)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    switch (m_State) {
    case State::kUsable:
        return halde::kDeviceCheckUsable;
    case State::kLost:
        if (m_LostChecksLeft > 0 && --m_LostChecksLeft > 0) return halde::kDeviceCheckLost;
        m_State = State::kNotReset;
        return halde::kDeviceCheckLost;
    case State::kNotReset:
        if (!reset) return halde::kDeviceCheckReset;
        m_State = State::kUsable;
        ++m_ResetCount;
        return halde::kDeviceCheckReset;
    case State::kFailed:
        break;
    }
    m_QuitValue = -1;
    m_FlgQuitPosted = true;
    return halde::kDeviceCheckFailure;
}

int FakeDevice::CheckAndReset() { return Check(true); }

int FakeDevice::CheckCooperativeLevel() { return Check(false); }

const std::uint8_t* FakeDevice::GetFeatureBits(std::uint8_t& bits) const
{
    bits = halde::kFeatureSeparateAlphaBlend | halde::kFeatureTwoSidedStencil | halde::kFeatureAlwaysSet;
    return &bits;
}

int FakeDevice::Present()
{
    ++m_PresentCount;
    Record("Present");
    return 0;
}

void FakeDevice::Clear(const halde::HdClearRecord& record)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Clears.push_back(record);
    m_Calls.push_back("Clear");
}

void FakeDevice::ApplyDisplayChange()
{
    ++m_ApplyCount;
    m_FlgModeChangePending = false;
    m_FlgWindowSizePending = false;
}

void FakeDevice::Record(std::string call)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Calls.push_back(std::move(call));
}

} // namespace tarn_test
