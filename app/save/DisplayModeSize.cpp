#include "app/save/DisplayModeSize.h"

#include "halde/HdDeviceTypes.h"

namespace application {

int GetDisplayModeSize(int number, int& width, int& height)
{
    // The device's table, indexed by display-size number - 1; the numbers are
    // stored in the owner settings, so its order is fixed.
    if (number < 1 || number > static_cast<int>(halde::kDisplaySizes.size())) {
        width = -1;
        height = -1;
        return number;
    }
    const halde::HdDisplaySize& size = halde::kDisplaySizes[static_cast<std::size_t>(number - 1)];
    width = size.m_Width;
    height = size.m_Height;
    return number;
}

} // namespace application
