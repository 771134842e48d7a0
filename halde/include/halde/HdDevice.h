#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "halde/HdDeviceTypes.h"

namespace halde {

namespace platform {
class DeviceBase;
}

// The device facade the program creates once. The frame loop drives the
// device's life cycle through it; drawing code reaches the implementation
// through GetImpl. Without an implementation (no usable device) every
// operation answers false, 0 or -1.
class HdDevice {
public:
    // Builds the facade with the implementation the platform makes from desc;
    // the implementation is null when no device can be made.
    static std::unique_ptr<HdDevice> Create(const HdDeviceDesc& desc);

    explicit HdDevice(std::unique_ptr<platform::DeviceBase> impl);
    ~HdDevice();
    HdDevice(const HdDevice&) = delete;
    HdDevice& operator=(const HdDevice&) = delete;

    // The one live device, or null.
    static HdDevice* GetCurrent() noexcept;

    platform::DeviceBase* GetImpl() const noexcept { return m_Impl.get(); }
    bool HasImpl() const noexcept { return m_Impl != nullptr; }

    bool ApplyDisplayChange();
    bool SetPaused(bool paused);
    bool SetPauseRequested(bool requested);
    bool IsPaused() const;
    bool IsPauseRequested() const;
    bool IsModeChangePending() const;
    bool IsWindowSizeChangePending() const;
    bool IsModeChangeRequested() const;
    bool IsExclusiveFullScreen() const;
    int GetBestDisplaySize() const;
    std::int32_t GetSupportedDisplaySizes() const;
    bool ReapplyWindow();

    using ImplFactory = std::function<std::unique_ptr<platform::DeviceBase>(const HdDeviceDesc&)>;
    // Replaces how implementations are made (tests install scripted fakes);
    // an empty factory restores the platform's own.
    static void SetImplFactory(ImplFactory factory);

private:
    std::unique_ptr<platform::DeviceBase> m_Impl;
};

} // namespace halde
