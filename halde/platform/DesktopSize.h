#pragma once

namespace halde::platform {

struct DesktopSize {
    int m_Width = 0;
    int m_Height = 0;
    friend bool operator==(const DesktopSize&, const DesktopSize&) = default;
};

// The size of the desktop the window lives on; 0 by 0 when it is not known
// (no window system). Safe from any thread: it answers what the main thread
// last read from SDL.
DesktopSize QueryDesktopSize();

// Main thread, while SDL's video runs: reads the desktop size again.
void UpdateDesktopSize();
// SDL's video stops: the size is no longer known.
void ForgetDesktopSize();

} // namespace halde::platform
