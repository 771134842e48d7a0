#pragma once

namespace halde::platform {

struct DesktopSize {
    int m_Width = 0;
    int m_Height = 0;
    friend bool operator==(const DesktopSize&, const DesktopSize&) = default;
};

// The size of the desktop the window lives on; 0 by 0 when it is not known.
DesktopSize QueryDesktopSize();

} // namespace halde::platform
