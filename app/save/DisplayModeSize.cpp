#include "app/save/DisplayModeSize.h"

#include <array>

namespace application {

namespace {

struct DisplaySize {
    int width;
    int height;
};

// Indexed by display-size number - 1; the numbers are stored in the owner
// settings, so the order is fixed.
constexpr std::array<DisplaySize, 11> kDisplaySizes{{
    {640, 360},
    {854, 480},
    {960, 540},
    {1024, 576},
    {1280, 720},
    {1366, 768},
    {1600, 900},
    {1920, 1080},
    {2048, 1152},
    {2560, 1440},
    {3840, 2160},
}};

} // namespace

int GetDisplayModeSize(int number, int& width, int& height)
{
    if (number < 1 || number > static_cast<int>(kDisplaySizes.size())) {
        width = -1;
        height = -1;
        return number;
    }
    const DisplaySize& size = kDisplaySizes[static_cast<std::size_t>(number - 1)];
    width = size.width;
    height = size.height;
    return number;
}

} // namespace application
