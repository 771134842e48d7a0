#include "halde/platform/DesktopSize.h"

namespace halde::platform {

DesktopSize QueryDesktopSize()
{
    // Without a window system connection the desktop size is unknown; the
    // frame loop then never sees it change.
    return {};
}

} // namespace halde::platform
