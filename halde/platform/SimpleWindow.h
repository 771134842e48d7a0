#pragma once

#include <memory>
#include <string>

#include "halde/platform/DisplayModes.h"

struct SDL_Window;
union SDL_Event;

namespace halde::platform {

namespace window_detail {

// Whether the video driver SDL started shows a window: SDL's "offscreen" and
// "dummy" drivers count only when the requested list (SDL_VIDEODRIVER, comma
// separated) names them.
bool IsVideoDriverUsable(const char* driver, const char* requested);

} // namespace window_detail

// Holds SDL's video, joystick and event subsystems for the device's life;
// quits SDL when nothing else uses it any more. Not ready without a display,
// unless a driver without one was asked for.
class SdlVideoSession {
public:
    SdlVideoSession();
    ~SdlVideoSession();
    SdlVideoSession(const SdlVideoSession&) = delete;
    SdlVideoSession& operator=(const SdlVideoSession&) = delete;

    bool IsReady() const { return m_FlgReady; }

private:
    bool m_FlgReady = false;
};

// The program's only window, on SDL. The device creates it in one of the
// three display modes, changes its style when the mode changes, and hands it
// SDL's events one at a time; the window turns the few that matter into calls
// on three handlers the device installs: Alt+Enter, input-device arrival and
// removal (SDL joystick events), and activation.
class SimpleWindow {
public:
    class MsgHandler {
    public:
        virtual ~MsgHandler() = default;
        virtual void OnMessage() = 0;
    };
    class DeviceChangeHandler {
    public:
        virtual ~DeviceChangeHandler() = default;
        virtual void OnArrival() = 0;
        virtual void OnRemoval() = 0;
    };
    class AltTabHandler {
    public:
        virtual ~AltTabHandler() = default;
        virtual void OnDeactivate() = 0;
        virtual void OnActivate() = 0;
    };

    // What an event meant for the device.
    enum class EventResult {
        kHandled,
        kClosed,        // the window was closed: the quit message 0
        kSizeChanged,   // the drawable's size may have changed
        kDisplayChanged // the desktop may have changed
    };

    SimpleWindow() = default;
    ~SimpleWindow() { Destroy(); }
    SimpleWindow(const SimpleWindow&) = delete;
    SimpleWindow& operator=(const SimpleWindow&) = delete;

    // A width or height of -1 gives 1280x720. In exclusive full screen the
    // window takes the given display mode. False when SDL refuses.
    bool Create(int width, int height, int mode, const std::string& title, const DisplayModeInfo& fullScreenMode);
    // Applies the style (and size) of a display mode; false (logged, naming
    // the step) when SDL refuses a step of the switch.
    bool ApplyStyle(int mode, const DisplayModeInfo& fullScreenMode);
    void Destroy();

    void SetHandlers(std::unique_ptr<MsgHandler> altEnter, std::unique_ptr<DeviceChangeHandler> deviceChange,
                     std::unique_ptr<AltTabHandler> altTab);
    EventResult Dispatch(const SDL_Event& event);

    // Whether the event is the press of Alt+Enter (either Enter key, not a
    // repeat) that switches the display mode. The key belongs to the window:
    // the keyboard readers ask this too, so the Enter of the switch is never
    // game input.
    static bool IsDisplayModeKey(const SDL_Event& event) noexcept;

    SDL_Window* GetHandle() const { return m_Window; }
    // Another program destroyed the window (only X11 tells).
    bool IsGone() const;
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    // The size the framed window takes.
    void SetSize(int width, int height)
    {
        m_Width = width;
        m_Height = height;
    }
    // The size of the window's drawing surface in pixels.
    void GetDrawableSize(int& width, int& height) const;

private:
    SDL_Window* m_Window = nullptr;
    int m_Width = 0;
    int m_Height = 0;
    std::unique_ptr<MsgHandler> m_AltEnterHandler;
    std::unique_ptr<DeviceChangeHandler> m_DeviceChangeHandler;
    std::unique_ptr<AltTabHandler> m_AltTabHandler;
};

} // namespace halde::platform
