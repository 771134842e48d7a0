/*
 * Puts a platform device behind null checks and keeps track of the current wrapper. Create gets
 * the implementation from a replaceable factory, or from the platform when none is set.
 * Constructing a device makes it current at once. The remaining methods forward to the
 * implementation and report a fixed value when there is none.
 */
#include "halde/HdDevice.h"

#include <atomic>
#include <mutex>

#include "halde/platform/DeviceBase.h"
#include "halde/platform/DeviceFactory.h"

namespace halde {

namespace {

// Does not own the device: a pointer from GetCurrent is good only while that device lives.
std::atomic<HdDevice*> g_CurrentDevice{nullptr};

std::mutex g_FactoryMutex;
HdDevice::ImplFactory g_ImplFactory;

} // namespace

std::unique_ptr<HdDevice> HdDevice::Create(const HdDeviceDesc& desc)
{
    // Copied under the lock but called outside it, so a factory may itself call SetImplFactory
    // without a deadlock.
    ImplFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_FactoryMutex);
        factory = g_ImplFactory;
    }
    return std::make_unique<HdDevice>(factory ? factory(desc) : platform::CreateDeviceImpl(desc));
}

void HdDevice::SetImplFactory(ImplFactory factory)
{
    std::lock_guard<std::mutex> lock(g_FactoryMutex);
    g_ImplFactory = std::move(factory);
}

HdDevice::HdDevice(std::unique_ptr<platform::DeviceBase> impl) : m_Impl(std::move(impl))
{
    g_CurrentDevice.store(this, std::memory_order_release);
}

HdDevice::~HdDevice()
{
    // A copy, because a failed exchange overwrites its first argument. If B was made after A,
    // destroying A leaves B current; destroying B sets null and does not bring A back.
    HdDevice* self = this;
    g_CurrentDevice.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

HdDevice* HdDevice::GetCurrent() noexcept { return g_CurrentDevice.load(std::memory_order_acquire); }

// True means only that the call was passed on, not that the change succeeded.
bool HdDevice::ApplyDisplayChange()
{
    if (!m_Impl) return false;
    m_Impl->ApplyDisplayChange();
    return true;
}

bool HdDevice::SetPaused(bool paused)
{
    if (!m_Impl) return false;
    m_Impl->SetPaused(paused);
    return true;
}

bool HdDevice::SetPauseRequested(bool requested)
{
    if (!m_Impl) return false;
    m_Impl->SetPauseRequested(requested);
    return true;
}

bool HdDevice::IsPaused() const { return m_Impl && m_Impl->IsPaused(); }
bool HdDevice::IsPauseRequested() const { return m_Impl && m_Impl->IsPauseRequested(); }
bool HdDevice::IsModeChangePending() const { return m_Impl && m_Impl->IsModeChangePending(); }
bool HdDevice::IsWindowSizeChangePending() const { return m_Impl && m_Impl->IsWindowSizeChangePending(); }
bool HdDevice::IsModeChangeRequested() const { return m_Impl && m_Impl->IsModeChangeRequested(); }
bool HdDevice::IsExclusiveFullScreen() const { return m_Impl && m_Impl->IsExclusiveFullScreen(); }
int HdDevice::GetBestDisplaySize() const { return m_Impl ? m_Impl->GetBestDisplaySize() : 0; }

std::int32_t HdDevice::GetSupportedDisplaySizes() const
{
    // -1 marks a missing implementation, unlike the 0 that GetBestDisplaySize gives.
    return m_Impl ? static_cast<std::int32_t>(m_Impl->GetSupportedDisplaySizes()) : -1;
}

bool HdDevice::ReapplyWindow()
{
    if (!m_Impl) return false;
    m_Impl->ReapplyWindow();
    return true;
}

} // namespace halde
