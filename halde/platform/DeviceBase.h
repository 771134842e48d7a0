#pragma once

#include <cstdint>

#include "halde/HdDeviceTypes.h"

namespace halde::platform {

// The interface of the device implementation behind HdDevice: the window's
// messages, the device's life cycle (checks, reset, the pause hand-shake with
// the game thread, display-mode requests), the frame and presentation.
// Resource creation, state words and drawing join this interface with the
// device implementation.
class DeviceBase {
public:
    virtual ~DeviceBase() = default;

    // Takes at most one window message and dispatches it; true when it was
    // the quit message, whose value becomes the exit code.
    virtual bool PumpMessage() = 0;
    // The kept exit code: the low 16 bits of the quit message's value,
    // sign-extended.
    virtual int GetExitCode() const = 0;

    // Whether an input device arrived / was removed since the last call;
    // reading clears the flag.
    virtual bool TakeDeviceArrival() = 0;
    virtual bool TakeDeviceRemoval() = 0;

    virtual int CheckAndReset() = 0;          // HdDeviceCheck
    virtual int CheckCooperativeLevel() = 0;  // HdDeviceCheck

    // Bit 0 separate alpha blending, bit 2 two-sided stencil, bit 3 always set.
    virtual const std::uint8_t* GetFeatureBits(std::uint8_t& bits) const = 0;

    // A window or display size to apply; (-1, -1) asks for the desktop size.
    virtual void RequestWindowSize(int width, int height) = 0;
    virtual int GetFrameWidth() const = 0;
    virtual int GetFrameHeight() const = 0;

    // Begins the scene with the frame target bound as render target.
    virtual void BeginScene() = 0;
    // Copies the frame target onto the back buffer and ends the scene.
    virtual void EndScene() = 0;
    // Presents unless the device reports a problem, whose code is returned.
    virtual int Present() = 0;
    // Clears the bound targets.
    virtual void Clear(const HdClearRecord& record) = 0;

    virtual bool IsModeChangeRequested() const = 0;
    // Ignored while paused or while a pause is requested.
    virtual void RequestDisplayMode(int mode) = 0;
    virtual void ClearModeChangeRequest() = 0;
    virtual int GetRequestedDisplayMode() const = 0;

    // The pause hand-shake: the main thread requests, the game thread parks
    // and sets paused, the main thread reconfigures and clears both.
    virtual void SetPaused(bool paused) = 0;
    virtual void SetPauseRequested(bool requested) = 0;
    virtual bool IsPaused() const = 0;
    virtual bool IsPauseRequested() const = 0;

    // A mode request is set and differs from the previous mode.
    virtual bool IsModeChangePending() const = 0;
    // Applies a pending mode or size.
    virtual void ApplyDisplayChange() = 0;
    virtual bool IsWindowSizeChangePending() const = 0;
    virtual bool IsExclusiveFullScreen() const = 0;
    virtual int GetBestDisplaySize() const = 0;
    virtual std::uint32_t GetSupportedDisplaySizes() const = 0;
    // Re-applies the window style and size of the requested mode.
    virtual void ReapplyWindow() = 0;
};

} // namespace halde::platform
