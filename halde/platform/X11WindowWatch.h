#pragma once

struct SDL_Window;

namespace halde::platform::x11_detail {

// Watches SDL's window on X11 for what the X server reports behind SDL's
// back. Xlib's own handlers end the process from inside the failing call,
// while the other thread waits on the same connection, and the program then
// hangs in its exit handlers. These handlers record instead: an error about
// the watched window (another client destroyed it) marks the window gone, so
// that the program ends through its normal shutdown, and says so in one
// line; the errors that follow are details of the log's display category.
// Other errors are logged and left alone. A lost connection cannot be carried on from: the process
// ends at once with a message and exit code 1.

// Installs the handlers; called before SDL starts its video, so that SDL
// keeps them as the ones it restores when it stops and passes errors on to.
void InstallHandlers();
// Watches the window for errors about it (nothing for other video drivers).
void WatchWindow(SDL_Window* window);
// After the window was destroyed: the errors its last requests raised are
// taken while the handlers are still in place.
void ForgetWindow();

// Whether an error named the watched window since it was watched.
bool IsWindowGone();

} // namespace halde::platform::x11_detail
