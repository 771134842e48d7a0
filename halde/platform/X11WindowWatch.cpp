#include "halde/platform/X11WindowWatch.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include "halde/HdDebuggerLog.h"
#include "halde/HdLogCategories.h"

namespace halde::platform::x11_detail {

namespace {

// Errors logged in full while the window is there; once it is gone (it
// raises one per call on it) they are display details.
constexpr int kLoggedErrors = 5;
constexpr int kConnectionLostExitCode = 1;

std::atomic<Display*> g_Display{nullptr};
std::atomic<unsigned long> g_Window{0};
std::atomic<bool> g_FlgWindowGone{false};
std::atomic<int> g_ErrorCount{0};

int OnError(Display* /*display*/, XErrorEvent* error)
{
    const unsigned long window = g_Window.load();
    const bool aboutWindow = window != 0 && error->resourceid == window &&
                             (error->error_code == BadWindow || error->error_code == BadDrawable);
    if (aboutWindow && !g_FlgWindowGone.exchange(true)) {
        DebugLogPrintf("> SimpleWindow: the window was destroyed by another program\n");
    }
    // Once the window is gone every request on it fails until the program
    // has closed down in order: the line above says what happened, and the
    // errors are its details.
    if (g_FlgWindowGone.load()) {
        DebugLogPrintfCategory("> SimpleWindow: X error %d, request %d.%d, resource 0x%lx\n", kLogCategoryDisplay,
                               error->error_code, error->request_code, error->minor_code, error->resourceid);
        return 0;
    }
    if (g_ErrorCount.fetch_add(1) < kLoggedErrors) {
        DebugLogPrintf("> SimpleWindow: X error %d, request %d.%d, resource 0x%lx\n", error->error_code,
                       error->request_code, error->minor_code, error->resourceid);
    }
    return 0;
}

[[noreturn]] int OnConnectionLost(Display* /*display*/)
{
    // Exit handlers would wait on the dead connection: leave at once. The
    // program's files are written whole or not at all.
    static const char kMessage[] = "> SimpleWindow: the connection to the display was lost\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1);
    _exit(kConnectionLostExitCode);
}

} // namespace

void InstallHandlers()
{
    XSetErrorHandler(OnError);
    XSetIOErrorHandler(OnConnectionLost);
}

void WatchWindow(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    g_FlgWindowGone = false;
    g_Display = info.info.x11.display;
    g_Window = static_cast<unsigned long>(info.info.x11.window);
    // SDL's own handler, installed when its video started, would pass the
    // error on to ours; this one goes first.
    InstallHandlers();
}

void ForgetWindow()
{
    // Xlib reports errors when it next reads from the server, which may be
    // after SDL has put Xlib's own handler back: take them now.
    if (Display* display = g_Display.exchange(nullptr)) XSync(display, False);
    g_Window = 0;
}

bool IsWindowGone() { return g_FlgWindowGone.load(); }

} // namespace halde::platform::x11_detail
