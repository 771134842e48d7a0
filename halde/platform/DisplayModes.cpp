/*
 * Picks a display mode from a list and matches such lists against the numbered size table.
 * ChooseDisplayMode makes one pass with a running answer, weighing aspect (for a desktop request),
 * then refresh rate, then size through IsBetter, and leaves early on an exact 60 Hz hit. The other
 * two functions compare modes with kDisplaySizes by exact width and height.
 */
#include "halde/platform/DisplayModes.h"

#include "halde/HdDeviceTypes.h"

namespace halde::platform {

namespace {

constexpr int kPreferredRefreshRate = 60;

bool Covers(const DisplayModeInfo& mode, int width, int height) { return mode.m_Width >= width && mode.m_Height >= height; }

long long Area(const DisplayModeInfo& mode) { return static_cast<long long>(mode.m_Width) * mode.m_Height; }

// Whether the candidate replaces the answer among competing modes.
bool IsBetter(const DisplayModeInfo& answer, const DisplayModeInfo& candidate, int width, int height)
{
    // Strict comparisons keep the earlier mode on a tie. For a 1280x720 request, 1600x900
    // (1,440,000 pixels) replaces 1920x1080 (2,073,600), since both cover it.
    if (Covers(answer, width, height) && Covers(candidate, width, height)) return Area(candidate) < Area(answer);
    return Area(candidate) > Area(answer);
}

} // namespace

DisplayModeInfo ChooseDisplayMode(const DisplayModeInfo& desktop, std::span<const DisplayModeInfo> modes, int width,
                                  int height)
{
    DisplayModeInfo answer = desktop;
    const bool desktopRequest = width == -1 || height == -1;
    if (desktopRequest) {
        width = desktop.m_Width;
        height = desktop.m_Height;
    }
    // Guards the division below: a zero or negative size, requested or taken from the desktop,
    // yields the desktop mode.
    if (width <= 0 || height <= 0) return answer;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    bool aspectMatched = false;
    bool first = true;
    for (const DisplayModeInfo& mode : modes) {
        if (mode.m_Width <= 0 || mode.m_Height <= 0) continue;
        const float modeAspect = static_cast<float>(mode.m_Width) / static_cast<float>(mode.m_Height);
        if (aspectMatched) {
            if (modeAspect != aspect) continue;
        } else if (desktopRequest) {
            // The first mode of the desktop's aspect discards an answer won by other aspects and
            // puts the desktop mode back. An explicit size never sets aspectMatched, so it is not
            // filtered by aspect.
            if (modeAspect == aspect) {
                answer = desktop;
                aspectMatched = true;
            }
        }
        if (mode.m_RefreshRate == kPreferredRefreshRate && mode.m_Width == width && mode.m_Height == height &&
            (modeAspect == aspect || !desktopRequest)) {
            return mode;
        }
        if (first) {
            answer = mode;
            first = false;
            continue;
        }
        const bool answer60 = answer.m_RefreshRate == kPreferredRefreshRate;
        const bool mode60 = mode.m_RefreshRate == kPreferredRefreshRate;
        // Refresh rate outranks size: a 60 Hz 1280x720 answer stays even when a 144 Hz mode equals
        // a 1920x1080 request.
        if (answer60 && !mode60) continue;
        if (!answer60 && mode60) {
            answer = mode;
            continue;
        }
        if (IsBetter(answer, mode, width, height)) answer = mode;
    }
    return answer;
}

std::uint32_t GetSupportedDisplaySizeMask(std::span<const DisplayModeInfo> modes)
{
    std::uint32_t mask = kAlwaysSupportedDisplaySizes;
    for (const DisplayModeInfo& mode : modes) {
        for (std::size_t index = 0; index < kDisplaySizes.size(); ++index) {
            if (mode.m_Width == kDisplaySizes[index].m_Width && mode.m_Height == kDisplaySizes[index].m_Height) {
                mask |= 1u << index;
            }
        }
    }
    return mask;
}

int GetBestDisplaySizeNumber(std::span<const DisplayModeInfo> modes)
{
    int best = kDefaultBestDisplaySize;
    int bestWidth = 1920;
    int bestHeight = 1080;
    for (const DisplayModeInfo& mode : modes) {
        // Both dimensions must exceed the best so far, so 2560x1080 is passed over and a smaller
        // size listed after a larger one cannot win.
        if (mode.m_Width <= bestWidth || mode.m_Height <= bestHeight) continue;
        // The large table sizes are numbered 9 to 11.
        for (int number = 9; number <= 11; ++number) {
            const HdDisplaySize& size = kDisplaySizes[static_cast<std::size_t>(number - 1)];
            if (mode.m_Width == size.m_Width && mode.m_Height == size.m_Height) {
                best = number;
                bestWidth = size.m_Width;
                bestHeight = size.m_Height;
            }
        }
    }
    return best;
}

} // namespace halde::platform
