#pragma once

#include "middleware/uikit/Value.h"

namespace application {

// A value of the UI kit, passed with UI events and to movies: a type word and
// a boolean, a double-precision number or a NUL-terminated string that the
// sender owns for the duration of the call.
using GFxValue = middleware::uikit::Value;

} // namespace application
