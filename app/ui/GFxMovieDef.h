#pragma once

#include "middleware/uikit/MovieDef.h"

namespace application {

// A movie definition of the UI kit: what one ".gfx" file describes, shared by
// every view of it.
using GFxMovieDef = middleware::uikit::MovieDef;

} // namespace application
