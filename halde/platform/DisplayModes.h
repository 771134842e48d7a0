#pragma once

#include <cstdint>
#include <span>

namespace halde::platform {

// One display mode the screen offers.
struct DisplayModeInfo {
    int m_Width = 0;
    int m_Height = 0;
    int m_RefreshRate = 0;
    std::uint32_t m_Format = 0;
    friend bool operator==(const DisplayModeInfo&, const DisplayModeInfo&) = default;
};

// Chooses the full-screen mode for a requested size (-1 in either dimension
// asks for the desktop's size): a 60 Hz mode of exactly that size when there
// is one (for a desktop request also of the desktop's aspect); otherwise,
// preferring 60 Hz modes, the smallest mode that covers the request, or the
// largest when none does. Modes of another aspect are skipped once one of the
// requested aspect was seen. Modes without a size are ignored.
DisplayModeInfo ChooseDisplayMode(const DisplayModeInfo& desktop, std::span<const DisplayModeInfo> modes, int width,
                                  int height);

// Bit i set for each display-size table entry that one of the modes equals;
// 1280x720, 1600x900 and 1920x1080 are always set.
std::uint32_t GetSupportedDisplaySizeMask(std::span<const DisplayModeInfo> modes);

// The number (9 to 11) of the largest of 2048x1152, 2560x1440, 3840x2160
// offered, else 8 (1920x1080).
int GetBestDisplaySizeNumber(std::span<const DisplayModeInfo> modes);

} // namespace halde::platform
