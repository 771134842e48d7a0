/*
 * Starts and stops SDL's video for the device and runs the one window on it. The session must be
 * ready before a window is created; a driver that shows nothing is turned down unless it was asked
 * for. The caller passes in SDL's events one at a time, and each becomes a handler call, a result
 * the caller acts on, or nothing. The X11 watch runs alongside: its handlers go in before SDL's
 * video starts, it follows the window from creation, and it is released after the window is
 * destroyed.
 */
#include "halde/platform/SimpleWindow.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <SDL.h>

#include "halde/HdDebuggerLog.h"
#include "halde/HdDeviceTypes.h"
#include "halde/platform/DesktopSize.h"
#include "halde/platform/X11WindowWatch.h"

namespace halde::platform {

namespace {

// SDL counts each subsystem's users, so starting and quitting must name the same set.
constexpr Uint32 kSubsystems = SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_EVENTS;
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 720;

SDL_DisplayMode ToSdlMode(const DisplayModeInfo& mode)
{
    SDL_DisplayMode result{};
    result.format = mode.m_Format;
    result.w = mode.m_Width;
    result.h = mode.m_Height;
    result.refresh_rate = mode.m_RefreshRate;
    return result;
}

// Lengths are compared first because std::equal reads as many characters from the right as the
// left has.
bool EqualsIgnoringCase(std::string_view left, std::string_view right)
{
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               // std::tolower is undefined for negative values other than EOF, which a plain char
               // may hold; hence the casts.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// Mode 0 shows the pointer; the full-screen modes hide it.
void ApplyCursor(int mode) { SDL_ShowCursor(mode == kDisplayModeWindow ? SDL_ENABLE : SDL_DISABLE); }

} // namespace

namespace window_detail {

// With driver "dummy" and the list "x11,dummy", the first pass compares "x11", the second "dummy",
// and the answer is true. A null or empty list names nothing, so the same driver is refused.
bool IsVideoDriverUsable(const char* driver, const char* requested)
{
    if (!driver) return false;
    const std::string_view name(driver);
    if (!EqualsIgnoringCase(name, "offscreen") && !EqualsIgnoringCase(name, "dummy")) return true;
    // SDL takes a comma-separated list of driver names.
    std::string_view list(requested ? requested : "");
    while (!list.empty()) {
        // Without a comma, substr(0, npos) takes the whole rest, so the last name needs no case of
        // its own; the list is then emptied, which ends the loop.
        const std::size_t comma = list.find(',');
        if (EqualsIgnoringCase(list.substr(0, comma), name)) return true;
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return false;
}

} // namespace window_detail

SdlVideoSession::SdlVideoSession()
{
    x11_detail::InstallHandlers();
    if (SDL_InitSubSystem(kSubsystems) != 0) {
        DebugLogPrintf("> SimpleWindow: SDL video is not available: %s\n", SDL_GetError());
        return;
    }
    // Without a display SDL falls back to a video driver that shows nothing;
    // the program would then run unseen. Such a driver is used only when
    // asked for by name (tests and headless runs do).
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!window_detail::IsVideoDriverUsable(driver, SDL_GetHint("SDL_VIDEODRIVER"))) {
        DebugLogPrintf("> SimpleWindow: no display (SDL found only its \"%s\" video driver)\n", driver ? driver : "no");
        // This gives back what was just started. The session stays not ready, so the destructor
        // does not quit the subsystems a second time.
        SDL_QuitSubSystem(kSubsystems);
        return;
    }
    // Nothing here reads the mouse; motion events would only queue up ahead
    // of the ones that matter, since the main loop takes one per pass.
    SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
    m_FlgReady = true;
    UpdateDesktopSize();
}

SdlVideoSession::~SdlVideoSession()
{
    if (!m_FlgReady) return;
    ForgetDesktopSize();
    SDL_QuitSubSystem(kSubsystems);
    // SDL_WasInit returns the subsystems still running; SDL as a whole is shut down only when
    // other users have left none.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

bool SimpleWindow::Create(int width, int height, int mode, const std::string& title, const DisplayModeInfo& fullScreenMode)
{
    // One -1 replaces both sizes: 1920 by -1 also gives 1280 by 720.
    if (width == -1 || height == -1) {
        width = kDefaultWidth;
        height = kDefaultHeight;
    }
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (mode == kDisplayModeBorderless) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (mode == kDisplayModeExclusiveFullScreen) flags |= SDL_WINDOW_FULLSCREEN;
    m_Window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!m_Window) {
        DebugLogPrintf("> SimpleWindow: no window: %s\n", SDL_GetError());
        return false;
    }
    if (mode == kDisplayModeExclusiveFullScreen) {
        const SDL_DisplayMode sdlMode = ToSdlMode(fullScreenMode);
        SDL_SetWindowDisplayMode(m_Window, &sdlMode);
    }
    // The size is remembered in the full-screen modes too, because ApplyStyle gives it to the
    // window on the way back to a framed one.
    m_Width = width;
    m_Height = height;
    if (mode != kDisplayModeWindow) ApplyCursor(mode);
    x11_detail::WatchWindow(m_Window);
    return true;
}

// A refused step does not stop the switch: the steps after it and the pointer change still run,
// and the refusal shows in the result. Without a window nothing is tried and the answer is false.
bool SimpleWindow::ApplyStyle(int mode, const DisplayModeInfo& fullScreenMode)
{
    if (!m_Window) return false;
    bool applied = true;
    // SDL answers 0 on success; a refused step is named with SDL's reason.
    const auto check = [&](int result, const char* step) {
        if (result == 0) return;
        DebugLogPrintf("> SimpleWindow: ApplyStyle: %s for mode %d failed: %s\n", step, mode, SDL_GetError());
        applied = false;
    };
    switch (mode) {
    case kDisplayModeWindow:
        // A framed window of the remembered size that cannot be resized (or
        // maximised): the frame is letterboxed into it.
        check(SDL_SetWindowFullscreen(m_Window, 0), "SDL_SetWindowFullscreen");
        // Full screen is left first, so that the frame and the size are applied to a framed
        // window.
        SDL_SetWindowBordered(m_Window, SDL_TRUE);
        SDL_SetWindowResizable(m_Window, SDL_FALSE);
        SDL_SetWindowSize(m_Window, m_Width, m_Height);
        break;
    case kDisplayModeBorderless:
        check(SDL_SetWindowFullscreen(m_Window, SDL_WINDOW_FULLSCREEN_DESKTOP), "SDL_SetWindowFullscreen");
        break;
    case kDisplayModeExclusiveFullScreen: {
        const SDL_DisplayMode sdlMode = ToSdlMode(fullScreenMode);
        // The display mode is set before full screen is entered; in the other order the switch
        // would start with whatever mode the window held before.
        check(SDL_SetWindowDisplayMode(m_Window, &sdlMode), "SDL_SetWindowDisplayMode");
        check(SDL_SetWindowFullscreen(m_Window, SDL_WINDOW_FULLSCREEN), "SDL_SetWindowFullscreen");
        break;
    }
    default:
        break;
    }
    ApplyCursor(mode);
    return applied;
}

// May be called again, or without a window. The handlers are freed here, so a window created
// afterwards needs SetHandlers again before events reach any.
void SimpleWindow::Destroy()
{
    m_AltEnterHandler.reset();
    m_DeviceChangeHandler.reset();
    m_AltTabHandler.reset();
    if (m_Window) SDL_DestroyWindow(m_Window);
    // Comes after SDL_DestroyWindow, so that errors raised by the destruction itself are still
    // collected.
    x11_detail::ForgetWindow();
    m_Window = nullptr;
    m_Width = 0;
    m_Height = 0;
}

// Takes ownership and replaces all three handlers at once; a null one means that Dispatch passes
// over its events.
void SimpleWindow::SetHandlers(std::unique_ptr<MsgHandler> altEnter, std::unique_ptr<DeviceChangeHandler> deviceChange,
                               std::unique_ptr<AltTabHandler> altTab)
{
    m_AltEnterHandler = std::move(altEnter);
    m_DeviceChangeHandler = std::move(deviceChange);
    m_AltTabHandler = std::move(altTab);
}

// KMOD_ALT covers the left and the right Alt key, so either one counts.
bool SimpleWindow::IsDisplayModeKey(const SDL_Event& event) noexcept
{
    if (event.type != SDL_KEYDOWN) return false;
    const SDL_Keycode key = event.key.keysym.sym;
    const bool enter = key == SDLK_RETURN || key == SDLK_KP_ENTER;
    // Held keys repeat; only the press toggles.
    return enter && (event.key.keysym.mod & KMOD_ALT) != 0 && event.key.repeat == 0;
}

// Only closing, size and display changes give the caller something to do; events that went to a
// handler, and those ignored, both come back as kHandled.
SimpleWindow::EventResult SimpleWindow::Dispatch(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        return EventResult::kClosed;
    case SDL_WINDOWEVENT:
        // Window events carrying another window's ID are ignored. While there is no window the
        // check is skipped, so a close event still counts.
        if (m_Window && event.window.windowID != SDL_GetWindowID(m_Window)) break;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            return EventResult::kClosed;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (m_AltTabHandler) m_AltTabHandler->OnDeactivate();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (m_AltTabHandler) m_AltTabHandler->OnActivate();
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        // SDL can send both events for one resize, so the caller may see kSizeChanged twice for
        // the same size.
        case SDL_WINDOWEVENT_RESIZED:
            return EventResult::kSizeChanged;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
        if (IsDisplayModeKey(event) && m_AltEnterHandler) m_AltEnterHandler->OnMessage();
        break;
    case SDL_JOYDEVICEADDED:
        if (m_DeviceChangeHandler) m_DeviceChangeHandler->OnArrival();
        break;
    case SDL_JOYDEVICEREMOVED:
        if (m_DeviceChangeHandler) m_DeviceChangeHandler->OnRemoval();
        break;
    case SDL_DISPLAYEVENT:
        return EventResult::kDisplayChanged;
    default:
        break;
    }
    return EventResult::kHandled;
}

// The watch's mark outlasts the window until another is watched; testing m_Window keeps the answer
// false after Destroy.
bool SimpleWindow::IsGone() const { return m_Window && x11_detail::IsWindowGone(); }

// Gives 0 by 0 when there is no window.
void SimpleWindow::GetDrawableSize(int& width, int& height) const
{
    width = 0;
    height = 0;
    if (m_Window) SDL_GL_GetDrawableSize(m_Window, &width, &height);
}

} // namespace halde::platform
